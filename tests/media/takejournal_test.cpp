// Unsaved takes kept on disk: what a journal holds, faults while writing it,
// what start-up finishes, and the folder's bounds.

#include "engines/manualaudioengine.h"
#include "statehome.h"
#include "takes/journalfolder.h"
#include "takes/takejournal.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Positions and lengths are in milliseconds and samples in frames, so at this rate 1000 ms is
// 44100 frames.
constexpr int rate = 44100;
const std::string notKept = "The recording is not being kept on disk: ";

// A sample value that names its frame, so order and gaps show.
float ramp(int64_t frame, int = 0)
{
    // Values run from 1/32768 to 16000/32768, so silence never matches, and each is an exact
    // 16-bit step that can be compared with ==. The pattern repeats after 16000 frames: frame
    // 16000 gives 1/32768 again, so a shift by exactly that much would not show.
    return float((frame % 16000) + 1) / 32768.0f;
}

float microphoneRamp(uint64_t frame, int)
{
    return ramp(int64_t(frame));
}

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception, which the tests for no journal at all rely on.
    for (const auto &entry : fs::directory_iterator(folder, error))
        paths.push_back(entry.path().string());
    // Directory order is unspecified; sorting makes the result the same from run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Where the samples first differ from signal(frame - offset) over [from, to); -1 when they agree.
int64_t firstMismatch(const WavContent &content, int64_t from, int64_t to,
                      const std::function<float(int64_t)> &signal)
{
    // The signal gets the frame's place in the file, so a caller checking a later recording
    // subtracts its start itself. Every channel must hold the same value, and the range must lie
    // within the content, as no index is checked.
    for (int64_t frame = from; frame < to; ++frame)
        for (int channel = 0; channel < content.channels; ++channel)
            if (content.samples[size_t(frame * content.channels + channel)] != signal(frame))
                return frame;
    return -1;
}

std::string infoString(const std::string &path, int kind)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return "unreadable";
    const char *text = sf_get_string(file, kind);
    // The text belongs to the open file, so it is copied before the close. A missing string
    // becomes an empty one, distinct from "unreadable".
    const std::string result = text ? text : "";
    sf_close(file);
    return result;
}

// A player on a hand-driven engine, with its own state folder for journals and another folder for
// recordings. Time moves on only when a test advances the engine, and user notices are collected
// for the test to count.
class KeptTakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        player.notices.onUserNotice
            = [this](const std::string &notice) { notices.push_back(notice); };
        engine.setMicrophone(microphoneRamp);
    }

    std::string openWav(const std::string &name, int64_t frames,
                        const std::function<float(int64_t, int)> &signal = ramp)
    {
        // Zero frames gives an empty recording to start from. The path is returned because tests
        // later read the saved file or compare it with the journal's title.
        const std::string path = folder.file(name);
        writeWav(path, frames, rate, 1, signal);
        player.FileName = path;
        player.Open();
        return path;
    }

    // Records in steps of 100 ms, as the device's I/O thread sees a real microphone.
    void record(uint32_t milliseconds)
    {
        player.StartRecording();
        // The last step is cut to what is left: 250 ms goes as 100, 100 and 50.
        for (uint32_t done = 0; done < milliseconds; done += 100)
            engine.advance(std::min(100u, milliseconds - done));
        player.Stop();
    }

    std::vector<std::string> journals() const { return filesIn(stateHome.takes()); }

    // Members are built in this order and destroyed in reverse, so the state home is set up before
    // the engine and player exist and outlasts them.
    ScopedStateHome stateHome;
    ManualAudioEngine engine;
    TempDir folder;
    TMediaPlayer player {engine};
    std::vector<std::string> notices;
};

