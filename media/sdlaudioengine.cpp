// The engine on SDL2's audio subsystem.
// Threads: the UI thread calls the AudioEngine functions; SDL's audio threads
// call outputCallback and captureCallback; the engine's clock thread watches
// both devices and, for one that is missing or lost, runs a silent stand-in
// paced by the clock. Mixing and capturing always run with m_portsLock held;
// the UI thread holds it only to add or remove a port, and releases it while
// a stopping recording waits for its last buffer. Once a target's slot is
// cleared, the UI thread hands it the resampler's tail itself.

#include "alsaerrors.h"
#include "audioengine.h"
#include "audioports.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int maxPorts = 8;
constexpr int requestedRate = 44100;
// A larger output buffer halves the wake-ups of SDL's PulseAudio threads (the
// bulk of the engine's CPU while a song plays), at 93 ms of latency at 44.1 kHz
// instead of 46. The microphone keeps the shorter buffer: a stop waits for its
// last buffer, and a paused one only polls.
constexpr int outputBufferFrames = 4096;
constexpr int inputBufferFrames = 2048;
constexpr size_t pullFrames = 1024;
constexpr size_t maxPortChannels = 64;
// Device buffers of silence that push a resampler's held-back frames out.
constexpr int maxTailRounds = 4;
// A silent stand-in runs in short steps; real devices are only watched for loss,
// which SDL reports late anyway, so a lost one is silent for at most a period.
constexpr auto standInPeriod = std::chrono::milliseconds(10);
constexpr auto watchPeriod = std::chrono::milliseconds(250);

using Clock = std::chrono::steady_clock;

struct SourceSlot
{
    PlaybackSource *port = nullptr;
    SDL_AudioStream *stream = nullptr;
};

struct TargetSlot
{
    RecordTarget *port = nullptr;
    SDL_AudioStream *stream = nullptr;
    // Set by a stop: the target takes buffers until one captured at or after
    // stopAt has arrived (covered), so the sound up to the stop is all kept.
    bool stopping = false;
    Clock::time_point stopAt {};
    bool covered = false;
    // Frames put into the stream and handed to the target, for the tail at the stop.
    uint64_t framesIn = 0;
    uint64_t framesOut = 0;
};

// A device, real or silent, with the format the players are converted to.
struct Device
{
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec spec {};
    std::atomic<bool> real {false};
    bool reported = false;
    // The silent stand-in's progress: frames run since it started.
    Clock::time_point silentSince;
    uint64_t silentFrames = 0;

    size_t frameBytes() const { return size_t(spec.channels) * sizeof(float); }
    Clock::duration framesDuration(uint64_t frames) const
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::microseconds(int64_t(frames * 1000000 / uint64_t(spec.freq))));
    }
};

// Hands the target what the stream has converted, at most `limit` frames, and
// returns how many; the buffer is scratch.
uint64_t drainStream(SDL_AudioStream *stream, RecordTarget &target, std::vector<float> &buffer,
                     uint64_t limit = UINT64_MAX)
{
    const size_t frameBytes = size_t(target.targetChannels()) * sizeof(float);
    uint64_t handed = 0;
    while (handed < limit) {
        const int got
            = SDL_AudioStreamGet(stream, buffer.data(), int(buffer.size() * sizeof(float)));
        if (got <= 0)
            break;
        const uint64_t frames = std::min<uint64_t>(size_t(got) / frameBytes, limit - handed);
        target.push(buffer.data(), size_t(frames));
        handed += frames;
    }
    return handed;
}

class SdlAudioEngine final : public AudioEngine
{
public:
    SdlAudioEngine();
    ~SdlAudioEngine() override;

    void startPlayback(PlaybackSource &source) override;
    void stopPlayback(PlaybackSource &source) override;
    void startCapture(RecordTarget &target) override;
    void stopCapture(RecordTarget &target) override;
    bool microphoneAvailable() const override { return m_input.real.load(); }

private:
    static void outputCallback(void *engine, Uint8 *stream, int bytes);
    static void captureCallback(void *engine, Uint8 *stream, int bytes);
    void openDevices();
    void openDevice(Device &device, bool capture);
    void mix(float *out, size_t frames);
    // capturedBy: when the last of these frames reached the device.
    void capture(const float *in, size_t frames, Clock::time_point capturedBy);
    void handOverTail(const TargetSlot &stopped);
    void runClock();
    void watch(Device &device, bool capture);
    void runSilently(Device &device, bool capture);
    void fallBack(Device &device, bool capture, const char *why);

