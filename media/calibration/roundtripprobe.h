#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The probe a calibration plays and the reading of what came back. No sound
// server here: the analysis takes a capture that starts with the sound heard
// with the probe's first frame, so any delay it finds is one the server did
// not report.

// Bursts of one maximum-length sequence (white noise at -20 dBFS, audible
// but not loud) with silence around them, mono, under three seconds.
struct RoundTripProbe
{
    int rate = 0;
    std::vector<float> samples;
    std::vector<float> burst; // one burst as played
    std::vector<size_t> burstStarts; // frames into the probe
};

RoundTripProbe makeRoundTripProbe(int rate);

// Delays from -50 ms to +450 ms are searched for.
constexpr double earliestDelayMs = -50.0;
constexpr double latestDelayMs = 450.0;
// Repeated bursts must agree this well.
constexpr double agreementMs = 0.25;

struct RoundTripReading
{
    std::optional<double> delayMs; // the bursts' mean, when they agree
    std::string refusal; // why there is no delay, as one phrase for the user
    std::vector<double> burstDelaysMs;
    double peakToNoise = 0; // the worst burst's correlation peak over its surroundings
    double levelDbfs = -200; // the probe's level as captured
};

// `capture` is mono at the probe's rate; shorter than the probe's last burst
// means the input delivered nothing.
RoundTripReading readRoundTrip(const RoundTripProbe &probe, const std::vector<float> &capture);
