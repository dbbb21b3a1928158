#pragma once

#include <string>

// The output and input a take's round trip runs through, by the server's own
// names: what a calibration is kept for. An empty port is a device without ports.
struct DevicePair
{
    std::string output;
    std::string outputPort;
    std::string input;
    std::string inputPort;
    int rate = 0; // the output device's
    bool operator==(const DevicePair &) const = default;
};

// The default devices, with the names a user knows them by.
struct DefaultDevices
{
    DevicePair pair;
    std::string outputDescription;
    std::string inputDescription;
};
