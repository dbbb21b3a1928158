#pragma once

#include <stdexcept>

// A media request that failed in a way the caller must hear about.
class EMCIDeviceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
