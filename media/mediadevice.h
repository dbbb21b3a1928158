#pragma once

// One open sound file and its transport.
// Threads: the UI thread calls the public functions (constructor to save);
// the audio thread calls pull, reportQueued and push (the engine's stop may
// push the last captured frames on the UI thread); the device's own I/O
// thread decodes ahead into the playback ring and moves captured sound from
// the capture ring into the take, which writes it on into its journal.
// Position, length and state are atomics, so the UI thread reads them without
// locks.

#include "engines/audioports.h"
#include "files/soundreader.h"
#include "spscring.h"
#include "takes/take.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AudioEngine;

class MediaDevice final : public PlaybackSource, public RecordTarget
{
public:
    enum class State { Stopped, Playing, Recording };

    // Reads the header only; throws std::runtime_error when the file cannot be played.
    MediaDevice(AudioEngine &engine, const std::string &path, SoundReader::Kind kind);
    ~MediaDevice() override;
    MediaDevice(const MediaDevice &) = delete;
    MediaDevice &operator=(const MediaDevice &) = delete;

    int rate() const { return m_format.rate; }
    int64_t lengthFrames() const { return m_length.load(std::memory_order_relaxed); }
    // While playing, the frame being heard as the engine last reported it,
    // moved on by the time since.
    int64_t positionFrames() const;
    State state() const { return m_state.load(std::memory_order_relaxed); }

    // Plays from the position (from the start when at the end); returns at once.
    void play();
    // Records from the position, overwriting and then extending; returns at once.
    void record();
    // Waits until playing or recording has stopped and the take holds the recording.
    void stop();
    void seek(int64_t frame);
    // Writes the whole take; "" or the failure's text. A saved take's
    // journal is deleted.
    std::string save(const std::string &path);
    // Tells the engine, on the UI thread, when the take stopped being kept
    // on disk since the last call.
    void passOnNotices();

    int sourceRate() const override { return m_format.rate; }
    int sourceChannels() const override { return m_format.channels; }
    size_t pull(float *samples, size_t frames) override;
    void reportQueued(size_t frames) override;
    void reportHeard(size_t unheard, size_t playing,
                     std::chrono::steady_clock::time_point since) override;
    int64_t startFrame() const override { return m_playStart; }
    bool exhausted() const override;
    void waitForPlayable(size_t frames) override;

    int targetRate() const override { return m_format.rate; }
    int targetChannels() const override { return m_format.channels; }
    void push(const float *samples, size_t frames) override;
    void waitForRecordable(size_t frames) override;

private:
    // These run with m_mutex held.
    void runIo();
    void fillPlayback();
    void drainCapture();
    bool loadTakeChunk();
    size_t readSound(int64_t frame, float *samples, size_t frames);

    void noteJournalFailure();

    // Audio thread: the heard clock of a playing device, read by the UI thread
    // through a sequence count that is odd while it changes.
    void publishHeard(int64_t first, int64_t playing, std::chrono::steady_clock::time_point since);
    int64_t heardAt(std::chrono::steady_clock::time_point now) const;
    void releasePlayback();
    void finishRecording();
    void kickIo();

    AudioEngine &m_engine;
    std::unique_ptr<SoundReader> m_reader;
    const SoundFormat m_format;
    const size_t m_channels;
    const std::string m_recordingPath;

    std::atomic<State> m_state {State::Stopped};
    std::atomic<int64_t> m_position {0};
    std::atomic<int64_t> m_length {0};

    // Playback: the UI thread sets these up before handing the device to the
    // engine; then only the audio thread moves m_handed.
    SpscRing<float> m_playRing;
    int64_t m_playStart = 0;
    std::atomic<int64_t> m_handed {0};
    std::atomic<bool> m_producerDone {false};
    bool m_playbackAttached = false;
    std::atomic<uint32_t> m_heardSequence {0};
    std::atomic<int64_t> m_heardFirst {0};
    std::atomic<int64_t> m_heardPlaying {0};
    std::atomic<int64_t> m_heardSince {0};

    // Recording: m_captured is moved only by the audio thread.
    SpscRing<float> m_captureRing;
    int64_t m_recordStart = 0;
    std::atomic<int64_t> m_captured {0};
    bool m_captureAttached = false;

    // I/O state, guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_ioWake;
    std::condition_variable m_ioProgress;
    bool m_kicked = false;
    bool m_quit = false;
    bool m_filling = false;
    int64_t m_fillFrame = 0;
    int64_t m_readerFrame = 0;
    std::optional<Take> m_take;
    bool m_takeComplete = false;
    int64_t m_writeFrame = 0;
    std::vector<float> m_backlog;
    std::vector<float> m_scratch;
    std::string m_journalFailure;
    std::atomic<bool> m_journalFailed {false};

    std::thread m_io;
};
