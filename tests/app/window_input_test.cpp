// The window as people use it: on a small screen, with the keyboard, with the
// mouse, beside other programs changing its folders. Real input on the shown window.

#include "calibration/calibrationstore.h"
#include "calibration/roundtripprobe.h"
#include "tbutton.h"
#include "tdirectorylistbox.h"
#include "tlabel.h"
#include "tmediaplayer.h"
#include "tpanel.h"
#include "transportfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <functional>
#include <list>
#include <map>
#include <ostream>

namespace {

// Shows the form and waits until it can take input, then gives its tests helpers that send real
// mouse and key events instead of calling handlers. The helpers work on the state TransportFixture
// has set up: the folder of sounds, the form, and the collected messages and failures. Tests
// usually bring the players into a state, wrap the handlers they care about with countClicks, send
// one gesture, and compare counts and positions.
class WindowInputTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        // Keyboard focus belongs to the active window, so the focus and key tests need activation
        // and not just exposure. A failed assertion in SetUp also keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The name must match exactly one row. A failed assertion here only leaves this helper, so the
    // calling test still goes on to its own checks.
    static void clickRow(TFileListBox *list, const QString &name,
                         Qt::KeyboardModifiers modifiers = {})
    {
        list->Update();
        const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        // The rectangle of a row scrolled out of sight lies outside the viewport, and a click at
        // its centre would miss. The row is therefore brought into view before its rectangle is
        // read.
        list->scrollToItem(items.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(items.front()).center());
    }

    // A double-click as the window system delivers it: press, release, then a
    // press that Qt also reports as a double-click, and its release.
    void doubleClick(QWidget *control)
    {
        // The events go to the native window, so Qt itself finds the widget under the point. The
        // control's centre is converted through global coordinates, and the control must be in
        // view and uncovered there.
        QWindow *window = form->windowHandle();
        QTest::mouseDClick(window, Qt::LeftButton, {},
                           window->mapFromGlobal(control->mapToGlobal(control->rect().center())));
    }

    // A key as the keyboard sends it; the media keys type no text.
    static void pressKey(QWidget *target, QKeyCombination key)
    {
        // The empty text is deliberate: a shortcut is recognised from the key and its modifiers,
        // and a focused text box is offered nothing to insert.
        QTest::sendKeyEvent(QTest::Click, target, key.key(), QString(), key.keyboardModifiers());
    }

    // Counts the clicks that reach the control's handler, which still runs.
    template<class Control>
    int &countClicks(Control *control)
    {
        // The returned reference and the one held by the handler both point into this list. A
        // std::list leaves its elements in place as it grows, so earlier counters stay valid when
        // more controls are counted.
        auto &count = clickCounts.emplace_back(0);
        // The old handler is copied into the lambda before OnClick is replaced, so the wrapper
        // calls the original and not itself. Counting starts here: clicks made earlier are not
        // included.
        control->OnClick = [&count, handler = control->OnClick] {
            ++count;
            handler();
        };
        return count;
    }

    QString local(const QString &name) const { return path(name.toStdString()); }

    // Owns the counters for the whole test, because the wrapped handlers keep writing to them.
    std::list<int> clickCounts;
};

// The part of the control the scrolled window shows.
QRect shownPart(const TForm1 &form, const QWidget *control)
{
    const QWidget *viewport = form.scrollArea->viewport();
    const QRect placed(control->mapTo(viewport, QPoint(0, 0)), control->size());
    // The intersection is empty when the control lies wholly outside the viewport, and has the
    // control's full size only when nothing is cut off. The tests use both results.
    return placed & viewport->rect();
}

