/*
 * Simulates sound output and input on a clock that moves only when told to. Each started port
 * remembers its start time and the frames handled since, and each advance turns the elapsed time
 * into frames to pull from sources, then frames to push into targets. Ports are held by raw
 * pointer, so one must be stopped before it is destroyed.
 */
#include "engines/manualaudioengine.h"

#include "engines/audioports.h"

#include <algorithm>

namespace {
constexpr uint64_t chunkFrames = 1024;
}

ManualAudioEngine::ManualAudioEngine() = default;
ManualAudioEngine::~ManualAudioEngine() = default;

void ManualAudioEngine::advance(uint32_t milliseconds)
{
    m_nowMs += milliseconds;
    // A port's callbacks must not start or stop ports on this engine, as that would change the
    // vectors being walked here.
    for (Running<PlaybackSource> &running : m_sources)
        play(running);
    for (Running<RecordTarget> &running : m_targets)
        record(running);
}

void ManualAudioEngine::play(Running<PlaybackSource> &running)
{
    PlaybackSource &source = *running.port;
    // Rounding down loses nothing over time: at 44100 Hz, nine advances of 1 ms give 396 frames in
    // all, and the tenth gives 45, making 441.
    uint64_t due = running.framesDue(m_nowMs, source.sourceRate());
    m_buffer.resize(chunkFrames * size_t(source.sourceChannels()));
    while (due > 0) {
        const uint64_t frames = std::min(due, chunkFrames);
        if (auto *paced = dynamic_cast<PacedPort *>(&source))
            paced->waitForPlayable(frames);
        const size_t pulled = source.pull(m_buffer.data(), frames);
        // Zero unheard frames means that whatever was pulled counts as heard at once.
        source.reportHeard(0, 0, {});
        // Time passes whether or not there was sound left to hear.
        running.framesDone += frames;
        due -= frames;
        if (pulled < frames)
            break;
    }
    // After a short pull the remaining time is written off, so the next advance does not ask for
    // it again: with 3000 frames due and 500 of the first 1024 pulled, 1976 are added here.
    running.framesDone += due;
}

void ManualAudioEngine::record(Running<RecordTarget> &running)
{
    RecordTarget &target = *running.port;
    const int rate = target.targetRate();
    const size_t channels = size_t(target.targetChannels());
    uint64_t due = running.framesDue(m_nowMs, rate);
    m_buffer.resize(chunkFrames * channels);
    while (due > 0) {
        const uint64_t frames = std::min(due, chunkFrames);
        for (uint64_t i = 0; i < frames; ++i) {
            // The index runs on across chunks and advances, so the signal has no seams.
            const float sample = m_microphoneAvailable && m_microphone
                ? m_microphone(running.framesDone + i, rate)
                : 0.0f;
            std::fill_n(m_buffer.begin() + std::ptrdiff_t(i * channels), channels, sample);
        }
        if (auto *paced = dynamic_cast<PacedPort *>(&target))
            paced->waitForRecordable(frames);
        target.push(m_buffer.data(), frames);
        running.framesDone += frames;
        due -= frames;
    }
}

void ManualAudioEngine::setMicrophone(std::function<float(uint64_t frame, int rate)> signal)
{
    m_microphone = std::move(signal);
}

void ManualAudioEngine::setMicrophoneAvailable(bool available)
{
    m_microphoneAvailable = available;
}

void ManualAudioEngine::setDefaultDevices(std::optional<DefaultDevices> devices)
{
    m_defaultDevices = std::move(devices);
}

void ManualAudioEngine::startPlayback(PlaybackSource &source)
{
    m_sources.push_back({&source, m_nowMs, 0});
}

void ManualAudioEngine::stopPlayback(PlaybackSource &source)
{
    std::erase_if(m_sources, [&](const auto &running) { return running.port == &source; });
}

void ManualAudioEngine::startCapture(RecordTarget &target)
{
    m_targets.push_back({&target, m_nowMs, 0});
}

void ManualAudioEngine::stopCapture(RecordTarget &target)
{
    std::erase_if(m_targets, [&](const auto &running) { return running.port == &target; });
}

bool ManualAudioEngine::microphoneAvailable() const
{
    return m_microphoneAvailable;
}
