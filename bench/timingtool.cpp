// How the engine keeps time as a listener hears it: a client of its own
// records the default source (the monitor of the sink the engine plays into)
// and places every recorded frame on the wall clock by the server's timing
// reports. Against that it measures, for the engine LARKHAVEN_AUDIO chooses:
//   click_to_sound  Play called -> the first sound heard (a tone from its start)
//   stop_to_silence Stop called -> the last sound heard
//   bar_vs_heard    the device's position when a click is heard, minus the click's frame
//   take_offset     where a recording started with the song holds it (the
//                   engine's own capture of the monitor), against the song
//   idle_cpu_percent the process's CPU over 5 s with the engine idle
// Threads: the listener's callbacks run on libpulse's main loop thread and
// append to buffers sized before it starts; the main thread reads them after
// the listener has stopped.
//
// usage: larkhaven_engine_timing WORK_DIR LABEL RUNS   (WORK_DIR holds a blank take.wav)
// prints CSV rows: label,measure,run,value (milliseconds, or % of one core)

#include "engines/audioengine.h"
#include "mediadevice.h"
#include "engines/pulsetiming.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr float threshold = 0.05f;
constexpr int64_t clickSpacing = rate / 4;
constexpr int64_t firstClick = 2205;

int64_t nowUsec()
{
    timeval now {};
    return int64_t(pa_timeval_load(pa_gettimeofday(&now)));
}

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void writeSong(const std::string &path, int64_t frames, float (*signal)(int64_t))
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t frame = 0; frame < frames; ++frame)
        samples[size_t(frame)] = signal(frame);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

std::vector<float> readMono(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(size_t(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(size_t(info.frames));
    for (size_t frame = 0; frame < mono.size(); ++frame)
        mono[frame] = samples[frame * size_t(info.channels)];
    return mono;
}

float tone(int64_t frame)
{
    return 0.3f * float(std::sin(2 * M_PI * 440.0 * double(frame) / rate));
}

float clicks(int64_t frame)
{
    return frame >= firstClick && (frame - firstClick) % clickSpacing == 0 ? 0.8f : 0.0f;
}

// Records the default source from start to stop, and the server's reports
// that place its frames on the wall clock.
class Listener
{
public:
    explicit Listener(size_t seconds)
    {
        m_samples.reserve(seconds * rate);
        m_offsets.reserve(seconds * 20);
    }

    void start()
    {
        m_loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "larkhaven-listener");
        pa_context_set_state_callback(
            m_context,
            [](pa_context *, void *loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
            },
            m_loop);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(m_loop);
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                throw std::runtime_error("the listener cannot reach the sound server");
            pa_threaded_mainloop_wait(m_loop);
        }
        const pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, rate, 1};
        m_stream = pa_stream_new(m_context, "listener", &spec, nullptr);
        pa_stream_set_read_callback(m_stream, read, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(10000, &spec));
        pa_stream_connect_record(m_stream, nullptr, &attributes,
                                 pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY));
        pa_operation_unref(pa_context_get_server_info(m_context, serverInfo, this));
        pa_threaded_mainloop_unlock(m_loop);
    }

    void stop()
    {
        pa_threaded_mainloop_lock(m_loop);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        std::sort(m_offsets.begin(), m_offsets.end());
        m_offset = m_offsets.empty() ? 0 : m_offsets[m_offsets.size() / 2];
    }

    // When the recorded frame was heard.
    int64_t heardAt(size_t frame) const { return int64_t(frame) * 1000000 / rate + m_offset; }
    size_t frameHeardAt(int64_t usec) const
    {
        return size_t(std::max<int64_t>(0, (usec - m_offset) * rate / 1000000));
    }
    const std::vector<float> &samples() const { return m_samples; }
    // Main thread: whether the server has placed the recording yet.
    bool placed()
    {
        pa_threaded_mainloop_lock(m_loop);
        const bool placed = !m_offsets.empty();
        pa_threaded_mainloop_unlock(m_loop);
        return placed;
    }