    bool m_subsystem = false;
    Device m_output;
    Device m_input;
    std::mutex m_portsLock;
    std::array<SourceSlot, maxPorts> m_sources;
    std::array<TargetSlot, maxPorts> m_targets;
    std::condition_variable m_stopCovered;
    int m_capturing = 0;
    std::vector<float> m_portBuffer;
    std::vector<float> m_deviceBuffer;
    std::vector<float> m_silence;
    std::vector<float> m_unheard;

    std::mutex m_clockLock;
    std::condition_variable m_clockWake;
    bool m_quit = false;
    std::thread m_clock;
};

SdlAudioEngine::SdlAudioEngine()
{
    openDevices();
    m_portBuffer.resize(pullFrames * maxPortChannels);
    const size_t channels = size_t(std::max(m_output.spec.channels, m_input.spec.channels));
    m_deviceBuffer.resize(size_t(std::max(outputBufferFrames, inputBufferFrames))
                          * std::max(channels, maxPortChannels));
    m_silence.assign(size_t(inputBufferFrames) * size_t(m_input.spec.channels), 0.0f);
    m_unheard.resize(size_t(outputBufferFrames) * size_t(m_output.spec.channels));
    if (m_output.real)
        SDL_PauseAudioDevice(m_output.id, 0);
    m_clock = std::thread([this] { runClock(); });
}

SdlAudioEngine::~SdlAudioEngine()
{
    {
        std::lock_guard lock(m_clockLock);
        m_quit = true;
    }
    m_clockWake.notify_one();
    m_clock.join();
    for (Device *device : {&m_output, &m_input})
        if (device->id)
            SDL_CloseAudioDevice(device->id);
    for (auto &slot : m_sources)
        SDL_FreeAudioStream(slot.stream);
    for (auto &slot : m_targets)
        SDL_FreeAudioStream(slot.stream);
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioEngine::openDevices()
{
    const auto wanted = [this](Uint8 channels, Uint16 frames, SDL_AudioCallback callback) {
        SDL_AudioSpec spec {};
        spec.freq = requestedRate;
        spec.format = AUDIO_F32SYS;
        spec.channels = channels;
        spec.samples = frames;
        spec.callback = callback;
        spec.userdata = this;
        return spec;
    };
    m_output.spec = wanted(2, outputBufferFrames, outputCallback);
    m_input.spec = wanted(1, inputBufferFrames, captureCallback);
    silenceAlsaErrors();
    m_subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!m_subsystem) {
        fallBack(m_output, false, SDL_GetError());
        fallBack(m_input, true, SDL_GetError());
        return;
    }
    openDevice(m_output, false);
    openDevice(m_input, true);
}

// Opens the device asked for by its spec; without one, a silent stand-in of
// that spec keeps time.
void SdlAudioEngine::openDevice(Device &device, bool capture)
{
    const SDL_AudioSpec wanted = device.spec;
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    device.id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &wanted, &device.spec, changes);
    device.real = device.id != 0;
    if (!device.real) {
        device.spec = wanted;
        fallBack(device, capture, SDL_GetError());
    }
}

void SdlAudioEngine::fallBack(Device &device, bool capture, const char *why)
{
    device.real = false;
    device.silentSince = Clock::now();
    device.silentFrames = 0;
    if (device.reported)
        return;
    device.reported = true;
    if (capture)
        std::fprintf(stderr, "larkhaven: no microphone (%s); recordings will be silent.\n", why);
    else
        std::fprintf(stderr, "larkhaven: no sound output device (%s); playing silently.\n", why);
}

void SdlAudioEngine::outputCallback(void *engine, Uint8 *stream, int bytes)
{
    auto *self = static_cast<SdlAudioEngine *>(engine);
    std::lock_guard lock(self->m_portsLock);
    self->mix(reinterpret_cast<float *>(stream), size_t(bytes) / self->m_output.frameBytes());
}

