// The engine on SDL2's audio subsystem.
// Threads: the UI thread calls the AudioEngine functions and opens the devices;
// SDL's audio threads call outputCallback and captureCallback; the engine's
// clock thread closes what the UI thread let go, closes an output left idle,
// watches the open devices for loss and, for one that is missing or lost, runs
// a silent stand-in paced by the clock. The callbacks take no lock: a port
// reaches them through an atomic slot, and whoever clears a slot (or retires a
// device) waits until no pass of the callbacks that may still see it is running
// before it frees anything. m_deviceLock is only ever taken by the UI and clock
// threads. Once a target's slot is cleared, the UI thread hands it the
// resampler's tail itself. A stopped song's slot is parked for a moment with
// some of its sound taken ahead, so that Record pressed while it plays (its
// Stop, a recording's start, its Play) goes on without a silent buffer.

#include "engines/alsaerrors.h"
#include "engines/audioengine.h"
#include "engines/audioports.h"
#include "engines/callbackpasses.h"
#include "engines/channelmix.h"
#include "engines/sdlconversion.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int maxPorts = 8;
constexpr int requestedRate = 44100;
// A larger output buffer halves the wake-ups of SDL's PulseAudio threads (the
// bulk of the engine's CPU while a song plays), at 93 ms of latency at 44.1 kHz
// instead of 46. The microphone keeps the shorter buffer: a stop waits for its
// last buffer.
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
// SDL2 keeps a paused device's thread running, so an output nothing plays on
// is closed; not at once: Stop and Play in quick succession (Record pressed
// while a song plays) must run on without a gap, and SDL's PulseAudio back end
// holds a newly opened stream's second buffer back for one to two seconds.
constexpr auto outputIdleClose = std::chrono::seconds(5);
// A song started this soon after a recording (the two calls of one click,
// however slow a loaded machine is between them: the session's Record and
// Play, or Record pressed while the song plays, which stops and plays it on)
// sets where the take starts: with the sound at the microphone when the
// song's first frame is heard. Until then, for at most the hold, captured
// sound waits; without a song, the take starts with the first frame captured
// once this time has passed.
constexpr auto togetherWindow = std::chrono::milliseconds(150);
constexpr double holdSeconds = 1.5;
// A stopped song keeps this many device buffers of its sound, taken from it at
// the stop, for a recording started right after (Record pressed while the song
// plays): they play on until its Play comes, however slow a loaded machine is
// between the calls, so no output buffer goes out silent at the press.
constexpr int parkBuffers = 2;

using Clock = std::chrono::steady_clock;

class SdlAudioEngine;

// One opening of an SDL device, the callbacks' user data. A retired one stays
// allocated until SDL has closed it; its callbacks do nothing meanwhile.
struct OpenedDevice
{
    SdlAudioEngine *engine = nullptr;
    SDL_AudioDeviceID id = 0;
    std::atomic<bool> live {true};
};

struct TargetSlot;

struct SourceSlot
{
    // Playing: the mix pulls from the source. Parked: stopped, the converter
    // keeping what it holds plus the sound taken ahead at the stop, for a Play
    // that goes on from the stopped frame; the mix does not see it. Held: a
    // recording started right after the stop; the mix plays on what the
    // converter holds without touching the source, until its Play comes.
    enum Mode { Playing, Parked, Held };
    // Published to the audio thread last, cleared first.
    std::atomic<PlaybackSource *> port {nullptr};
    std::atomic<int> mode {Playing};
    Conversion conversion;
    int deviceRate = 0;
    int deviceChannels = 0;
    // Audio thread: the source has played to its end; nothing more will come.
    std::atomic<bool> finished {false};
    // A recording that starts with this source's first frame heard; the mix
    // tells it when that is (frontHeardAt), once.
    std::atomic<TargetSlot *> startsTarget {nullptr};
    std::atomic<Clock::rep> frontHeardAt {0};
    // Audio thread while playing (the UI thread once the mix has let go):
    // frames pulled from the source this play, and frames a play resumed
    // from a park pulls again, which the converter already holds.
    uint64_t pulled = 0;
    std::atomic<uint64_t> passing {0};
    // UI thread: the source the slot is set up for, and its park: the frame
    // it stopped at, the frames held beyond it, when it stopped, until when a
    // held park waits for the Play, and the object parked (to tell it from a
    // recording on the same device).
    PlaybackSource *owner = nullptr;
    int64_t parkedFrame = -1;
    uint64_t parkedAhead = 0;
    Clock::time_point parkedAt;
    Clock::time_point heldUntil;
    const void *parkedObject = nullptr;
};

