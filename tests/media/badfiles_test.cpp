#include "emcideviceerror.h"
#include "manualaudioengine.h"
#include "soundfixtures.h"
#include "tempdir.h"
#include "soundreader.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    for (int i = 0; i < 4; ++i)
        header[size_t(40 + i)] = char(dataSize >> (8 * i));
    return header;
}

// A 44-byte PCM WAV header of any shape, its data chunk claiming `dataSize`.
std::string craftedHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataSize)
{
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
    return int16_t(index * 7919 % 65536 - 32768);
}

std::string samplesBytes(size_t bytes)
{
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        out[i] = char(uint16_t(sampleAt(i / 2)) >> (8 * (i % 2)));
    return out;
}

struct BadFile
{
    const char *name;
    std::function<void(const TempDir &folder, const std::string &path)> make;
};

TEST(BadFiles, OpenFailsCleanlyAndLeavesNoDevice)
{
    const std::vector<BadFile> cases = {
        {"empty.wav", [](const TempDir &, const std::string &path) { std::ofstream {path}; }},
        {"empty.mp3", [](const TempDir &, const std::string &path) { std::ofstream {path}; }},
        {"missing.wav", [](const TempDir &, const std::string &) {}},
        {"truncated-header.wav",
         [](const TempDir &folder, const std::string &path) {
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
        EXPECT_NE(player.Error(), 0);
    }
}

struct ShortWave
{
    const char *name;
    uint16_t channels;
    uint32_t claimedBytes;
    size_t heldBytes;
};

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
    const std::string path = folder.write(
        "take.wav", craftedHeader(44100, c.channels, 16, c.claimedBytes) + samplesBytes(c.heldBytes));
    const int64_t frames = int64_t(c.heldBytes / (2 * c.channels));

    SoundReader reader(path, SoundReader::Kind::Wave);
    EXPECT_EQ(reader.format().frames, frames);
    std::vector<int16_t> samples(size_t(frames + 100) * c.channels);
    ASSERT_EQ(reader.readShort(samples.data(), size_t(frames + 100)), size_t(frames));
    for (size_t i = 0; i < size_t(frames) * c.channels; ++i)
        ASSERT_EQ(samples[i], sampleAt(i)) << "sample " << i;

    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = path;
    player.Open();
    const uint32_t length = uint32_t(frames * 1000 / 44100);
    EXPECT_EQ(player.Length(), length);
    player.Play();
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

} // namespace
