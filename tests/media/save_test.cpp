#include "../shared/unprivileged.h"
#include "engines/manualaudioengine.h"
#include "files/atomicsave.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string temporaryPrefix = ".larkhaven-save-";

// Every name in a folder.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

ino_t inodeOf(const std::string &path)
{
    struct stat status
    {
    };
    stat(path.c_str(), &status);
    return status.st_ino;
}

// While it lives, files the process writes stop at `bytes`; a write beyond
// fails (EFBIG) as on a full disk, or kills the process when `kill` is set.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes, bool kill = false)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, kill ? SIG_DFL : SIG_IGN);
        const rlimit limit {bytes, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before {};
    void (*m_handler)(int) = nullptr;
};

class Save : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(state);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        engine.setMicrophone([](uint64_t frame, int rate) {
            return float(0.4 * std::sin(2 * M_PI * 330 * double(frame) / rate));
        });
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    // A recording file as editors leave them: half a second of sound, then a
    // 200 KB chunk of their own after the data, so the file is longer than
    // the new take's.
    std::string writeOriginal(const std::string &path)
    {
        writeWav(path, 22050, 44100, 1,
                 [](int64_t frame, int) { return float(frame % 100) / 200; });
        std::string bytes = readBytes(path);
        bytes += "LIST" + std::string("\x00\x20\x03\x00", 4) + std::string(204800, 'x');
        const uint32_t riff = uint32_t(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(4 + i)] = char(riff >> (8 * i));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return bytes;
    }

    // Opens `path` and records 1.2 s over it from the start.
    void openAndRecord(const std::string &path)
    {
        player.FileName = path;
        player.Open();
        player.StartRecording();
        engine.advance(1200);
        player.Stop();
    }

    void save(const std::string &path)
    {
        player.FileName = path;
        player.Save();
    }

    // The same take saved into a new plain file.
    std::string referenceBytes()
    {
        const std::string path = other.file("reference.wav");
        const std::string before = player.FileName;
        save(path);
        player.FileName = before;
        EXPECT_EQ(player.Error(), 0) << player.ErrorMessage();
        EXPECT_EQ(readWav(path).frames(), 52920);
        return readBytes(path);
    }

    TempDir folder;
    TempDir other;
    const std::string state = other.file("state");
    ManualAudioEngine engine;
    TMediaPlayer player {engine};
};

TEST_F(Save, ThroughASymbolicLinkWritesTheFileItNames)
{
    fs::create_directory(folder.file("real"));
    writeOriginal(folder.file("real/take.wav"));
    fs::create_symlink("real/take.wav", folder.file("link.wav"));
    openAndRecord(folder.file("link.wav"));
    save(folder.file("link.wav"));
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();

    EXPECT_TRUE(fs::is_symlink(folder.file("link.wav")));
    EXPECT_EQ(fs::read_symlink(folder.file("link.wav")), "real/take.wav");
    EXPECT_EQ(readBytes(folder.file("real/take.wav")), referenceBytes());
    EXPECT_EQ(namesIn(folder.file("real")), std::vector<std::string> {"take.wav"});
}

TEST_F(Save, ThroughADanglingLinkFailsAndMakesNothing)
{
    writeOriginal(folder.file("take.wav"));
    openAndRecord(folder.file("take.wav"));
    fs::create_symlink("gone/take.wav", folder.file("dangling.wav"));
    save(folder.file("dangling.wav"));
    EXPECT_NE(player.Error(), 0);
    EXPECT_FALSE(player.ErrorMessage().empty());
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> {"dangling.wav", "take.wav"}));
    EXPECT_TRUE(fs::is_symlink(folder.file("dangling.wav")));
}

TEST_F(Save, AFileWithTwoNamesShowsTheTakeUnderBoth)
{
    writeOriginal(folder.file("a.wav"));
    fs::create_directory(folder.file("elsewhere"));
    fs::create_hard_link(folder.file("a.wav"), folder.file("elsewhere/b.wav"));
    openAndRecord(folder.file("a.wav"));
    save(folder.file("a.wav"));
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();

    const std::string reference = referenceBytes();
    EXPECT_EQ(readBytes(folder.file("a.wav")), reference);
    EXPECT_EQ(readBytes(folder.file("elsewhere/b.wav")), reference);
    EXPECT_EQ(inodeOf(folder.file("a.wav")), inodeOf(folder.file("elsewhere/b.wav")));
    EXPECT_EQ(fs::hard_link_count(folder.file("a.wav")), 2u);
}

TEST_F(Save, AWritableFileInAFolderTheUserMayNotWriteIsSavedInPlace)
{
    openToEveryone(folder.path());
    openToEveryone(other.path());
    const std::string locked = folder.file("locked");
    fs::create_directory(locked);
    writeOriginal(locked + "/take.wav");
    chmod((locked + "/take.wav").c_str(), 0666);
    openAndRecord(locked + "/take.wav");
    chmod(locked.c_str(), 0555);
    {
        Unprivileged user;
        save(locked + "/take.wav");
    }
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
    EXPECT_EQ(readBytes(locked + "/take.wav"), referenceBytes());
    EXPECT_EQ(namesIn(locked), std::vector<std::string> {"take.wav"});
    chmod(locked.c_str(), 0755);
}