struct TargetSlot
{
    enum Start { WaitingForSong, SongAwaited, Placed };
    std::atomic<RecordTarget *> port {nullptr};
    Conversion conversion;
    RecordTarget *owner = nullptr;
    // Where the take starts: with the first frame captured, unless a song
    // started with it sets songHeardAt (the time its first frame is heard).
    // The capture thread places the take once that is known; until then the
    // device's frames wait in `held`, the last of them captured by heldUntil.
    std::atomic<int> start {WaitingForSong};
    Clock::time_point startedAt;
    std::atomic<Clock::rep> songHeardAt {0};
    std::vector<float> held;
    size_t heldFrames = 0;
    Clock::time_point heldUntil;
    // Set by a stop: the target takes buffers until one captured at or after
    // stopAt has arrived (covered), so the sound up to the stop is all kept.
    std::atomic<Clock::rep> stopAt {0};
    std::atomic<bool> stopping {false};
    std::atomic<bool> covered {false};
    // Capture thread, then the UI thread once the slot is cleared: frames put
    // into the stream and handed to the target, for the tail at the stop.
    uint64_t framesIn = 0;
    uint64_t framesOut = 0;
};

// The slot set up for a port, a free one for nullptr, or end().
template<typename Slots, typename Port>
auto slotOf(Slots &slots, const Port *owner)
{
    return std::find_if(slots.begin(), slots.end(),
                        [owner](const auto &slot) { return slot.owner == owner; });
}

// A device: open, closed, or a silent stand-in keeping time for its ports
// where none could be opened; with the format the ports are converted to.
// Guarded by m_deviceLock, except `missing`, which anyone reads.
struct Device
{
    OpenedDevice *opened = nullptr;
    bool standIn = false;
    SDL_AudioSpec wanted {};
    SDL_AudioSpec spec {};
    std::atomic<bool> missing {false};
    bool reported = false;
    int ports = 0;
    // The silent stand-in's progress: frames run since it started.
    Clock::time_point silentSince;
    uint64_t silentFrames = 0;
    // The clock thread found the output with nothing to play at this time.
    std::optional<Clock::time_point> idleSince;

    bool real() const { return opened != nullptr; }
    size_t frameBytes() const { return size_t(spec.channels) * sizeof(float); }
    Clock::duration framesDuration(uint64_t frames) const
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::microseconds(int64_t(frames * 1000000 / uint64_t(spec.freq))));
    }
};

class SdlAudioEngine final : public AudioEngine
{
public:
    // UI thread, without m_deviceLock (each takes it while it touches a device).
    SdlAudioEngine();
    ~SdlAudioEngine() override;

    void startPlayback(PlaybackSource &source) override;
    void stopPlayback(PlaybackSource &source) override;
    void startCapture(RecordTarget &target) override;
    void captureComing(const RecordTarget &target) override;
    void stopCapture(RecordTarget &target) override;
    // Any thread: an atomic load.
    bool microphoneAvailable() const override { return !m_input.missing.load(); }

private:
    // SDL's audio threads, no lock: they reach the ports through the slots.
    static void outputCallback(void *opened, Uint8 *stream, int bytes);
    static void captureCallback(void *opened, Uint8 *stream, int bytes);
    // These run with m_deviceLock held, on the UI or the clock thread.
    void openDevice(Device &device, bool capture);
    void retire(Device &device, std::atomic<int> &passes);
    void fallBack(Device &device, bool capture, const char *why);
    void closeRetired(std::unique_lock<std::mutex> &lock);
    void watch(Device &device, bool capture);
    void runSilently(Device &device, bool capture);
    void closeIdleOutput();
    Clock::duration nextWake() const;

    // Audio thread (or the stand-in on the clock thread).
    void mix(float *out, size_t frames, Clock::time_point heardFrom);
    // The mix, or the UI thread at a park once the mix has let go: pulls from
    // the source until the converter holds `wantedBytes` and the frames a
    // resumed play takes again are passed over.
    static void pullInto(SourceSlot &slot, PlaybackSource &source, int wantedBytes,
                         std::vector<float> &pulled, std::vector<float> &mixed);
    // capturedBy: when the last of these frames reached the device.
    void capture(const float *in, size_t frames, Clock::time_point capturedBy);
    // The capture pass, or the UI thread's tail once the slot is cleared.
    uint64_t drain(TargetSlot &slot, RecordTarget &target, std::vector<float> &buffer,
                   std::vector<float> &mixed, uint64_t limit = UINT64_MAX);
    // Capture thread, or the UI thread once the slot is cleared: hands the
    // held frames from the take's start on to the target.
    void place(TargetSlot &slot, RecordTarget &target, std::vector<float> &buffer,
               std::vector<float> &mixed);

