// How the engine keeps time as a listener hears it: a client of its own
// records the default source (the monitor of the sink the engine plays into)
// and places every recorded frame on the wall clock by the server's timing
// reports. Against that it measures, for the engine LARKHAVEN_AUDIO chooses:
//   click_to_sound  Play called -> the first sound heard (a tone from its start)
//   stop_to_silence Stop called -> the last sound heard
//   bar_vs_heard    the device's position when a click is heard, minus the click's frame
//   first_bar_vs_heard the same for the first Play on a server at rest (nothing
//                   else plays or records, the graph at its own cycle), the
//                   listener joining once the song plays
//   take_offset     where a recording started with the song holds it (the
//                   engine's own capture of the monitor), against the song
//   press_seam      Record pressed while the song plays (the song's Stop, the
//                   recorder's StartRecording, the song's Play, as the window
//                   does it), three presses a play: the clicks heard either
//                   side of a press, their distance less the spacing
//                   (positive: held or repeated, negative: skipped)
//   press_take_offset where each of those takes holds the song, against the
//                   song's position at its press
//   alone_take_offset a recording with no song, against clicks another client
//                   plays into the sink, placed by the listener
//   idle_cpu_percent the process's CPU over 5 s with the engine idle
// Threads: the listener's callbacks run on libpulse's main loop thread and
// append to buffers sized before it starts; the main thread reads them after
// the listener has stopped.
//
// usage: larkhaven_engine_timing WORK_DIR LABEL RUNS [PARTS]
//        (WORK_DIR holds a blank take.wav; PARTS: any of "first transport press
//        alone session", all by default)
// prints CSV rows: label,measure,run,value (milliseconds, or % of one core)

#include "engines/audioengine.h"
#include "mediadevice.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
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

    static void timed(pa_stream *stream, int success, void *listener)
    {
        auto &self = *static_cast<Listener *>(listener);
        const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (!timing || timing->write_index_corrupt || timing->write_index == 0
            || self.m_offsets.size() == self.m_offsets.capacity())
            return;
        const pa_sample_spec *spec = pa_stream_get_sample_spec(stream);
        // The frame at the write index plus the source's latency is being heard
        // at the report's time, less what the monitored sink still holds. On
        // PipeWire too: the monitor's cycle is handed over the cycle after
        // the sink's graph pulled it, when it is being heard.
        const int64_t streamUsec = int64_t(pa_bytes_to_usec(uint64_t(timing->write_index), spec))
            + int64_t(timing->source_usec) - int64_t(timing->sink_usec);
        self.m_offsets.push_back(int64_t(pa_timeval_load(&timing->timestamp)) - streamUsec);
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::vector<float> m_samples;
    std::vector<int64_t> m_offsets;
    int64_t m_offset = 0;
};

void row(const std::string &label, const char *measure, int run, double milliseconds)
{
    std::printf("%s,%s,%d,%.2f\n", label.c_str(), measure, run, milliseconds);
}

} // namespace

// The first sample of a take louder than the threshold, or -1.
int64_t firstLoud(const std::vector<float> &samples)
{
    const auto peak = std::find_if(samples.begin(), samples.end(),
                                   [](float sample) { return std::fabs(sample) > threshold; });
    return peak == samples.end() ? -1 : int64_t(peak - samples.begin());
}

// The frames from a song frame to the next click of the clicks song.
int64_t framesToNextClick(int64_t songFrame)
{
    if (songFrame <= firstClick)
        return firstClick - songFrame;
    return (clickSpacing - (songFrame - firstClick) % clickSpacing) % clickSpacing;
}

