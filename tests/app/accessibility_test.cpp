// What a screen reader finds in the window, through Qt's accessibility API (the
// same interfaces the AT-SPI bridge serves).

#include "tdirectorylistbox.h"
#include "tlabel.h"
#include "tpanel.h"
#include "transportfixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>

namespace {

using AccessibleTree = TransportFixture;

// Qt's accessibility cache owns the interface returned here, so the tests never delete it.
QAccessibleInterface *accessible(QWidget *control)
{
    return QAccessible::queryAccessibleInterface(control);
}

// Each picture is checked from both sides: what its accessible interface reports, and the widget's
// own tooltip and focus policy.
TEST_F(AccessibleTree, PicturesArePushButtonsWithNamesTooltipsAndAPressAction)
{
    const std::pair<TImage *, QString> pictures[] = {
        {form->Image1, "Play song"},      {form->Image2, "Stop song"},
        {form->Image3, "Play recording"}, {form->Image4, "Record"},
        {form->Image5, "Stop recording"},
    };
    for (const auto &[picture, name] : pictures) {
        QAccessibleInterface *face = accessible(picture);
        // An assertion, not an expectation, because the next lines dereference the pointer; the
        // same holds for the action interface below.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button) << name.toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), name);
        // Record's also names the key that calibrates the round trip.
        EXPECT_EQ(picture->toolTip().section(QLatin1Char('\n'), 0, 0), name);
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_EQ(face->actionInterface()->actionNames(),
                  QStringList {QAccessibleActionInterface::pressAction()});
        // Out of the tab order, as it was.
        EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(face->state().focusable);
    }
}

// Drives the form through the press action alone, with no mouse events, and reads the outcome from
// songplaying: 0 when stopped, 1 when playing.
TEST_F(AccessibleTree, PressingPlaySongPlaysItAndAHiddenPictureDoesNothing)
{
    const QString press = QAccessibleActionInterface::pressAction();
    // No song is open yet, so the press must neither start playback nor raise a failure.
    accessible(form->Image1)->actionInterface()->doAction(press);
    EXPECT_EQ(form->songplaying, 0);
    EXPECT_TRUE(failures.isEmpty());

    openSong("a.wav");
    accessible(form->Image1)->actionInterface()->doAction(press);
    EXPECT_EQ(form->songplaying, 1);
    // Position counts in the same unit as advance: 400 on from the start reads 400.
    advance(400);
    EXPECT_EQ(form->TrackBar1->Position(), 400);
    accessible(form->Image2)->actionInterface()->doAction(press);
    EXPECT_EQ(form->songplaying, 0);
}

// Qt can take a control's accessible name from the label whose buddy it is, so changing a label's
// text or buddy can change what is expected here.
TEST_F(AccessibleTree, ControlsAreNamedByTheLabelBesideThemAndPanelsAreNoWindows)
{
    const std::pair<QWidget *, QString> named[] = {
        {form->Edit1, "File:"},
        {form->TrackBar1, "Position"},
        {form->Edit2, "File:"},
        {form->TrackBar2, "Position"},
        {form->FileListBox1, "Media Player files"},
        {form->DirectoryListBox2, "Media Recorder folders"},
        {form->FileListBox3, "Lyrics files"},
    };
    for (const auto &[control, name] : named)
        EXPECT_EQ(accessible(control)->text(QAccessible::Name), name)
            << control->metaObject()->className() << " " << name.toStdString();
    // Both edits are called "File:" and both track bars "Position", so a name alone can't tell
    // which label gave it; the buddy ties Label1 to Edit1 and Label8 to TrackBar2.
    EXPECT_EQ(form->Label1->buddy(), form->Edit1);
    EXPECT_EQ(form->Label8->buddy(), form->TrackBar2);

    for (TPanel *panel : {form->Panel1, form->Panel2, form->Panel3, form->Panel4, form->Panel5})
        EXPECT_EQ(accessible(panel)->role(), QAccessible::Grouping);
    // The form itself keeps the window role; the panels inside it must not report it as well.
    EXPECT_EQ(accessible(form.get())->role(), QAccessible::Window);
}

} // namespace
