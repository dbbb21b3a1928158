/*
 * Keeps one libpulse context alive on a threaded main loop and lets another thread wait on it for
 * a limited time. A new context, once ready, is asked for the server's info; the answer, or the
 * failure to get one, marks the connection usable and starts the tick. A lost context is dropped
 * and a timer connects anew. Callbacks change the shared state under the loop's lock and signal,
 * and waitUntil then tests its condition again. The owner calls start(), later close() under the
 * lock, then destroys the object without it.
 */
#include "engines/pulseconnection.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *applicationName = "Larkhaven";
constexpr const char *applicationIcon = "larkhaven";
constexpr pa_usec_t reconnectUsec = 200000;

} // namespace

int64_t nowUsec()
{
    timeval now {};
    return int64_t(pa_timeval_load(pa_gettimeofday(&now)));
}

void signalLoop(pa_stream *, int, void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

PulseConnection::Lock::Lock(const PulseConnection &connection)
    : m_loop(connection.m_loop)
{
    pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_loop);
}

PulseConnection::PulseConnection(Listener &listener)
    : m_listener(listener)
{
    m_loop = pa_threaded_mainloop_new();
    m_api = pa_threaded_mainloop_get_api(m_loop);
    pa_threaded_mainloop_set_name(m_loop, "larkhaven-sound");
}

PulseConnection::~PulseConnection()
{
    // Stopping waits for the loop thread to end, and that thread needs the lock for its callbacks:
    // the caller must not hold it here.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::start()
{
    // The new thread cannot run a callback until this scope ends, so none sees a half-made
    // connection.
    Lock lock(*this);
    connect();
    pa_threaded_mainloop_start(m_loop);
}

void PulseConnection::close()
{
    for (pa_time_event *event : {m_tick, m_reconnect})
        if (event)
            m_api->time_free(event);
    m_tick = nullptr;
    m_reconnect = nullptr;
    dropContext();
}

void PulseConnection::connect()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, applicationIcon);
    m_context = pa_context_new_with_proplist(m_api, applicationName, properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(m_context, contextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        scheduleReconnect();
    }
}

void PulseConnection::dropContext()
{
    if (!m_context)
        return;
    // Disconnecting ends the context, which would call contextState and schedule a reconnect even
    // during close(): the callback is taken off first.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_connected = false;
}

bool PulseConnection::waitForConnection(pa_usec_t timeout)
{
    Lock lock(*this);
    waitUntil([this] { return m_connected || m_failedOnce; }, nowUsec() + int64_t(timeout));
    return m_connected;
}

void PulseConnection::contextState(pa_context *context, void *connection)
{
    auto *self = static_cast<PulseConnection *>(connection);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Streams are made for the server the info names: on a loaded machine
        // its answer comes well after the first stream would.
        if (pa_operation *asked = pa_context_get_server_info(context, serverInfo, self))
            pa_operation_unref(asked);
        else
            serverInfo(context, nullptr, self);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (self->m_connected)
            std::fprintf(stderr, "larkhaven: the sound server was lost; trying again.\n");
        self->m_failedOnce = true;
        self->m_listener.connectionLost();
        self->dropContext();
        self->scheduleReconnect();
        break;
    default:
        break;
    }
    self->signal();
}

void PulseConnection::serverInfo(pa_context *context, const pa_server_info *info, void *connection)
{
    auto *self = static_cast<PulseConnection *>(connection);
    // An answer for a context already dropped or replaced must not mark the present one ready.
    if (context != self->m_context)
        return;
    // Without an answer the server is taken for a plain PulseAudio.
    self->m_pipewire
        = info && info->server_name && std::strstr(info->server_name, "PipeWire") != nullptr;
    self->m_graphRate = info ? info->sample_spec.rate : 0;
    self->becomeReady();
}

void PulseConnection::becomeReady()
{
    m_connected = true;
    if (m_everConnected)
        std::fprintf(stderr, "larkhaven: the sound server is back.\n");
    m_everConnected = true;
    // Streams of a former connection are made anew on the next tick.
    ensureTicking();
    signal();
}

void PulseConnection::scheduleReconnect()
{
    if (m_reconnect)
        return;
    timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), reconnectUsec);
    m_reconnect = m_api->time_new(
        m_api, &at,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *connection) {
            auto *self = static_cast<PulseConnection *>(connection);
            api->time_free(event);
            // Cleared before connect(), which may fail and schedule the next try:
            // scheduleReconnect does nothing while a timer is set.
            self->m_reconnect = nullptr;
            if (!self->m_context)
                self->connect();
        },
        this);
}

void PulseConnection::ensureTicking(pa_usec_t within)
{
    const int64_t atUsec = nowUsec() + int64_t(within);
    // The earlier time wins. With a tick due in 100000 us, a call for 5000 moves it forward, and
    // one for 20000 right after changes nothing, as 5000 comes sooner.
    if (m_ticking && m_tickAtUsec <= atUsec)
        return;
    m_ticking = true;
    m_tickAtUsec = atUsec;
    timeval at {};
    pa_timeval_store(&at, pa_usec_t(atUsec));
    if (m_tick)
        m_api->time_restart(m_tick, &at);
    else
        m_tick = m_api->time_new(m_api, &at, tick, this);
}

void PulseConnection::tick(pa_mainloop_api *, pa_time_event *, const timeval *, void *connection)
{
    auto *self = static_cast<PulseConnection *>(connection);
    // Cleared before the listener runs, so an ensureTicking call from inside it arms the timer;
    // the time returned can then only bring it nearer. A return of 0 leaves the timer as it is.
    self->m_ticking = false;
    if (const pa_usec_t next = self->m_listener.tick())
        self->ensureTicking(next);
}

bool PulseConnection::waitUntil(const std::function<bool()> &done, int64_t deadlineUsec)
{
    timeval at {};
    pa_timeval_store(&at, pa_usec_t(deadlineUsec));
    // pa_threaded_mainloop_wait has no time limit of its own, so this timer signals at the
    // deadline. The wait gives up the lock while it sleeps, which lets callbacks change what
    // done() reads.
    pa_time_event *wake = m_api->time_new(
        m_api, &at,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
        },
        m_loop);
    while (!done() && nowUsec() < deadlineUsec)
        pa_threaded_mainloop_wait(m_loop);
    m_api->time_free(wake);
    return done();
}

// Takes over the operation's reference; a null one gives false. True means only that it no longer
// runs, which includes one cancelled when the context was lost, so callers must look at the answer
// itself.
bool PulseConnection::waitForOperation(pa_operation *operation, int64_t deadlineUsec)
{
    if (!operation)
        return false;
    const bool done = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
        deadlineUsec);
    // The callback's data may be on the caller's stack, as in defaultDevices: a late answer must
    // not reach it after the return.
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::signal() const
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

// Needs a live context. The stream comes back unconnected, or null on failure, and the caller owns
// its reference.
pa_stream *PulseConnection::newStream(const char *name, const char *role,
                                      const pa_sample_spec &spec) const
{
    pa_channel_map map {};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, applicationIcon);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, role);
    pa_stream *stream = pa_stream_new_with_proplist(m_context, name, &spec, &map, properties);
    pa_proplist_free(properties);
    return stream;
}
