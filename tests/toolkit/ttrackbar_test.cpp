/*
 * Checks a TTrackBar through its setters, through simulated keys and mouse, and by comparing its
 * painted pixels. The TrackBarTest fixture collects the position at each OnChange in seen and the
 * texts given to the failure sink in failures; a test brings the bar to a known state with
 * prepare, acts on it, then compares what was collected. Three parameterised suites run tables of
 * setter, key and look cases on the same fixture. Position() is the stored position and value() is
 * what QSlider paints, and the tests on long bars rely on the two being allowed to differ.
 */
#include "dialogs.h"
#include "ttrackbar.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// A bar of the window's size that records every OnChange with the position it saw.
class TrackBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink is shared by the whole process and this lambda captures the fixture, so
        // TearDown has to take it out again before the fixture is destroyed.
        setFailureSink([this](const QString &text) { failures << text; });
        bar.resize(321, 33);
        bar.OnChange = [this] { seen.push_back(bar.Position()); };
    }
    void TearDown() override { setFailureSink({}); }

    // The maximum goes first because setPosition clamps to it: position 5000 would not survive a
    // maximum still below it. Clearing seen last drops the changes made here, so a test counts
    // only its own.
    void prepare(int max, int position)
    {
        bar.setMax(max);
        bar.setPosition(position);
        seen.clear();
    }

    TTrackBar bar;
    std::vector<int> seen;
    QStringList failures;
};

// One row of the setter table: the bar starts at max and position, then action is carried out with
// value. expectedFires counts the OnChange calls of that one action.
struct SetterCase
{
    const char *name;
    int max, position;
    enum { SetMax, SetPosition, UserMove } action;
    int value;
    int expectedMax, expectedPosition;
    int expectedFires;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const SetterCase &c, std::ostream *out)
{
    *out << c.name;
}

class TrackBarSetterTest : public TrackBarTest, public ::testing::WithParamInterface<SetterCase>
{
};

TEST_P(TrackBarSetterTest, StoresClampsAndFiresOnlyAsItShould)
{
    const SetterCase &c = GetParam();
    prepare(c.max, c.position);
    switch (c.action) {
    case SetterCase::SetMax:
        bar.setMax(c.value);
        break;
    case SetterCase::SetPosition:
        bar.setPosition(c.value);
        break;
    case SetterCase::UserMove:
        bar.userMove(c.value);
        break;
    }
    EXPECT_EQ(bar.Max(), c.expectedMax);
    EXPECT_EQ(bar.Position(), c.expectedPosition);
    // Counted as the setter returns: OnChange ran inside it, seeing the new position.
    ASSERT_EQ(int(seen.size()), c.expectedFires);
    // With no expected calls seen is empty and this loop checks nothing; the count above has
    // already settled that case.
    for (int position : seen)
        EXPECT_EQ(position, c.expectedPosition);
}