    // UI thread, once no capture pass can see the slot.
    void handOverTail(TargetSlot &stopped);
    // UI thread with m_deviceLock held: parks are kept, held, resumed by the
    // source's Play from the stopped frame, or let go once their time is up.
    bool park(SourceSlot &slot, PlaybackSource &source, size_t unheard);
    void holdParks(const RecordTarget &target, Clock::time_point now);
    SourceSlot *resumeParked(PlaybackSource &source);
    void releaseParks(Clock::time_point now, const PlaybackSource *playing = nullptr);
    void release(SourceSlot &slot);
    // The clock thread's loop; it takes m_deviceLock between its sleeps.
    void runClock();
    // UI thread, without m_deviceLock.
    void wakeClock();

    bool m_subsystem = false;
    std::mutex m_deviceLock;
    std::condition_variable m_clockWake;
    bool m_clockKicked = false;
    bool m_quit = false;
    Device m_output;
    Device m_input;
    std::vector<std::unique_ptr<OpenedDevice>> m_retired;

    std::array<SourceSlot, maxPorts> m_sources;
    std::array<TargetSlot, maxPorts> m_targets;
    std::atomic<int> m_mixPasses {0};
    std::atomic<int> m_capturePasses {0};
    // Scratch of the mix and of the capture, each used by one pass at a time.
    std::vector<float> m_pulled;
    std::vector<float> m_pulledMixed;
    std::vector<float> m_converted;
    std::vector<float> m_unheard;
    std::vector<float> m_captured;
    std::vector<float> m_capturedMixed;
    std::vector<float> m_silence;

    std::thread m_clock;
};

SdlAudioEngine::SdlAudioEngine()
{
    const auto wanted = [](Uint8 channels, Uint16 frames, SDL_AudioCallback callback) {
        SDL_AudioSpec spec {};
        spec.freq = requestedRate;
        spec.format = AUDIO_F32SYS;
        spec.channels = channels;
        spec.samples = frames;
        spec.callback = callback;
        spec.userdata = nullptr;
        return spec;
    };
    m_output.wanted = m_output.spec = wanted(2, outputBufferFrames, outputCallback);
    m_input.wanted = m_input.spec = wanted(1, inputBufferFrames, captureCallback);
    // A device has at most SDL's channels; only a port's own side has more.
    m_pulled.resize(pullFrames * maxPortChannels);
    m_pulledMixed.resize(pullFrames * maxSdlChannels);
    m_converted.resize(size_t(outputBufferFrames) * maxSdlChannels);
    m_unheard.resize(m_converted.size());
    m_captured.resize(size_t(inputBufferFrames) * maxSdlChannels);
    m_capturedMixed.resize(m_captured.size());
    m_silence.assign(m_captured.size(), 0.0f);

    silenceAlsaErrors();
    // SIGINT and SIGTERM are the program's to handle, not turned into SDL events
    // that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    m_subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!m_subsystem) {
        std::lock_guard lock(m_deviceLock);
        fallBack(m_output, false, SDL_GetError());
        fallBack(m_input, true, SDL_GetError());
    }
    m_clock = std::thread([this] { runClock(); });
}

SdlAudioEngine::~SdlAudioEngine()
{
    {
        std::lock_guard lock(m_deviceLock);
        m_quit = true;
    }
    m_clockWake.notify_one();
    m_clock.join();
    std::unique_lock lock(m_deviceLock);
    retire(m_output, m_mixPasses);
    retire(m_input, m_capturePasses);
    closeRetired(lock);
    for (auto &slot : m_sources)
        SDL_FreeAudioStream(slot.conversion.stream);
    for (auto &slot : m_targets)
        SDL_FreeAudioStream(slot.conversion.stream);
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Opens the device asked for; without one, a silent stand-in of that format
// keeps time from now on.
void SdlAudioEngine::openDevice(Device &device, bool capture)
{
    if (!m_subsystem) {
        fallBack(device, capture, SDL_GetError());
        return;
    }
    auto opened = std::make_unique<OpenedDevice>();
    opened->engine = this;
    SDL_AudioSpec wanted = device.wanted;
    wanted.userdata = opened.get();
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    opened->id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &wanted, &device.spec, changes);
    if (opened->id == 0) {
        device.spec = device.wanted;
        fallBack(device, capture, SDL_GetError());
        return;
    }
    device.opened = opened.release();
    device.standIn = false;
    device.missing = false;
    SDL_PauseAudioDevice(device.opened->id, 0);
}

// The device's callbacks stop touching the engine; the clock thread closes it.
void SdlAudioEngine::retire(Device &device, std::atomic<int> &passes)
{
    if (!device.opened)
        return;
    device.opened->live = false;
    waitForPasses(passes);
    m_retired.emplace_back(device.opened);
    device.opened = nullptr;
    m_clockKicked = true;
    m_clockWake.notify_one();
}

// Closing waits for SDL's device thread, which may sit in a read of the
// microphone, so it runs without the lock.
void SdlAudioEngine::closeRetired(std::unique_lock<std::mutex> &lock)
{
    while (!m_retired.empty()) {
        std::vector<std::unique_ptr<OpenedDevice>> closing;
        closing.swap(m_retired);
        lock.unlock();
        for (const auto &opened : closing)
            SDL_CloseAudioDevice(opened->id);
        closing.clear();
        lock.lock();
    }
}

