#pragma once

#include "waveformscan.h"

// While alive, a long take's scan waits after its first picture's runs, so a
// test sees the first picture before the exact one.
struct HeldFullReads
{
    HeldFullReads() { WaveformScan::holdFullReads(true); }
    ~HeldFullReads() { WaveformScan::holdFullReads(false); }
    HeldFullReads(const HeldFullReads &) = delete;
    HeldFullReads &operator=(const HeldFullReads &) = delete;
};
