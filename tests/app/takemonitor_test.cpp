// What the singer sees of the take, through the user's own actions on the
// manual engine: the input level only while recording (in the recorder panel,
// or in the session panel during a session), its accessible object, the words
// after a recording that heard nothing, and the take's waveform in TrackBar2;
// and a start window with not one pixel changed.

#include "heldfullreads.h"
#include "levelmeter.h"
#include "scopedenv.h"
#include "takemonitor.h"
#include "tbutton.h"
#include "tdirectorylistbox.h"
#include "tlabel.h"
#include "tmediaplayer.h"
#include "tpanel.h"
#include "transportfixture.h"
#include "waveformscan.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>

namespace {

const QString heardNothingText
    = QStringLiteral("The microphone heard nothing: check that it is on and not muted.");

float tone(float amplitude, uint64_t frame, int rate)
{
    return amplitude * float(std::sin(2 * std::numbers::pi * 440 * double(frame) / rate));
}

class TakeMonitorTest : public TransportFixture
{
protected:
    TakeMonitor &monitor() { return *form->takeMonitor; }
    LevelMeter &recorderLevel() { return *monitor().recorderLevel; }
    LevelMeter &sessionLevel() { return *monitor().sessionLevel; }

    // Lets the event loop run until the condition holds: the level comes from
    // the device's own thread and reaches the window on the monitor's timer.
    bool eventually(const std::function<bool()> &condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }

    // Records the microphone for the given time in steps of the recorder watch.
    void record(uint32_t milliseconds)
    {
        press(form->Image4);
        for (uint32_t done = 0; done < milliseconds; done += 100)
            advance(std::min<uint32_t>(100, milliseconds - done));
    }

    void setMicrophone(std::function<float(uint64_t, int)> signal)
    {
        engine.setMicrophone(std::move(signal));
    }

    // Nothing of the level and no words: the window as it was before.
    void expectNoLevel()
    {
        EXPECT_TRUE(recorderLevel().isHidden());
        EXPECT_TRUE(sessionLevel().isHidden());
        EXPECT_TRUE(monitor().heardNothing->isHidden());
    }
};

TEST_F(TakeMonitorTest, LevelShowsOnlyWhileRecording)
{
    expectNoLevel();
    setMicrophone([](uint64_t frame, int rate) { return tone(0.5f, frame, rate); });
    openRecording("take.wav");
    press(form->Image3);
    advance(500);
    expectNoLevel();
    press(form->Image5);

    record(700);
    EXPECT_FALSE(recorderLevel().isHidden());
    EXPECT_TRUE(sessionLevel().isHidden());
    EXPECT_TRUE(monitor().refreshing());
    ASSERT_TRUE(eventually([&] { return std::fabs(recorderLevel().peakDb() + 6.02f) < 0.1f; }))
        << recorderLevel().peakDb();

    press(form->Image5);
    expectNoLevel();
    EXPECT_FALSE(monitor().refreshing());
}

TEST_F(TakeMonitorTest, RecordingWithTheSongShowsTheLevel)
{
    setMicrophone([](uint64_t frame, int rate) { return tone(0.1f, frame, rate); });
    openSong("long.wav");
    openRecording("take.wav");
    press(form->Image1);
    advance(100);
    expectNoLevel();
    record(500);
    EXPECT_EQ(form->songplaying, 1);
    EXPECT_FALSE(recorderLevel().isHidden());
    EXPECT_TRUE(eventually(
        [&] { return recorderLevel().peakDb() > -21 && recorderLevel().peakDb() < -19; }));
    press(form->Image5);
    expectNoLevel();
}

TEST_F(TakeMonitorTest, SessionShowsTheLevelInItsOwnPanel)
{
    setMicrophone([](uint64_t frame, int rate) { return tone(0.25f, frame, rate); });
    openSong("a.wav");
    writeBlankRecording("blank.wav");
    openRecording("blank.wav");
    form->BitBtn3->userClick();
    advance(400);
    EXPECT_TRUE(form->Panel2->isHidden());
    EXPECT_FALSE(sessionLevel().isHidden());
    EXPECT_TRUE(recorderLevel().isHidden());
    EXPECT_TRUE(eventually([&] { return sessionLevel().peakDb() > -13; }));
    // The meter stands clear of the session's title and buttons.
    for (QWidget *control :
         {static_cast<QWidget *>(form->Label2), static_cast<QWidget *>(form->CheckBox1),
          static_cast<QWidget *>(form->BitBtn3), static_cast<QWidget *>(form->BitBtn4)})
        EXPECT_FALSE(control->geometry().intersects(sessionLevel().geometry()))
            << control->objectName().toStdString();
    form->BitBtn4->userClick();
    expectNoLevel();
    EXPECT_FALSE(monitor().refreshing());
}

TEST_F(TakeMonitorTest, AccessibleLevelReadsThePeakAndClippedOnceClipped)
{
    // Loud, then runs of three full-scale samples from 0.3 s on.
    setMicrophone([](uint64_t frame, int rate) {
        if (frame < uint64_t(rate) * 3 / 10)
            return tone(0.5f, frame, rate);
        return frame % 4 < 3 ? 1.0f : 0.0f;
    });
    openRecording("take.wav");
    press(form->Image4);
    advance(200);
    QAccessibleInterface *level = QAccessible::queryAccessibleInterface(&recorderLevel());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->role(), QAccessible::ProgressBar);
    EXPECT_EQ(level->text(QAccessible::Name), QStringLiteral("Input level"));
    QAccessibleValueInterface *value = level->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toDouble(), -60.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 0.0);
    ASSERT_TRUE(eventually([&] {
        return std::fabs(value->currentValue().toDouble() + 6.02) < 0.1;
    })) << value->currentValue().toDouble();
    EXPECT_EQ(level->text(QAccessible::Description), QString());
    EXPECT_FALSE(recorderLevel().clipped());

    advance(300);
    ASSERT_TRUE(eventually([&] { return recorderLevel().clipped(); }));
    EXPECT_EQ(level->text(QAccessible::Description), QStringLiteral("clipped"));
    EXPECT_EQ(value->currentValue().toDouble(), 0.0);
    // The light stays on for the rest of the take, quiet or not, until the next Record.
    press(form->Image5);
    setMicrophone([](uint64_t frame, int rate) { return tone(0.01f, frame, rate); });
    record(300);
    ASSERT_TRUE(eventually([&] { return recorderLevel().peakDb() < -30; }));
    EXPECT_FALSE(recorderLevel().clipped());
    EXPECT_EQ(level->text(QAccessible::Description), QString());
}