void SdlAudioEngine::fallBack(Device &device, bool capture, const char *why)
{
    device.standIn = true;
    device.missing = true;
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

void SdlAudioEngine::outputCallback(void *opened, Uint8 *stream, int bytes)
{
    // SDL asks for the buffer when the device is ready to play it.
    const Clock::time_point heardFrom = Clock::now();
    auto &device = *static_cast<OpenedDevice *>(opened);
    SdlAudioEngine &self = *device.engine;
    float *out = reinterpret_cast<float *>(stream);
    const size_t samples = size_t(bytes) / sizeof(float);
    const Pass pass(self.m_mixPasses);
    if (!device.live.load()) {
        std::fill_n(out, samples, 0.0f);
        return;
    }
    self.mix(out, size_t(bytes) / self.m_output.frameBytes(), heardFrom);
}

void SdlAudioEngine::captureCallback(void *opened, Uint8 *stream, int bytes)
{
    // The buffer is full when the callback comes, so it holds the sound up to now.
    const Clock::time_point capturedBy = Clock::now();
    auto &device = *static_cast<OpenedDevice *>(opened);
    SdlAudioEngine &self = *device.engine;
    const Pass pass(self.m_capturePasses);
    if (!device.live.load())
        return;
    self.capture(reinterpret_cast<const float *>(stream), size_t(bytes) / self.m_input.frameBytes(),
                 capturedBy);
}

void SdlAudioEngine::pullInto(SourceSlot &slot, PlaybackSource &source, int wantedBytes,
                              std::vector<float> &pulled, std::vector<float> &mixed)
{
    const Conversion &conversion = slot.conversion;
    const size_t portChannels = size_t(conversion.portChannels);
    // Frames to pass over are taken at once, whatever the converter holds: the
    // source counts what is heard only among the frames it has handed out.
    while (slot.passing.load() > 0 || SDL_AudioStreamAvailable(conversion.stream) < wantedBytes) {
        const size_t got = source.pull(pulled.data(), pullFrames);
        if (got == 0)
            break;
        slot.pulled += got;
        const uint64_t passing = slot.passing.load();
        const size_t passed = size_t(std::min<uint64_t>(passing, got));
        if (passed > 0)
            slot.passing.store(passing - passed);
        const size_t frames = got - passed;
        if (frames == 0)
            continue;
        const float *put = pulled.data() + passed * portChannels;
        if (conversion.ownMix()) {
            mixChannels(put, portChannels, mixed.data(), size_t(conversion.streamChannels), frames);
            put = mixed.data();
        }
        SDL_AudioStreamPut(conversion.stream, put,
                           int(frames * size_t(conversion.streamChannels) * sizeof(float)));
    }
}

void SdlAudioEngine::mix(float *out, size_t frames, Clock::time_point heardFrom)
{
    const size_t outChannels = size_t(m_output.spec.channels);
    const int frameBytes = int(m_output.frameBytes());
    std::fill_n(out, frames * outChannels, 0.0f);
    for (SourceSlot &slot : m_sources) {
        PlaybackSource *const port = slot.port.load();
        if (!port)
            continue;
        // A held park's source may be gone already: only its converter plays.
        const bool held = slot.mode.load() == SourceSlot::Held;
        const Conversion &conversion = slot.conversion;
        const int wanted = int(frames) * frameBytes;
        if (!held)
            pullInto(slot, *port, wanted, m_pulled, m_pulledMixed);
        const int got
            = std::max(0, SDL_AudioStreamGet(conversion.stream, m_converted.data(), wanted));
        // The first frame of this play (of the park a play goes on from) opens
        // the first buffer that has sound, heard from then.
        if (got > 0) {
            Clock::rep front = 0;
            slot.frontHeardAt.compare_exchange_strong(front, heardFrom.time_since_epoch().count());
            if (TargetSlot *starting = slot.startsTarget.exchange(nullptr))
                starting->songHeardAt.store(slot.frontHeardAt.load());
        }
        const size_t samples = size_t(got) / sizeof(float);
        const float *converted = m_converted.data();
        for (size_t i = 0; i < samples; ++i)
            out[i] += converted[i];
        if (held)
            continue;
        PlaybackSource &source = *port;
        const bool exhausted = source.exhausted();
        if (got < wanted && !exhausted)
            countUnderrun();
        if (got == 0 && exhausted)
            slot.finished = true;
        // What is still converted-but-unplayed, plus this buffer, has not been
        // heard yet; this buffer is heard from now over its length. Frames
        // still to be passed over were not handed out yet.
        const auto toSourceFrames = [&](int64_t bytes) {
            return size_t(bytes / frameBytes * source.sourceRate() / m_output.spec.freq);
        };
        const size_t queued = toSourceFrames(SDL_AudioStreamAvailable(conversion.stream) + got);
        const size_t passing = size_t(slot.passing.load());
        source.reportHeard(queued - std::min(queued, passing), toSourceFrames(got), heardFrom);
    }
    // min and max, unlike std::clamp, compile to branch-free instructions.
    for (float *sample = out, *end = out + frames * outChannels; sample != end; ++sample)
        *sample = std::min(std::max(*sample, -1.0f), 1.0f);
}

uint64_t SdlAudioEngine::drain(TargetSlot &slot, RecordTarget &target, std::vector<float> &buffer,
                               std::vector<float> &mixed, uint64_t limit)
{
    const Conversion &conversion = slot.conversion;
    const size_t frameBytes = size_t(conversion.streamChannels) * sizeof(float);
    uint64_t handed = 0;
    while (handed < limit) {
        const int got
            = SDL_AudioStreamGet(conversion.stream, buffer.data(),
                                 int(buffer.size() / size_t(conversion.portChannels)
                                     * size_t(conversion.streamChannels) * sizeof(float)));
        if (got <= 0)
            break;
        const uint64_t frames = std::min<uint64_t>(size_t(got) / frameBytes, limit - handed);
        const float *push = buffer.data();
        if (conversion.ownMix()) {
            mixChannels(buffer.data(), size_t(conversion.streamChannels), mixed.data(),
                        size_t(conversion.portChannels), size_t(frames));
            push = mixed.data();
        }
        target.push(push, size_t(frames));
        handed += frames;
    }
    return handed;
}

void SdlAudioEngine::capture(const float *in, size_t frames, Clock::time_point capturedBy)
{
    const int bytes = int(frames * m_input.frameBytes());
    const size_t channels = size_t(m_input.spec.channels);
    for (TargetSlot &slot : m_targets) {
        RecordTarget *const port = slot.port.load();
        if (!port || slot.covered.load())
            continue;
        if (slot.start.load() == TargetSlot::Placed) {
            SDL_AudioStreamPut(slot.conversion.stream, in, bytes);
            slot.framesIn += frames;
            slot.framesOut += drain(slot, *port, m_captured, m_capturedMixed);
        } else {
            const size_t kept = std::min(frames, slot.held.size() / channels - slot.heldFrames);
            std::copy_n(in, kept * channels,
                        slot.held.begin() + std::ptrdiff_t(slot.heldFrames * channels));
            slot.heldFrames += kept;
            slot.heldUntil = capturedBy;
            // With no song to wait for, the take starts with the first buffer
            // once a song can no longer come; with one, once its first frame
            // has been heard and captured, or when the hold is full.
            int waiting = TargetSlot::WaitingForSong;
            const Clock::rep songAt = slot.songHeardAt.load();
            const bool full = kept < frames;
            const bool songMayCome = capturedBy - slot.startedAt < togetherWindow;
            if (full || (songAt != 0 && capturedBy.time_since_epoch().count() >= songAt)
                || (!songMayCome
                    && slot.start.compare_exchange_strong(waiting, TargetSlot::Placed))) {
                place(slot, *port, m_captured, m_capturedMixed);
                if (full) {
                    // What did not fit follows at once.
                    SDL_AudioStreamPut(slot.conversion.stream, in + kept * channels,
                                       int((frames - kept) * m_input.frameBytes()));
                    slot.framesIn += frames - kept;
                    slot.framesOut += drain(slot, *port, m_captured, m_capturedMixed);
                }
            }
        }
        if (slot.stopping.load() && capturedBy.time_since_epoch().count() >= slot.stopAt.load())
            slot.covered = true;
    }
}

void SdlAudioEngine::place(TargetSlot &slot, RecordTarget &target, std::vector<float> &buffer,
                           std::vector<float> &mixed)
{
    slot.start = TargetSlot::Placed;
    // The held frames run up to heldUntil; those captured before the song's
    // first frame was heard are left out. Without a song the take starts with
    // the first frame the microphone, opened by the recording, gives; so does
    // a take whose capture began long after the song was heard.
    const Clock::rep songAt = slot.songHeardAt.load();
    const int64_t beforeStart = songAt == 0
        ? int64_t(slot.heldFrames)
        : std::chrono::duration_cast<std::chrono::microseconds>(
              slot.heldUntil - Clock::time_point(Clock::duration(songAt)))
                .count()
            * m_input.spec.freq / 1000000;
    const size_t channels = size_t(m_input.spec.channels);
    size_t frame
        = slot.heldFrames - size_t(std::clamp<int64_t>(beforeStart, 0, int64_t(slot.heldFrames)));
    const int64_t mostUncaught
        = int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(togetherWindow).count())
        * m_input.spec.freq / 1000;
    // A song that went on while the microphone opened (Record pressed while it
    // plays) was heard before the recording started: silence stands for what
    // the microphone did not catch, so the take still starts where the song
    // was heard.
    const Clock::time_point songHeard {Clock::duration(songAt)};
    const int64_t opening = songAt == 0 || songHeard >= slot.startedAt
        ? 0
        : std::chrono::duration_cast<std::chrono::microseconds>(slot.startedAt - songHeard).count()
            * m_input.spec.freq / 1000000;
    const int64_t uncaught
        = std::min(beforeStart - int64_t(slot.heldFrames), std::min(opening, mostUncaught));
    for (int64_t padded = 0; padded < uncaught;) {
        const size_t frames = size_t(std::min<int64_t>(uncaught - padded, inputBufferFrames));
        SDL_AudioStreamPut(slot.conversion.stream, m_silence.data(),
                           int(frames * m_input.frameBytes()));
        slot.framesIn += frames;
        slot.framesOut += drain(slot, target, buffer, mixed);
        padded += int64_t(frames);
    }
    // A buffer at a time, so the converter's queue stays as short as usual.
    while (frame < slot.heldFrames) {
        const size_t frames = std::min(slot.heldFrames - frame, size_t(inputBufferFrames));
        SDL_AudioStreamPut(slot.conversion.stream, slot.held.data() + frame * channels,
                           int(frames * m_input.frameBytes()));
        slot.framesIn += frames;
        slot.framesOut += drain(slot, target, buffer, mixed);
        frame += frames;
    }
    slot.heldFrames = 0;
}

