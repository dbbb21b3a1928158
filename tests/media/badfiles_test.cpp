#include "emcideviceerror.h"
#include "manualaudioengine.h"
#include "soundfixtures.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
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
        {"truncated-data.wav",
         [](const TempDir &folder, const std::string &path) {
             writeWav(folder.file("whole.wav"), 1000);
             std::ofstream(path, std::ios::binary)
                 << readBytes(folder.file("whole.wav")).substr(0, 1000);
         }},
        {"claims-gigabytes.wav",
         [](const TempDir &, const std::string &path) {
             std::ofstream(path, std::ios::binary)
                 << waveHeader(0xfffffff0u) << std::string(100, '\1');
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
             writeMp3(folder.file("song.mp3"), 4410, 44100, 1, true);
             std::filesystem::rename(folder.file("song.mp3"), path);
         }},
        {"aiff-named.wav",
         [](const TempDir &, const std::string &path) {
             writeSound(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4410, 44100, 1,
                        [](int64_t, int) { return 0.1f; });
         }},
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

} // namespace
