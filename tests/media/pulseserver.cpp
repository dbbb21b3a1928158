/*
 * Runs a throwaway pulseaudio process and gives tests ways to disturb it, inspect it, and feed or
 * record its sinks. The constructor writes a start-up script into a temporary folder and sets
 * PULSE_SERVER. start() then spawns the process, polls its socket and waits for a reader thread to
 * get sound. Inspection and device changes each go through a short-lived client in introspect(),
 * while recording, noise and the clock readers use the blocking simple API. The reader and noise
 * threads are steered by atomic flags and joined before the object goes away.
 */
#include "pulseserver.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

bool answers(const std::string &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // At most size - 1 bytes are copied into the zeroed array, so the path stays null-terminated.
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool connected
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// Runs a blocking request on a client of its own: `ask` starts it on the
// ready context and returns the operation.
void introspect(const std::function<pa_operation *(pa_context *)> &ask)
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "larkhaven-test");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    // Leaves the loop on failure or termination as well as on ready, so an absent server ends the
    // wait. In that case `ask` is not called, and a caller collecting results keeps its empty
    // list.
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_mainloop_iterate(loop, 1, nullptr);
    if (state == PA_CONTEXT_READY) {
        pa_operation *operation = ask(context);
        // Blocking here until the operation is no longer running lets callers pass pointers to
        // their own locals as callback data.
        while (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_mainloop_iterate(loop, 1, nullptr);
        if (operation)
            pa_operation_unref(operation);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
}

std::map<std::string, std::string> propertiesOf(pa_proplist *list)
{
    std::map<std::string, std::string> properties;
    void *state = nullptr;
    // The iteration keeps its place in `state`, which must start null. Values that are not text
    // make pa_proplist_gets return null and are left out.
    while (const char *key = pa_proplist_iterate(list, &state))
        if (const char *value = pa_proplist_gets(list, key))
            properties[key] = value;
    return properties;
}

} // namespace

PulseServer::PulseServer()
{
    char folder[] = "/tmp/larkhaven-pulse-XXXXXX";
    // mkdtemp writes the final name into the array, so it must be writable. On failure m_folder
    // stays empty and m_pid stays -1, which the destructor relies on to skip the removal and the
    // signals.
    if (!mkdtemp(folder)) {
        m_failure = "no temporary folder";
        return;
    }
    m_folder = folder;
    m_socket = m_folder + "/native";
    for (const char *sub : {"/home", "/runtime", "/runtime/pulse", "/config"})
        std::filesystem::create_directories(m_folder + sub);
    std::filesystem::permissions(m_folder + "/runtime", std::filesystem::perms::owner_all);
    // The script runs from top to bottom, so the socket comes last: a client that can connect
    // finds the null sink and the defaults already set.
    std::ofstream(m_folder + "/server.pa")
        << "load-module module-null-sink sink_name=null format=float32le rate=44100 channels=1\n"
        << "set-default-sink null\n"
        << "set-default-source null.monitor\n"
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << m_socket << "\n";
    // Must precede start(): its clock reader names no server and finds this one through the
    // variable.
    setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    start();
}

PulseServer::~PulseServer()
{
    // The order matters: the noise player lets go while the server is up, and the folder goes only
    // after the process that logs into it has ended.
    stopNoise();
    stop();
    unsetenv("PULSE_SERVER");
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder);
}