void SdlAudioEngine::startPlayback(PlaybackSource &source)
{
    std::lock_guard lock(m_deviceLock);
    const Clock::time_point now = Clock::now();
    releaseParks(now, &source);
    SourceSlot *slot = resumeParked(source);
    if (!slot) {
        const auto free = slotOf(m_sources, static_cast<PlaybackSource *>(nullptr));
        if (free == m_sources.end())
            return;
        slot = &*free;
        // A closed device opens (again, after a loss or an idle close); a
        // stand-in already keeping time for other ports goes on.
        if (!m_output.real() && !m_output.standIn)
            openDevice(m_output, false);
        slot->conversion = makeConversion(source.sourceChannels(), source.sourceRate(),
                                          m_output.spec.channels, m_output.spec.freq, false);
        slot->deviceRate = m_output.spec.freq;
        slot->deviceChannels = m_output.spec.channels;
        slot->owner = &source;
        slot->finished = false;
        slot->pulled = 0;
        slot->passing = 0;
        slot->frontHeardAt = 0;
    }
    // A recording started just before, not yet placed, starts with this song.
    for (TargetSlot &target : m_targets) {
        int waiting = TargetSlot::WaitingForSong;
        if (target.owner && now - target.startedAt < togetherWindow
            && target.start.compare_exchange_strong(waiting, TargetSlot::SongAwaited)) {
            slot->startsTarget.store(&target);
            break;
        }
    }
    ++m_output.ports;
    // A held park is in the mix already; it goes on pulling from the source.
    slot->mode.store(SourceSlot::Playing);
    slot->port.store(&source);
    wakeClock();
}