struct HeardNothingCase
{
    const char *name;
    uint32_t milliseconds;
    float amplitude;
    bool wordsShown;
};

class HeardNothingWords : public TakeMonitorTest,
                          public ::testing::WithParamInterface<HeardNothingCase>
{
};

TEST_P(HeardNothingWords, AfterStopUntilTheNextRecord)
{
    const HeardNothingCase c = GetParam();
    setMicrophone([amplitude = c.amplitude](uint64_t frame, int rate) {
        return tone(amplitude, frame, rate);
    });
    writeBlankRecording("blank.wav");
    openRecording("blank.wav");
    record(c.milliseconds);
    EXPECT_TRUE(monitor().heardNothing->isHidden());
    press(form->Image5);
    EXPECT_EQ(!monitor().heardNothing->isHidden(), c.wordsShown);
    EXPECT_EQ(monitor().heardNothing->text(), heardNothingText);
    EXPECT_TRUE(messages.isEmpty());
    // The words stand where no control does and fit in the recorder panel.
    EXPECT_TRUE(form->Panel2->rect().contains(monitor().heardNothing->geometry()));
    for (QWidget *control : form->Panel2->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control != monitor().heardNothing && control != &recorderLevel()
            && !control->isHidden()) {
            EXPECT_FALSE(control->geometry().intersects(monitor().heardNothing->geometry()))
                << control->metaObject()->className();
        }
    }

    press(form->Image4);
    EXPECT_TRUE(monitor().heardNothing->isHidden());
    press(form->Image5);
}