TEST_F(WindowInputTest, ASmallWindowScrollsWithTheStoredBarColoursAndReachesStart)
{
    form->resize(640, 420);
    // Lets the resize and the layout that follows from it take effect before bars and positions
    // are read.
    QApplication::processEvents();
    QScrollBar *across = form->scrollArea->horizontalScrollBar();
    QScrollBar *down = form->scrollArea->verticalScrollBar();
    ASSERT_TRUE(across->isVisible());
    ASSERT_TRUE(down->isVisible());
    EXPECT_TRUE(shownPart(*form, form->BitBtn3).isEmpty());

    // The bars' grooves, away from their handles at the start.
    const QImage shot = form->grab().toImage();
    const QPoint acrossGroove = across->mapTo(form.get(), across->rect().center() + QPoint(200, 0));
    const QPoint downGroove = down->mapTo(form.get(), down->rect().center() + QPoint(0, 120));
    EXPECT_EQ(shot.pixelColor(acrossGroove), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(downGroove), QApplication::palette().color(QPalette::ButtonText));

    // The vertical bar stays at its end while the horizontal one is moved. Panel5 starts at y 448
    // in the full layout, below a window 420 high, so it is checked only after both moves.
    down->setValue(down->maximum());
    EXPECT_EQ(shownPart(*form, form->BitBtn3).size(), form->BitBtn3->size());
    across->setValue(across->maximum());
    EXPECT_EQ(shownPart(*form, form->Panel5).size(), form->Panel5->size());
}

// Tab reaches the controls of a window too small to show them.
TEST_F(WindowInputTest, TabScrollsTheFocusedControlIntoView)
{
    form->resize(640, 420);
    QApplication::processEvents();
    form->CheckBox1->setFocus();
    QTest::keyClick(form->CheckBox1, Qt::Key_Tab);
    // A precondition for the next check: if Tab had gone elsewhere, the visible part of BitBtn3
    // would say nothing about scrolling to the focus.
    ASSERT_EQ(QApplication::focusWidget(), form->BitBtn3);
    EXPECT_EQ(shownPart(*form, form->BitBtn3).size(), form->BitBtn3->size());
}

TEST_F(WindowInputTest, AWindowAsLargeAsItsLayoutShowsItAsLaidOutWithoutBars)
{
    EXPECT_FALSE(form->scrollArea->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->scrollArea->verticalScrollBar()->isVisible());
    // With no bars and no scroll offset, positions in the window equal those of the layout. A
    // stray frame or offset of even one pixel would show here.
    EXPECT_EQ(form->Panel1->mapTo(form.get(), QPoint(0, 0)), QPoint(8, 0));
    EXPECT_EQ(form->Panel5->mapTo(form.get(), QPoint(0, 0)), QPoint(440, 448));
    EXPECT_EQ(form->grab().toImage().pixelColor(796, 540),
              QApplication::palette().color(QPalette::Highlight));
}

// Ctrl+click on the chosen file would leave no file chosen: the recorder would
// close and lose its take.
// A click, a Ctrl+click or Space on the file a list has chosen changes
// nothing: a playing song plays on, a take stays, lyrics closed stay closed.
enum class Gesture { Click, CtrlClick, Space };

// One gesture on one list. The name also becomes the suffix of the generated test name, so it must
// be unique and made of letters, digits or underscores.
struct ChosenFileCase
{
    const char *name;
    // Counts from 1, so the test subtracts 1 to index its arrays: 2 picks FileListBox2, "take.wav"
    // and "take2.wav".
    int list; // FileListBox1, 2 or 3
    Gesture gesture;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const ChosenFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class ChosenFileTest : public WindowInputTest, public ::testing::WithParamInterface<ChosenFileCase>
{
protected:
    // Space acts on the list's current row and ignores the name, so the file must already be
    // chosen. The two click gestures find the row by name.
    void act(TFileListBox *list, const QString &name, Gesture gesture)
    {
        if (gesture == Gesture::Space) {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Space);
        } else {
            clickRow(list, name,
                     gesture == Gesture::CtrlClick ? Qt::ControlModifier : Qt::NoModifier);
        }
    }
};