void SdlAudioEngine::stopPlayback(PlaybackSource &source)
{
    const auto slot = std::find_if(m_sources.begin(), m_sources.end(), [&](const auto &slot) {
        return slot.owner == &source && slot.mode.load() == SourceSlot::Playing;
    });
    if (slot == m_sources.end())
        return;
    slot->port.store(nullptr);
    slot->startsTarget.store(nullptr);
    waitForPasses(m_mixPasses);
    // What SDL already took plays out (it has no way to take a buffer back);
    // what the converter still holds is not heard, so the sound stopped at the
    // end of what the device got, and Play goes on from the next frame.
    // Frames still to be passed over were not handed out yet.
    const int64_t available = SDL_AudioStreamAvailable(slot->conversion.stream);
    const size_t queued = size_t(available / int64_t(m_output.frameBytes()) * source.sourceRate()
                                 / m_output.spec.freq);
    const size_t unheard = queued - std::min(queued, size_t(slot->passing.load()));
    source.reportHeard(unheard, 0, {});
    std::lock_guard lock(m_deviceLock);
    releaseParks(Clock::now());
    if (!park(*slot, source, unheard))
        release(*slot);
    // Without ports a stand-in stops; the next Play tries the device again.
    if (--m_output.ports == 0)
        m_output.standIn = false;
}

