#pragma once

#include "calibration/devicepair.h"
#include "calibration/roundtripprobe.h"

#include <chrono>
#include <memory>
#include <string>

class AudioEngine;

struct CalibrationOutcome
{
    bool calibrated = false;
    // One line for the user: "calibrated: +37.52 ms beyond the server's own
    // latency, for output NAME and input NAME", or "not calibrated: REASON".
    std::string message;
    // How the bursts read, on success: "bursts at +37.51 +37.52 ... ms, ...".
    std::string details;
};

// One calibration: the probe through the default output, the default input
// recorded, and the delay beyond the server's reports kept for that pair.
// UI thread throughout; start() returns at once, so a window stays live.
class RoundTripCalibration
{
public:
    RoundTripCalibration(AudioEngine &engine, std::string storePath);
    ~RoundTripCalibration();
    RoundTripCalibration(const RoundTripCalibration &) = delete;
    RoundTripCalibration &operator=(const RoundTripCalibration &) = delete;

    // False when no probe could start; finish() then says why.
    bool start();
    // Whether the probe has been heard to its end (or given up on).
    bool heard() const;
    // Stops the probe and the recording, reads them and keeps the result.
    CalibrationOutcome finish();

private:
    class Probe;
    class Capture;

    AudioEngine &m_engine;
    std::string m_storePath;
    std::string m_refusal;
    DefaultDevices m_devices;
    RoundTripProbe m_probe;
    std::unique_ptr<Probe> m_source;
    std::unique_ptr<Capture> m_target;
    std::chrono::steady_clock::time_point m_startedAt;
};

// A whole calibration on the calling thread, for the terminal.
CalibrationOutcome calibrateRoundTrip(AudioEngine &engine, const std::string &storePath);
