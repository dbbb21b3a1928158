#pragma once

#include <cstddef>
#include <vector>

// The cross-correlation of a signal with a template at every lag from 0 to
// `lags - 1`: result[k] = sum over n of signal[k + n] * pattern[n], with the
// signal taken as 0 past its end. Computed through the FFT, so a search of
// half a second of lags over a burst of a third of a second takes milliseconds.
std::vector<double> crossCorrelate(const std::vector<float> &signal,
                                   const std::vector<float> &pattern, size_t lags);