bool SdlAudioEngine::park(SourceSlot &slot, PlaybackSource &source, size_t unheard)
{
    if (source.startFrame() < 0 || slot.finished.load() || slot.pulled < unheard)
        return false;
    slot.parkedFrame = source.startFrame() + int64_t(slot.pulled - unheard);
    // Taken now, while the source still plays: a held park never touches it.
    std::vector<float> pulled(pullFrames * maxPortChannels);
    std::vector<float> mixed(pullFrames * maxSdlChannels);
    pullInto(slot, source, parkBuffers * outputBufferFrames * int(m_output.frameBytes()), pulled,
             mixed);
    // The converter holds the source's frames from the stopped one up to here.
    slot.parkedAhead = uint64_t(source.startFrame()) + slot.pulled + slot.passing.load()
        - uint64_t(slot.parkedFrame);
    slot.parkedAt = Clock::now();
    slot.parkedObject = dynamic_cast<const void *>(&source);
    slot.frontHeardAt = 0;
    slot.mode = SourceSlot::Parked;
    return true;
}

void SdlAudioEngine::holdParks(const RecordTarget &target, Clock::time_point now)
{
    releaseParks(now);
    for (SourceSlot &slot : m_sources) {
        const int mode = slot.mode.load();
        if (mode == SourceSlot::Playing || slot.parkedObject == dynamic_cast<const void *>(&target))
            continue;
        // Held on from the recording's start, which comes a little after it
        // was announced.
        slot.heldUntil = now + togetherWindow;
        slot.mode = SourceSlot::Held;
        slot.port.store(slot.owner);
    }
}

// The converter goes on where the stop left it; what the source hands out
// again from the stopped frame up to its end is passed over.
SourceSlot *SdlAudioEngine::resumeParked(PlaybackSource &source)
{
    for (SourceSlot &slot : m_sources) {
        if (slot.owner != &source || slot.mode.load() == SourceSlot::Playing)
            continue;
        if (source.startFrame() != slot.parkedFrame || slot.deviceRate != m_output.spec.freq
            || slot.deviceChannels != m_output.spec.channels
            || (!m_output.real() && !m_output.standIn)) {
            release(slot);
            return nullptr;
        }
        slot.pulled = 0;
        slot.passing = slot.parkedAhead;
        slot.finished = false;
        return &slot;
    }
    return nullptr;
}

// Parks whose Play did not come in time are let go; the playing source's own
// is left to resumeParked, which goes on in it or lets it go.
void SdlAudioEngine::releaseParks(Clock::time_point now, const PlaybackSource *playing)
{
    for (SourceSlot &slot : m_sources) {
        const int mode = slot.mode.load();
        const bool due = (mode == SourceSlot::Parked && now - slot.parkedAt >= togetherWindow)
            || (mode == SourceSlot::Held && now >= slot.heldUntil);
        if (due && slot.owner != playing)
            release(slot);
    }
}

void SdlAudioEngine::release(SourceSlot &slot)
{
    slot.port.store(nullptr);
    waitForPasses(m_mixPasses);
    SDL_FreeAudioStream(slot.conversion.stream);
    slot.conversion = {};
    slot.owner = nullptr;
    slot.parkedObject = nullptr;
    slot.mode = SourceSlot::Playing;
}

void SdlAudioEngine::captureComing(const RecordTarget &target)
{
    // A song stopped just before plays on while the device makes ready.
    std::lock_guard lock(m_deviceLock);
    holdParks(target, Clock::now());
}

void SdlAudioEngine::startCapture(RecordTarget &target)
{
    std::lock_guard lock(m_deviceLock);
    const auto free = slotOf(m_targets, static_cast<RecordTarget *>(nullptr));
    if (free == m_targets.end())
        return;
    // A song stopped just before plays on while the microphone opens.
    holdParks(target, Clock::now());
    // The microphone is open only while something records.
    if (!m_input.real() && !m_input.standIn)
        openDevice(m_input, true);
    free->conversion = makeConversion(target.targetChannels(), target.targetRate(),
                                      m_input.spec.channels, m_input.spec.freq, true);
    free->owner = &target;
    free->framesIn = free->framesOut = 0;
    free->stopping = false;
    free->covered = false;
    free->start = TargetSlot::WaitingForSong;
    free->startedAt = Clock::now();
    free->songHeardAt = 0;
    free->held.resize(size_t(holdSeconds * m_input.spec.freq) * size_t(m_input.spec.channels));
    free->heldFrames = 0;
    ++m_input.ports;
    free->port.store(&target);
    wakeClock();
}

