// The transport through real mouse and keyboard events on the shown window, so
// the wiring of each control to its handler is exercised, not only the handlers.

#include "tbutton.h"
#include "transportfixture.h"

#include <QLineEdit>
#include <QTest>

namespace {

class WidgetsWiringTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    static void clickRow(TFileListBox *list, const QString &name)
    {
        list->Update();
        const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items.front()).center());
    }

    static void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    QString local(const QString &name) const { return path(name.toStdString()); }
};

TEST_F(WidgetsWiringTest, SongListImagesAndKeyboardDriveThePlayer)
{
    clickRow(form->FileListBox1, "a.wav");
    EXPECT_EQ(form->Edit1->text(), local("a.wav"));
    EXPECT_EQ(form->TrackBar1->Max(), 3000);
    ASSERT_TRUE(form->Image1->isVisible());

    click(form->Image1);
    EXPECT_EQ(form->songplaying, 1);
    advance(200);
    EXPECT_EQ(form->TrackBar1->Position(), 200);

    // The next song in the list opens as a click on it would, and does not play.
    form->FileListBox1->setFocus();
    QTest::keyClick(form->FileListBox1, Qt::Key_Down);
    EXPECT_EQ(form->Edit1->text(), local("bad.wav"));
    EXPECT_EQ(messages, QStringList {"Error:- File Problem"});
    QTest::keyClick(form->FileListBox1, Qt::Key_Down);
    EXPECT_EQ(form->Edit1->text(), local("long.wav"));
    EXPECT_EQ(form->TrackBar1->Max(), 5000);
    EXPECT_EQ(form->songplaying, 0);

    click(form->Image1);
    click(form->Image2);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->songplaying, 0);
}

TEST_F(WidgetsWiringTest, RecorderListAndImagesDriveTheRecorder)
{
    clickRow(form->FileListBox2, "take.wav");
    EXPECT_EQ(form->Edit2->text(), local("take.wav"));
    ASSERT_TRUE(form->Image4->isVisible());
    EXPECT_TRUE(form->Button1->isVisible());

    click(form->Image4);
    EXPECT_EQ(form->recording, 1);
    EXPECT_FALSE(form->Button1->isVisible());
    advance(300);

    click(form->Image5);
    EXPECT_EQ(form->recording, 0);
    EXPECT_EQ(form->TrackBar2->Position(), 300);
    EXPECT_TRUE(form->Button1->isVisible());

    click(form->Image3);
    EXPECT_EQ(form->recorderactive, 1);
}

// The failure escaping the bar's handler reaches the failure display; the program goes on.
TEST_F(WidgetsWiringTest, SongBarClickedBeforeAnySongShowsTheFailure)
{
    QTest::mouseClick(form->TrackBar1, Qt::LeftButton, {}, form->TrackBar1->rect().center());
    EXPECT_EQ(failures, QStringList {"No MCI device open."});
    EXPECT_FALSE(form->Timer1->Enabled());

    // The program goes on.
    clickRow(form->FileListBox1, "a.wav");
    EXPECT_TRUE(form->Image1->isVisible());
}

// Hidden images take no clicks.
TEST_F(WidgetsWiringTest, HiddenTransportImagesTakeNoClicks)
{
    for (TImage *image : {form->Image1, form->Image2, form->Image3, form->Image4, form->Image5})
        click(image);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(form->songplaying, 0);
    EXPECT_EQ(form->recorderactive, 0);
}

} // namespace
