/*
 * Sends real and simulated input to an image and a button on a panel and compares painted pixels
 * for the panel and the image. Each case starts from a shown window, because the controls react to
 * clicks only while visible, and that includes their parents being visible. Clicks are counted by
 * handlers, and exceptions from handlers are collected through the failure sink.
 */
#include "dialogs.h"
#include "qstringprint.h"
#include "tbutton.h"
#include "timage.h"
#include "tpanel.h"

#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A shown window with a panel holding an image and a button.
class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setFailureSink([this](const QString &text) { failures << text; });
        window.resize(200, 100);
        // Each child is given a parent here, so the window deletes them and the fixture must not.
        panel = new TPanel(TPanel::Bevel::RaisedAndLowered, &window);
        panel->setGeometry(0, 0, 200, 100);
        image = new TImage(panel);
        image->setGeometry(8, 8, 17, 25);
        image->OnClick = [this] { ++imageClicks; };
        button = new TButton("Save", panel);
        button->setGeometry(40, 8, 73, 17);
        button->OnClick = [this] { ++buttonClicks; };
        // Shown last, so that the children made above become visible with it.
        window.show();
    }
    void TearDown() override { setFailureSink({}); }

    QWidget window;
    TPanel *panel;
    TImage *image;
    TButton *button;
    int imageClicks = 0;
    int buttonClicks = 0;
    QStringList failures;
};

TEST_F(ControlsTest, AnImageTakesClicksOnlyWhileVisible)
{
    image->userClick();
    // The middle of the 17 by 25 image.
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_EQ(imageClicks, 2);

    image->hide();
    image->userClick();
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_EQ(imageClicks, 2);

    image->show();
    // The image itself is no longer hidden, but its parent is, and that alone must stop the click.
    panel->hide();
    image->userClick();
    EXPECT_EQ(imageClicks, 2);
}

TEST_F(ControlsTest, AButtonIsPressedByClickSpaceOrEnterOnlyWhileVisible)
{
    button->userClick();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter);
    // One for each way used above: the direct call, the mouse, Space, Return and Enter.
    EXPECT_EQ(buttonClicks, 5);

    button->hide();
    button->userClick();
    EXPECT_EQ(buttonClicks, 5);
    button->show();
    panel->hide();
    button->userClick();
    EXPECT_EQ(buttonClicks, 5);
}

TEST_F(ControlsTest, AFailureInAClickHandlerReachesTheFailureDisplay)
{
    // Replaces the counting handler. Each exception must end inside the control and reach the sink
    // with a full stop added.
    image->OnClick = [] { throw std::runtime_error("No MCI device open"); };
    button->OnClick = [] { throw std::runtime_error("File not found"); };
    EXPECT_NO_THROW(QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(8, 12)));
    EXPECT_NO_THROW(QTest::mouseClick(button, Qt::LeftButton));
    EXPECT_EQ(failures, QStringList({"No MCI device open.", "File not found."}));
}

TEST_F(ControlsTest, APanelPaintsItsColourAndBevels)
{
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, QColor(166, 202, 240));
    panel->setPalette(colours);
    // grab() paints children too, so they are hidden to leave the panel's own surface.
    image->hide();
    button->hide();
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixel(100, 50), qRgb(166, 202, 240));
    // The panel is 200 wide: columns 0 and 199 belong to the outer bevel, 1 and 198 to the inner
    // one. Row 50 is far from the corners.
    EXPECT_EQ(shot.pixel(0, 50), colours.color(QPalette::Light).rgb());
    EXPECT_EQ(shot.pixel(199, 50), colours.color(QPalette::Dark).rgb());
    // The lowered inner bevel is shaded the other way round.
    EXPECT_EQ(shot.pixel(1, 50), colours.color(QPalette::Dark).rgb());
    EXPECT_EQ(shot.pixel(198, 50), colours.color(QPalette::Light).rgb());
}

TEST_F(ControlsTest, AnImagePaintsItsPicture)
{
    // The same size as the control, so the pixel read does not depend on scaling.
    QImage picture(17, 25, QImage::Format_RGB32);
    picture.fill(QColor(0, 128, 0));
    image->setPicture(picture);
    EXPECT_EQ(image->grab().toImage().pixel(8, 12), qRgb(0, 128, 0));
}

} // namespace
