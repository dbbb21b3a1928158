// A recording killed while it runs is found, finished and named at the next
// start. The recording runs in a child process; no Qt application exists
// here, so the fork copies no threads.

#include "dialogs.h"
#include "keptakes.h"
#include "engines/manualaudioengine.h"
#include "scopedenv.h"
#include "tempdir.h"
#include "tmediaplayer.h"
#include "wavfixture.h"

#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int rate = 44100;
constexpr uint32_t secondsBeforeTheKill = 3;

float ramp(uint64_t frame, int)
{
    return float((frame % 16000) + 1) / 32768.0f;
}

// Records the microphone's ramp in real time, 20 ms at a time, and says when
// the given seconds are in; then goes on until killed, or gives up after a
// minute should the test have failed before the kill.
[[noreturn]] void recordUntilKilled(const std::string &file, int ready)
{
    ManualAudioEngine engine;
    engine.setMicrophone(ramp);
    TMediaPlayer player(engine);
    player.FileName = file;
    player.Open();
    player.StartRecording();
    for (uint32_t milliseconds = 0; milliseconds < 60000; milliseconds += 20) {
        if (milliseconds == secondsBeforeTheKill * 1000 && write(ready, "!", 1) != 1)
            break;
        engine.advance(20);
        usleep(20000);
    }
    _exit(1);
}

TEST(StartUpRecovery, ARecordingKilledAfterSecondsIsKeptWholeAndNamedOnce)
{
    TempDir home;
    TempDir music;
    // The default folder, under a home of the test's own.
    ScopedEnv homeFolder("HOME", home.path().c_str());
    ScopedEnv stateHome("XDG_STATE_HOME", nullptr);
    const std::string file = music.file("mytake.wav");
    fs::copy_file(LARKHAVEN_TEMPLATE_FILE, file);
    QStringList messages;
    setMessageSink([&](const QString &message) { messages << message; });

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        recordUntilKilled(file, ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    close(ready[0]);
    close(ready[1]);

    recoverKeptTakes(std::time(nullptr));

    const std::string folder = home.path() + "/.local/state/larkhaven/takes";
    std::vector<fs::path> journals;
    for (const auto &entry : fs::directory_iterator(folder))
        journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u);
    const std::string name = journals.front().filename().string();
    EXPECT_TRUE(name.ends_with(" mytake.wav")) << name;
    EXPECT_EQ(messages,
              QStringList {QString::fromStdString("A recording that was not saved was kept in "
                                                  "~/.local/state/larkhaven/takes/"
                                                  + name + ".")});

    const WavContent content = readWav(journals.front().string());
    EXPECT_GE(content.frames(), int64_t(secondsBeforeTheKill - 1) * rate);
    for (int64_t frame = 0; frame < content.frames(); ++frame)
        ASSERT_EQ(content.samples[size_t(frame)], ramp(uint64_t(frame), 0)) << frame;

    // Told once: the next start finds nothing more to say.
    recoverKeptTakes(std::time(nullptr));
    EXPECT_EQ(messages.size(), 1);
    setMessageSink({});
}

} // namespace
