/*
 * Drives a TMediaPlayer through opening, seeking, playing, recording and saving, and checks its
 * position, length, mode and error as well as the files it leaves on disk. Time passes for the
 * player when a test calls advance() on the manual engine, so positions can be compared to the
 * exact millisecond. The shared fixture owns the engine, a temporary folder and the player. Most
 * tests write a sound file there, open it, run commands and then read the file back with separate
 * helpers. Parameterised suites print each case through a PrintTo overload, which also supplies
 * the test name. What is recorded stays out of the file until Save() succeeds, and many of the
 * checks rest on that.
 */
#include "emcideviceerror.h"
#include "engines/manualaudioengine.h"
#include "soundfixtures.h"
#include "statehome.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A readable test name from a case's text.
std::string caseName(std::string text)
{
    // GoogleTest accepts only letters, digits and underscores in parameterised test names, so
    // "song.wav" becomes "song_wav". Cases of one suite must still differ after this, since
    // duplicate names are rejected. The cast matters because isalnum is undefined for negative
    // char values.
    for (char &c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

// A parameterised test's name from its case as PrintTo shows it.
const auto printedCaseName
    = [](const auto &info) { return caseName(::testing::PrintToString(info.param)); };

// A sample value that names its frame, so order and gaps show.
float ramp(int64_t frame, int = 0)
{
    // Values run from 1/32768 to 16000/32768 and then repeat, each an exact 16-bit step, so they
    // survive a 16-bit file unchanged. Starting at 1 rather than 0 keeps a ramp frame from being
    // mistaken for silence.
    return float((frame % 16000) + 1) / 32768.0f;
}

class MediaPlayerTest : public ::testing::Test
{
protected:
    // Writes a 16-bit WAV and opens it.
    void openWav(const std::string &name, int64_t frames, int rate = 44100, int channels = 1,
                 const std::function<float(int64_t, int)> &signal = ramp)
    {
        writeWav(folder.file(name), frames, rate, channels, signal);
        openFile(name);
    }

    void openFile(const std::string &name)
    {
        // Open() takes its path from FileName, so the name has to be set first. Calling this with
        // a device already open is allowed, and several tests rely on the old one being closed.
        player.FileName = folder.file(name);
        player.Open();
    }

    // Records from the current position, so a test that wants to append has to seek to the end
    // first. The result is an unsaved take until Save() is called.
    void recordFor(uint32_t milliseconds)
    {
        player.StartRecording();
        engine.advance(milliseconds);
        player.Stop();
    }

    // Members are destroyed in reverse order, so the player goes first while the engine it refers
    // to and the folder holding its file still exist. Keep the player declared last.
    ManualAudioEngine engine;
    TempDir folder;
    ScopedStateHome stateHome;
    TMediaPlayer player {engine};
};

TEST_F(MediaPlayerTest, RequestsWithoutDeviceRaiseNoMciDeviceOpen)
{
    const std::vector<std::pair<const char *, std::function<void()>>> requests = {
        {"Play", [&] { player.Play(); }}, {"StartRecording", [&] { player.StartRecording(); }},
        {"Stop", [&] { player.Stop(); }}, {"setPosition", [&] { player.setPosition(10); }},
        {"Save", [&] { player.Save(); }}, {"Length", [&] { (void)player.Length(); }},
    };
    // A file name alone opens nothing, so every request below must still fail.
    player.FileName = folder.file("never-opened.wav");
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        // A plain try block is used instead of EXPECT_THROW because the message is checked too. An
        // exception of another type is not caught here and fails the test.
        try {
            request();
            ADD_FAILURE() << "no failure raised";
        } catch (const EMCIDeviceError &failure) {
            EXPECT_STREQ(failure.what(), "No MCI device open");
        }
    }
    // These calls are the exceptions to the rule above: without a device, Position() and Mode()
    // answer with resting values and Close() does nothing harmful.
    EXPECT_EQ(player.Position(), 0u);
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_NO_THROW(player.Close());
}

struct OpenCase
{
    const char *name;
    bool opens;
};

// GoogleTest finds this overload by argument type and uses it both in failure messages and,
// through printedCaseName, for the test name.
void PrintTo(const OpenCase &c, std::ostream *out)
{
    *out << c.name;
}

class OpenByExtension : public MediaPlayerTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(OpenByExtension, ChoosesTheDeviceFromTheExtensionIgnoringCase)
{
    const OpenCase &openCase = GetParam();
    const std::string path = folder.file(openCase.name);
    // A lower-case copy is needed just to decide which kind of content to write; the player is
    // given the name with its original case.
    const std::string lower = [&] {
        std::string text = openCase.name;
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    // Every name other than an MP3 gets valid WAV content. A refusal of "song.txt" therefore comes
    // from its extension and not from unreadable data.
    if (lower.ends_with(".mp3"))
        writeMp3(path, 44100, 44100, 1);
    else
        writeWav(path, 44100);
    player.FileName = path;
    if (openCase.opens) {
        ASSERT_NO_THROW(player.Open());
        EXPECT_TRUE(player.isOpen());
        EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
        EXPECT_EQ(player.Position(), 0u);
        EXPECT_GT(player.Length(), 0u);
    } else {
        // A failed Open() reports twice: it throws, and it leaves an error number and message that
        // can be read afterwards.
        EXPECT_THROW(player.Open(), EMCIDeviceError);
        EXPECT_FALSE(player.isOpen());
        EXPECT_NE(player.Error(), 0);
        EXPECT_FALSE(player.ErrorMessage().empty());
    }
}

// The refused names include near misses: "song.wav.bak" has the known extension in the middle, and
// "song.wave" merely begins with it.
INSTANTIATE_TEST_SUITE_P(Names, OpenByExtension,
                         ::testing::Values(OpenCase {"song.wav", true}, OpenCase {"SONG.WAV", true},
                                           OpenCase {"song.Wav", true}, OpenCase {"song.mp3", true},
                                           OpenCase {"SONG.MP3", true},
                                           OpenCase {"song.txt", false}, OpenCase {"song", false},
                                           OpenCase {"song.wav.bak", false},
                                           OpenCase {"song.wave", false}),
                         printedCaseName);

TEST_F(MediaPlayerTest, FailedOpenOnAnOpenDeviceLeavesNoDevice)
{
    openWav("good.wav", 44100);
    folder.write("bad.wav", "not a sound");
    // The extension is accepted but the content is not a sound, so this open fails late. The
    // device opened before it must be gone all the same, not left in use under the new name.
    player.FileName = folder.file("bad.wav");
    EXPECT_THROW(player.Open(), EMCIDeviceError);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_THROW(player.Length(), EMCIDeviceError);
}

TEST_F(MediaPlayerTest, OpenClosesTheOpenDeviceAndDiscardsItsUnsavedTake)
{
    openWav("take.wav", 22050);
    // 22050 frames at 44100 Hz are 500 ms, so recording 1000 ms from the end gives 1500 ms.
    player.setPosition(player.Length());
    recordFor(1000);
    EXPECT_EQ(player.Length(), 1500u);
    // The player is left running on purpose, so that opening the next file has to stop it as well.
    // That file's 4410 frames make 100 ms.
    player.Play();
    openWav("other.wav", 4410);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Length(), 100u);
    // Opening the first file again shows 500 ms, not 1500, because the recorded second was never
    // saved.
    openFile("take.wav");
    EXPECT_EQ(player.Length(), 500u);
    EXPECT_EQ(readWav(folder.file("take.wav")).frames(), 22050);
}

TEST_F(MediaPlayerTest, CloseDiscardsTheUnsavedTake)
{
    openWav("take.wav", 4410);
    // Recording starts at 0 and runs past the 100 ms in the file, so a take that wrongly survived
    // would show up as 300 ms.
    recordFor(300);
    player.Close();
    EXPECT_FALSE(player.isOpen());
    EXPECT_NO_THROW(player.Close());
    openFile("take.wav");
    EXPECT_EQ(player.Length(), 100u);
}

struct LengthCase
{
    int64_t frames;
    int rate;
    // Expected length, rounded down: 44144 frames at 44100 Hz are 1000.99 ms and give 1000, while
    // one frame more makes 1001.02 ms and gives 1001.
    uint32_t milliseconds;
};

void PrintTo(const LengthCase &c, std::ostream *out)
{
    *out << c.frames << " frames at " << c.rate;
}

class LengthInMilliseconds : public MediaPlayerTest,
                             public ::testing::WithParamInterface<LengthCase>
{
};

TEST_P(LengthInMilliseconds, IsFramesTimesThousandByRateRoundedDown)
{
    openWav("a.wav", GetParam().frames, GetParam().rate);
    EXPECT_EQ(player.Length(), GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Rates, LengthInMilliseconds,
                         ::testing::Values(LengthCase {44100, 44100, 1000},
                                           LengthCase {44144, 44100, 1000},
                                           LengthCase {44145, 44100, 1001},
                                           LengthCase {12345, 22050, 559},
                                           LengthCase {7999, 8000, 999}, LengthCase {0, 48000, 0}),
                         printedCaseName);

TEST_F(MediaPlayerTest, EverySeekReadsBackAsItsMilliseconds)
{
    for (int rate : {8000, 11025, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        // The extra 7 frames keep the end off a round boundary at these rates. At 8000 Hz, for
        // example, 12007 frames last 1500.875 ms and the length is 1500.
        openWav("seek.wav", rate * 3 / 2 + 7, rate);
        for (uint32_t ms = 0; ms <= player.Length(); ++ms) {
            // A seek has to round up to a frame for the position to read back unchanged. At 11025
            // Hz, 1 ms is 11.025 frames: frame 11 lies at 0.998 ms and would read back as 0, while
            // frame 12 lies at 1.088 ms and reads as 1.
            player.setPosition(ms);
            ASSERT_EQ(player.Position(), ms);
        }
        // A seek past the end is held at the length instead of failing.
        player.setPosition(player.Length() + 500);
        EXPECT_EQ(player.Position(), player.Length());
    }
}

struct PlayCase
{
    const char *what;
    uint32_t start;
    uint32_t advance;
    uint32_t expected;
    // One second at 44100 Hz, unless a case needs another length.
    int64_t frames = 44100;
};

void PrintTo(const PlayCase &c, std::ostream *out)
{
    *out << c.what;
}

class PlayFromPosition : public MediaPlayerTest, public ::testing::WithParamInterface<PlayCase>
{
};

TEST_P(PlayFromPosition, ContinuesOrRewindsAtTheEnd)
{
    openWav("song.wav", GetParam().frames);
    player.setPosition(GetParam().start);
    player.Play();
    EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
    engine.advance(GetParam().advance);
    EXPECT_EQ(player.Position(), GetParam().expected);
}

// The last case lasts 2267.64 ms, so its length is 2267. Seeking there lands on frame 99975, 28
// frames short of the real end, yet Play() must still rewind. The end therefore has to be judged
// in whole milliseconds, not in frames. The case at 999 shows that one millisecond earlier does
// not rewind.
INSTANTIATE_TEST_SUITE_P(Positions, PlayFromPosition,
                         ::testing::Values(PlayCase {"from the start", 0, 250, 250},
                                           PlayCase {"from the middle", 400, 250, 650},
                                           PlayCase {"just before the end", 999, 0, 999},
                                           PlayCase {"at the end rewinds first", 1000, 250, 250},
                                           PlayCase {"at the end of a take of no whole "
                                                     "millisecond rewinds first",
                                                     2267, 250, 250, 100003}),
                         printedCaseName);

TEST_F(MediaPlayerTest, PlayStopsByItselfAtTheEndWithPositionEqualToLength)
{
    openWav("song.wav", 12345);
    player.Play();
    engine.advance(100);
    EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
    // This goes far beyond the 279 ms of sound (12345 frames are 279.93 ms), so the position must
    // halt at the length and not follow the clock.
    engine.advance(1000);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), player.Length());
    EXPECT_EQ(player.Length(), 279u);
}

TEST_F(MediaPlayerTest, StopKeepsThePositionAndPlayContinuesFromIt)
{
    openWav("song.wav", 44100);
    player.Play();
    engine.advance(300);
    player.Stop();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    // Time that passes while the player is stopped must not move the position.
    engine.advance(300);
    EXPECT_EQ(player.Position(), 300u);
    player.Play();
    engine.advance(200);
    EXPECT_EQ(player.Position(), 500u);
}

TEST_F(MediaPlayerTest, RunningCommandsCarryOnOrSwitch)
{
    // The file holds 0.25 throughout and the microphone gives 0.5, so each saved sample tells
    // whether its moment was played or recorded over.
    openWav("take.wav", 44100, 44100, 1, [](int64_t, int) { return 0.25f; });
    engine.setMicrophone([](uint64_t, int) { return 0.5f; });

    player.Play();
    engine.advance(100);
    player.Play(); // carries on
    engine.advance(100);
    EXPECT_EQ(player.Position(), 200u);

    player.StartRecording(); // stops playback, records from the position
    EXPECT_EQ(player.Mode(), TMPModes::mpRecording);
    engine.advance(100);
    player.StartRecording(); // carries on
    engine.advance(100);
    EXPECT_EQ(player.Position(), 400u);

    player.Play(); // stops the recording, keeping it, and plays on from there
    EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
    engine.advance(100);
    EXPECT_EQ(player.Position(), 500u);

    player.StartRecording();
    engine.advance(100);
    player.setPosition(50); // stops first; what was recorded stays
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), 50u);
    player.Save();
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();

    const WavContent saved = readWav(folder.file("take.wav"));
    ASSERT_EQ(saved.frames(), 44100);
    // Converts milliseconds to a frame at 44100 Hz, which is 44.1 frames per millisecond: 150
    // becomes 6615. Each probe sits in the middle of a stretch: played to 200 ms, recorded to 400,
    // played to 500, recorded to 600, then never reached.
    auto at = [&](uint32_t ms) { return saved.samples[size_t(ms) * 441 / 10]; };
    EXPECT_FLOAT_EQ(at(150), 0.25f);
    EXPECT_FLOAT_EQ(at(250), 0.5f);
    EXPECT_FLOAT_EQ(at(450), 0.25f);
    EXPECT_FLOAT_EQ(at(550), 0.5f);
    EXPECT_FLOAT_EQ(at(650), 0.25f);
}