// Plays the clicks song into the default sink on a connection of its own,
// from a thread, until stopped: the outside sound a recording with no song holds.
class OutsidePlayer
{
public:
    OutsidePlayer()
    {
        m_thread = std::thread([this] {
            const pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, rate, 1};
            pa_simple *player = pa_simple_new(nullptr, "larkhaven-outside", PA_STREAM_PLAYBACK,
                                              nullptr, "clicks", &spec, nullptr, nullptr, nullptr);
            if (!player)
                return;
            std::vector<float> block(rate / 10);
            for (int64_t frame = 0; !m_stop.load(); frame += int64_t(block.size())) {
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = clicks(frame + int64_t(i));
                pa_simple_write(player, block.data(), block.size() * sizeof(float), nullptr);
            }
            pa_simple_free(player);
        });
    }
    ~OutsidePlayer()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s WORK_DIR LABEL RUNS [PARTS]\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    const std::string label = argv[2];
    const int runs = std::stoi(argv[3]);
    const std::string parts = argc == 5 ? argv[4] : "first transport session press alone";
    const auto part = [&](const char *name) { return parts.find(name) != std::string::npos; };
    writeSong(work + "/tone.wav", 60 * rate, tone);
    writeSong(work + "/clicks.wav", 60 * rate, clicks);
    const auto engine = createAudioEngine();
    pause(1000); // the window creates the engine long before the first Play
    if (part("transport")) {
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

    // A blank take of its own for each recording, saved and read back.
    const auto takePath = [&] {
        const std::string path = work + "/take-run.wav";
        std::filesystem::copy_file(work + "/take.wav", path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    };
    const auto savedTake = [&](MediaDevice &take) {
        take.save(work + "/take-saved.wav");
        return readMono(work + "/take-saved.wav");
    };

    // The first Play of a sound server at rest (nothing else plays or
    // records), its sound heard by a listener that joins once it plays.
    std::vector<std::pair<int64_t, int64_t>> firstPositions; // (when, frame)
    const auto samplePositions
        = [](MediaDevice &song, int64_t forUsec, std::vector<std::pair<int64_t, int64_t>> &into) {
              const int64_t until = nowUsec() + forUsec;
              while (nowUsec() < until) {
                  into.emplace_back(nowUsec(), song.positionFrames());
                  pause(1);
              }
          };
    Listener listener(size_t(runs) * 6 + 30);
    std::optional<MediaDevice> firstSong;
    if (part("first")) {
        firstSong.emplace(*engine, work + "/clicks.wav", SoundReader::Kind::Wave);
        firstSong->play();
        pause(300);
    }
    listener.start();
    // A null sink that nothing asked for a short period sleeps up to two
    // seconds before the listener's first fragment.
    for (int wait = 0; wait < 50 && !listener.placed(); ++wait)
        pause(100);
    pause(300);
    if (firstSong) {
        samplePositions(*firstSong, 4000000, firstPositions);
        firstSong.reset();
        pause(300);
    }
    std::vector<std::pair<int64_t, int64_t>> plays; // (Play called, Stop called)
    std::vector<std::pair<int64_t, int64_t>> positions; // (when, frame)
    if (part("transport")) {
        // Play and Stop, then a song of clicks with its position sampled every millisecond.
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
        MediaDevice song(*engine, work + "/clicks.wav", SoundReader::Kind::Wave);
        song.play();
        samplePositions(song, 10000000, positions);
        song.stop();
        pause(300);
    }
    std::vector<int64_t> presses; // Record pressed (the song's Stop called)
    if (part("press")) {
        int take = 0;
        for (int run = 0; run < (runs + 2) / 3; ++run) {
            MediaDevice song(*engine, work + "/clicks.wav", SoundReader::Kind::Wave);
            song.seek(run * 4321 + 777);
            song.play();
            for (int press = 0; press < 3; ++press, ++take) {
                // Somewhere between two clicks, not the same place each time.
                pause(600 + 37 * press + 11 * run);
                MediaDevice recorder(*engine, takePath(), SoundReader::Kind::Wave);
                presses.push_back(nowUsec());
                song.stop();
                const int64_t songFrame = song.positionFrames();
                recorder.record();
                song.play();
                pause(500);
                recorder.stop();
                const int64_t first = firstLoud(savedTake(recorder));
                // Within half a spacing: a click heard late may come before
                // the one that follows the press.
                const int64_t half = clickSpacing / 2;
                const int64_t offset
                    = ((first - framesToNextClick(songFrame) + half) % clickSpacing + clickSpacing)
                        % clickSpacing
                    - half;
                if (first >= 0 && take < runs)
                    row(label, "press_take_offset", take, double(offset) * 1000.0 / rate);
            }
            song.stop();
            pause(300);
        }
    }
    std::vector<std::pair<int64_t, int64_t>> alone; // (Record called, the take's first click)
    if (part("alone")) {
        OutsidePlayer outside;
        pause(700);
        for (int run = 0; run < runs; ++run) {
            MediaDevice recorder(*engine, takePath(), SoundReader::Kind::Wave);
            const int64_t recordAt = nowUsec();
            recorder.record();
            pause(700 + 13 * run);
            recorder.stop();
            alone.emplace_back(recordAt, firstLoud(savedTake(recorder)));
        }
    }
    pause(300);
    listener.stop();

    const auto &heard = listener.samples();
    const auto loud = [&](size_t frame) { return std::fabs(heard[frame]) > threshold; };
    // The first loud frame heard at or after a time.
    const auto nextLoud = [&](int64_t usec) {
        size_t frame = listener.frameHeardAt(usec);
        while (frame < heard.size() && !loud(frame))
            ++frame;
        return frame;
    };
    for (int run = 0; run < int(plays.size()); ++run) {
        const auto [playAt, stopAt] = plays[size_t(run)];
        size_t first = nextLoud(playAt);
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
    // Each click heard while the positions were sampled: where the bar stood then.
    const auto barVsHeard = [&](const std::vector<std::pair<int64_t, int64_t>> &sampled,
                                const char *measure) {
        if (sampled.empty())
            return;
        size_t frame = listener.frameHeardAt(sampled.front().first);
        for (int run = 0; frame < heard.size() && run < 40; ++run) {
            while (frame < heard.size() && !loud(frame))
                ++frame;
            if (frame >= heard.size())
                break;
            const int64_t at = listener.heardAt(frame);
            const auto sample
                = std::lower_bound(sampled.begin(), sampled.end(), std::make_pair(at, int64_t(0)));
            if (sample == sampled.end())
                break;
            // The click nearest the bar (a song joined late is past its first).
            const int64_t past = sample->second - firstClick;
            const int64_t click = firstClick
                + std::max<int64_t>(0, (past + clickSpacing / 2) / clickSpacing) * clickSpacing;
            row(label, measure, run, double(sample->second - click) * 1000.0 / rate);
            frame += clickSpacing / 2;
        }
    };
    barVsHeard(positions, "bar_vs_heard");
    barVsHeard(firstPositions, "first_bar_vs_heard");
    // The last click heard before a press and the next one: a spacing apart
    // when the song went on without a seam.
    for (int press = 0; press < int(presses.size()) && press < runs; ++press) {
        size_t before = nextLoud(presses[size_t(press)] - 1000000 * clickSpacing / rate);
        for (size_t next = before; next < heard.size();) {
            next = nextLoud(listener.heardAt(next) + 1000000 * clickSpacing / rate / 2);
            if (next >= heard.size() || listener.heardAt(next) >= presses[size_t(press)])
                break;
            before = next;
        }
        const size_t after = nextLoud(listener.heardAt(before) + 1000000 * clickSpacing / rate / 2);
        if (before < heard.size() && after < heard.size())
            row(label, "press_seam", press,
                double(int64_t(after - before) - clickSpacing) * 1000.0 / rate);
    }
    // The take's first frame holds the sound heard when Record was called.
    for (int run = 0; run < int(alone.size()); ++run) {
        const auto [recordAt, takeClick] = alone[size_t(run)];
        const size_t click = nextLoud(recordAt);
        if (takeClick >= 0 && click < heard.size())
            row(label, "alone_take_offset", run,
                double(takeClick) * 1000.0 / rate
                    - double(listener.heardAt(click) - recordAt) / 1000.0);
    }

    // Recordings started with the song: where the take holds the first click.
    for (int run = 0; part("session") && run < runs; ++run) {
        MediaDevice song(*engine, work + "/clicks.wav", SoundReader::Kind::Wave);
        MediaDevice take(*engine, takePath(), SoundReader::Kind::Wave);
        take.record();
        song.play();
        pause(1500);
        song.stop();
        take.stop();
        const int64_t first = firstLoud(savedTake(take));
        if (first >= 0)
            row(label, "take_offset", run, double(first - firstClick) * 1000.0 / rate);
    }
    return 0;
}
