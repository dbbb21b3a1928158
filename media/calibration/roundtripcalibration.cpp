// Threads: the UI thread (or the terminal's) runs everything here but the
// probe's pull and report and the capture's push, which the engine's audio
// thread calls; those touch only what start() sized and atomics.

#include "calibration/roundtripcalibration.h"

#include "calibration/calibrationstore.h"
#include "engines/audioengine.h"
#include "engines/audioports.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// A probe that does not play is given up on this long after it should have ended.
constexpr auto giveUpAfter = std::chrono::seconds(3);
// How much longer than the probe the recording may run, so that a delayed return still fits: at
// 48000 this adds 96000 frames.
constexpr double captureSpareSeconds = 2.0;

std::string shownName(const std::string &description, const std::string &name)
{
    return description.empty() ? name : description;
}

} // namespace

// Plays the probe once and tracks how far it has got. The audio thread writes the counters and the
// waiting thread reads them, so progress passes between the two without a lock.
class RoundTripCalibration::Probe final : public PlaybackSource
{
public:
    explicit Probe(const RoundTripProbe &probe)
        : m_probe(probe)
    { }
    int sourceRate() const override { return m_probe.rate; }
    int sourceChannels() const override { return 1; }
    // Only this method changes m_pulled, so its own read can be relaxed; the release store
    // publishes the new position to exhausted(). Near the end fewer frames are returned than asked
    // for: a request for 500 with 200 left gives 200, and later ones give 0.
    size_t pull(float *samples, size_t frames) override
    {
        const size_t at = m_pulled.load(std::memory_order_relaxed);
        const size_t count = std::min(frames, m_probe.samples.size() - at);
        std::copy_n(m_probe.samples.begin() + std::ptrdiff_t(at), count, samples);
        m_pulled.store(at + count, std::memory_order_release);
        return count;
    }
    void reportHeard(size_t unheard, size_t, std::chrono::steady_clock::time_point) override
    {
        // Stored before the flag, so a thread that sees m_reported set also sees a count that came
        // from a report.
        m_unheard.store(unheard, std::memory_order_release);
        m_reported.store(true, std::memory_order_release);
    }
    bool exhausted() const override
    {
        return m_pulled.load(std::memory_order_acquire) == m_probe.samples.size();
    }

    // Any thread: every frame has been heard.
    bool heardToTheEnd() const
    {
        // m_unheard starts at 0, which would look like a finished probe, so at least one report is
        // required as well.
        return exhausted() && m_reported.load(std::memory_order_acquire)
            && m_unheard.load(std::memory_order_acquire) == 0;
    }

private:
    // A reference, not a copy: the probe must stay in place and unchanged for as long as this
    // source exists.
    const RoundTripProbe &m_probe;
    std::atomic<size_t> m_pulled {0};
    std::atomic<size_t> m_unheard {0};
    std::atomic<bool> m_reported {false};
};

// Records into a buffer allocated in full before the capture starts, so the audio thread never
// allocates. Frames beyond its end are dropped.
class RoundTripCalibration::Capture final : public RecordTarget
{
public:
    Capture(int rate, size_t frames)
        : m_rate(rate)
        , m_samples(frames)
    { }
    int targetRate() const override { return m_rate; }
    int targetChannels() const override { return 1; }
    void push(const float *samples, size_t frames) override
    {
        const size_t at = m_count.load(std::memory_order_relaxed);
        const size_t kept = std::min(frames, m_samples.size() - at);
        std::copy_n(samples, kept, m_samples.begin() + std::ptrdiff_t(at));
        m_count.store(at + kept, std::memory_order_release);
    }
    bool measuresTheRoundTrip() const override { return true; }

    // Once the engine has let go of the target.
    std::vector<float> recorded() const
    {
        // Copies only the frames that arrived, not the silent rest of the buffer. The acquire load
        // pairs with the release store in push().
        return {m_samples.begin(),
                m_samples.begin() + std::ptrdiff_t(m_count.load(std::memory_order_acquire))};
    }

private:
    int m_rate;
    std::vector<float> m_samples;
    std::atomic<size_t> m_count {0};
};

RoundTripCalibration::RoundTripCalibration(AudioEngine &engine, std::string storePath)
    : m_engine(engine)
    , m_storePath(std::move(storePath))
{ }

// Covers a calibration abandoned between start() and finish(): the engine must stop using the
// source and target before they are destroyed. After finish() both pointers are empty and nothing
// is left to stop.
RoundTripCalibration::~RoundTripCalibration()
{
    if (m_source)
        m_engine.stopPlayback(*m_source);
    if (m_target)
        m_engine.stopCapture(*m_target);
}