struct RecordCase
{
    const char *what;
    uint32_t start;
    uint32_t duration;
    // Expected length after the take. It stays at the file's 2000 ms unless start plus duration
    // goes beyond that.
    uint32_t length;
};

void PrintTo(const RecordCase &c, std::ostream *out)
{
    *out << c.what;
}

class RecordAtPosition : public MediaPlayerTest, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(RecordAtPosition, OverwritesFromThePositionAndExtendsPastTheEnd)
{
    const RecordCase &recordCase = GetParam();
    openWav("take.wav", 88200, 44100, 1, [](int64_t, int) { return 0.25f; });
    // The microphone numbers its own frames from 0, so the sample recorded at frame start + n must
    // equal ramp(n). A lost, repeated or shifted frame breaks the match.
    engine.setMicrophone([](uint64_t frame, int rate) { return ramp(int64_t(frame), rate); });
    player.setPosition(recordCase.start);
    player.StartRecording();
    // Time is advanced in two parts so that the position can be checked while recording is still
    // running. Subtracting the first half below keeps the total right for odd durations too.
    engine.advance(recordCase.duration / 2);
    EXPECT_EQ(player.Position(), recordCase.start + recordCase.duration / 2);
    engine.advance(recordCase.duration - recordCase.duration / 2);
    player.Stop();
    EXPECT_EQ(player.Length(), recordCase.length);
    EXPECT_EQ(player.Position(), recordCase.start + recordCase.duration);

