#pragma once

#include "calibration/devicepair.h"

#include <optional>
#include <string>
#include <vector>

// The calibrations measured on this computer: per device pair, the delay its
// round trip adds beyond what the sound server reports. A plain text file of
// one line per pair (delay in ms, rate, output, its port, input, its port;
// separated by tabs, with \t, \n and \\ for those characters in a name).

struct StoredCalibration
{
    DevicePair pair;
    double delayMs = 0;
};

// $XDG_STATE_HOME/larkhaven/calibration; "" without a home folder.
std::string calibrationFile();

// A missing or unreadable file holds none; lines that do not read are skipped.
std::vector<StoredCalibration> loadCalibrations(const std::string &path);

// Keeps the pair's delay in place of any before it, replacing the file as a
// whole (so a crash leaves the old one). "" or why it failed.
std::string storeCalibration(const std::string &path, const StoredCalibration &calibration);

// The delay stored for exactly this pair.
std::optional<double> storedDelayMs(const std::vector<StoredCalibration> &calibrations,
                                    const DevicePair &pair);
