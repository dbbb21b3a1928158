#pragma once

// Passes of the audio callbacks (or of a stand-in doing their work): whoever
// clears what a callback may still see waits until no pass that began before
// has ended, then frees it; the callbacks themselves take no lock.

#include <atomic>
#include <thread>

// A pass of a callback (or of a stand-in doing its work) in progress.
class Pass
{
public:
    explicit Pass(std::atomic<int> &running)
        : m_running(running)
    {
        m_running.fetch_add(1);
    }
    ~Pass() { m_running.fetch_sub(1); }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

private:
    std::atomic<int> &m_running;
};

// Returns once every pass that began before the call has ended; passes are a
// few microseconds long and buffers apart, so this hardly waits.
inline void waitForPasses(const std::atomic<int> &running)
{
    while (running.load() != 0)
        std::this_thread::yield();
}
