#pragma once

#include <atomic>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A private PulseAudio for one test, on a socket in a temporary folder: a mono
// float null sink at 44.1 kHz whose monitor is the default source, so what is
// played is recorded sample for sample. While it lives, PULSE_SERVER points
// at it, so the engine under test finds it and no desktop server leaks in.
// A client of the server's own reads the monitor in 3 ms fragments all along,
// so the null sink keeps a sound card's steady short period: on its own it
// sleeps up to two seconds between renderings while nothing asks for less.
// It also bounds what a recording hears after a Stop: the monitor keeps what
// the sink had rendered ahead even when the stop makes the sink take it back
// (a sound card never plays that part), so a take holds up to one period more.
// The server counts as started once that reader gets sound: before, the
// sink may still be in its first long sleep.
class PulseServer
{
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Empty when the server runs; otherwise why it could not start.
    const std::string &failure() const { return m_failure; }

    // A new server in place of the old one, on the same socket.
    void restart();
    void stop();
    // SIGSTOP and SIGCONT: a server that hangs and comes back.
    void hang();
    void resume();

    struct Stream
    {
        std::map<std::string, std::string> properties;
        bool corked = false;
    };
    // What the server shows of its clients' streams.
    std::vector<Stream> sinkInputs() const;
    std::vector<Stream> sourceOutputs() const;
    // Records `frames` mono frames of what the sink plays, from now on.
    std::vector<float> recordSink(size_t frames) const;

    // A second null sink, "other": as the default input only (its monitor),
    // the input hears nothing of the output; as both defaults, another pair.
    void useSilentInput();
    void useOtherDevices();
    // The same silent input without the reader that keeps its time: a fresh
    // null sink's monitor gives its first sound only after the sink's first
    // long sleep, as a microphone that takes its time to start.
    void useSlowStartingInput();
    // White noise of this RMS played into the sink beside the engine, until stopped.
    void startNoise(float rms);
    void stopNoise();

private:
    void start();
    void keepTime(const char *source);

    std::string m_folder;
    std::string m_socket;
    std::string m_failure;
    pid_t m_pid = -1;
    std::thread m_clock;
    std::thread m_otherClock; // the same for the second sink, once there is one
    std::atomic<bool> m_clockRuns {false};
    std::atomic<bool> m_clocksStop {false};
    std::thread m_noise;
    std::atomic<bool> m_noiseRuns {false};
};