// Builds a state in which a stray click would leave a trace: a song in mid-play, a take with the
// recorder bar at 250, and lyrics chosen and then closed. Reopening a file would disturb at least
// one of them.
TEST_P(ChosenFileTest, FiresNothingAndAnotherFileFiresOnce)
{
    const ChosenFileCase &c = GetParam();
    folder.write("words.txt", "la la\n");
    folder.write("other.txt", "lo lo\n");
    TFileListBox *const lists[] = {form->FileListBox1, form->FileListBox2, form->FileListBox3};
    const QString chosen[] = {"a.wav", "take.wav", "words.txt"};
    const QString other[] = {"long.wav", "take2.wav", "other.txt"};
    TFileListBox *list = lists[c.list - 1];

    clickRow(form->FileListBox1, "a.wav");
    clickRow(form->FileListBox2, "take.wav");
    // Records 250 ms into a file 2000 ms long. The bar's maximum stays 2000 while its position
    // becomes 250, so a reopened recording can be told from an untouched one.
    QTest::mouseClick(form->Image4, Qt::LeftButton);
    advance(250);
    QTest::mouseClick(form->Image5, Qt::LeftButton);
    advance(1);
    ASSERT_EQ(form->TrackBar2->Max(), 2000);
    clickRow(form->FileListBox3, "words.txt");
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(form->Image1, Qt::LeftButton);
    advance(100);
    ASSERT_TRUE(form->Image2->isVisible());
    const int songAt = form->TrackBar1->Position();
    // A song reopened from its start would stand at 0, so the check below is only meaningful if
    // the song has moved on.
    ASSERT_GT(songAt, 0);

    // Installed after the preparing clicks, so the count starts at zero for the gesture under
    // test.
    int &clicks = countClicks(list);
    act(list, chosen[c.list - 1], c.gesture);

    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(list->FileName(), local(chosen[c.list - 1]));
    // Exact equality is possible because no engine time is advanced between the two readings.
    EXPECT_EQ(form->TrackBar1->Position(), songAt);
    EXPECT_TRUE(form->Image2->isVisible()); // the song still plays
    EXPECT_EQ(form->TrackBar2->Max(), 2000);
    EXPECT_EQ(form->TrackBar2->Position(), 250);
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_TRUE(messages.isEmpty());

    // Space cannot pick a different row, so its cases use a plain click here, while the Ctrl+click
    // cases keep Ctrl. This also proves that the counter works, so the zero above was not an empty
    // result.
    clickRow(list, other[c.list - 1],
             c.gesture == Gesture::CtrlClick ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(list->FileName(), local(other[c.list - 1]));
}

const ChosenFileCase chosenFileCases[] = {
    {"SongClick", 1, Gesture::Click},
    {"SongCtrlClick", 1, Gesture::CtrlClick},
    {"SongSpace", 1, Gesture::Space},
    {"RecordingClick", 2, Gesture::Click},
    {"RecordingCtrlClick", 2, Gesture::CtrlClick},
    {"RecordingSpace", 2, Gesture::Space},
    {"LyricsClick", 3, Gesture::Click},
    {"LyricsCtrlClick", 3, Gesture::CtrlClick},
    {"LyricsSpace", 3, Gesture::Space},
};

INSTANTIATE_TEST_SUITE_P(Gestures, ChosenFileTest, ::testing::ValuesIn(chosenFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A double-click on Record must not restart the recording from the bar's place.
TEST_F(WindowInputTest, ADoubleClickOnAPictureOrButtonIsOneClick)
{
    clickRow(form->FileListBox1, "a.wav");
    clickRow(form->FileListBox2, "take.wav");
    // Clicks both stop pictures whichever player was started, so one clean-up serves the whole
    // loop. A hidden picture ignores the click.
    const auto endIdle = [this] {
        advance(1);
        QTest::mouseClick(form->Image2, Qt::LeftButton);
        QTest::mouseClick(form->Image5, Qt::LeftButton);
    };
    for (TImage *picture : {form->Image1, form->Image2, form->Image3, form->Image4, form->Image5}) {
        // Each counter is installed when its picture's turn comes and is read before endIdle runs,
        // so the stop clicks of the clean-up do not distort it.
        int &clicks = countClicks(picture);
        doubleClick(picture);
        EXPECT_EQ(clicks, 1) << picture->accessibleName().toStdString();
        // Each ends in the idle state the next one needs.
        endIdle();
    }
    int &saves = countClicks(form->Button1);
    doubleClick(form->Button1);
    EXPECT_EQ(saves, 1);
}

struct TabCase
{
    const char *name;
    // A function and not a pointer, because the parameters are built before the test's form
    // exists.
    std::function<QWidget *(TForm1 &)> edit;
};

void PrintTo(const TabCase &c, std::ostream *out)
{
    *out << c.name;
}

class TabTest : public WindowInputTest, public ::testing::WithParamInterface<TabCase>
{
};

// Tab moves on from a text the user can type into, both ways; Ctrl+Tab types a tab.
TEST_P(TabTest, TabAndShiftTabLeaveTheTextAndCtrlTabTypesATab)
{
    // A hidden widget cannot take the focus, so the lyrics box is shown first.
    form->Memo1->show();
    QWidget *edit = GetParam().edit(*form);
    // QPlainTextEdit and QTextEdit are unrelated classes with no common toPlainText, so each needs
    // its own cast. An edit of any other kind would give a null pointer here.
    const auto text = [edit] {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(edit))
            return memo->toPlainText();
        return qobject_cast<QTextEdit *>(edit)->toPlainText();
    };
    const QString before = text();

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), edit);
    EXPECT_EQ(text(), before);

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // Compares the number of tabs, so the test does not depend on where the cursor stood when the
    // tab was typed.
    EXPECT_EQ(text().count(QLatin1Char('\t')), before.count(QLatin1Char('\t')) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TabTest,
    ::testing::Values(TabCase {"Help", [](TForm1 &f) -> QWidget * { return f.RichEdit1; }},
                      TabCase {"Lyrics", [](TForm1 &f) -> QWidget * { return f.Memo1; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowInputTest, Label7GrowsWithALongNameAndShrinksWithAShortOne)
{
    writeSound("a recording with a rather long name, as people give them.wav", 300);
    clickRow(form->FileListBox2, "a recording with a rather long name, as people give them.wav");
    const QSize grown = form->Label7->size();
    EXPECT_EQ(grown, form->Label7->sizeHint());
    // The width of a piece from the middle of the name is a lower limit that holds for any font.
    // It shows that the label grew for the name without relying on a pixel count.
    EXPECT_GT(grown.width(),
              form->Label7->fontMetrics().horizontalAdvance(" long name, as people"));
    // The label grows to the right and downwards: its top left corner must stay where the layout
    // put it.
    EXPECT_EQ(form->Label7->pos(), QPoint(192, 136));

    clickRow(form->FileListBox2, "take.wav");
    EXPECT_LT(form->Label7->width(), grown.width());
    EXPECT_EQ(form->Label7->size(), form->Label7->sizeHint());
}

// Another program adds and removes files; the lists follow, the choice and the
// current folder stay, and nothing is clicked.
TEST_F(WindowInputTest, TheListsFollowTheFolderWithoutAClick)
{
    clickRow(form->FileListBox2, "take.wav");
    // Counted from after the choice of the recording, so a count above zero can only come from the
    // lists' own refresh.
    int &recorderClicks = countClicks(form->FileListBox2);
    int &songClicks = countClicks(form->FileListBox1);
    QDir(folder.path().c_str()).mkdir("elsewhere");
    form->DirectoryListBox3->setDirectory(path("elsewhere"));
    const QString current = QDir::currentPath();

    writeSound("new take.wav", 300);
    // Looks at the rows as they are and does not call Update, so a new file is found only if the
    // list followed the folder by itself.
    const auto listed = [](TFileListBox *list, const QString &name) {
        return !list->findItems(name, Qt::MatchExactly).isEmpty();
    };
    // An event wait with room to spare, not a speed limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(form->FileListBox2, "new take.wav"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(form->FileListBox1, "new take.wav"); }, 5000));
    QFile::remove(path("short.wav"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(form->FileListBox1, "short.wav"); }, 5000));

    EXPECT_EQ(form->FileListBox2->FileName(), local("take.wav"));
    EXPECT_EQ(recorderClicks, 0);
    EXPECT_EQ(songClicks, 0);
    EXPECT_EQ(QDir::currentPath(), current);
    EXPECT_TRUE(messages.isEmpty());
}

// One key press in one prepared state. The expected control is named by its accessible name,
// except the save button, which the test enters as "Save".
struct KeyCase
{
    const char *name;
    std::function<void(TransportFixture &)> before;
    QKeyCombination key;
    // The control the key presses, by its name; nullptr: none.
    const char *pressed;
};

void PrintTo(const KeyCase &c, std::ostream *out)
{
    *out << c.name;
}

// These free functions bring the fixture into a named state and can be stored in the parameter
// tables before a fixture exists. They build on one another, and use the fixture's public helpers.
void songAndRecording(TransportFixture &f)
{
    f.openSong("a.wav");
    f.openRecording("take.wav");
    f.advance(1);
}

void onlyRecording(TransportFixture &f)
{
    f.openRecording("take.wav");
    f.advance(1);
}

void songPlaying(TransportFixture &f)
{
    songAndRecording(f);
    f.press(f.form->Image1);
    f.advance(100);
}

void recordingAlone(TransportFixture &f)
{
    songAndRecording(f);
    f.press(f.form->Image4);
    f.advance(100);
}

// The song has played 200 ms and the recording has run 100 ms when this returns, so both have
// something to stop.
void recordingWithTheSong(TransportFixture &f)
{
    songPlaying(f);
    f.press(f.form->Image4);
    f.advance(100);
}

void nothingOpen(TransportFixture &) { }

// No time is advanced after the start, so the session is still at its beginning when the key
// arrives.
void sessionRunning(TransportFixture &f)
{
    songAndRecording(f);
    f.form->BitBtn3->userClick();
}

class TransportKeyTest : public WindowInputTest, public ::testing::WithParamInterface<KeyCase>
{
};

// A key does exactly what a click on the picture it stands for does, and
// nothing while that picture is hidden. The focus is in the name box, where
// typing goes on as before.
TEST_P(TransportKeyTest, PressesTheMatchingVisiblePicture)
{
    // The state is prepared before the handlers are wrapped, so the clicks that prepare it are not
    // counted.
    GetParam().before(*this);
    // Keyed by accessible name, so two pictures with the same name would share one entry and hide
    // a wrong press.
    std::map<std::string, int *> clicks;
    for (TImage *picture : {form->Image1, form->Image2, form->Image3, form->Image4, form->Image5})
        clicks[picture->accessibleName().toStdString()] = &countClicks(picture);
    clicks["Save"] = &countClicks(form->Button1);

    form->Edit2->setFocus();
    const QString typed = form->Edit2->text();
    pressKey(form->Edit2, GetParam().key);

    // Checks the controls that must stay untouched as well as the expected one. With a recording
    // running over the song, "Stop recording" must count 1 and "Stop song" 0; with nullptr each
    // count must be 0.
    for (const auto &[name, count] : clicks)
        EXPECT_EQ(*count, GetParam().pressed && name == GetParam().pressed ? 1 : 0) << name;
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(form->Edit2->text(), typed);
}

// The same key appears with different states because its target depends on what is open or
// running: Play goes to the song if one is open and otherwise to the recording.
INSTANTIATE_TEST_SUITE_P(
    Keys, TransportKeyTest,
    ::testing::Values(
        KeyCase {"PlayGoesToTheSongFirst", songAndRecording, Qt::Key_MediaPlay, "Play song"},
        KeyCase {"PlayWithoutASong", onlyRecording, Qt::Key_MediaPlay, "Play recording"},
        KeyCase {"ToggleStartsTheSong", songAndRecording, Qt::Key_MediaTogglePlayPause,
                 "Play song"},
        KeyCase {"ToggleStopsThePlayingSong", songPlaying, Qt::Key_MediaTogglePlayPause,
                 "Stop song"},
        KeyCase {"PauseStopsThePlayingSong", songPlaying, Qt::Key_MediaPause, "Stop song"},
        KeyCase {"StopEndsARecording", recordingAlone, Qt::Key_MediaStop, "Stop recording"},
        KeyCase {"StopEndsTheRecordingBeforeTheSong", recordingWithTheSong, Qt::Key_MediaStop,
                 "Stop recording"},
        KeyCase {"RecordStartsRecording", songAndRecording, Qt::Key_MediaRecord, "Record"},
        KeyCase {"RecordWithoutARecordingFile", nothingOpen, Qt::Key_MediaRecord, nullptr},
        KeyCase {"StopWithNothingOpen", nothingOpen, Qt::Key_MediaStop, nullptr},
        KeyCase {"PlayDuringASession", sessionRunning, Qt::Key_MediaPlay, nullptr},
        KeyCase {"CtrlSSaves", songAndRecording, Qt::CTRL | Qt::Key_S, "Save"},
        KeyCase {"CtrlSWhileRecording", recordingAlone, Qt::CTRL | Qt::Key_S, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// A press through a key has the click's effect.
TEST_F(WindowInputTest, MediaKeysPlayAndStopTheSong)
{
    songAndRecording(*this);
    pressKey(form.get(), Qt::Key_MediaPlay);
    EXPECT_EQ(form->songplaying, 1);
    advance(300);
    pressKey(form.get(), Qt::Key_MediaTogglePlayPause);
    EXPECT_EQ(form->songplaying, 0);
    EXPECT_FALSE(form->Timer1->Enabled());
    // Exactly the 300 ms played: the 1 ms advanced while preparing came before the song started,
    // and stopping leaves the position where it was.
    EXPECT_EQ(form->MediaPlayer1->Position(), 300u);
}

// Ctrl+K calibrates the round trip of the default pair; on the manual engine
// the microphone hears the probe as a loopback with a delay the engine does
// not know of.
class CalibrationKeyTest : public WindowInputTest
{
protected:
    // The pair and the probe must share this rate, as the delays are given in frames: 48 frames
    // are 1 ms.
    static constexpr int probeRate = 48000;
    // The pair is what the stored result is looked up by. The two texts after it are the names the
    // user reads in the message.
    const DefaultDevices headset {{"alsa_output.usb-Jabra_SPEAK_410", "analog-output",
                                   "alsa_input.usb-Jabra_SPEAK_410", "analog-input-mic", probeRate},
                                  "Jabra SPEAK 410 Analog Stereo",
                                  "Jabra SPEAK 410 Mono"};

    // The microphone hears the probe `delayFrames` late at the given gain.
    void loopBack(int64_t delayFrames, float gain)
    {
        engine.setMicrophone([this, delayFrames, gain](uint64_t frame, int) {
            // The frame is made signed before the subtraction, so frames ahead of the delay become
            // negative and give silence. With a delay of 480, frame 100 gives -380 and 0.0;
            // unsigned it would wrap to a huge index.
            const int64_t at = int64_t(frame) - delayFrames;
            return at >= 0 && at < int64_t(probe.samples.size()) ? gain * probe.samples[size_t(at)]
                                                                 : 0.0f;
        });
    }

    // Lets the probe's time pass, with the event loop running, until a message shows.
    void waitForTheResult()
    {
        // Gives up after 60 steps, which are 6 s of engine time and about 1.5 s of real time. It
        // reports no failure itself: the caller's check of the messages fails if none came.
        for (int step = 0; step < 60 && messages.isEmpty(); ++step) {
            engine.advance(100);
            QTest::qWait(25);
        }
    }

    // The microphone replays this copy and not what the engine was given to play, so it has to
    // equal the probe the window makes at the same rate.
    const RoundTripProbe probe = makeRoundTripProbe(probeRate);
};

TEST_F(CalibrationKeyTest, MeasuresTheDefaultPairKeepsItAndShowsItInTheMessageDialog)
{
    engine.setDefaultDevices(headset);
    // 2209 frames / 48 = 46.0208 ms, which the message rounds to +46.02.
    loopBack(2209, 0.3f); // 46.02 ms
    songAndRecording(*this);
    pressKey(form.get(), Qt::CTRL | Qt::Key_K);
    EXPECT_TRUE(messages.isEmpty()) << "the window waits for the probe without blocking";
    waitForTheResult();
    EXPECT_EQ(messages,
              QStringList {"calibrated: +46.02 ms beyond the server's own latency, for "
                           "output Jabra SPEAK 410 Analog Stereo and input Jabra SPEAK "
                           "410 Mono"});
    // Reads the result back from the file, which shows that it was saved under this pair and not
    // merely displayed.
    const auto kept = storedDelayMs(loadCalibrations(calibrationFile()), headset.pair);
    ASSERT_TRUE(kept);
    // One frame is about 0.0208 ms, so this tolerance accepts no error of even a single frame.
    EXPECT_NEAR(*kept, 46.0208, 0.001);
    EXPECT_TRUE(failures.isEmpty());
    // The window is as before: the song can play.
    EXPECT_TRUE(form->Image1->isVisibleTo(form.get()));
}

// One reason for refusing to calibrate. Without devices the engine has no default pair, and a gain
// of 0 makes the microphone silent.
struct RefusalCase
{
    const char *name;
    void (*before)(TransportFixture &);
    bool devices;
    float gain;
    const char *message;
};

void PrintTo(const RefusalCase &refusal, std::ostream *out)
{
    *out << refusal.name;
}

class CalibrationRefusalTest : public CalibrationKeyTest,
                               public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(CalibrationRefusalTest, SaysWhyAndKeepsNothing)
{
    if (GetParam().devices)
        engine.setDefaultDevices(headset);
    loopBack(480, GetParam().gain);
    // Runs after the devices and the loopback are in place, so the state it leaves is the one the
    // key meets.
    GetParam().before(*this);
    pressKey(form.get(), Qt::CTRL | Qt::Key_K);
    // A refusal already shown ends the wait without a step; the silent input needs the probe's
    // time to pass first.
    waitForTheResult();
    EXPECT_EQ(messages, QStringList {GetParam().message});
    // A refused run must not leave an entry that a later recording would take for a measurement.
    EXPECT_TRUE(loadCalibrations(calibrationFile()).empty());
}

// Each row has one obstacle and is otherwise able to calibrate. The busy states keep devices and
// an audible gain of 0.3, so their refusal can only come from the state.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CalibrationRefusalTest,
    ::testing::Values(
        RefusalCase {"WhileTheSongPlays", songPlaying, true, 0.3f,
                     "not calibrated: stop the song and the recorder first"},
        RefusalCase {"WhileRecording", recordingAlone, true, 0.3f,
                     "not calibrated: stop the song and the recorder first"},
        RefusalCase {"DuringASession", sessionRunning, true, 0.3f,
                     "not calibrated: stop the song and the recorder first"},
        RefusalCase {"InputHearsNothing", songAndRecording, true, 0.0f,
                     "not calibrated: the probe was not heard: the default input is silent"},
        RefusalCase {"NoSoundServer", nothingOpen, false, 0.3f,
                     "not calibrated: no sound server (PulseAudio or PipeWire) to calibrate with"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
