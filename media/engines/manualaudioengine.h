#pragma once

#include "engines/audioengine.h"

#include <cstdint>
#include <functional>
#include <vector>

// An engine for tests: time passes only in advance(), and the microphone
// delivers the signal the test chooses. Everything runs on the caller's thread.
class ManualAudioEngine : public AudioEngine
{
public:
    ManualAudioEngine();
    ~ManualAudioEngine() override;

    // All on the caller's thread (the test's), which is also the audio
    // thread here: no lock anywhere.
    // Lets the given time pass for every playing and recording device.
    void advance(uint32_t milliseconds);

    // The microphone's sample (-1..1) for a frame index at the given rate;
    // silence by default. Frame 0 is the first frame of each recording.
    void setMicrophone(std::function<float(uint64_t frame, int rate)> signal);
    void setMicrophoneAvailable(bool available);
    // What defaultDevices() answers; nothing by default, as without a server.
    void setDefaultDevices(std::optional<DefaultDevices> devices);

    void startPlayback(PlaybackSource &source) override;
    void stopPlayback(PlaybackSource &source) override;
    void startCapture(RecordTarget &target) override;
    void stopCapture(RecordTarget &target) override;
    bool microphoneAvailable() const override;
    std::optional<DefaultDevices> defaultDevices() override { return m_defaultDevices; }

private:
    // Frames are due from the time elapsed since the port started, so that
    // many short advances add up to exactly the frames of one long one.
    template<typename Port>
    struct Running
    {
        Port *port;
        uint64_t startMs;
        uint64_t framesDone;
        uint64_t framesDue(uint64_t nowMs, int rate) const
        {
            return (nowMs - startMs) * uint64_t(rate) / 1000 - framesDone;
        }
    };

    void play(Running<PlaybackSource> &running);
    void record(Running<RecordTarget> &running);

    uint64_t m_nowMs = 0;
    std::vector<Running<PlaybackSource>> m_sources;
    std::vector<Running<RecordTarget>> m_targets;
    std::function<float(uint64_t frame, int rate)> m_microphone;
    bool m_microphoneAvailable = true;
    std::optional<DefaultDevices> m_defaultDevices;
    std::vector<float> m_buffer;
};
