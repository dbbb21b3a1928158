/*
 * Feeds damaged, mislabelled and extreme sound files to TMediaPlayer and SoundReader and checks
 * that each is either refused cleanly or opened with the right length. The helpers at the top
 * build headers and sample bytes whose claims need not agree with what the file holds; tables of
 * named cases then drive the tests. Playback runs on ManualAudioEngine, where time passes only
 * when a test calls advance. The crafted headers are tried in a forked child, because that check
 * limits and measures the memory of a whole process.
 */
#include "emcideviceerror.h"
#include "engines/manualaudioengine.h"
#include "files/soundreader.h"
#include "soundfixtures.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Only the low
// eight bits of each generated number are kept.
std::string randomBytes(size_t count)
{
    std::mt19937 generator(1234);
    std::string bytes(count, '\0');
    for (char &byte : bytes)
        byte = char(generator());
    return bytes;
}

// A 16-bit mono WAV header whose data chunk claims `dataSize` bytes.
std::string waveHeader(uint32_t dataSize)
{
    std::string header = readBytes(LARKHAVEN_TEMPLATE_FILE);
    // The data size sits in bytes 40 to 43, low byte first: 0xfffffff0 is stored as f0 ff ff ff.
    // The rest of the template stays as it is, including the RIFF size.
    for (int i = 0; i < 4; ++i)
        header[size_t(40 + i)] = char(dataSize >> (8 * i));
    return header;
}

// A 44-byte PCM WAV header of any shape, its data chunk claiming `dataSize`.
std::string craftedHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataSize)
{
    // Writes the low `bytes` bytes of a value, lowest first, and drops the rest. With 65535
    // channels of 16 bits the block size is 131070, which the two-byte field stores as 65534.
    const auto le = [](uint64_t value, int bytes) {
        std::string out(size_t(bytes), '\0');
        for (int i = 0; i < bytes; ++i)
            out[size_t(i)] = char(value >> (8 * i));
        return out;
    };
    const uint32_t blockAlign = uint32_t(channels) * bits / 8;
    return "RIFF" + le(uint32_t(dataSize + 36), 4) + "WAVEfmt " + le(16, 4) + le(1, 2)
        + le(channels, 2) + le(rate, 4) + le(uint64_t(rate) * blockAlign, 4) + le(blockAlign, 2)
        + le(bits, 2) + "data" + le(dataSize, 4);
}

// 16-bit samples that differ from frame to frame and channel to channel.
int16_t sampleAt(size_t index)
{
    // 7919 is odd, so 65536 samples in a row all differ and a skipped, repeated or swapped sample
    // shows up. Index 0 gives -32768 and index 1 gives -24849.
    return int16_t(index * 7919 % 65536 - 32768);
}

std::string samplesBytes(size_t bytes)
{
    std::string out(bytes, '\0');
    // Even bytes are the low half of a sample and odd bytes the high half, as WAV stores them. An
    // odd count ends in the middle of a sample.
    for (size_t i = 0; i < bytes; ++i)
        out[i] = char(uint16_t(sampleAt(i / 2)) >> (8 * (i % 2)));
    return out;
}

struct BadFile
{
    const char *name;
    // Creates the file at `path`, or leaves it absent; `folder` is there for cases that first need
    // a helper file beside it.
    std::function<void(const TempDir &folder, const std::string &path)> make;
};