private:
    static void read(pa_stream *stream, size_t, void *listener)
    {
        auto &self = *static_cast<Listener *>(listener);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            const auto *samples = static_cast<const float *>(data);
            for (size_t i = 0; i < bytes / sizeof(float); ++i)
                if (self.m_samples.size() < self.m_samples.capacity())
                    self.m_samples.push_back(samples ? samples[i] : 0.0f);
            pa_stream_drop(stream);
        }
        // The listener's own latency changes little: a report per read is plenty.
        pa_operation *update = pa_stream_update_timing_info(stream, timed, listener);
        if (update)
            pa_operation_unref(update);
    }

    // As the engine does: on PipeWire the recording lags its report by a graph cycle.
    static void serverInfo(pa_context *, const pa_server_info *info, void *listener)
    {
        auto &self = *static_cast<Listener *>(listener);
        if (info && info->server_name && std::strstr(info->server_name, "PipeWire"))
            self.m_graphRate = info->sample_spec.rate;
        self.m_serverKnown = true;
    }
    static void outputInfo(pa_context *, const pa_source_output_info *info, int, void *listener)
    {
        auto &self = *static_cast<Listener *>(listener);
        if (info && self.m_graphRate)
            self.m_cycleUsec = graphCycleUsec(pa_proplist_gets(info->proplist, "node.latency"),
                                              self.m_graphRate);
    }

    static void timed(pa_stream *stream, int success, void *listener)
    {
        auto &self = *static_cast<Listener *>(listener);
        const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (!timing || timing->write_index_corrupt || timing->write_index == 0
            || self.m_offsets.size() == self.m_offsets.capacity())
            return;
        const pa_sample_spec *spec = pa_stream_get_sample_spec(stream);
        if (!self.m_serverKnown)
            return;
        if (self.m_graphRate && self.m_cycleUsec == 0) {
            pa_operation_unref(pa_context_get_source_output_info(
                self.m_context, pa_stream_get_index(stream), outputInfo, listener));
            return;
        }
        // The frame at the write index plus the source's latency is being heard
        // at the report's time, less what the monitored sink still holds.
        const int64_t streamUsec = int64_t(pa_bytes_to_usec(uint64_t(timing->write_index), spec))
            + int64_t(timing->source_usec) - int64_t(timing->sink_usec) + self.m_cycleUsec;
        self.m_offsets.push_back(int64_t(pa_timeval_load(&timing->timestamp)) - streamUsec);
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::vector<float> m_samples;
    std::vector<int64_t> m_offsets;
    int64_t m_offset = 0;
    bool m_serverKnown = false;
    uint32_t m_graphRate = 0;
    int64_t m_cycleUsec = 0;
};