void SdlAudioEngine::captureCallback(void *engine, Uint8 *stream, int bytes)
{
    // The buffer is full when the callback comes, so it holds the sound up to now.
    const Clock::time_point capturedBy = Clock::now();
    auto *self = static_cast<SdlAudioEngine *>(engine);
    std::lock_guard lock(self->m_portsLock);
    self->capture(reinterpret_cast<const float *>(stream),
                  size_t(bytes) / self->m_input.frameBytes(), capturedBy);
}

void SdlAudioEngine::mix(float *out, size_t frames)
{
    const size_t outChannels = size_t(m_output.spec.channels);
    const int frameBytes = int(m_output.frameBytes());
    std::fill_n(out, frames * outChannels, 0.0f);
    for (SourceSlot &slot : m_sources) {
        if (!slot.port)
            continue;
        PlaybackSource &source = *slot.port;
        const int wanted = int(frames) * frameBytes;
        while (SDL_AudioStreamAvailable(slot.stream) < wanted) {
            const size_t pulled = source.pull(m_portBuffer.data(), pullFrames);
            if (pulled == 0)
                break;
            SDL_AudioStreamPut(slot.stream, m_portBuffer.data(),
                               int(pulled * size_t(source.sourceChannels()) * sizeof(float)));
        }
        const int got = std::max(0, SDL_AudioStreamGet(slot.stream, m_deviceBuffer.data(), wanted));
        if (got < wanted && !source.exhausted())
            countUnderrun();
        const size_t samples = size_t(got) / sizeof(float);
        const float *converted = m_deviceBuffer.data();
        for (size_t i = 0; i < samples; ++i)
            out[i] += converted[i];
        // What is still converted-but-unplayed, plus this buffer, has not been heard yet.
        const int64_t queuedDeviceFrames
            = (SDL_AudioStreamAvailable(slot.stream) + got) / frameBytes;
        source.reportQueued(size_t(queuedDeviceFrames * source.sourceRate() / m_output.spec.freq));
    }
    // min and max, unlike std::clamp, compile to branch-free instructions.
    for (float *sample = out, *end = out + frames * outChannels; sample != end; ++sample)
        *sample = std::min(std::max(*sample, -1.0f), 1.0f);
}

void SdlAudioEngine::capture(const float *in, size_t frames, Clock::time_point capturedBy)
{
    const int bytes = int(frames * m_input.frameBytes());
    bool covered = false;
    for (TargetSlot &slot : m_targets) {
        if (!slot.port || slot.covered)
            continue;
        SDL_AudioStreamPut(slot.stream, in, bytes);
        slot.framesIn += frames;
        slot.framesOut += drainStream(slot.stream, *slot.port, m_deviceBuffer);
        if (slot.stopping && capturedBy >= slot.stopAt)
            covered = slot.covered = true;
    }
    if (covered)
        m_stopCovered.notify_all();
}

void SdlAudioEngine::startPlayback(PlaybackSource &source)
{
    SDL_AudioStream *stream
        = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(source.sourceChannels()), source.sourceRate(),
                             AUDIO_F32SYS, m_output.spec.channels, m_output.spec.freq);
    std::lock_guard lock(m_portsLock);
    for (auto &slot : m_sources)
        if (!slot.port) {
            slot = {&source, stream};
            return;
        }
    SDL_FreeAudioStream(stream);
}

void SdlAudioEngine::stopPlayback(PlaybackSource &source)
{
    SDL_AudioStream *stream = nullptr;
    {
        std::lock_guard lock(m_portsLock);
        for (auto &slot : m_sources)
            if (slot.port == &source) {
                stream = slot.stream;
                slot = {};
            }
    }
    SDL_FreeAudioStream(stream);
}

void SdlAudioEngine::startCapture(RecordTarget &target)
{
    SDL_AudioStream *stream
        = SDL_NewAudioStream(AUDIO_F32SYS, m_input.spec.channels, m_input.spec.freq, AUDIO_F32SYS,
                             Uint8(target.targetChannels()), target.targetRate());
    bool first = false;
    {
        std::lock_guard lock(m_portsLock);
        auto free = std::find_if(m_targets.begin(), m_targets.end(),
                                 [](const auto &slot) { return !slot.port; });
        if (free == m_targets.end()) {
            SDL_FreeAudioStream(stream);
            return;
        }
        *free = TargetSlot {.port = &target, .stream = stream};
        first = m_capturing++ == 0;
    }
    // The microphone runs only while something records.
    if (first && m_input.real)
        SDL_PauseAudioDevice(m_input.id, 0);
}