void PulseServer::start()
{
    const std::string home = "HOME=" + m_folder + "/home";
    const std::string runtime = "XDG_RUNTIME_DIR=" + m_folder + "/runtime";
    const std::string pulseRuntime = "PULSE_RUNTIME_PATH=" + m_folder + "/runtime/pulse";
    const std::string config = "XDG_CONFIG_HOME=" + m_folder + "/config";
    const std::string script = "--file=" + m_folder + "/server.pa";
    const std::string log = m_folder + "/server.log";
    std::vector<std::string> environment {home, runtime, pulseRuntime, config,
                                          "PATH=/usr/bin:/bin"};
    std::vector<std::string> arguments {
        "pulseaudio",          "-n",          "--daemonize=no", "--exit-idle-time=-1",
        "--use-pid-file=no",   "--system=no", "--realtime=no",  "--high-priority=no",
        "--log-target=stderr", script};
    // These arrays point into the strings of the two vectors above, which must not change or go
    // away before the spawn. Each ends with the null pointer that the spawn call expects.
    std::vector<char *> argv, envp;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Runs after the open above, so stderr joins stdout in the log. Appending keeps the earlier
    // server's output across a restart().
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned
        = posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        m_failure = "pulseaudio is not installed";
        return;
    }
    // Up to ten seconds on a loaded machine.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (answers(m_socket)) {
            // Cleared before the thread starts, so after a restart() the wait below cannot be
            // satisfied by sound from the old server. That wait lasts at most 500 * 10 ms = 5 s.
            m_clockRuns = false;
            m_clock = std::thread([this] { keepTime("null.monitor"); });
            for (int wait = 0; wait < 500 && !m_clockRuns; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!m_clockRuns)
                m_failure = "the null sink does not run (see " + log + ")";
            return;
        }
        int status = 0;
        // A match means the child has been reaped, so its pid is forgotten at once; the system may
        // give that number to another process.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_failure = "pulseaudio ended at start-up (see its log in " + log + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    m_failure = "pulseaudio did not answer on its socket";
}

void PulseServer::stop()
{
    if (m_pid <= 0)
        return;
    // A server halted by hang() would neither feed the readers joined below nor act on SIGTERM
    // until it continues.
    kill(m_pid, SIGCONT);
    // The clock readers let go while the server still answers: a reader that
    // holds part of a block of the server's memory when the server dies can
    // hang libpulse-simple for good (seen after hang() and resume()).
    m_clocksStop = true;
    for (std::thread *clock : {&m_clock, &m_otherClock})
        if (clock->joinable())
            clock->join();
    // Reset only after both joins, so that readers started later do not end at once.
    m_clocksStop = false;
    kill(m_pid, SIGTERM);
    // Allows 300 * 10 ms = 3 s for an orderly exit before SIGKILL, which cannot be ignored, so the
    // wait after it has no limit.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    std::filesystem::remove(m_socket);
}

void PulseServer::keepTime(const char *source)
{
    const pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, 44100, 1};
    // 132 frames / 44100 Hz = 2.99 ms, or 528 bytes as the fragment size requested below.
    std::vector<float> fragment(132); // 3 ms
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(fragment.size() * sizeof(float));
    int error = 0;
    pa_simple *clock = pa_simple_new(nullptr, "larkhaven-test-clock", PA_STREAM_RECORD, source,
                                     "clock", &spec, nullptr, &attributes, &error);
    // Without a stream m_clockRuns stays false, which start() reports as a failure once its wait
    // runs out.
    if (!clock)
        return;
    // A read fails once the server is gone.
    while (!m_clocksStop
           && pa_simple_read(clock, fragment.data(), fragment.size() * sizeof(float), &error) == 0)
        m_clockRuns = true;
    pa_simple_free(clock);
}

void PulseServer::restart()
{
    // The new server reads the same script, so a second sink and changed defaults from the old one
    // are gone.
    stop();
    start();
}

void PulseServer::hang()
{
    // With no server m_pid is -1, and kill() with -1 would signal every process the user may
    // signal.
    if (m_pid > 0)
        kill(m_pid, SIGSTOP);
}

void PulseServer::resume()
{
    if (m_pid > 0)
        kill(m_pid, SIGCONT);
}

namespace {

// The engine's streams of one kind as the server lists them (the test's own
// clock reader left out).
template<typename Info>
std::vector<PulseServer::Stream> streamsOf(
    pa_operation *(*list)(pa_context *, void (*)(pa_context *, const Info *, int, void *), void *))
{
    std::vector<PulseServer::Stream> streams;
    introspect([&](pa_context *context) {
        return list(
            context,
            [](pa_context *, const Info *info, int, void *found) {
                // The list ends with a call whose info is null. The lambda captures nothing, as a
                // C callback requires, so the vector travels through the user data pointer.
                if (info)
                    static_cast<std::vector<PulseServer::Stream> *>(found)->push_back(
                        {propertiesOf(info->proplist), info->corked != 0});
            },
            &streams);
    });
    // Streams without an application name are dropped too. The noise player has another name than
    // the clock, so it stays listed while it runs.
    std::erase_if(streams, [](const PulseServer::Stream &stream) {
        return stream.properties.count("application.name") == 0
            || stream.properties.at("application.name") == "larkhaven-test-clock";
    });
    return streams;
}

} // namespace