    player.Save();
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
    const WavContent saved = readWav(folder.file("take.wav"));
    // Start and duration are turned into frames at 44.1 per millisecond. For the take across the
    // end, 1500 ms is frame 66150 and 1000 ms adds 44100, giving 110250 frames, more than the
    // 88200 in the file.
    const int64_t start = int64_t(recordCase.start) * 441 / 10;
    const int64_t recorded = int64_t(recordCase.duration) * 441 / 10;
    ASSERT_EQ(saved.frames(), std::max<int64_t>(88200, start + recorded));
    for (int64_t frame = 0; frame < saved.frames(); ++frame) {
        // The recorded stretch includes its first frame and excludes the one after its last;
        // outside it, the original 0.25 must be untouched.
        const bool inTake = frame >= start && frame < start + recorded;
        ASSERT_FLOAT_EQ(saved.samples[size_t(frame)], inTake ? ramp(frame - start) : 0.25f)
            << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, RecordAtPosition,
                         ::testing::Values(RecordCase {"in the middle", 500, 700, 2000},
                                           RecordCase {"from the start", 0, 300, 2000},
                                           RecordCase {"across the end", 1500, 1000, 2500},
                                           RecordCase {"at the end", 2000, 400, 2400}),
                         printedCaseName);

TEST_F(MediaPlayerTest, TheBlankTemplateOpensEmptyAndRecords)
{
    const std::string bytes = readBytes(LARKHAVEN_TEMPLATE_FILE);
    // 44 bytes is the size of a plain PCM WAV header, which leaves no room for samples and agrees
    // with the length of 0 below.
    EXPECT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
    folder.write("new.wav", bytes);
    openFile("new.wav");
    EXPECT_EQ(player.Length(), 0u);
    player.Play(); // at its end: plays nothing and stops
    engine.advance(10);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), 0u);

    engine.setMicrophone([](uint64_t frame, int rate) {
        return float(std::sin(2 * M_PI * 440 * double(frame) / rate)) / 2;
    });
    recordFor(1000);
    EXPECT_EQ(player.Length(), 1000u);
    player.Save();
    ASSERT_EQ(player.Error(), 0);
    const WavContent saved = readWav(folder.file("new.wav"));
    // The rate and channel count come from the template's header, since nothing in this test sets
    // them.
    EXPECT_EQ(saved.rate, 44100);
    EXPECT_EQ(saved.channels, 1);
    ASSERT_EQ(saved.frames(), 44100);
    // Rounding to the file's sample size is allowed for, up to one 16-bit step.
    for (int64_t frame = 0; frame < saved.frames(); ++frame)
        ASSERT_NEAR(saved.samples[size_t(frame)],
                    std::sin(2 * M_PI * 440 * double(frame) / 44100) / 2, 1.0 / 32768);
}

