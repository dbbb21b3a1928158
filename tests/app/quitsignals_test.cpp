// The real program, started offscreen on SDL's dummy driver, ends on SIGINT
// and SIGTERM as on closing its window: a normal exit with code 0. Judged by
// how it exits; the bound on the waits only keeps a broken build from hanging.

#include "tempdir.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether the process has a handler of its own for the signal (SigCgt in
// /proc/PID/status, a hexadecimal mask with bit n-1 for signal n).
bool catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

class QuitSignal : public ::testing::TestWithParam<int>
{
};

TEST_P(QuitSignal, EndsTheProgramAsClosingTheWindowDoes)
{
    TempDir folder;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", folder.path().c_str(), 1);
        setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        // No session bus: a start beside another (the other signal's case,
        // a desktop's own window) would hand itself over to it and end.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
        if (chdir(folder.path().c_str()) == 0) {
            const char *program = LARKHAVEN_BINARY_DIR "/app/larkhaven";
            execl(program, program, static_cast<char *>(nullptr));
        }
        _exit(127);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    pid_t ended = 0;
    while (!catches(pid, GetParam()) && std::chrono::steady_clock::now() < giveUp
           && (ended = waitpid(pid, &status, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ended, 0) << "the program ended by itself, status " << status;
    ASSERT_TRUE(catches(pid, GetParam()));
    ASSERT_EQ(kill(pid, GetParam()), 0);
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0
           && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

} // namespace