// One player goes through all the cases, so a refused file must also leave it fit for the next
// Open. Each case has a folder of its own, and SCOPED_TRACE puts the case's name into any failure.
TEST(BadFiles, OpenFailsCleanlyAndLeavesNoDevice)
{
    const std::vector<BadFile> cases = {
        {"empty.wav", [](const TempDir &, const std::string &path) { std::ofstream {path}; }},
        {"empty.mp3", [](const TempDir &, const std::string &path) { std::ofstream {path}; }},
        {"missing.wav", [](const TempDir &, const std::string &) {}},
        {"truncated-header.wav",
         [](const TempDir &folder, const std::string &path) {
             // A whole file is written first and only its first 30 bytes are copied, which ends
             // inside the format description, before any data chunk.
             writeWav(folder.file("whole.wav"), 1000);
             std::ofstream(path, std::ios::binary)
                 << readBytes(folder.file("whole.wav")).substr(0, 30);
         }},
        {"claims-gigabytes-holds-none.wav",
         [](const TempDir &, const std::string &path) {
             std::ofstream(path, std::ios::binary) << waveHeader(0xfffffff0u);
         }},
        {"claims-gigabytes-holds-half-a-frame.wav",
         [](const TempDir &, const std::string &path) {
             std::ofstream(path, std::ios::binary) << waveHeader(0xfffffff0u) << '\1';
         }},
        {"random.wav",
         [](const TempDir &, const std::string &path) {
             std::ofstream(path, std::ios::binary) << randomBytes(65536);
         }},
        {"random.mp3",
         [](const TempDir &, const std::string &path) {
             std::ofstream(path, std::ios::binary) << randomBytes(65536);
         }},
        {"text.mp3",
         [](const TempDir &, const std::string &path) {
             std::ofstream(path) << "These are the words of a song,\r\nnot its sound.\r\n";
         }},
        {"wave-named.mp3", [](const TempDir &, const std::string &path) { writeWav(path, 4410); }},
        {"mp3-named.wav",
         [](const TempDir &folder, const std::string &path) {
             // Written under its proper name and then renamed, so that the content is a real MP3
             // and only the extension disagrees.
             writeMp3(folder.file("song.mp3"), 4410, 44100, 1);
             std::filesystem::rename(folder.file("song.mp3"), path);
         }},
        {"aiff-named.wav",
         [](const TempDir &, const std::string &path) {
             writeSound(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4410, 44100, 1,
                        [](int64_t, int) { return 0.1f; });
         }},
        {"fifo.wav", [](const TempDir &, const std::string &path) { mkfifo(path.c_str(), 0600); }},
        {"folder.wav",
         [](const TempDir &, const std::string &path) { std::filesystem::create_directory(path); }},
        {"unreadable.wav",
         [](const TempDir &, const std::string &path) {
             writeWav(path, 4410);
             chmod(path.c_str(), 0);
         }},
    };

    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    for (const BadFile &bad : cases) {
        SCOPED_TRACE(bad.name);
        TempDir folder;
        const std::string path = folder.file(bad.name);
        bad.make(folder, path);
        player.FileName = path;
        // Permission bits do not stop root: open as an ordinary user then.
        const bool dropRights = geteuid() == 0 && std::string(bad.name) == "unreadable.wav";
        if (dropRights) {
            // Only the effective user changes; the real user remains root, which is what lets the
            // later seteuid(0) succeed.
            ASSERT_EQ(seteuid(65534), 0);
        }
        try {
            player.Open();
            ADD_FAILURE() << "opened";
        } catch (const EMCIDeviceError &failure) {
            EXPECT_STRNE(failure.what(), "");
        }
        if (dropRights) {
            ASSERT_EQ(seteuid(0), 0);
        }
        EXPECT_FALSE(player.isOpen());
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        EXPECT_EQ(player.Position(), 0u);
        // The error must still be readable after the exception has been caught, not only carried
        // by it.
        EXPECT_NE(player.Error(), 0);
    }
}

struct ShortWave
{
    const char *name;
    uint16_t channels;
    // What the header says the data chunk holds; `heldBytes` is what really follows the header.
    uint32_t claimedBytes;
    size_t heldBytes;
};

// The suite below names its tests through PrintToString, which ends up here. The names may
// therefore hold only letters, digits and underscores, and must be unique.
void PrintTo(const ShortWave &c, std::ostream *out)
{
    *out << c.name;
}

class WaveClaimingMore : public ::testing::TestWithParam<ShortWave>
{
};