TEST_F(MediaPlayerTest, SaveWithEmptyFileNameDoesNothing)
{
    openWav("take.wav", 4410);
    recordFor(200);
    const std::string before = readBytes(folder.file("take.wav"));
    // The device stays open with an unsaved take, so Save() has something to write and only the
    // name is missing.
    player.FileName.clear();
    EXPECT_NO_THROW(player.Save());
    EXPECT_EQ(player.Error(), 0);
    EXPECT_EQ(readBytes(folder.file("take.wav")), before);
    // One entry means that just take.wav is there and no stray file was created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(MediaPlayerTest, SaveKeepsTheFormatAndPermissionsOfTheFile)
{
    struct FormatCase
    {
        int format;
        int rate;
        int channels;
    };
    const FormatCase cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1},
        {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 11025, 1},
        {SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100, 2},
        {SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 96000, 6},
    };
    for (const FormatCase &format : cases) {
        SCOPED_TRACE(format.format);
        const std::string path = folder.file("format.wav");
        writeSound(path, format.format, format.rate / 2, format.rate, format.channels,
                   [](int64_t frame, int channel) {
                       return float(std::sin(double(frame) / (channel + 3))) / 2;
                   });
        // A newly created file would usually get mode 0644, so 0640 can only be seen after the
        // save if the old file's permissions were kept.
        chmod(path.c_str(), 0640);
        // ADPCM files end on a whole block.
        const bool blocks = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM
            || (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MS_ADPCM;
        // The count is read from the file because block formats may hold more frames than were
        // asked for.
        const int64_t framesBefore = libsndfileFrames(path);
        openFile("format.wav");
        EXPECT_EQ(player.Length(), uint32_t(framesBefore * 1000 / format.rate));
        player.setPosition(player.Length());
        const uint32_t lengthBefore = player.Length();
        recordFor(250);
        player.Save();
        ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
        EXPECT_EQ(soundFormat(path), format.format);
        const WavContent saved = readWav(path);
        EXPECT_EQ(saved.rate, format.rate);
        EXPECT_EQ(saved.channels, format.channels);
        // The seek to the end lands on the first frame of the last millisecond.
        const int64_t recordedFrom = (int64_t(lengthBefore) * format.rate + 999) / 1000;
        // 250 ms is a quarter of the rate. For the 44100 Hz PCM case, the half second of 22050
        // frames plus 11025 recorded gives 33075.
        const int64_t expected = recordedFrom + format.rate / 4;
        if (blocks) {
            // Padding of the last block may add frames, so a range is checked; a total below the
            // expected count would mean that recorded sound was lost.
            EXPECT_GE(saved.frames(), expected);
            EXPECT_LT(saved.frames(), expected + 2048);
        } else {
            EXPECT_EQ(saved.frames(), expected);
        }
        // The word struct is required here because the function stat hides the type of the same
        // name.
        struct stat status
        {
        };
        stat(path.c_str(), &status);
        // The mask removes the file type bits and leaves the permission bits to compare.
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        player.Close();
    }
}

