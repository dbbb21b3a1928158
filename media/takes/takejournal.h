#pragma once

// A take's copy on disk while it is not saved: a plain PCM WAV (16-bit
// integers or 32-bit floats, as the take holds its samples) whose header is
// made right and flushed to disk every half second of new sound, so after a
// crash or a power cut any player opens it and at most the last second is
// missing. A LIST/INFO chunk names the recording file (INAM) and the frame
// the recording started at (ICMT); a small chunk of its own says whether the
// program finished the journal or died with it open.
// Threads: the public functions are called one at a time (the device's lock
// serialises them); the journal's own flusher thread does the flushes that
// sync() asks for, so a slow disk never holds up the caller's writes.

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

class TakeJournal
{
public:
    // Creates "<folder>/<local time> <recording's name>.wav", the folder too
    // when missing; throws std::runtime_error with the reason.
    TakeJournal(const std::string &folder, const std::string &recordingPath, int64_t startFrame,
                int rate, int channels, bool floatSamples, std::time_t now);
    // Finishes the journal (or only closes it once its take was saved).
    ~TakeJournal();
    TakeJournal(const TakeJournal &) = delete;
    TakeJournal &operator=(const TakeJournal &) = delete;

    const std::string &path() const { return m_path; }
    int64_t frames() const { return m_frames; }
    size_t bytesPerFrame() const { return m_bytesPerFrame; }

    // Writes whole frames of raw samples at `frame`. On a failure the journal
    // keeps what it held before, made valid and finished, and takes no more
    // writes, while reads go on; failure() says why.
    bool write(int64_t frame, const void *samples, size_t frames);
    // Reads raw frames from `frame` on; returns how many there were.
    size_t read(int64_t frame, void *samples, size_t frames) const;
    // Has the header made right and the file flushed, in the background, when
    // half a second of sound or more is not yet on disk (always with `force`).
    void sync(bool force = false);
    // The take was saved: the journal goes from the folder, while its sound
    // stays readable through the open file until this object ends.
    void forget();

    bool forgotten() const { return m_forgotten; }
    bool failed() const { return !m_failure.empty(); }
    const std::string &failure() const { return m_failure; }

private:
    void fail(const std::string &reason);
    void finish();
    void runFlusher();
    void stopFlusher();
    // A failed background flush fails the journal here, on the caller's thread.
    void takeFlushFailure();
    bool writeHeader();
    bool flush();

    std::string m_path;
    int m_descriptor = -1;
    size_t m_bytesPerFrame = 0;
    int64_t m_dataOffset = 0;
    int64_t m_frames = 0;
    int64_t m_unsyncedFrames = 0;
    int64_t m_syncFrames = 0;
    bool m_forgotten = false;
    bool m_finished = false;
    std::string m_failure;

    // The flusher's requests, guarded by m_flushMutex.
    std::mutex m_flushMutex;
    std::condition_variable m_flushWake;
    int64_t m_flushRequest = -1;
    bool m_flushQuit = false;
    std::string m_flushFailure;
    std::thread m_flusher;
};

// Finishes a journal the program died with (its header made right from the
// file's size); true when it was one. A journal another running program holds
// is left alone.
bool recoverJournal(const std::string &path);
// Whether the file holds a journal's own chunk (and so is one).
bool isJournal(const std::string &path);
// Whether the file is a journal a running program holds open.
bool journalInUse(const std::string &path);