std::vector<PulseServer::Stream> PulseServer::sinkInputs() const
{
    return streamsOf<pa_sink_input_info>(pa_context_get_sink_input_info_list);
}

std::vector<PulseServer::Stream> PulseServer::sourceOutputs() const
{
    return streamsOf<pa_source_output_info>(pa_context_get_source_output_info_list);
}

std::vector<float> PulseServer::recordSink(size_t frames) const
{
    const pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, 44100, 1};
    int error = 0;
    pa_simple *recorder = pa_simple_new(nullptr, "larkhaven-test", PA_STREAM_RECORD, "null.monitor",
                                        "sink", &spec, nullptr, nullptr, &error);
    std::vector<float> samples(recorder ? frames : 0);
    if (recorder) {
        // Blocks until all frames have arrived, so 44100 frames take about a second. A failed
        // connection or read gives an empty vector, never a partial one.
        if (pa_simple_read(recorder, samples.data(), frames * sizeof(float), &error) < 0)
            samples.clear();
        pa_simple_free(recorder);
    }
    return samples;
}

namespace {

// Nothing to do here: introspect() watches the operation's state to learn that it is done.
void succeeded(pa_context *, int, void *) { }

void loadOtherSink()
{
    introspect([](pa_context *context) {
        return pa_context_load_module(
            context, "module-null-sink", "sink_name=other format=float32le rate=44100 channels=1",
            [](pa_context *, uint32_t, void *) {}, nullptr);
    });
}

} // namespace

void PulseServer::useSilentInput()
{
    useSlowStartingInput();
    m_otherClock = std::thread([this] { keepTime("other.monitor"); });
}

void PulseServer::useSlowStartingInput()
{
    // Returns after the load operation has finished, so the monitor can be named as default source
    // next.
    loadOtherSink();
    introspect([](pa_context *context) {
        return pa_context_set_default_source(context, "other.monitor", succeeded, nullptr);
    });
}

void PulseServer::useOtherDevices()
{
    useSilentInput();
    introspect([](pa_context *context) {
        return pa_context_set_default_sink(context, "other", succeeded, nullptr);
    });
}

void PulseServer::startNoise(float rms)
{
    // Assigning to a std::thread that is still joinable ends the program, so earlier noise is
    // joined first.
    stopNoise();
    // Set before the thread starts; otherwise its loop could see false and end at once.
    m_noiseRuns = true;
    m_noise = std::thread([this, rms] {
        const pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, 44100, 1};
        int error = 0;
        pa_simple *player = pa_simple_new(nullptr, "larkhaven-test-noise", PA_STREAM_PLAYBACK,
                                          "null", "noise", &spec, nullptr, nullptr, &error);
        if (!player)
            return;
        // Uniform noise of that RMS.
        uint32_t state = 12345;
        // 441 frames are 10 ms; the blocking write paces the loop and sets how soon it notices
        // stopNoise().
        std::vector<float> chunk(441);
        while (m_noiseRuns) {
            for (float &sample : chunk) {
                state = state * 1664525u + 1013904223u;
                // The top 24 bits, divided by 2^23 and less 1, lie in [-1, 1): 0 gives -1 and 2^23
                // gives 0. Uniform values in that range have an RMS of 1/sqrt(3), hence the factor
                // 1.732; an rms of 0.1 gives peaks near 0.173.
                sample = rms * 1.7320508f * (float(state >> 8) / float(1 << 23) - 1.0f);
            }
            if (pa_simple_write(player, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
                break;
        }
        pa_simple_free(player);
    });
}

void PulseServer::stopNoise()
{
    // Harmless when no noise was started: the flag is already false and the thread is not
    // joinable.
    m_noiseRuns = false;
    if (m_noise.joinable())
        m_noise.join();
}