TEST_F(MediaPlayerTest, StreamDevicePlaysButNeitherRecordsNorSaves)
{
    const std::string path = folder.file("song.mp3");
    writeMp3(path, 44100, 44100, 2);
    const std::string before = readBytes(path);
    openFile("song.mp3");
    EXPECT_EQ(player.Length(), 1000u);

    // Unlike a request without a device, this one does not throw: the refusal shows in Error() and
    // the player stays stopped.
    player.StartRecording();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_NE(player.Error(), 0);
    // Time passes to prove that no recording was started behind the reported error.
    engine.advance(200);
    EXPECT_EQ(player.Position(), 0u);

    player.Play();
    // A command that succeeds clears the error left by the refused recording.
    EXPECT_EQ(player.Error(), 0);
    engine.advance(1200);
    EXPECT_EQ(player.Position(), player.Length());

    player.Save();
    EXPECT_NE(player.Error(), 0);
    EXPECT_FALSE(player.ErrorMessage().empty());
    EXPECT_EQ(readBytes(path), before);
}

TEST_F(MediaPlayerTest, RecordingWithoutMicrophoneIsSilentAndNoticedOncePerRun)
{
    std::vector<std::string> notices;
    player.notices.onUserNotice = [&](const std::string &notice) { notices.push_back(notice); };
    // The signal is set to 0.5 but the microphone is then made unavailable. Zeros in the saved
    // file thus prove that silence was recorded and not this signal.
    engine.setMicrophone([](uint64_t, int) { return 0.5f; });
    engine.setMicrophoneAvailable(false);
    openWav("take.wav", 0);
    recordFor(100);
    // The second take continues from 100 ms, which gives the 200 ms checked below, and must not
    // repeat the notice.
    recordFor(100);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "No microphone was found: the recording will be silent.");
    EXPECT_EQ(player.Length(), 200u);
    player.Save();
    for (float sample : readWav(folder.file("take.wav")).samples)
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(MediaPlayerTest, DestroyingARunningPlayerLetsGoOfTheEngine)
{
    {
        // A second player shares the fixture's engine and is destroyed at the end of this block
        // while it is still playing.
        TMediaPlayer song(engine);
        writeWav(folder.file("song.wav"), 44100);
        song.FileName = folder.file("song.wav");
        song.Open();
        song.Play();
        openWav("take.wav", 0);
        player.StartRecording();
        engine.advance(100);
    }
    // An engine still holding on to the destroyed player would reach into dead memory here. The
    // other player's recording must carry on undisturbed, 100 ms before and 100 ms after.
    engine.advance(100);
    player.Stop();
    EXPECT_EQ(player.Length(), 200u);
}