TEST_F(KeptTakeTest, APunchInKeepsTheWholeTakeNamedAfterItsFile)
{
    const std::string file = openWav("My Take.WAV", 2 * rate);
    // 1000 ms is frame 44100, so the 500 ms punch-in covers frames 44100 to 66150 of the 88200 in
    // the file.
    player.setPosition(1000);
    // A negative constant cannot occur in the ramp, so the edges of the punch-in show to the
    // frame.
    engine.setMicrophone([](uint64_t, int) { return -0.25f; });
    record(500);

    ASSERT_EQ(journals().size(), 1u);
    const std::string journal = journals().front();
    // The name is the local form of a time stamp, a space and the recording's name, with the
    // extension in lower case although the file's is not.
    EXPECT_TRUE(std::regex_match(fs::path(journal).filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d My Take\.wav)")))
        << journal;
    // Stopping does not let go of the journal: it stays in use until the player closes, since
    // recording may go on in the same take.
    EXPECT_TRUE(journalInUse(journal));
    player.Close();

    EXPECT_FALSE(journalInUse(journal));
    EXPECT_TRUE(recoverJournals(stateHome.takes()).empty()) << "a discarded take is finished";
    const WavContent content = readWav(journal);
    ASSERT_EQ(content.frames(), 2 * rate);
    // Three ranges are checked: the old sound before the punch-in, the new sound, and the old
    // sound after it. The journal therefore holds the full take and not just what was recorded.
    EXPECT_EQ(firstMismatch(content, 0, rate, [](int64_t f) { return ramp(f); }), -1);
    EXPECT_EQ(firstMismatch(content, rate, rate * 3 / 2, [](int64_t) { return -0.25f; }), -1);
    EXPECT_EQ(firstMismatch(content, rate * 3 / 2, 2 * rate, [](int64_t f) { return ramp(f); }),
              -1);
    // The title and comment tell where the take came from and at which frame the recording began.
    EXPECT_EQ(infoString(journal, SF_STR_TITLE), file);
    EXPECT_EQ(infoString(journal, SF_STR_COMMENT), "start frame " + std::to_string(rate));
    EXPECT_TRUE(notices.empty());

    // Copied back beside the recordings, the recorder opens it as it is.
    fs::copy_file(journal, folder.file("again.wav"));
    player.FileName = folder.file("again.wav");
    ASSERT_NO_THROW(player.Open());
    EXPECT_EQ(player.Length(), 2000u);
}

TEST_F(KeptTakeTest, WhileRecordingTheJournalIsAWavOfAllButTheLastSecond)
{
    openWav("take.wav", 0);
    // Started by hand and not through record(), because the journal has to be read before Stop.
    player.StartRecording();
    // Paced, so the I/O thread keeps up as it does with a real microphone.
    for (int step = 0; step < 31; ++step) {
        engine.advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read as any player would, with nothing finished or made right.
    ASSERT_EQ(journals().size(), 1u);
    const WavContent content = readWav(journals().front());
    // 31 steps of 100 ms make 3.1 s of sound. Up to a second may still be missing from the file,
    // hence at least 2.1 s; more than 3.1 s would be frames that were never recorded.
    EXPECT_GE(content.frames(), int64_t(2.1 * rate));
    EXPECT_LE(content.frames(), int64_t(3.1 * rate));
    EXPECT_EQ(firstMismatch(content, 0, content.frames(), [](int64_t f) { return ramp(f); }), -1);
    player.Stop();
}

TEST_F(KeptTakeTest, ASavedTakeLeavesNoJournalAndRecordingOnStartsAnotherOfTheWholeTake)
{
    const std::string file = openWav("take.wav", 0);
    // Longer than one chunk of the copy into the next journal.
    record(2000);
    player.Save();
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
    EXPECT_TRUE(journals().empty());

    // The take is still there to play and to record on.
    player.setPosition(player.Length());
    // Starts at the end of the take, so it adds 200 ms to the 2000 ms already there.
    record(200);
    EXPECT_EQ(player.Length(), 2200u);
    ASSERT_EQ(journals().size(), 1u);
    player.Close();
    const WavContent content = readWav(journals().front());
    // 2200 ms at 44100 Hz is 97020 frames: the earlier recording copied in, then the new one.
    ASSERT_EQ(content.frames(), rate * 22 / 10);
    // The frame at which the second recording begins, 88200. The microphone's ramp starts afresh
    // there, so its frames are compared from that point.
    const int64_t second = 2 * rate;
    EXPECT_EQ(firstMismatch(content, 0, second, [](int64_t f) { return ramp(f); }), -1);
    EXPECT_EQ(firstMismatch(content, second, content.frames(),
                            [second](int64_t f) { return ramp(f - second); }),
              -1);
}

// Runs the function at the end of the scope, however the scope is left.
struct AtScopeEnd
{
    std::function<void()> run;
    // The function must not be empty: calling an empty std::function throws, and a throw from a
    // destructor ends the program. A fault with nothing to undo therefore returns a lambda that
    // does nothing.
    ~AtScopeEnd() { run(); }
};

struct JournalFault
{
    const char *name;
    // Sets the fault up in the state folder; returns how to take it away.
    std::function<std::function<void()>(const ScopedStateHome &)> prepare;
    // True when writing fails midway and leaves a playable first part, false when no journal comes
    // into being.
    bool journalHoldsPart;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const JournalFault &fault, std::ostream *out)
{
    *out << fault.name;
}

// The file system fills: no write may take a file past 64 KiB.
std::function<void()> limitFileSize(const ScopedStateHome &)
{
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with an error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without privileges.
    rlimit limit = previous;
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The old limits are captured by value, as this function's locals are gone when the lambda
    // runs.
    return [previous] { setrlimit(RLIMIT_FSIZE, &previous); };
}

std::function<void()> blockTheFolder(const ScopedStateHome &stateHome)
{
    // A file where the folder should be, so the folder cannot be made.
    std::FILE *file = std::fopen((stateHome.path() + "/larkhaven").c_str(), "w");
    // The file has to be there before the first recording, since that is when the folder is
    // needed.
    std::fclose(file);
    return [] {};
}

// Joins the fixture's player and folders with a fault as the parameter, so each test runs once for
// each fault.
class JournalFaults : public KeptTakeTest, public ::testing::WithParamInterface<JournalFault>
{
};

TEST_P(JournalFaults, RecordingGoesOnInMemoryAndTheUserIsToldOnce)
{
    const std::string file = openWav("take.wav", 0);
    {
        // The inner scope takes the fault away before anything is saved; a file size limit still
        // in force would hit player.Save() as well.
        const AtScopeEnd takeAway {GetParam().prepare(stateHome)};
        record(2000);
        // A second recording under the same fault must not bring a second notice.
        record(500);
    }

    EXPECT_EQ(player.Length(), 2500u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices.front().starts_with(notKept)) << notices.front();
    EXPECT_TRUE(notices.front().ends_with(".")) << notices.front();

    if (GetParam().journalHoldsPart) {
        ASSERT_EQ(journals().size(), 1u);
        const std::string journal = journals().front();
        EXPECT_FALSE(journalInUse(journal));
        // An empty result means there was nothing left to finish: the journal was completed when
        // the write failed, not left for the next start-up.
        EXPECT_TRUE(recoverJournals(stateHome.takes()).empty()) << "finished when it failed";
        const WavContent part = readWav(journal);
        EXPECT_GT(part.frames(), 0);
        // The limit is reached within the first recording, so the part is shorter than its 88200
        // frames.
        EXPECT_LT(part.frames(), 2 * rate);
        // The file may fall at most one byte short of 65536, so frames that still fitted were not
        // thrown away with the write that failed.
        EXPECT_GE(fs::file_size(journal), 64 * 1024 - 1) << "all the frames that fit";
        EXPECT_EQ(firstMismatch(part, 0, part.frames(), [](int64_t f) { return ramp(f); }), -1);
    } else {
        EXPECT_TRUE(journals().empty());
    }

    // The take in memory is whole: both recordings, each frame in its place.
    player.Save();
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
    const WavContent saved = readWav(file);
    // 2000 ms and 500 ms together are 110250 frames; the second recording starts at frame 88200
    // with its own ramp.
    ASSERT_EQ(saved.frames(), rate * 5 / 2);
    EXPECT_EQ(firstMismatch(saved, 0, 2 * rate, [](int64_t f) { return ramp(f); }), -1);
    EXPECT_EQ(firstMismatch(saved, 2 * rate, saved.frames(),
                            [](int64_t f) { return ramp(f - 2 * rate); }),
              -1);
    EXPECT_TRUE(journals().empty()) << "the saved take's part is gone too";
}

INSTANTIATE_TEST_SUITE_P(Faults, JournalFaults,
                         ::testing::Values(JournalFault {"FileSystemFills", limitFileSize, true},
                                           JournalFault {"FolderCannotBeMade", blockTheFolder,
                                                         false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct JournalShape
{
    const char *name;
    int channels;
    bool floatSamples;
};

void PrintTo(const JournalShape &shape, std::ostream *out)
{
    *out << shape.name;
}

// Runs its tests for each sample layout and supplies the raw sample bytes that a journal of that
// layout takes.
class RecoveredJournal : public ::testing::TestWithParam<JournalShape>
{
protected:
    // Returns interleaved frames in the machine's own byte order, numbered from `from`, so blocks
    // written one after another continue the same ramp.
    std::vector<char> samples(int64_t from, size_t frames) const
    {
        const JournalShape &shape = GetParam();
        std::vector<char> bytes;
        for (int64_t frame = from; frame < from + int64_t(frames); ++frame)
            for (int channel = 0; channel < shape.channels; ++channel) {
                // The second channel is the first one negated, so swapped or shifted channels
                // show.
                const float value = ramp(frame) * (channel == 0 ? 1.0f : -1.0f);
                if (shape.floatSamples) {
                    const char *raw = reinterpret_cast<const char *>(&value);
                    bytes.insert(bytes.end(), raw, raw + sizeof value);
                } else {
                    // Undoes the ramp's division exactly: frame 99 becomes 100 in the first
                    // channel and -100 in the second.
                    const auto sample = int16_t(std::lrint(value * 32768.0f));
                    const char *raw = reinterpret_cast<const char *>(&sample);
                    bytes.insert(bytes.end(), raw, raw + sizeof sample);
                }
            }
        return bytes;
    }

    TempDir folder;
};

TEST_P(RecoveredJournal, HoldsEverythingWrittenBeforeTheProgramDied)
{
    const JournalShape &shape = GetParam();
    // The child dies without finishing: the last 300 frames came after the last flush.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The journal lives in the child alone, so the parent holds nothing that could keep it in
        // use after the child is gone.
        TakeJournal journal(folder.path(), "/music/take.wav", 0, rate, shape.channels,
                            shape.floatSamples, 0);
        journal.write(0, samples(0, 1000).data(), 1000);
        journal.sync(true);
        journal.write(1000, samples(1000, 300).data(), 300);
        // Leaves without running destructors or exit handlers, so the journal is not finished and
        // the test folder, which the parent still needs, is not cleaned up by the child.
        _exit(0);
    }
    int status = 0;
    // The child must be gone before its file is looked at and recovered.
    waitpid(child, &status, 0);
    ASSERT_EQ(filesIn(folder.path()).size(), 1u);
    const std::string path = filesIn(folder.path()).front();
    // A byte of a frame that never was complete.
    std::FILE *file = std::fopen(path.c_str(), "ab");
    // Frames are four bytes in both shapes, so this byte is a fragment that recovery has to drop:
    // the count below stays at 1300.
    std::fputc(7, file);
    std::fclose(file);

    // The result lists the journals that this call finished, so the second call has none to
    // report.
    EXPECT_EQ(recoverJournals(folder.path()), std::vector<std::string> {path});
    EXPECT_TRUE(recoverJournals(folder.path()).empty()) << "finished once is finished";
    const WavContent content = readWav(path);
    ASSERT_EQ(content.channels, shape.channels);
    ASSERT_EQ(content.frames(), 1300);
    for (int64_t frame = 0; frame < 1300; ++frame) {
        ASSERT_EQ(content.samples[size_t(frame * shape.channels)], ramp(frame)) << frame;
        // Looks at the frame's last channel: in stereo, frame 10 has samples 20 and 21. In mono
        // this is the same sample as above.
        ASSERT_EQ(content.samples[size_t((frame + 1) * shape.channels - 1)],
                  shape.channels == 1 ? ramp(frame) : -ramp(frame))
            << frame;
    }
}

TEST_P(RecoveredJournal, OneARunningProgramHoldsIsLeftAlone)
{
    const JournalShape &shape = GetParam();
    // Held open by this same process for the whole test, which must count as in use just as
    // another program's would.
    TakeJournal journal(folder.path(), "/music/take.wav", 0, rate, shape.channels,
                        shape.floatSamples, 0);
    journal.write(0, samples(0, 1000).data(), 1000);
    const std::string before = readBytes(journal.path());
    EXPECT_TRUE(recoverJournals(folder.path()).empty());
    // The clock is set a year ahead, far beyond the age at which a journal is removed, so that
    // being in use is all that keeps it.
    EXPECT_TRUE(cleanUpJournals(folder.path(), std::time(nullptr) + 365 * 86400).empty());
    EXPECT_EQ(readBytes(journal.path()), before);
}

// A recording's name may hold line ends, and so may its journal's.
TEST(RecoveredJournalName, WithLineEndsIsRecoveredAsAnyOther)
{
    TempDir folder;
    // Both rounds use one folder, with a line feed and then a carriage return in the name.
    for (const char *recording : {"/music/verse\n2.wav", "/music/verse\r2.wav"}) {
        SCOPED_TRACE(recording);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TakeJournal journal(folder.path(), recording, 0, rate, 1, false, 0);
            // 800 zero samples, matching the one channel of 16-bit samples the journal was made
            // for.
            const std::vector<int16_t> silence(800);
            journal.write(0, silence.data(), silence.size());
            journal.sync(true);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const std::vector<std::string> recovered = recoverJournals(folder.path());
        ASSERT_EQ(recovered.size(), 1u);
        // Skips the seven characters of "/music/", leaving the file name, whose line end must be
        // kept unchanged in the journal's name.
        EXPECT_NE(recovered.front().find(recording + 7), std::string::npos) << recovered.front();
        EXPECT_EQ(readWav(recovered.front()).frames(), 800);
        // Cleared away so that the next round finds its own journal alone.
        fs::remove(recovered.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecoveredJournal,
                         ::testing::Values(JournalShape {"Stereo16Bit", 2, false},
                                           JournalShape {"MonoFloat", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The clean-up rule over a folder of fake journals (sparse files, so sizes
// cost nothing): a journal's header, or a look-alike's content, then holes.
enum class Content { Journal, PlainWav, Text };

// A file to put in the folder and whether the clean-up should remove it. The size is in units of
// 1024 * 1024 bytes, and the content is a journal's unless a case says otherwise.
struct FakeFile
{
    std::string name;
    int ageDays;
    int64_t megabytes;
    bool removed;
    Content content = Content::Journal;
};

// The first bytes of a real journal, and of a WAV that is none.
std::string contentOf(Content content)
{
    if (content == Content::Text)
        return "shopping: eggs, milk\n";
    // A folder of its own, so making the sample adds nothing to the folder being cleaned up. The
    // bytes are read before it goes out of scope.
    TempDir folder;
    if (content == Content::PlainWav) {
        writeWav(folder.file("plain.wav"), 100, rate);
        return readBytes(folder.file("plain.wav"));
    }
    std::string path;
    {
        // The inner scope ends the journal before its bytes are read, so they are those of one no
        // longer being written.
        TakeJournal journal(folder.path(), "/music/take.wav", 0, rate, 1, false, 0);
        path = journal.path();
    }
    return readBytes(path);
}

struct CleanUpCase
{
    const char *name;
    std::vector<FakeFile> files;
};

void PrintTo(const CleanUpCase &c, std::ostream *out)
{
    *out << c.name;
}

class CleanUp : public ::testing::TestWithParam<CleanUpCase>
{
};

TEST_P(CleanUp, RemovesOnlyOldJournalsAndTheOldestBeyondTheBound)
{
    TempDir folder;
    // One reading of the clock serves both the files' times and the clean-up, so a slow run cannot
    // change an age.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> expected;
    for (const FakeFile &fake : GetParam().files) {
        const std::string path = folder.file(fake.name);
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(descriptor, 0);
        const std::string content = contentOf(fake.content);
        ASSERT_EQ(write(descriptor, content.data(), content.size()), ssize_t(content.size()));
        // Stretches the file without writing data: 900 becomes 943718400 bytes, nearly all of it a
        // hole.
        ASSERT_EQ(ftruncate(descriptor, off_t(fake.megabytes) << 20), 0);
        // An hour short of the day, so the age is not on the edge of a day.
        const timespec times[2]
            = {{now - fake.ageDays * 86400 + 3600, 0}, {now - fake.ageDays * 86400 + 3600, 0}};
        // Set last, because writing and resizing both renew the modification time. An age of 30
        // days becomes 29 days and 23 hours, 31 becomes 30 days and 23 hours, and 0 lies an hour
        // ahead of now.
        futimens(descriptor, times);
        close(descriptor);
        if (fake.removed)
            expected.push_back(path);
    }
    std::vector<std::string> removed = cleanUpJournals(folder.path(), now);
    // The order of removal is not under test, so both lists are sorted before they are compared.
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    // The returned list is not enough: the disk must agree, for files that stay as well.
    for (const FakeFile &fake : GetParam().files)
        EXPECT_EQ(fs::exists(folder.file(fake.name)), !fake.removed) << fake.name;
}

// A file needs both a journal's name and a journal's content to be removed. The bound is 2048
// units: four journals of 900 make 3600, so the two oldest go and 1800 stay, while notes.txt with
// its 4000 is not counted. Two of 1024 meet the bound exactly and stay. In the last case age takes
// the old one, then 2000 + 100 is still over, so the older of the two goes.
INSTANTIATE_TEST_SUITE_P(
    Folders, CleanUp,
    ::testing::Values(CleanUpCase {"OlderThanThirtyDays",
                                   {{"2026-11-01T10-00-00 old.wav", 31, 1, true},
                                    {"2026-11-23T10-00-00 recent.wav", 30, 1, false},
                                    {"2026-12-22T09-00-00 today.wav", 0, 1, false}}},
                      CleanUpCase {"NothingButJournals",
                                   {{"notes.txt", 400, 1, false},
                                    {"take.wav", 400, 1, false},
                                    {"2025-01-01T10-00-00 take.wav.txt", 400, 1, false},
                                    {"2025-01-01T10-00-00 take.wav", 400, 1, true}}},
                      CleanUpCase {
                          "JudgedByContentNotName",
                          {{"2020-01-01T00-00-00 notes.wav", 40, 1, false, Content::Text},
                           {"2020-01-01T00-00-00 plain.wav", 40, 1, false, Content::PlainWav},
                           {"2020-01-01T00-00-00 take.wav", 40, 1, true}}},
                      CleanUpCase {"NamesWithLineEnds",
                                   {{"2020-01-01T00-00-00 verse\n2.wav", 40, 1, true},
                                    {"2020-01-01T00-00-00 verse\r2.wav", 40, 1, true},
                                    {"2026-12-22T09-00-00 chorus\n.wav", 0, 1, false}}},
                      CleanUpCase {"OldestBeyondTwoGigabytes",
                                   {{"2026-12-19T10-00-00 a.wav", 3, 900, true},
                                    {"2026-12-20T10-00-00 b.wav", 2, 900, true},
                                    {"2026-12-21T10-00-00 c.wav", 1, 900, false},
                                    {"2026-12-22T08-00-00 d.wav", 0, 900, false},
                                    {"notes.txt", 5, 4000, false}}},
                      CleanUpCase {"ExactlyTwoGigabytesStay",
                                   {{"2026-12-20T10-00-00 a.wav", 2, 1024, false},
                                    {"2026-12-21T10-00-00 b.wav", 1, 1024, false}}},
                      CleanUpCase {"BothRules",
                                   {{"2026-10-01T10-00-00 old.wav", 80, 1, true},
                                    {"2026-12-20T10-00-00 big.wav", 2, 2000, true},
                                    {"2026-12-21T10-00-00 small.wav", 1, 100, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