// Checks for a server, an output and an input in that order and keeps the first reason found in
// m_refusal, which finish() turns into the message. On false nothing has been started.
bool RoundTripCalibration::start()
{
    const std::optional<DefaultDevices> devices = m_engine.defaultDevices();
    if (!devices)
        m_refusal = "no sound server (PulseAudio or PipeWire) to calibrate with";
    else if (devices->pair.output.empty() || devices->pair.rate <= 0)
        m_refusal = "there is no default output";
    else if (devices->pair.input.empty() || !m_engine.microphoneAvailable())
        m_refusal = "no input: there is no default input";
    if (!m_refusal.empty())
        return false;
    m_devices = *devices;
    // At the output's own rate, so no resampler stands between the probe and it.
    m_probe = makeRoundTripProbe(m_devices.pair.rate);
    // Made after m_probe is assigned, since the source refers to that member and the buffer's
    // length is taken from it.
    m_source = std::make_unique<Probe>(m_probe);
    m_target = std::make_unique<Capture>(
        m_probe.rate, m_probe.samples.size() + size_t(captureSpareSeconds * m_probe.rate));
    // Started together, so the recording is placed by the probe: its first
    // frame holds the sound heard with the probe's first.
    m_engine.startCapture(*m_target);
    m_engine.startPlayback(*m_source);
    m_startedAt = std::chrono::steady_clock::now();
    return true;
}

// True means that waiting is over, not that the probe succeeded: it is also true when nothing is
// playing or time has run out. finish() then judges what was recorded.
bool RoundTripCalibration::heard() const
{
    if (!m_source || m_source->heardToTheEnd())
        return true;
    // 48000 samples at 48000 make 1000 ms, so such a probe is given up on after 4 seconds.
    const auto probeLength
        = std::chrono::milliseconds(int64_t(m_probe.samples.size()) * 1000 / m_probe.rate);
    return std::chrono::steady_clock::now() - m_startedAt > probeLength + giveUpAfter;
}

// Ends the run and reports it, also after a refused start, when only the refusal's text is
// returned. A measured delay counts as calibrated only once it has been stored.
CalibrationOutcome RoundTripCalibration::finish()
{
    CalibrationOutcome outcome;
    if (m_source) {
        // Both are stopped before the recording is read, as recorded() requires the engine to have
        // let go of the target.
        m_engine.stopPlayback(*m_source);
        m_engine.stopCapture(*m_target);
        const RoundTripReading reading = readRoundTrip(m_probe, m_target->recorded());
        m_source.reset();
        // The devices are asked for again because a switch during the probe would file the delay
        // under a pair it was not measured on.
        const std::optional<DefaultDevices> after = m_engine.defaultDevices();
        // The first failure decides the refusal, and the store is reached only with a delay in
        // hand and the pair unchanged, so a failed run leaves the earlier calibration alone.
        if (!reading.delayMs)
            m_refusal = reading.refusal;
        else if (!after || !(after->pair == m_devices.pair))
            m_refusal = "the default output or input changed during the probe";
        else if (const std::string failure
                 = storeCalibration(m_storePath, {m_devices.pair, *reading.delayMs});
                 !failure.empty())
            m_refusal = "the result cannot be kept: " + failure;
        if (m_refusal.empty()) {
            char line[64];
            std::snprintf(line, sizeof line, "calibrated: %+.2f ms", *reading.delayMs);
            outcome.calibrated = true;
            outcome.message = std::string(line) + " beyond the server's own latency, for output "
                + shownName(m_devices.outputDescription, m_devices.pair.output) + " and input "
                + shownName(m_devices.inputDescription, m_devices.pair.input);
            outcome.details = "bursts at";
            for (double delay : reading.burstDelaysMs) {
                std::snprintf(line, sizeof line, " %+.3f", delay);
                outcome.details += line;
            }
            std::snprintf(line, sizeof line,
                          " ms; probe back at %.1f dBFS, peak %.0f times the noise",
                          reading.levelDbfs, reading.peakToNoise);
            outcome.details += line;
        }
        m_target.reset();
    }
    if (!outcome.calibrated)
        outcome.message = "not calibrated: " + m_refusal;
    return outcome;
}

// Blocks the calling thread, looking every 10 ms whether the probe has ended. A refused start
// skips the wait, and finish() supplies the reason.
CalibrationOutcome calibrateRoundTrip(AudioEngine &engine, const std::string &storePath)
{
    RoundTripCalibration calibration(engine, storePath);
    if (calibration.start())
        while (!calibration.heard())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calibration.finish();
}