// Saving as an unprivileged user, so that permission bits count even when the
// tests run as root.
class FailedSave : public MediaPlayerTest
{
protected:
    void SetUp() override
    {
        // Root passes permission checks whatever the mode bits say. The folder is opened to
        // everyone so that the lesser user can still reach the files in it.
        if (geteuid() == 0) {
            chmod(folder.path().c_str(), 0777);
            asUser = 65534;
        }
    }

    // Runs the save with the rights of an ordinary user.
    void saveAsUser()
    {
        if (asUser != 0) {
            // The group has to change first, because once the user id is given up the process may
            // no longer change its group. Only the effective ids are switched, which is what
            // allows the return to root.
            ASSERT_EQ(setegid(asUser), 0);
            ASSERT_EQ(seteuid(asUser), 0);
        }
        player.Save();
        if (asUser != 0) {
            // Going back runs in the opposite order: the user id must be root again before the
            // group can be restored.
            ASSERT_EQ(seteuid(0), 0);
            ASSERT_EQ(setegid(0), 0);
        }
    }

    void expectFailedAndUntouched(const std::string &path, const std::string &before)
    {
        EXPECT_NE(player.Error(), 0);
        EXPECT_FALSE(player.ErrorMessage().empty());
        EXPECT_EQ(readBytes(path), before);
        // The sound has to be the only file in its folder for this count to work, which is why the
        // read-only test makes a subfolder for each case. A folder that no longer exists is
        // skipped.
        const std::string folderPath = std::filesystem::path(path).parent_path();
        if (std::filesystem::exists(folderPath)) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folderPath), {}), 1)
                << "temporary file left";
        }
    }

    // Zero means no switch of user, which is the case when the tests already run without root
    // rights.
    uid_t asUser = 0;
};