TEST_P(WaveClaimingMore, OpensWithTheFramesTheFileHolds)
{
    const ShortWave &c = GetParam();
    TempDir folder;
    const std::string path = folder.write("take.wav",
                                          craftedHeader(44100, c.channels, 16, c.claimedBytes)
                                              + samplesBytes(c.heldBytes));
    // The division drops a frame that was cut short: 97013 * 4 + 3 bytes in stereo give 97013
    // frames.
    const int64_t frames = int64_t(c.heldBytes / (2 * c.channels));

    SoundReader reader(path, SoundReader::Kind::Wave);
    EXPECT_EQ(reader.format().frames, frames);
    // Room for 100 frames more than the file holds, so that the read has to stop at the real end
    // and report the smaller count.
    std::vector<int16_t> samples(size_t(frames + 100) * c.channels);
    ASSERT_EQ(reader.readShort(samples.data(), size_t(frames + 100)), size_t(frames));
    for (size_t i = 0; i < size_t(frames) * c.channels; ++i)
        ASSERT_EQ(samples[i], sampleAt(i)) << "sample " << i;

    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = path;
    player.Open();
    // Whole milliseconds, rounded down: 97013 frames last 2199 ms, and the 50-frame file lasts 1
    // ms.
    const uint32_t length = uint32_t(frames * 1000 / 44100);
    EXPECT_EQ(player.Length(), length);
    player.Play();
    // Runs past the end, so the player has to stop by itself and stay at the file's length.
    engine.advance(length + 100);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), length);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WaveClaimingMore,
    ::testing::Values(
        // Written through a pipe: the writer could not go back to fill the size in.
        ShortWave {"pipe_ffffffff", 1, 0xffffffffu, 132301 * 2},
        ShortWave {"pipe_7ffff000", 2, 0x7ffff000u, 132301 * 4},
        // A take whose writer was killed: the header was written for more.
        ShortWave {"cut_short", 2, 441000 * 4, 97013 * 4},
        ShortWave {"cut_in_a_frame", 2, 441000 * 4, 97013 * 4 + 3},
        ShortWave {"claims_gigabytes_holds_50_frames", 1, 0xfffffff0u, 100}),
    [](const auto &info) { return ::testing::PrintToString(info.param); });

struct CraftedHeader
{
    const char *name;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint32_t claimedBytes;
    bool opens;
};

void PrintTo(const CraftedHeader &c, std::ostream *out)
{
    *out << c.name;
}

// Finds the line starting with `field`, which must include the colon, and reads the number after
// it; stol skips the blanks and stops at the unit. Gives -1 when there is no such line.
long statusKilobytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

class CraftedHeaders : public ::testing::TestWithParam<CraftedHeader>
{
};

// In a child process: opens, plays, records and saves the file; exits 0 when
// it opened, 1 when it was refused with the message, 2 when it took more than
// 100 MB of resident memory on the way, 3 when an allocation failed.
int openPlayRecordSave(const std::string &path)
{
#if !defined(__SANITIZE_ADDRESS__)
    // Address space for what the program already has and 512 MB more: an
    // allocation the size of a header's claim fails at once. (The address
    // sanitizer reserves terabytes of address space, so only there it is
    // the resident memory alone that is judged.)
    const rlimit limit {rlim_t(statusKilobytes("VmSize:") + 512 * 1024) * 1024,
                        rlim_t(statusKilobytes("VmSize:") + 512 * 1024) * 1024};
    // The limit cannot be undone for the tests that follow, which is one reason this runs in a
    // child.
    setrlimit(RLIMIT_AS, &limit);
#endif
    const long residentBefore = statusKilobytes("VmRSS:");
    try {
        ManualAudioEngine engine;
        TMediaPlayer player(engine);
        player.FileName = path;
        try {
            player.Open();
        } catch (const EMCIDeviceError &failure) {
            // Exit code 4 marks a refusal that had no message or left the device open.
            return std::strlen(failure.what()) > 0 && !player.isOpen() ? 1 : 4;
        }
        player.Play();
        engine.advance(100);
        player.Stop();
        player.StartRecording();
        engine.advance(100);
        player.Stop();
        player.Save();
    } catch (const std::bad_alloc &) {
        return 3;
    }
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's shadow takes five times the memory it watches.
    constexpr long budgetKilobytes = 6 * 100 * 1024;
#else
    constexpr long budgetKilobytes = 100 * 1024;
#endif
    // VmHWM is the peak, so memory taken and given back along the way counts too.
    return statusKilobytes("VmHWM:") - residentBefore < budgetKilobytes ? 0 : 2;
}