INSTANTIATE_TEST_SUITE_P(Recordings, HeardNothingWords,
                         ::testing::Values(HeardNothingCase {"silentFiveSeconds", 5000, 0.0f, true},
                                           HeardNothingCase {"silentJustShort", 4900, 0.0f, false},
                                           HeardNothingCase {"humAtMinus56", 6300, 0.0016f, true},
                                           HeardNothingCase {"quietVoice", 6300, 0.01f, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The waveform's peak in the columns of the bar's first and second halves.
std::pair<float, float> halves(const std::vector<float> &waveform)
{
    const auto middle = waveform.begin() + std::ptrdiff_t(waveform.size() / 2);
    return {*std::max_element(waveform.begin(), middle), *std::max_element(middle, waveform.end())};
}

TEST_F(TakeMonitorTest, TakeWaveformFollowsRecordingSaveCreateAndClearAll)
{
    // Create and Clear All copy the template from the data home.
    const TempDir dataHome;
    std::filesystem::create_directories(dataHome.file("larkhaven"));
    std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, dataHome.file("larkhaven/dontdel"));
    const ScopedEnv dataHomeSet("XDG_DATA_HOME", dataHome.path().c_str());

    // A blank take: the bar as it always was.
    writeBlankRecording("blank.wav");
    openRecording("blank.wav");
    EXPECT_EQ(
        *std::max_element(form->TrackBar2->waveform().begin(), form->TrackBar2->waveform().end()),
        0.0f);

    // Silence, then a half-scale tone: the second half of the bar shows it.
    setMicrophone([](uint64_t frame, int rate) {
        return frame < uint64_t(rate) ? 0.0f : tone(0.5f, frame, rate);
    });
    record(2000);
    press(form->Image5);
    ASSERT_EQ(int(form->TrackBar2->waveform().size()), form->TrackBar2->waveformColumns());
    auto [first, second] = halves(form->TrackBar2->waveform());
    EXPECT_EQ(first, 0.0f);
    EXPECT_NEAR(second, 0.5f, 0.01f);

    // Saved, and chosen again from its file: the same waveform.
    form->Button1->userClick();
    const std::vector<float> saved = form->TrackBar2->waveform();
    openRecording("take.wav");
    openRecording("blank.wav");
    ASSERT_TRUE(eventually([&] { return !monitor().refreshing(); }));
    EXPECT_EQ(form->TrackBar2->waveform().size(), saved.size());
    std::tie(first, second) = halves(form->TrackBar2->waveform());
    EXPECT_EQ(first, 0.0f);
    EXPECT_NEAR(second, 0.5f, 0.01f);

    // Clear All empties it; Create makes a new blank take.
    form->Button3->userClick();
    EXPECT_EQ(messages, QStringList());
    EXPECT_TRUE(eventually([&] { return !monitor().refreshing(); }));
    EXPECT_EQ(halves(form->TrackBar2->waveform()), std::make_pair(0.0f, 0.0f));
    record(2000);
    press(form->Image5);
    EXPECT_NEAR(halves(form->TrackBar2->waveform()).second, 0.5f, 0.01f);
    form->Edit2->setText(path("new.wav"));
    form->Button2->userClick();
    EXPECT_EQ(halves(form->TrackBar2->waveform()), std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(monitor().refreshing());
}

// An hour-long take's file: while the file is still being read through, the
// bar shows the first picture from the runs spread over it (a burst between
// runs is not in it), then the exact one; another file chosen meanwhile shows
// its own waveform and nothing of the long one's.
TEST_F(TakeMonitorTest, LongTakeShowsAFirstPictureBeforeItsFileIsReadThrough)
{
    const int64_t frames = int64_t(60) * 60 * 48000 + 7;
    const std::string longTake = folder.file("long take.wav");
    writeSparseWav(longTake, frames, 48000, 2, {});
    const std::vector<WaveformScan::Run> runs = WaveformScan::sampledRuns(
        SoundReader::Kind::Wave, SoundReader(longTake, SoundReader::Kind::Wave).format());
    ASSERT_EQ(runs.size(), 1024u);
    const int64_t onRun = runs[100].firstBlock * WaveformSummary::blockFrames + 100;
    const int64_t betweenRuns = (runs[801].firstBlock - 1) * WaveformSummary::blockFrames;
    writeSparseWav(longTake, frames, 48000, 2,
                   {{onRun, onRun + 40, 0.5f}, {betweenRuns, betweenRuns + 40, 0.75f}});
    writeSparseWav(folder.file("short take.wav"), 8000 * 3 + 5, 8000, 1, {{8000, 8040, 0.25f}});

    std::optional<HeldFullReads> held(std::in_place);
    openRecording("long take.wav");
    ASSERT_TRUE(eventually([&] { return !form->TrackBar2->waveform().empty(); }));
    EXPECT_EQ(halves(form->TrackBar2->waveform()), std::make_pair(0.5f, 0.0f));
    EXPECT_TRUE(monitor().refreshing());
    held.reset();
    ASSERT_TRUE(eventually([&] { return !monitor().refreshing(); }));
    EXPECT_EQ(halves(form->TrackBar2->waveform()), std::make_pair(0.5f, 0.75f));

    held.emplace();
    openRecording("long take.wav");
    EXPECT_TRUE(form->TrackBar2->waveform().empty());
    ASSERT_TRUE(eventually([&] { return !form->TrackBar2->waveform().empty(); }));
    openRecording("short take.wav");
    held.reset();
    ASSERT_TRUE(eventually([&] { return !monitor().refreshing(); }));
    EXPECT_EQ(halves(form->TrackBar2->waveform()), std::make_pair(0.25f, 0.0f));
    EXPECT_EQ(messages, QStringList());
}

// Clear All and Create while a long take's first picture shows and its file
// is still being read: the bar shows the blank take they leave, at once.
TEST_F(TakeMonitorTest, ClearAllAndCreateWhileALongTakeIsReadShowTheBlankTake)
{
    const TempDir dataHome;
    std::filesystem::create_directories(dataHome.file("larkhaven"));
    std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, dataHome.file("larkhaven/dontdel"));
    const ScopedEnv dataHomeSet("XDG_DATA_HOME", dataHome.path().c_str());
    const int64_t frames = int64_t(20) * 60 * 44100 + 3;
    for (const char *name : {"long take.wav", "long take 2.wav"})
        writeSparseWav(folder.file(name), frames, 44100, 2, {{4410000, 4410000 + 40, 0.5f}});
    const HeldFullReads held;
    for (const bool create : {false, true}) {
        openRecording(create ? "long take 2.wav" : "long take.wav");
        ASSERT_TRUE(eventually([&] { return !form->TrackBar2->waveform().empty(); }));
        ASSERT_TRUE(monitor().refreshing());
        if (create) {
            form->Edit2->setText(path("new.wav"));
            form->Button2->userClick();
        } else {
            form->Button3->userClick();
        }
        EXPECT_EQ(messages, QStringList());
        EXPECT_FALSE(monitor().refreshing()) << create;
        EXPECT_EQ(halves(form->TrackBar2->waveform()), std::make_pair(0.0f, 0.0f)) << create;
    }
}

// The start window as scripts/screenshot.sh renders it, in the same sample
// folder, against the committed picture. The folder lists show the folders
// above the one the test runs in, which differ from machine to machine.
TEST(StartWindow, IsPixelIdenticalToTheScreenshot)
{
    const QImage expected(QStringLiteral(LARKHAVEN_SOURCE_DIR "/docs/screenshot-idle.png"));
    ASSERT_FALSE(expected.isNull());
    TempDir folder;
    const std::string sample = folder.path() + "/build/screenshot-sample/Karaoke";
    std::filesystem::create_directories(sample + "/Backing tracks");
    for (const char *name : {"Sunday Song.mp3", "take one.wav", "Sunday Song.txt"})
        std::ofstream(sample + "/" + name);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(sample));
    ManualAudioEngine engine;
    {
        TForm1 form(engine);
        form.show();
        QCoreApplication::processEvents();
        const QImage shown = form.grab().toImage().convertToFormat(expected.format());
        ASSERT_EQ(shown.size(), expected.size());
        QRegion folderLists;
        for (QWidget *list : {static_cast<QWidget *>(form.DirectoryListBox1),
                              static_cast<QWidget *>(form.DirectoryListBox2),
                              static_cast<QWidget *>(form.DirectoryListBox3)})
            folderLists += QRect(list->mapTo(&form, QPoint(0, 0)), list->size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!folderLists.contains(QPoint(x, y))
                    && shown.pixel(x, y) != expected.pixel(x, y))
                    ++differing;
        EXPECT_EQ(differing, 0);
        EXPECT_FALSE(form.takeMonitor->refreshing());
    }
    QDir::setCurrent(previous);
}

} // namespace