TEST_F(FailedSave, ReadOnlyFileOrFolderKeepsTheOldFile)
{
    struct Case
    {
        const char *what;
        mode_t fileMode;
        mode_t folderMode;
    };
    // (A writable file in a read-only folder is saved in place: save_test.cpp.)
    for (const Case &readOnly : {Case {"read-only file", 0444, 0777}}) {
        SCOPED_TRACE(readOnly.what);
        const std::string sub = folder.file(readOnly.what);
        std::filesystem::create_directory(sub);
        const std::string path = sub + "/take.wav";
        writeWav(path, 4410, 44100, 1, ramp);
        chmod(path.c_str(), readOnly.fileMode);
        chmod(sub.c_str(), readOnly.folderMode);
        const std::string before = readBytes(path);
        player.FileName = path;
        player.Open();
        recordFor(200);
        saveAsUser();
        expectFailedAndUntouched(path, before);
        // Gives back any write permission a case took from the folder, since an ordinary user
        // cannot empty a folder without it.
        chmod(sub.c_str(), 0777);
        player.Close();
    }
}

TEST_F(FailedSave, FolderGoneIsAFailedSave)
{
    const std::string sub = folder.file("gone");
    std::filesystem::create_directory(sub);
    writeWav(sub + "/take.wav", 4410);
    player.FileName = sub + "/take.wav";
    player.Open();
    player.setPosition(player.Length());
    recordFor(100);
    // The folder disappears while the device is open, so the take has nowhere to go. Save() must
    // report that and not create the folder again.
    std::filesystem::remove_all(sub);
    player.Save();
    EXPECT_NE(player.Error(), 0);
    EXPECT_FALSE(std::filesystem::exists(sub));
    // A save that works afterwards clears the error.
    player.FileName = folder.file("elsewhere.wav");
    player.Save();
    EXPECT_EQ(player.Error(), 0);
    // The whole sound outlives both the failed save and its deleted file: 4410 original frames
    // plus 4410 for the 100 ms recorded at the end.
    EXPECT_EQ(readWav(folder.file("elsewhere.wav")).frames(), 8820);
}

} // namespace