void SdlAudioEngine::stopCapture(RecordTarget &target)
{
    const Clock::time_point stopAt = Clock::now();
    const auto slot = slotOf(m_targets, &target);
    if (slot == m_targets.end())
        return;
    // The buffer the microphone is filling now holds the last of the take; it
    // arrives within a buffer period. A stalled device or a stand-in that falls
    // behind must not hold the stop longer than two.
    slot->stopAt = stopAt.time_since_epoch().count();
    slot->stopping = true;
    const Clock::time_point giveUp
        = stopAt + 2 * m_input.framesDuration(uint64_t(m_input.spec.samples));
    while (!slot->covered.load() && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slot->port.store(nullptr);
    waitForPasses(m_capturePasses);
    // A song still to be heard no longer sets where this take starts.
    for (SourceSlot &source : m_sources) {
        TargetSlot *starting = &*slot;
        source.startsTarget.compare_exchange_strong(starting, nullptr);
    }
    waitForPasses(m_mixPasses);
    handOverTail(*slot);
    SDL_FreeAudioStream(slot->conversion.stream);
    std::lock_guard lock(m_deviceLock);
    slot->conversion = {};
    slot->owner = nullptr;
    if (--m_input.ports == 0) {
        retire(m_input, m_capturePasses);
        m_input.standIn = false;
    }
}

void SdlAudioEngine::handOverTail(TargetSlot &stopped)
{
    // The resampler holds back the last frames until more sound follows.
    // SDL_AudioStreamFlush would drop them (SDL 2.26 flushes only a partly
    // filled input packet), so silence pushes them out, and the target takes
    // only as many frames as the captured sound makes at its rate.
    RecordTarget &target = *stopped.owner;
    std::vector<float> buffer(size_t(inputBufferFrames) * maxSdlChannels);
    std::vector<float> mixed(buffer.size());
    if (stopped.start.load() != TargetSlot::Placed)
        place(stopped, target, buffer, mixed);
    const uint64_t due
        = stopped.framesIn * uint64_t(target.targetRate()) / uint64_t(m_input.spec.freq);
    const uint64_t owed = due - std::min(stopped.framesOut, due);
    const int silenceBytes = int(size_t(inputBufferFrames) * m_input.frameBytes());
    uint64_t handed = 0;
    for (int round = 0; round < maxTailRounds && handed < owed; ++round) {
        SDL_AudioStreamPut(stopped.conversion.stream, m_silence.data(), silenceBytes);
        handed += drain(stopped, target, buffer, mixed, owed - handed);
    }
}

void SdlAudioEngine::wakeClock()
{
    m_clockKicked = true;
    m_clockWake.notify_one();
}

void SdlAudioEngine::runClock()
{
    std::unique_lock lock(m_deviceLock);
    while (!m_quit) {
        closeRetired(lock);
        watch(m_output, false);
        watch(m_input, true);
        closeIdleOutput();
        const Clock::duration wake = nextWake();
        const auto woken = [this] { return m_clockKicked || m_quit; };
        if (wake == Clock::duration::max())
            m_clockWake.wait(lock, woken);
        else
            m_clockWake.wait_for(lock, wake, woken);
        m_clockKicked = false;
    }
}

// An open output with no port, or only ports played to their end, is closed
// once it has been so for a while.
void SdlAudioEngine::closeIdleOutput()
{
    const bool playing = std::any_of(m_sources.begin(), m_sources.end(), [](const auto &slot) {
        return slot.owner && !slot.finished.load() && slot.mode.load() == SourceSlot::Playing;
    });
    if (!m_output.real() || playing) {
        m_output.idleSince.reset();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!m_output.idleSince)
        m_output.idleSince = now;
    else if (now - *m_output.idleSince >= outputIdleClose)
        retire(m_output, m_mixPasses);
}

// Nothing to keep time for, watch or close: the clock sleeps until woken.
Clock::duration SdlAudioEngine::nextWake() const
{
    if ((m_output.standIn && m_output.ports > 0) || (m_input.standIn && m_input.ports > 0))
        return standInPeriod;
    if (m_output.real() || m_input.real())
        return watchPeriod;
    return Clock::duration::max();
}

void SdlAudioEngine::watch(Device &device, bool capture)
{
    if (device.real() && SDL_GetAudioDeviceStatus(device.opened->id) == SDL_AUDIO_STOPPED) {
        retire(device, capture ? m_capturePasses : m_mixPasses);
        fallBack(device, capture, "the device was lost");
    }
    if (device.standIn && device.ports > 0)
        runSilently(device, capture);
}

void SdlAudioEngine::runSilently(Device &device, bool capture)
{
    const auto elapsed = Clock::now() - device.silentSince;
    const uint64_t due
        = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count())
        * uint64_t(device.spec.freq) / 1000000;
    const Pass pass(capture ? m_capturePasses : m_mixPasses);
    while (device.silentFrames < due) {
        const int step = capture ? inputBufferFrames : outputBufferFrames;
        const size_t frames = size_t(std::min<uint64_t>(due - device.silentFrames, uint64_t(step)));
        const Clock::time_point from
            = device.silentSince + device.framesDuration(device.silentFrames);
        if (capture)
            this->capture(m_silence.data(), frames, from + device.framesDuration(frames));
        else
            mix(m_unheard.data(), frames, from);
        device.silentFrames += frames;
    }
}

} // namespace

std::unique_ptr<AudioEngine> createSdlAudioEngine()
{
    return std::make_unique<SdlAudioEngine>();
}
