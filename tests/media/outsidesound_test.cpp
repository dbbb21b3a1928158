// A recording without the song, against a sound another client plays into the
// sink: the take's first frame holds the sound heard when the recording
// started, so a click that client's own timing reports say was heard at a
// moment sits in the take that long after the start. On the private
// PulseAudio of the engine tests, and on a private PipeWire desk
// (outsidesound_desk_test.sh, at forced graph quanta).

#include "engines/audioengine.h"
#include "engines/audioports.h"
#include "pulseserver.h"
#include "statehome.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float clickLevel = 0.5f;
constexpr float threshold = 0.1f;

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The wall clock the servers' timing reports and the engine use.
int64_t nowUsec()
{
    timeval now {};
    return int64_t(pa_timeval_load(pa_gettimeofday(&now)));
}

// Clicks of a few milliseconds, a spacing apart that is no whole number of
// milliseconds nor of any graph cycle, from the stream's first frame on.
struct Clicks
{
    int rate;
    int64_t spacing() const { return int64_t(rate) * 251 / 1000 + 7; }
    int64_t length() const { return int64_t(rate) * 3 / 1000; }
    float at(int64_t frame) const { return frame % spacing() < length() ? clickLevel : 0.0f; }
};

// A client of the test's own, not the engine's: a playback stream of clicks
// into the default sink, with its own timing reports.
class OutsidePlayer
{
public:
    OutsidePlayer(int rate, int channels)
        : m_clicks {rate}
        , m_spec {PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(channels)}
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "outside clicks");
        pa_context_set_state_callback(m_context, signal, m_loop);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
        pa_threaded_mainloop_start(m_loop);
        pa_threaded_mainloop_lock(m_loop);
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY
               && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            pa_threaded_mainloop_wait(m_loop);
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
            m_stream = pa_stream_new(m_context, "clicks", &m_spec, nullptr);
            pa_stream_set_state_callback(m_stream, signal, m_loop);
            pa_stream_set_write_callback(m_stream, write, this);
            pa_stream_set_underflow_callback(m_stream, ranDry, this);
            // Room enough that a loaded machine does not let it run dry.
            pa_buffer_attr attributes {};
            attributes.maxlength = uint32_t(-1);
            attributes.tlength = uint32_t(pa_usec_to_bytes(60000, &m_spec));
            attributes.prebuf = uint32_t(-1);
            attributes.minreq = uint32_t(pa_usec_to_bytes(10000, &m_spec));
            pa_stream_connect_playback(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY,
                                       nullptr, nullptr);
            while (pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(m_loop);
            m_playing = pa_stream_get_state(m_stream) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    ~OutsidePlayer()
    {
        pa_threaded_mainloop_stop(m_loop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }
    OutsidePlayer(const OutsidePlayer &) = delete;
    OutsidePlayer &operator=(const OutsidePlayer &) = delete;

    bool playing() const { return m_playing; }
    // How often the stream ran dry: its clicks then come later than its
    // frame 0 says, and no take of that time can be judged by them.
    int underruns() const { return m_underruns.load(); }
    const Clicks &clicks() const { return m_clicks; }

    // One fresh timing report of the stream: when its frame 0 was heard, as
    // the report has it (the frame being heard at the report's time, less the
    // time since frame 0). Written out here rather than taken from the engine,
    // so that the test does not judge the engine by its own reading. On a
    // server that moves in graph cycles the index is that of the last cycle,
    // so a report stamped later in a cycle puts frame 0 that much later.
    std::optional<int64_t> frameZeroHeardAtUsec()
    {
        pa_threaded_mainloop_lock(m_loop);
        std::optional<int64_t> heard;
        pa_operation *update = pa_stream_update_timing_info(m_stream, signalDone, m_loop);
        while (update && pa_operation_get_state(update) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        if (update)
            pa_operation_unref(update);
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (timing && !timing->read_index_corrupt) {
            const auto readUsec = int64_t(pa_bytes_to_usec(uint64_t(timing->read_index), &m_spec));
            heard = int64_t(pa_timeval_load(&timing->timestamp)) - readUsec
                + int64_t(timing->sink_usec);
        }
        pa_threaded_mainloop_unlock(m_loop);
        return heard;
    }

private:
    static void signal(pa_context *, void *loop) { pa_threaded_mainloop_signal(asLoop(loop), 0); }
    static void signal(pa_stream *, void *loop) { pa_threaded_mainloop_signal(asLoop(loop), 0); }
    static void signalDone(pa_stream *, int, void *loop)
    {
        pa_threaded_mainloop_signal(asLoop(loop), 0);
    }
    static pa_threaded_mainloop *asLoop(void *loop)
    {
        return static_cast<pa_threaded_mainloop *>(loop);
    }

    static void ranDry(pa_stream *, void *player)
    {
        ++static_cast<OutsidePlayer *>(player)->m_underruns;
    }

    // The server's own buffer is filled in place: nothing is allocated here.
    static void write(pa_stream *stream, size_t bytes, void *player)
    {
        auto &self = *static_cast<OutsidePlayer *>(player);
        const size_t frameBytes = pa_frame_size(&self.m_spec);
        void *data = nullptr;
        size_t given = bytes;
        if (pa_stream_begin_write(stream, &data, &given) < 0 || !data)
            return;
        const size_t frames = given / frameBytes;
        auto *samples = static_cast<float *>(data);
        for (size_t frame = 0; frame < frames; ++frame, ++self.m_written)
            std::fill_n(samples + frame * self.m_spec.channels, self.m_spec.channels,
                        self.m_clicks.at(self.m_written));
        pa_stream_write(stream, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    const Clicks m_clicks;
    const pa_sample_spec m_spec;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    int64_t m_written = 0; // frames; the main loop's
    bool m_playing = false;
    std::atomic<int> m_underruns {0};
};

// Takes what the engine captures, in a buffer sized before it starts (the
// first channel only).
class Take final : public RecordTarget
{
public:
    Take(int rate, int channels, int64_t frames)
        : m_rate(rate)
        , m_channels(channels)
        , m_samples(size_t(frames))
    { }
    int targetRate() const override { return m_rate; }
    int targetChannels() const override { return m_channels; }
    void push(const float *samples, size_t frames) override
    {
        size_t count = m_count.load(std::memory_order_relaxed);
        for (size_t frame = 0; frame < frames && count < m_samples.size(); ++frame)
            m_samples[count++] = samples[frame * size_t(m_channels)];
        m_count.store(count, std::memory_order_release);
    }
    // After the engine's stop.
    std::vector<float> samples() const
    {
        return {m_samples.begin(),
                m_samples.begin() + std::ptrdiff_t(m_count.load(std::memory_order_acquire))};
    }

private:
    const int m_rate;
    const int m_channels;
    std::vector<float> m_samples;
    std::atomic<size_t> m_count {0};
};

// The first frame of the take where a click begins, past its very start
// (where the take may begin inside a click); -1 when none does.
int64_t firstClickOnset(const std::vector<float> &take)
{
    for (size_t frame = 1; frame < take.size(); ++frame)
        if (std::fabs(take[frame]) > threshold && std::fabs(take[frame - 1]) <= threshold)
            return int64_t(frame);
    return -1;
}

struct Placement
{
    double offsetMs; // where the click sits in the take, less where the start says
    double reportSpreadMs; // how far apart the outside client's reports put its frame 0
    bool outsideRanDry; // the outside client ran dry meanwhile: its clicks are no reference
    // On a server that moves in graph cycles: the reports spread over less
    // than a cycle, so none need have been stamped near a cycle's start, and
    // the earliest puts frame 0 up to the difference late (under load the
    // answers come late in their cycles: 18.0 ms apart at 21.3 ms cycles put
    // a take 2.4 ms off).
    bool referenceUnsure;
};

// Records `takeMs` without a song while the outside player plays; where the
// first click in the take sits against where the recording's start says.
// How a server's reports place the outside client's frame 0.
enum class Reports {
    Current, // each report's index is current at its time (PulseAudio): their median
    ByCycle, // the index moves once a graph cycle (PipeWire): the report stamped
             // nearest after a cycle's start holds the index the cycle began with
};

std::optional<Placement> recordAlone(AudioEngine &engine, OutsidePlayer &outside, int channels,
                                     int takeMs, Reports reports, double cycleMs)
{
    const int rate = outside.clicks().rate;
    Take take(rate, channels, int64_t(rate) * (takeMs + 1000) / 1000);
    const int underruns = outside.underruns();
    const int64_t startUsec = nowUsec();
    engine.startCapture(take);
    // The outside client's reports, taken while the take records.
    std::vector<int64_t> frameZero;
    // Many, at times that keep no step with the cycles, for the one stamped
    // nearest a cycle's start.
    for (int waited = 0; waited < takeMs; waited += 7) {
        pause(7);
        if (const auto heard = outside.frameZeroHeardAtUsec())
            frameZero.push_back(*heard);
    }
    engine.stopCapture(take);
    const bool ranDry = outside.underruns() != underruns;
    const std::vector<float> samples = take.samples();
    const int64_t onset = firstClickOnset(samples);
    EXPECT_GE(onset, 0) << "no click in a take of " << samples.size() << " frames";
    if (onset < 0 || frameZero.empty())
        return std::nullopt;
    std::sort(frameZero.begin(), frameZero.end());
    const int64_t frameZeroUsec
        = reports == Reports::Current ? frameZero[frameZero.size() / 2] : frameZero.front();
    // The click whose start the take should hold nearest the onset.
    const Clicks &clicks = outside.clicks();
    const double onsetUsec = double(startUsec) + double(onset) * 1e6 / rate;
    const double clickFrame = (onsetUsec - double(frameZeroUsec)) * rate / 1e6;
    const int64_t click = std::llround(clickFrame / double(clicks.spacing())) * clicks.spacing();
    const double expectedUsec = double(frameZeroUsec) + double(click) * 1e6 / rate;
    const double spreadMs = double(frameZero.back() - frameZero.front()) / 1000.0;
    return Placement {(onsetUsec - expectedUsec) / 1000.0, spreadMs, ranDry,
                      reports == Reports::ByCycle && spreadMs < cycleMs - 0.5};
}

// Takes of lengths as they come, so each starts elsewhere against the clicks
// and the server's cycles.
void expectEveryTakePlaced(AudioEngine &engine, int rate, int channels, Reports reports,
                           const char *where, double cycleMs = 0)
{
    OutsidePlayer outside(rate, channels);
    ASSERT_TRUE(outside.playing()) << "the outside client does not play";
    // A new client settles for a while: on PulseAudio its reports (the first
    // take read 2 ms off after half a second, never after two); on PipeWire
    // at quantum 256 the first take 2 s after it started read 1.5 ms off in 7
    // of 24 runs, with the engine's own capture started before the client or
    // not, and never in 20 runs after 5 s.
    pause(reports == Reports::ByCycle ? 5000 : 2000);
    for (int run = 0; run < 6; ++run) {
        // A take while the outside client ran dry, or with its reports too
        // close together to place its clicks (a loaded machine), is made
        // again, twice at most.
        std::optional<Placement> placed;
        const auto unjudged = [&] { return placed->outsideRanDry || placed->referenceUnsure; };
        for (int attempt = 0; attempt < 3 && (!placed || unjudged()); ++attempt) {
            placed = recordAlone(engine, outside, channels, 640 + 37 * run, reports, cycleMs);
            ASSERT_TRUE(placed) << where << ", run " << run;
            std::printf(
                "%s run %d: the outside click sits %+.3f ms off (its reports %.3f ms apart)%s%s\n",
                where, run, placed->offsetMs, placed->reportSpreadMs,
                placed->outsideRanDry ? ", the outside client ran dry" : "",
                placed->referenceUnsure ? ", less than a cycle apart" : "");
        }
        EXPECT_FALSE(unjudged()) << where << ", run " << run;
        EXPECT_NEAR(placed->offsetMs, 0.0, 1.0)
            << where << ", run " << run << ": the outside click sits off in the take";
        pause(100);
    }
}

TEST(PulseOutsideSound, RecordingWithoutTheSongHoldsAnOutsideClickWhereItWasHeard)
{
    ScopedStateHome state; // no calibration kept
    PulseServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << "no private sound server: " << server.failure();
    const auto engine = createPulseAudioEngine();
    ASSERT_NE(engine, nullptr);
    // The private server's null sink: mono, 44.1 kHz.
    expectEveryTakePlaced(*engine, 44100, 1, Reports::Current, "PulseAudio");
}

// On the PipeWire desk the script sets up, at the quantum it forces.
TEST(PipeWireDeskOutsideSound, RecordingWithoutTheSongHoldsAnOutsideClickWhereItWasHeard)
{
    const char *quantum = std::getenv("LARKHAVEN_DESK_QUANTUM");
    if (!quantum)
        GTEST_SKIP() << "run by outsidesound_desk_test.sh on a PipeWire desk";
    ScopedStateHome state;
    const auto engine = createPulseAudioEngine();
    ASSERT_NE(engine, nullptr);
    // The desk's null sink: stereo, 48 kHz.
    expectEveryTakePlaced(*engine, 48000, 2, Reports::ByCycle,
                          (std::string("PipeWire at quantum ") + quantum).c_str(),
                          std::atof(quantum) * 1000.0 / 48000);
}

} // namespace