void row(const std::string &label, const char *measure, int run, double milliseconds)
{
    std::printf("%s,%s,%d,%.2f\n", label.c_str(), measure, run, milliseconds);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WORK_DIR LABEL RUNS\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    const std::string label = argv[2];
    const int runs = std::stoi(argv[3]);
    writeSong(work + "/tone.wav", 60 * rate, tone);
    writeSong(work + "/clicks.wav", 60 * rate, clicks);
    const auto engine = createAudioEngine();
    pause(1000); // the window creates the engine long before the first Play
    {
        // Nothing plays or records: the engine should not wake at all.
        rusage before {}, after {};
        getrusage(RUSAGE_SELF, &before);
        const int64_t from = nowUsec();
        pause(5000);
        getrusage(RUSAGE_SELF, &after);
        const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
        const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime)
            - seconds(before.ru_utime) - seconds(before.ru_stime);
        std::printf("%s,idle_cpu_percent,0,%.3f\n", label.c_str(),
                    100.0 * cpu / (double(nowUsec() - from) / 1e6));
    }

    // Play and Stop, then a song of clicks with its position sampled every millisecond.
    Listener listener(size_t(runs) + 30);
    listener.start();
    // A null sink that nothing asked for a short period sleeps up to two
    // seconds before the listener's first fragment.
    for (int wait = 0; wait < 50 && !listener.placed(); ++wait)
        pause(100);
    pause(300);
    std::vector<std::pair<int64_t, int64_t>> plays; // (Play called, Stop called)
    {
        MediaDevice song(*engine, work + "/tone.wav", SoundReader::Kind::Wave);
        for (int run = 0; run < runs; ++run) {
            const int64_t playAt = nowUsec();
            song.play();
            pause(400);
            const int64_t stopAt = nowUsec();
            song.stop();
            plays.emplace_back(playAt, stopAt);
            pause(350);
        }
    }
    std::vector<std::pair<int64_t, int64_t>> positions; // (when, frame)
    {
        MediaDevice song(*engine, work + "/clicks.wav", SoundReader::Kind::Wave);
        song.play();
        const int64_t until = nowUsec() + 10000000;
        while (nowUsec() < until) {
            positions.emplace_back(nowUsec(), song.positionFrames());
            pause(1);
        }
        song.stop();
    }
    pause(300);
    listener.stop();

    const auto &heard = listener.samples();
    const auto loud = [&](size_t frame) { return std::fabs(heard[frame]) > threshold; };
    for (int run = 0; run < int(plays.size()); ++run) {
        const auto [playAt, stopAt] = plays[size_t(run)];
        size_t first = listener.frameHeardAt(playAt);
        while (first < heard.size() && !loud(first))
            ++first;
        if (first < heard.size())
            row(label, "click_to_sound", run, double(listener.heardAt(first) - playAt) / 1000.0);
        const size_t nextPlay = run + 1 < int(plays.size())
            ? listener.frameHeardAt(plays[size_t(run) + 1].first)
            : listener.frameHeardAt(stopAt + 340000);
        size_t last = std::min(nextPlay, heard.size() - 1);
        while (last > first && !loud(last))
            --last;
        row(label, "stop_to_silence", run, double(listener.heardAt(last) - stopAt) / 1000.0);
    }
    // Each click heard after the song's start: where the bar stood then.
    const int64_t songStart = positions.empty() ? 0 : positions.front().first;
    size_t frame = listener.frameHeardAt(songStart);
    int64_t click = firstClick;
    for (int run = 0; frame < heard.size() && run < 40; ++run, click += clickSpacing) {
        while (frame < heard.size() && !loud(frame))
            ++frame;
        if (frame >= heard.size())
            break;
        const int64_t at = listener.heardAt(frame);
        const auto sample
            = std::lower_bound(positions.begin(), positions.end(), std::make_pair(at, int64_t(0)));
        if (sample == positions.end())
            break;
        row(label, "bar_vs_heard", run, double(sample->second - click) * 1000.0 / rate);
        frame += clickSpacing / 2;
    }

    // Recordings started with the song: where the take holds the first click.
    for (int run = 0; run < runs; ++run) {
        const std::string takePath = work + "/take-run.wav";
        std::filesystem::copy_file(work + "/take.wav", takePath,
                                   std::filesystem::copy_options::overwrite_existing);
        MediaDevice song(*engine, work + "/clicks.wav", SoundReader::Kind::Wave);
        MediaDevice take(*engine, takePath, SoundReader::Kind::Wave);
        take.record();
        song.play();
        pause(1500);
        song.stop();
        take.stop();
        take.save(work + "/take-saved.wav");
        const std::vector<float> takeSamples = readMono(work + "/take-saved.wav");
        const auto peak = std::find_if(takeSamples.begin(), takeSamples.end(),
                                       [](float sample) { return std::fabs(sample) > threshold; });
        if (peak != takeSamples.end())
            row(label, "take_offset", run,
                double(peak - takeSamples.begin() - firstClick) * 1000.0 / rate);
    }
    return 0;
}
