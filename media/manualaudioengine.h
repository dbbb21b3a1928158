#pragma once

#include "audioengine.h"

#include <cstdint>
#include <functional>

// An engine for tests: time passes only in advance(), and the microphone
// delivers the signal the test chooses.
class ManualAudioEngine : public AudioEngine
{
public:
    ManualAudioEngine();
    ~ManualAudioEngine() override;

    // Lets the given time pass for every playing and recording device.
    void advance(uint32_t milliseconds);

    // The microphone's sample (-1..1) for a frame index at the given rate;
    // silence by default.
    void setMicrophone(std::function<float(uint64_t frame, int rate)> signal);
    void setMicrophoneAvailable(bool available);
};
