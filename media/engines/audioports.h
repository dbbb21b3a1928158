#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The two narrow interfaces between a media device and an audio engine's back
// end: a playback source that fills buffers and a record target that takes
// them. Samples are interleaved floats (-1..1) at the device's own rate and
// channel count; the back end converts them to and from the hardware format.

class PlaybackSource
{
public:
    virtual ~PlaybackSource() = default;
    virtual int sourceRate() const = 0;
    virtual int sourceChannels() const = 0;
    // Audio thread: copies up to `frames` frames of sound ahead and returns how
    // many; fewer when the decoder has not caught up or the sound has ended.
    virtual size_t pull(float *samples, size_t frames) = 0;
    // Audio thread, after each pull (and the engine's stop, on its caller's
    // thread, once the audio thread has let go): of the frames handed out so
    // far, `unheard` are not yet heard at `since`, and the first `playing` of
    // them are heard one after another from then on at the source's rate (0
    // for an engine that only knows what is still queued). After the engine's
    // stop, its last report read at the moment of the stop is where the sound
    // stopped.
    virtual void reportHeard(size_t unheard, size_t playing,
                             std::chrono::steady_clock::time_point since)
        = 0;
    // The source frame this play starts from, -1 when the source does not
    // count frames: an engine that let go of the same source at that frame a
    // moment ago may go on with the sound it had queued, without a seam.
    virtual int64_t startFrame() const { return -1; }
    // Audio thread: whether everything up to the end has been pulled, or the
    // source no longer plays; fewer frames than asked for otherwise is an underrun.
    virtual bool exhausted() const = 0;
};

class RecordTarget
{
public:
    virtual ~RecordTarget() = default;
    virtual int targetRate() const = 0;
    virtual int targetChannels() const = 0;
    // Audio thread: takes captured frames; never blocks. The engine's stop may
    // hand over the last frames on its caller's thread once the audio thread
    // has let go of the target; after a stop at once, the audio thread hands
    // them over until the engine's finish.
    virtual void push(const float *samples, size_t frames) = 0;
    // A target that measures the round trip itself is placed by the server's
    // reports alone, without the delay calibrated for its devices.
    virtual bool measuresTheRoundTrip() const { return false; }
    // Audio thread: the recording has been a while without its sound server
    // and goes on in silence.
    virtual void recordingWithoutServer() { }
};

// A port that an engine running in its caller's time (the tests' manual
// engine) can wait for, since no real time passes for its I/O to catch up;
// the real engines never wait on a port.
class PacedPort
{
public:
    virtual ~PacedPort() = default;
    // The caller's thread: until `frames` frames can be pulled or the sound ends.
    virtual void waitForPlayable(size_t frames) = 0;
    // The caller's thread: until `frames` frames can be pushed without loss.
    virtual void waitForRecordable(size_t frames) = 0;
};
