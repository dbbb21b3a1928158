#pragma once

// One open sound file and its transport.
// Threads: the UI thread calls the public functions (constructor to save);
// the audio thread calls pull, reportHeard and push (the engine's stop may
// push the last captured frames and report the last heard frame on the UI
// thread; after a Stop the audio thread may push the last frames until the
// next Play, Record, Save or the close waits for them); the test engine's waits come on its
// caller's thread; the device's own I/O thread decodes ahead into the playback ring and moves
// captured sound from the capture ring into the take, which writes it on into its journal.
// Position, length and state are atomics, so the UI thread reads them without
// locks, and so is the input level the I/O thread measures while recording.

#include "engines/audioports.h"
#include "files/soundreader.h"
#include "inputlevelmeter.h"
#include "spscring.h"
#include "takes/take.h"
#include "waveformscan.h"
#include "waveformsummary.h"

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
class UserNotices;

class MediaDevice final : public PlaybackSource, public RecordTarget, public PacedPort
{
public:
    enum class State { Stopped, Playing, Recording };

    // UI thread, from here to save(); each takes m_mutex while it touches the
    // I/O state, and none holds it across a call into the engine.
    // Reads the header only; throws std::runtime_error when the file cannot be
    // played. What the user is to be told goes to `notices`, when given.
    MediaDevice(AudioEngine &engine, const std::string &path, SoundReader::Kind kind,
                UserNotices *notices = nullptr);
    ~MediaDevice() override;
    MediaDevice(const MediaDevice &) = delete;
    MediaDevice &operator=(const MediaDevice &) = delete;

    // Any thread: constants and atomic loads.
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
    // The take's peak in each of `columns` equal parts of its length; the first
    // call starts reading the file's peaks, and `detail` tells how much of
    // them is in. Takes only the summary's own short lock.
    std::vector<float> waveform(int columns, WaveformDetail &detail);

    // Any thread: how often captured sound was dropped because the capture
    // ring was full (the I/O thread fell behind).
    uint64_t overruns() const { return m_overruns.load(std::memory_order_relaxed); }
    // Any thread, atomic loads: the level of the sound the current or last
    // recording captured, as the I/O thread measured it.
    InputLevel inputLevel() const { return m_meter.reading(); }
    // Any thread: the readings kept of the last 10 ms blocks (see InputLevelMeter).
    int64_t inputLevelBlocks() const { return m_meter.blocksMeasured(); }
    std::optional<InputLevel> inputLevelAfterBlock(int64_t block) const
    {
        return m_meter.readingAfterBlock(block);
    }

    // The engine's audio thread, no lock (reportHeard also on the engine's
    // stop, on the UI thread, once the audio thread has let go).
    int sourceRate() const override { return m_format.rate; }
    int sourceChannels() const override { return m_format.channels; }
    size_t pull(float *samples, size_t frames) override;
    void reportHeard(size_t unheard, size_t playing,
                     std::chrono::steady_clock::time_point since) override;
    int64_t startFrame() const override { return m_playStart; }
    bool exhausted() const override;

    int targetRate() const override { return m_format.rate; }
    int targetChannels() const override { return m_format.channels; }
    void push(const float *samples, size_t frames) override;
    void recordingWithoutServer() override;

    // The test engine's thread: takes m_mutex and waits for the I/O thread.
    void waitForPlayable(size_t frames) override;
    void waitForRecordable(size_t frames) override;

private:
    // The I/O thread's loop: holds m_mutex except while it sleeps.
    void runIo();
    // These run with m_mutex held, on the I/O thread or the UI thread.
    void fillPlayback();
    // Moves captured sound on into the take; all of it, or once enough has come.
    void drainCapture(bool everything);
    // A stopped recording's last frames, once they are all in.
    void drainStoppedCapture();
    bool loadTakeChunk();
    size_t readSound(int64_t frame, float *samples, size_t frames);

    // With m_mutex held, on the I/O or the UI thread: tells the user what the
    // take's journal or the capture ring lost since the last call.
    void noteJournalFailure();
    void noteOverruns();
    void noteServerGone();

    // Audio thread: the heard clock of a playing device, read by the UI thread
    // through a sequence count that is odd while it changes.
    void publishHeard(int64_t first, int64_t playing, std::chrono::steady_clock::time_point since);
    int64_t heardAt(std::chrono::steady_clock::time_point now) const;
    // UI thread, without m_mutex (they call into the engine first).
    void releasePlayback();
    // Stops the recording: the take's length and the position are right at
    // once, though the engine may hand over its last frames after.
    void finishRecording();
    // Waits until the take holds the whole recording (at once when it does).
    void completeRecording();
    void kickIo();
    // UI thread: starts reading the file's peaks, once.
    void scanWaveform();

    AudioEngine &m_engine;
    UserNotices *const m_notices;
    std::unique_ptr<SoundReader> m_reader;
    const SoundReader::Kind m_kind;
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
    int64_t m_pushedPosition = 0; // the audio thread's, set before the capture starts
    std::atomic<uint64_t> m_overruns {0};
    uint64_t m_overrunsTold = 0; // guarded by m_mutex
    std::atomic<bool> m_serverGone {false};
    bool m_captureAttached = false;
    // The engine may push: set while recording, and after the stop until the
    // take holds what the engine said it would (m_captureEnd frames, -1 until then).
    std::atomic<bool> m_takingCapture {false};
    std::atomic<int64_t> m_captureEnd {-1};
    bool m_captureDrained = false; // guarded by m_mutex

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
    InputLevelMeter m_meter; // its state guarded by m_mutex, its reading atomic

    // The summary takes what the I/O thread records and what the scan reads,
    // which the UI thread starts and ends; the scan goes before the summary.
    WaveformSummary m_summary;
    std::unique_ptr<WaveformScan> m_scan;

    std::thread m_io;
};