void SdlAudioEngine::stopCapture(RecordTarget &target)
{
    const Clock::time_point stopAt = Clock::now();
    std::unique_lock lock(m_portsLock);
    const auto slot = std::find_if(m_targets.begin(), m_targets.end(),
                                   [&](const auto &slot) { return slot.port == &target; });
    if (slot == m_targets.end())
        return;
    // The buffer the microphone is filling now holds the last of the take; it
    // arrives within a buffer period. A lost device or a stand-in that falls
    // behind must not hold the stop longer than two.
    slot->stopping = true;
    slot->stopAt = stopAt;
    m_stopCovered.wait_for(lock, 2 * m_input.framesDuration(uint64_t(m_input.spec.samples)),
                           [&] { return slot->covered; });
    const TargetSlot stopped = *slot;
    *slot = TargetSlot {};
    const bool last = --m_capturing == 0;
    lock.unlock();
    if (last && m_input.real)
        SDL_PauseAudioDevice(m_input.id, 1);
    handOverTail(stopped);
    SDL_FreeAudioStream(stopped.stream);
}

void SdlAudioEngine::handOverTail(const TargetSlot &stopped)
{
    // The resampler holds back the last frames until more sound follows.
    // SDL_AudioStreamFlush would drop them (SDL 2.26 flushes only a partly
    // filled input packet), so silence pushes them out, and the target takes
    // only as many frames as the captured sound makes at its rate.
    RecordTarget &target = *stopped.port;
    const uint64_t due
        = stopped.framesIn * uint64_t(target.targetRate()) / uint64_t(m_input.spec.freq);
    const uint64_t owed = due - std::min(stopped.framesOut, due);
    std::vector<float> buffer(size_t(inputBufferFrames) * maxPortChannels);
    const int silenceBytes = int(m_silence.size() * sizeof(float));
    uint64_t handed = 0;
    for (int round = 0; round < maxTailRounds && handed < owed; ++round) {
        SDL_AudioStreamPut(stopped.stream, m_silence.data(), silenceBytes);
        handed += drainStream(stopped.stream, target, buffer, owed - handed);
    }
}

void SdlAudioEngine::runClock()
{
    std::unique_lock lock(m_clockLock);
    while (!m_quit) {
        lock.unlock();
        watch(m_output, false);
        watch(m_input, true);
        lock.lock();
        const bool standIn = !m_output.real || !m_input.real;
        m_clockWake.wait_for(lock, standIn ? standInPeriod : watchPeriod,
                             [this] { return m_quit; });
    }
}

void SdlAudioEngine::watch(Device &device, bool capture)
{
    if (device.real && SDL_GetAudioDeviceStatus(device.id) == SDL_AUDIO_STOPPED) {
        SDL_CloseAudioDevice(device.id);
        device.id = 0;
        fallBack(device, capture, "the device was lost");
    }
    if (!device.real)
        runSilently(device, capture);
}

void SdlAudioEngine::runSilently(Device &device, bool capture)
{
    const auto elapsed = Clock::now() - device.silentSince;
    const uint64_t due
        = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count())
        * uint64_t(device.spec.freq) / 1000000;
    std::lock_guard lock(m_portsLock);
    while (device.silentFrames < due) {
        const int step = capture ? inputBufferFrames : outputBufferFrames;
        const size_t frames = size_t(std::min<uint64_t>(due - device.silentFrames, uint64_t(step)));
        if (capture) {
            if (m_capturing > 0)
                this->capture(m_silence.data(), frames,
                              device.silentSince
                                  + device.framesDuration(device.silentFrames + frames));
        } else {
            mix(m_unheard.data(), frames);
        }
        device.silentFrames += frames;
    }
}

} // namespace

std::unique_ptr<AudioEngine> createSdlAudioEngine()
{
    return std::make_unique<SdlAudioEngine>();
}
