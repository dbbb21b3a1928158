#pragma once

#include "calibration/devicepair.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class PlaybackSource;
class RecordTarget;

// The sound output and input shared by every media player. Its internals are
// the engine's own; the programs only create one and hand it to the players.
class AudioEngine
{
public:
    virtual ~AudioEngine();

    // Engine internals, called by the media devices on the UI thread.
    // Starting mixes a source into the output (a target into the input) from
    // the next buffer on; stopping returns once the audio thread has let go,
    // and a stopped target holds what was captured up to the stop.
    virtual void startPlayback(PlaybackSource &source) = 0;
    virtual void stopPlayback(PlaybackSource &source) = 0;
    virtual void startCapture(RecordTarget &target) = 0;
    // A recording is about to start on `target`; its device first hands
    // over its last take and reads its file's peaks.
    virtual void captureComing(const RecordTarget &) { }
    virtual void stopCapture(RecordTarget &target) = 0;
    // A stop that returns at once, the take ending with the sound heard now:
    // nothing when the target holds the whole take already; otherwise how many
    // frames it holds in all once the audio thread has handed over the last
    // of them, after the return. finishCapture waits for those and lets go.
    virtual std::optional<int64_t> stopCaptureAtOnce(RecordTarget &target)
    {
        stopCapture(target);
        return std::nullopt;
    }
    virtual void finishCapture(RecordTarget &) { }
    // UI thread: whether a recording hears a microphone (or records silence).
    virtual bool microphoneAvailable() const = 0;
    // UI thread: the default output and input, for a calibration; nothing when
    // the engine cannot name them (no sound server).
    virtual std::optional<DefaultDevices> defaultDevices() { return std::nullopt; }

    // Any thread: how often a playing sound ran dry before its end, so that
    // silence was heard in its place.
    uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }

protected:
    // Audio thread.
    void countUnderrun() { m_underruns.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_underruns {0};
};

// The engine the program uses: on a PulseAudio-protocol server (PulseAudio or
// PipeWire's pulse server) whenever one answers, on SDL2 otherwise;
// LARKHAVEN_AUDIO=pulse or =sdl chooses one.
std::unique_ptr<AudioEngine> createAudioEngine();

// The engine on a PulseAudio-protocol server; nullptr when none answers within
// half a second, unless asked to wait for one (it then keeps trying to connect).
std::unique_ptr<AudioEngine> createPulseAudioEngine(bool evenWithoutServer = false);

// The real engine on SDL2; with no sound card or microphone it keeps real time
// on silent stand-ins and says so once on standard error.
std::unique_ptr<AudioEngine> createSdlAudioEngine();
