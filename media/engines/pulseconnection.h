#pragma once

// The pulse engine's connection to its server: the threaded main loop, the
// context, the reconnection after a lost server, the periodic tick and the UI
// thread's bounded waits. Private to the pulse engine's source files, which
// alone include libpulse.
// Threads: the main loop thread runs every callback with the loop's lock held;
// the UI thread takes the lock (Lock) to issue requests and waits with it.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>

// The time on the clock of the server's timing reports.
int64_t nowUsec();

class PulseConnection
{
public:
    // What the engine does on the connection's events: main loop thread, lock held.
    class Listener
    {
    public:
        // The server is gone: every stream of it is to be let go.
        virtual void connectionLost() = 0;
        // The tick; returns how soon the next is needed, 0 when none is.
        virtual pa_usec_t tick() = 0;

    protected:
        ~Listener() = default;
    };

    // Holds the main loop's lock for a scope.
    class Lock
    {
    public:
        explicit Lock(const PulseConnection &connection);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    explicit PulseConnection(Listener &listener);
    // After close(): stops the main loop thread.
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // UI thread, once the listener is ready: connects and starts the main loop thread.
    void start();
    // Lock held: lets go of the timers and the context. Nothing here waits on
    // the server, so a hung one cannot hold the close.
    void close();

    // UI thread: waits for the first connection, or for its failure.
    bool waitForConnection(pa_usec_t timeout);
    // UI thread, lock held: each returns whether it came before the deadline.
    bool waitUntil(const std::function<bool()> &done, int64_t deadlineUsec);
    bool waitForOperation(pa_operation *operation, int64_t deadlineUsec);
    // Lock held: wakes the UI thread's wait.
    void signal() const;

    // Lock held: a stream of the sample spec, with the program's name, icon and the role.
    pa_stream *newStream(const char *name, const char *role, const pa_sample_spec &spec) const;
    // Lock held: the tick comes within the given time (a few milliseconds by
    // default), and then as the listener asks, until it needs it no more.
    void ensureTicking(pa_usec_t within = shortTickUsec);

    static constexpr pa_usec_t shortTickUsec = 5000;

    // Any thread, with or without the lock: the main loop thread changes it
    // with the lock held, the UI thread asks whether there is a microphone.
    bool connected() const { return m_connected.load(); }
    // Lock held, either thread.
    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *loop() const { return m_loop; }
    // PipeWire's pulse server reports no latencies and moves in whole graph
    // cycles (its quantum), at its own rate.
    bool pipewire() const { return m_pipewire; }
    uint32_t graphRate() const { return m_graphRate; }

private:
    void connect();
    void dropContext();
    void scheduleReconnect();
    static void contextState(pa_context *context, void *connection);
    static void serverInfo(pa_context *context, const pa_server_info *info, void *connection);
    // The server is known: streams may be made.
    void becomeReady();
    static void tick(pa_mainloop_api *, pa_time_event *, const timeval *, void *connection);

    Listener &m_listener;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_context *m_context = nullptr;
    std::atomic<bool> m_connected {false};
    bool m_everConnected = false;
    bool m_failedOnce = false;
    bool m_pipewire = false;
    uint32_t m_graphRate = 0;
    pa_time_event *m_tick = nullptr;
    bool m_ticking = false;
    int64_t m_tickAtUsec = 0;
    pa_time_event *m_reconnect = nullptr;
};

// The success callback of a request that only wakes the UI thread's wait;
// its data is the main loop.
void signalLoop(pa_stream *, int, void *loop);
