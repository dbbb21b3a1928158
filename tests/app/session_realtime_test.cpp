// One sing-along session in real time on SDL2's disk driver: the song plays
// into a file and the microphone is read from a file holding a known signal.

#include "engines/audioengine.h"
#include "formfixture.h"
#include "tbutton.h"
#include "tempdir.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "tpanel.h"
#include "ttrackbar.h"
#include "wavfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QListWidgetItem>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int64_t songFrames = rate; // one second

// The microphone's signal: a sawtooth in steps of 16 units of a 16-bit sample,
// with a prime period so that no whole number of device buffers lines up with it.
constexpr int rampStep = 16;
constexpr int rampPeriod = 4093;
int microphoneUnits(int64_t frame)
{
    return int(frame % rampPeriod) * rampStep - 32768;
}

// The engine opens the microphone as 32-bit floats, mono, at 44.1 kHz; the disk
// driver reads those bytes from the file as they are.
void writeMicrophoneFile(const std::string &path, int64_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[size_t(i)] = float(microphoneUnits(i)) / 32768.0f;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(samples.data()),
              std::streamsize(samples.size() * sizeof(float)));
    ASSERT_TRUE(out.good());
}

class RealTimeSession : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Far more signal than the session can use, so it never runs into silence.
        writeMicrophoneFile(folder.file("microphone.raw"), int64_t(rate) * 30);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", folder.file("speaker.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", folder.file("microphone.raw").c_str(), 1);
        engine = createSdlAudioEngine();
        form = std::make_unique<TForm1>(*engine);
    }

    void TearDown() override
    {
        form.reset();
        engine.reset();
        WindowTest::TearDown();
    }

    bool running() const { return form->Panel1->isHidden() && form->Panel2->isHidden(); }

    std::unique_ptr<AudioEngine> engine;
};

TEST_F(RealTimeSession, RecordsTheMicrophoneUntilTheSongEnds)
{
    writeWav(folder.file("song.wav"), songFrames, rate, 1,
             [](int64_t frame, int) { return 0.25f * std::sin(float(frame) * 0.05f); });
    std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, folder.file("take.wav"));
    chooseInList(form->FileListBox1, "song.wav");
    chooseInList(form->FileListBox2, "take.wav");
    ASSERT_FALSE(form->Image1->isHidden());
    ASSERT_FALSE(form->Image3->isHidden());

    QElapsedTimer click;
    click.start();
    form->BitBtn3->userClick();
    const qint64 clickMs = click.elapsed();
    ASSERT_TRUE(running());
    // Only a limit against a hang: the session must end by itself.
    const QDeadlineTimer limit(120 * 1000);
    while (running() && !limit.hasExpired())
        QTest::qWait(10);
    ASSERT_FALSE(running()) << "the session did not end at the song's end";
    EXPECT_EQ(form->MediaPlayer1->Position(), form->MediaPlayer1->Length());

    form->Button1->userClick();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" | ").toStdString();

    const WavContent take = readWav(folder.file("take.wav"));
    ASSERT_EQ(take.rate, rate);
    ASSERT_EQ(take.channels, 1);
    // Recording starts before the song and stops a few device buffers and a
    // watch tick after its last frame was heard; the stop keeps the buffer the
    // microphone was filling, so the take lasts at least the song.
    const int64_t slack = rate / 2;
    RecordProperty("framesPastTheSong", std::to_string(take.frames() - songFrames));
    EXPECT_GE(take.frames(), songFrames);
    EXPECT_LE(take.frames(), songFrames + slack);
    EXPECT_EQ(form->TrackBar2->Max(), int(form->MediaPlayer2->Length()));
    EXPECT_EQ(int64_t(form->TrackBar2->Max()), take.frames() * 1000 / rate);

    // Every frame follows the one before it in the microphone's signal: nothing
    // lost, repeated or out of order. A step may be one unit off where the
    // sample was scaled to 16 bits.
    int64_t outOfOrder = 0;
    int64_t firstBad = -1;
    for (int64_t i = 1; i < take.frames(); ++i) {
        const int before = int(std::lround(take.samples[size_t(i - 1)] * 32768.0f));
        const int now = int(std::lround(take.samples[size_t(i)] * 32768.0f));
        const int step = now - before;
        const bool onRamp = std::abs(step - rampStep) <= 1;
        const bool wraps = std::abs(step + (rampPeriod - 1) * rampStep) <= 2;
        if (!onRamp && !wraps && outOfOrder++ == 0)
            firstBad = i;
    }
    EXPECT_EQ(outOfOrder, 0) << "first at frame " << firstBad;
    // The take begins with the microphone's frame at the song's first frame
    // heard: the song's Play follows Record within the click, so that frame
    // lies in the microphone's first device buffer (2048 frames) after the
    // time the click took (a few milliseconds, more on a loaded machine).
    const long firstUnits = std::lround(take.samples.front() * 32768.0f);
    const long firstFrame = (firstUnits - microphoneUnits(0)) / rampStep;
    EXPECT_GE(firstFrame, 0);
    EXPECT_LT(firstFrame, 2048 + clickMs * rate / 1000) << "the click took " << clickMs << " ms";
}

} // namespace