// The rows set two rules side by side. A setter fires only if the stored position changes: from
// 5000, setMax(3000) clamps and fires once, while setMax(8000) leaves 5000 alone and stays silent.
// A user move fires even without a change, so userMove(5000) at 5000 still counts one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackBarSetterTest,
    ::testing::Values(
        SetterCase {"MaxBelowPositionClamps", 10000, 5000, SetterCase::SetMax, 3000, 3000, 3000, 1},
        SetterCase {"MaxAbovePositionFiresNothing", 10000, 5000, SetterCase::SetMax, 8000, 8000,
                    5000, 0},
        SetterCase {"MaxBelowMinIgnored", 10000, 5000, SetterCase::SetMax, -1, 10000, 5000, 0},
        SetterCase {"MaxZeroMovesToZero", 10000, 5000, SetterCase::SetMax, 0, 0, 0, 1},
        SetterCase {"PositionStored", 10000, 5000, SetterCase::SetPosition, 7000, 10000, 7000, 1},
        SetterCase {"SamePositionFiresNothing", 10000, 5000, SetterCase::SetPosition, 5000, 10000,
                    5000, 0},
        SetterCase {"PositionAboveMaxClamps", 10000, 5000, SetterCase::SetPosition, 20000, 10000,
                    10000, 1},
        SetterCase {"PositionBelowMinClamps", 10000, 5000, SetterCase::SetPosition, -3, 10000, 0,
                    1},
        SetterCase {"ClampedToSamePositionFiresNothing", 10000, 10000, SetterCase::SetPosition,
                    20000, 10000, 10000, 0},
        SetterCase {"LargestMax", 0, 0, SetterCase::SetMax, 2147483647, 2147483647, 0, 0},
        SetterCase {"UserMoveFires", 10000, 5000, SetterCase::UserMove, 6000, 10000, 6000, 1},
        SetterCase {"UserMoveWithoutChangeFires", 10000, 5000, SetterCase::UserMove, 5000, 10000,
                    5000, 1},
        SetterCase {"UserMoveOnEmptyBarFires", 0, 0, SetterCase::UserMove, 0, 0, 0, 1},
        SetterCase {"UserMoveClamps", 100, 5, SetterCase::UserMove, 500, 100, 100, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// One row of the key table: a single press of key at position, and where the bar must stand
// afterwards.
struct KeyCase
{
    const char *name;
    int max, position;
    Qt::Key key;
    int expectedPosition;
};

void PrintTo(const KeyCase &c, std::ostream *out)
{
    *out << c.name;
}

class TrackBarKeyTest : public TrackBarTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(TrackBarKeyTest, EachKeyPressStepsFromTheStoredPositionAndFires)
{
    const KeyCase &c = GetParam();
    prepare(c.max, c.position);
    QTest::keyClick(&bar, c.key);
    EXPECT_EQ(bar.Position(), c.expectedPosition);
    // Comparing the whole list also proves that the key fired exactly once, even where the
    // position could not move, as with Left at 0.
    EXPECT_EQ(seen, std::vector<int> {c.expectedPosition});
}

// Arrow keys step by 1 and page keys by 2, so PageDown takes 10 to 12, and 99 to 100 after
// clamping. The row at 2147483647 has no room for a further step: adding 1 to an int there would
// overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackBarKeyTest,
    ::testing::Values(
        KeyCase {"Right", 100, 10, Qt::Key_Right, 11}, KeyCase {"Down", 100, 10, Qt::Key_Down, 11},
        KeyCase {"Left", 100, 10, Qt::Key_Left, 9}, KeyCase {"Up", 100, 10, Qt::Key_Up, 9},
        KeyCase {"PageDown", 100, 10, Qt::Key_PageDown, 12},
        KeyCase {"PageUp", 100, 10, Qt::Key_PageUp, 8}, KeyCase {"Home", 100, 10, Qt::Key_Home, 0},
        KeyCase {"End", 100, 10, Qt::Key_End, 100}, KeyCase {"LeftAtMin", 100, 0, Qt::Key_Left, 0},
        KeyCase {"PageDownNearMax", 100, 99, Qt::Key_PageDown, 100},
        KeyCase {"RightOnEmptyBar", 0, 0, Qt::Key_Right, 0},
        KeyCase {"RightAtLargestMax", 2147483647, 2147483647, Qt::Key_Right, 2147483647},
        // The painted thumb lags far behind here; the step must not.
        KeyCase {"RightOnLongSong", 600000, 1000, Qt::Key_Right, 1001}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrackBarTest, AFailureInOnChangeReachesTheCallerOfASetter)
{
    prepare(100, 0);
    bar.OnChange = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(bar.setPosition(5), std::runtime_error);
    // The position is stored before OnChange runs, so the exception does not undo it. The later
    // setMax(2) likewise clamps 5 to 2 first and then throws.
    EXPECT_EQ(bar.Position(), 5);
    EXPECT_THROW(bar.setMax(2), std::runtime_error);
    EXPECT_EQ(bar.Position(), 2);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(TrackBarTest, AFailureInOnChangeFromUserInputReachesTheFailureDisplay)
{
    prepare(100, 0);
    bar.OnChange = [] { throw std::runtime_error("No MCI device open"); };
    EXPECT_NO_THROW(bar.userMove(5));
    EXPECT_NO_THROW(QTest::keyClick(&bar, Qt::Key_Right));
    // One text for userMove and one for the key press. The final full stop is added by
    // failureText, as the thrown message ends in a letter.
    EXPECT_EQ(failures, QStringList({"No MCI device open.", "No MCI device open."}));
    EXPECT_EQ(bar.Position(), 6);
}

// The handler calls the setter from inside the setter. Setting 10 records 10 and sets 50, which
// records 50 and sets 50 again; that last call changes nothing, so it does not fire and the
// recursion ends.
TEST_F(TrackBarTest, OnChangeMaySetThePositionAgain)
{
    prepare(100, 0);
    bar.OnChange = [this] {
        seen.push_back(bar.Position());
        bar.setPosition(50);
    };
    bar.setPosition(10);
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(seen, (std::vector<int> {10, 50}));
}

TEST_F(TrackBarTest, AClickOnTheChannelMovesAndFiresOnceEvenOnAnEmptyBar)
{
    bar.show();
    prepare(0, 0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(300, 16));
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(seen, std::vector<int> {0});

    prepare(1000, 0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - 2, 16));
    // Only a lower bound is checked, since the exact position under a pixel depends on the style's
    // thumb size and margins.
    EXPECT_GT(bar.Position(), 900);
    EXPECT_EQ(seen, std::vector<int> {bar.Position()});
}

TEST_F(TrackBarTest, AClickOnTheThumbIsADragThatEndsAtOnce)
{
    bar.show();
    prepare(1000, 0);
    // At position 0 the thumb stands at the left edge, so x = 2 hits it and not the channel. Press
    // and release together must give one OnChange.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, 16));
    EXPECT_EQ(seen, std::vector<int> {0});
}

TEST_F(TrackBarTest, ADragFiresForEachStepAndAtItsEnd)
{
    bar.show();
    prepare(1000, 0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(2, 16));
    // Counting from here keeps the test independent of whether the press itself fires. The two
    // moves then add two calls, and the release adds a third without moving the bar.
    const size_t afterPress = seen.size();
    QTest::mouseMove(&bar, QPoint(100, 16));
    QTest::mouseMove(&bar, QPoint(200, 16));
    EXPECT_EQ(seen.size(), afterPress + 2);
    const int dragged = bar.Position();
    EXPECT_GT(dragged, 0);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(200, 16));
    EXPECT_EQ(seen.size(), afterPress + 3);
    EXPECT_EQ(bar.Position(), dragged);
}

TEST_F(TrackBarTest, MovingALongBarEveryMillisecondRarelyChangesWhatIsPainted)
{
    prepare(600000, 0);
    // The spy is made after prepare, so it sees only the changes of the painted value made below,
    // while seen still grows with each stored position.
    QSignalSpy painted(&bar, &QSlider::valueChanged);
    for (int position = 1; position <= 1000; ++position)
        bar.setPosition(position);
    EXPECT_EQ(bar.Position(), 1000);
    EXPECT_EQ(seen.size(), 1000u);
    // 1000 ms of a ten-minute song is under one pixel of a 321-pixel bar.
    EXPECT_LE(painted.count(), 2);

    // At the maximum the painted value must equal the stored one exactly, however far it lagged on
    // the way.
    bar.setPosition(600000);
    EXPECT_EQ(bar.value(), 600000);
}

TEST_F(TrackBarTest, ThePaintedThumbFollowsWhenItsPixelMoves)
{
    // With a maximum of 321 on a 321-pixel bar one step is about one pixel. The thumb's travel is
    // shorter than the bar, so the test asks for more than 200 changes and not for 321.
    prepare(321, 0);
    QSignalSpy painted(&bar, &QSlider::valueChanged);
    for (int position = 1; position <= 321; ++position)
        bar.setPosition(position);
    // About one change a pixel, and the thumb stands where the position is.
    EXPECT_GT(painted.count(), 200);
    EXPECT_EQ(bar.value(), 321);
}

TEST_F(TrackBarTest, TicksAreNeverCloserThanAPixel)
{
    prepare(10, 0);
    EXPECT_EQ(bar.tickInterval(), 1);
    bar.setMax(600000);
    // A maximum of 600000 over 321 pixels is 1869 a pixel, the closest the ticks may stand; 3000
    // is the widest interval accepted.
    EXPECT_GE(bar.tickInterval(), 600000 / 321);
    EXPECT_LE(bar.tickInterval(), 600000 / 200);
    EXPECT_EQ(bar.tickPosition(), QSlider::TicksBelow);
}

TEST_F(TrackBarTest, OnScreenAMovedThumbLeavesTheBarAsAFullRepaintWould)
{
    // A move repaints only the strip the thumb crossed; the rest must still be right.
    prepare(321, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The positions cover a one-pixel step, long jumps both ways and both ends. Events are
    // processed after each move so that the repaint has happened before the screen is read.
    for (int position : {40, 41, 200, 321, 100, 0}) {
        bar.setPosition(position);
        QCoreApplication::processEvents();
        const QImage onScreen = bar.screen()->grabWindow(bar.winId()).toImage();
        // Both pictures are brought to one format before the comparison, as the screen's picture
        // and the widget's own may differ in it.
        EXPECT_TRUE(onScreen.convertToFormat(QImage::Format_RGB32)
                    == bar.grab().toImage().convertToFormat(QImage::Format_RGB32))
            << "at " << position;
    }
}

// The bar paints its tick marks from a picture; it must look as QSlider paints itself.
struct LookCase
{
    const char *name;
    int max, position;
    bool enabled;
};

void PrintTo(const LookCase &c, std::ostream *out)
{
    *out << c.name;
}

class TrackBarLookTest : public TrackBarTest, public ::testing::WithParamInterface<LookCase>
{
};

TEST_P(TrackBarLookTest, PaintsAsAPlainSliderWithTheSameState)
{
    const LookCase &c = GetParam();
    prepare(c.max, c.position);
    bar.setEnabled(c.enabled);
    // Painted twice: the second time from the kept picture.
    const QImage first = bar.grab().toImage();

    // The reference slider copies the bar's own tick interval, range and value(), not Position(),
    // because the painted value may lag behind the stored one. The range is set before the value,
    // which QSlider would otherwise clamp to its default range.
    QSlider plain(Qt::Horizontal);
    plain.resize(bar.size());
    plain.setTickPosition(bar.tickPosition());
    plain.setTickInterval(bar.tickInterval());
    plain.setRange(bar.minimum(), bar.maximum());
    plain.setValue(bar.value());
    plain.setEnabled(c.enabled);
    const QImage expected = plain.grab().toImage();
    EXPECT_TRUE(first == expected);
    EXPECT_TRUE(bar.grab().toImage() == expected);

    // A move and a new range still match.
    bar.setPosition(c.max / 3);
    // The added 7 gives even the empty bar a real range: 0 becomes 7, and 10 becomes 27. A tick
    // picture kept from the old range would show up here.
    bar.setMax(c.max * 2 + 7);
    plain.setTickInterval(bar.tickInterval());
    plain.setRange(bar.minimum(), bar.maximum());
    plain.setValue(bar.value());
    EXPECT_TRUE(bar.grab().toImage() == plain.grab().toImage());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackBarLookTest,
                         ::testing::Values(LookCase {"Empty", 0, 0, true},
                                           LookCase {"ShortSongAtItsStart", 10, 0, true},
                                           LookCase {"ShortSongInTheMiddle", 10, 6, true},
                                           LookCase {"TenMinutesAtTheEnd", 600000, 600000, true},
                                           LookCase {"Disabled", 5000, 2500, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