TEST_P(CraftedHeaders, OpenCheaplyOrFailWithTheMessage)
{
    const CraftedHeader &c = GetParam();
    TempDir folder;
    const std::string path = folder.write("crafted.wav",
                                          craftedHeader(c.rate, c.channels, c.bits, c.claimedBytes)
                                              + samplesBytes(4096));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers, so the temporary folder
    // and the test run stay the parent's business.
    if (child == 0)
        _exit(openPlayRecordSave(path));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, such as a crash, fails here before its exit code is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.opens ? 0 : 1);
}

// The cases sit on both sides of the limits: rates 1000 and 384000 open while 999 and 384001 do
// not, and 32 channels open while 33 do not. channels_64 claims only 4096 bytes, so its refusal
// does not hang on a huge claim.
INSTANTIATE_TEST_SUITE_P(
    Claims, CraftedHeaders,
    ::testing::Values(
        CraftedHeader {"rate_1", 1, 1, 16, 0xfffffff0u, false},
        CraftedHeader {"rate_999", 999, 1, 16, 0xfffffff0u, false},
        CraftedHeader {"rate_1000", 1000, 1, 16, 0xfffffff0u, true},
        CraftedHeader {"rate_1000000_64_channels", 1000000, 64, 16, 0xfffffff0u, false},
        CraftedHeader {"rate_384000_32_channels_float", 384000, 32, 32, 0xfffffff0u, true},
        CraftedHeader {"rate_384001", 384001, 1, 16, 0xfffffff0u, false},
        CraftedHeader {"channels_0", 44100, 0, 16, 0xfffffff0u, false},
        CraftedHeader {"channels_9", 44100, 9, 16, 0xfffffff0u, true},
        CraftedHeader {"channels_33", 44100, 33, 16, 0xfffffff0u, false},
        CraftedHeader {"channels_64", 44100, 64, 16, 4096, false},
        CraftedHeader {"channels_65535", 44100, 65535, 16, 0xfffffff0u, false},
        CraftedHeader {"frames_claimed_huge", 48000, 2, 16, 0xfffffff0u, true}),
    [](const auto &info) { return ::testing::PrintToString(info.param); });

TEST(OddFiles, ALengthBeyondTheBarStopsAtItsEnd)
{
    // 8-bit mono at 1000 Hz claiming 4 GB: 49 days, sparse on the disk.
    TempDir folder;
    const std::string path = folder.write("long.wav", craftedHeader(1000, 1, 8, 0xfffffff0u));
    // The file must really have the claimed size, since a length follows the frames held. One byte
    // is one frame and lasts 1 ms, so 4294967280 ms exceed INT32_MAX and the length stops at
    // 2147483647.
    ASSERT_EQ(truncate(path.c_str(), 44 + off_t(0xfffffff0u)), 0);
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = path;
    player.Open();
    EXPECT_EQ(player.Length(), uint32_t(INT32_MAX));
    player.setPosition(UINT32_MAX);
    EXPECT_EQ(player.Position(), uint32_t(INT32_MAX));
    // One day in milliseconds, well inside the range, must be kept exactly.
    player.setPosition(86400000);
    EXPECT_EQ(player.Position(), 86400000u);
}

TEST(OddFiles, AWaveWhosePathIsLongerThanLibsndfileTakesOpens)
{
    TempDir folder;
    std::string path = folder.path();
    while (path.size() < 1500) {
        // Each folder name stays below the usual 255-byte limit for one name; only the whole path
        // grows long. mkdir makes one level at a time, hence the call in the loop.
        path += "/" + std::string(200, 'f');
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    path += "/song.wav";
    // Written at a short path and then moved, so that only the opening has to cope with the long
    // one. 66150 frames at 44100 Hz last 1500 ms.
    writeWav(folder.file("song.wav"), 66150, 44100, 2);
    ASSERT_EQ(rename(folder.file("song.wav").c_str(), path.c_str()), 0);
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = path;
    player.Open();
    EXPECT_EQ(player.Length(), 1500u);
    player.Play();
    engine.advance(1600);
    EXPECT_EQ(player.Position(), 1500u);
}

} // namespace