TEST_F(Save, AFailedSaveInPlaceKeepsTheTakeAndSaysSo)
{
    writeOriginal(folder.file("a.wav"));
    fs::create_hard_link(folder.file("a.wav"), folder.file("b.wav"));
    openAndRecord(folder.file("a.wav"));
    {
        // The take needs 106 KB; the disk takes 60.
        FileSizeLimit full(60000);
        save(folder.file("a.wav"));
    }
    EXPECT_NE(player.Error(), 0);
    EXPECT_FALSE(player.ErrorMessage().empty());

    // The take is still there: with room again it is saved whole.
    save(folder.file("a.wav"));
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
    EXPECT_EQ(readBytes(folder.file("b.wav")), referenceBytes());
}

class LongName : public Save, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(LongName, IsSavedThroughAShortTemporaryName)
{
    const std::string name = std::string(GetParam() - 4, 'n') + ".wav";
    writeOriginal(folder.file(name));
    openAndRecord(folder.file(name));
    save(folder.file(name));
    ASSERT_EQ(player.Error(), 0) << player.ErrorMessage();
    EXPECT_EQ(readBytes(folder.file(name)), referenceBytes());
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> {name});
}

INSTANTIATE_TEST_SUITE_P(Bytes, LongName, ::testing::Values(249, 250, 255));

TEST_F(Save, TheTemporaryOfAKilledSaveIsRemovedAtTheNextStart)
{
    const std::string before = writeOriginal(folder.file("take.wav"));
    // Someone else's file of the same look, which no save of ours recorded.
    const std::string notOurs = folder.write(temporaryPrefix + "keep01", "theirs");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        openAndRecord(folder.file("take.wav"));
        // Killed by the system in the middle of writing the temporary (and
        // leaving no core file in the build folder).
        const rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        FileSizeLimit killAt(30000, true);
        save(folder.file("take.wav"));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(namesIn(folder.path()).size(), 3u) << "no temporary left behind";

    // A record a save that is still running would hold: made after the start.
    const std::string running = state + "/larkhaven/saving/later1";
    std::ofstream(running) << folder.file(temporaryPrefix + "later1");
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 3600, 0}};
    utimensat(AT_FDCWD, running.c_str(), later, 0);

    removeAbandonedSaveFiles();
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string> {temporaryPrefix + "keep01", "take.wav"}));
    EXPECT_EQ(readBytes(folder.file("take.wav")), before);
    EXPECT_EQ(readBytes(notOurs), "theirs");
    EXPECT_EQ(namesIn(state + "/larkhaven/saving"), std::vector<std::string> {"later1"});
}

// Start-up reads the records without waiting on any of them and removes
// only what a save of ours left: a temporary named by its record, in its
// target's own folder, reached through no link.
TEST_F(Save, StartUpActsOnlyOnRecordsOfOurOwnSaves)
{
    const std::string records = state + "/larkhaven/saving";
    fs::create_directories(records);
    fs::create_directory(folder.file("real"));
    fs::create_directory_symlink(folder.file("real"), folder.file("linked"));
    fs::create_directory(folder.file("elsewhere"));
    const auto leftover = [&](const std::string &where, const std::string &suffix) {
        return folder.write(where + "/" + temporaryPrefix + suffix, "half a take");
    };
    const auto record = [&](const std::string &name, const std::string &content) {
        const std::string path = records + "/" + name;
        std::ofstream(path) << content;
        const timespec earlier[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
        utimensat(AT_FDCWD, path.c_str(), earlier, 0);
    };
    const auto content = [](const std::string &temporary, const std::string &target) {
        return temporary + std::string(1, '\0') + target;
    };

    const std::string ours = leftover("real", "ours01");
    record("ours01", content(ours, folder.file("real/take.wav")));
    const std::string throughLink = folder.file("linked/" + temporaryPrefix + "link01");
    leftover("real", "link01");
    record("link01", content(throughLink, folder.file("linked/take.wav")));
    const std::string otherFolder = leftover("elsewhere", "away01");
    record("away01", content(otherFolder, folder.file("real/take.wav")));
    const std::string otherSuffix = leftover("real", "othr01");
    record("name01", content(otherSuffix, folder.file("real/take.wav")));
    const std::string pathOnly = leftover("real", "bare01");
    record("bare01", pathOnly);
    ASSERT_EQ(mkfifo((records + "/fifo01").c_str(), 0600), 0);
    fs::create_symlink(records + "/away01", records + "/sym001");

    removeAbandonedSaveFiles(); // returns at all: the FIFO is never opened for a wait

    EXPECT_FALSE(fs::exists(ours));
    EXPECT_EQ(namesIn(folder.file("real")),
              (std::vector<std::string> {temporaryPrefix + "bare01", temporaryPrefix + "link01",
                                         temporaryPrefix + "othr01"}));
    EXPECT_TRUE(fs::exists(otherFolder));
    // Records that are files are used up; the FIFO and the link stay as they are.
    EXPECT_EQ(namesIn(records), (std::vector<std::string> {"fifo01", "sym001"}));
}

} // namespace
