/*
 * Correlates by multiplying spectra: both inputs are zero-padded to one power of two and
 * transformed, the signal's spectrum is multiplied by the conjugate of the pattern's, and the
 * product is transformed back. The inverse transform does not scale, so the division by the size
 * happens when the lags are read out.
 */
#include "calibration/crosscorrelation.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

using Spectrum = std::vector<std::complex<double>>;

// In place, radix 2; the size is a power of two.
void transform(Spectrum &values, bool inverse)
{
    const size_t size = values.size();
    // Puts the values in bit-reversed order, j being i with its bits mirrored: for size 8, 1
    // trades places with 4 and 3 with 6. Testing i < j swaps each pair once, not back again.
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        const double angle = 2 * std::numbers::pi / double(length) * (inverse ? 1 : -1);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < size; start += length) {
            std::complex<double> twiddle(1);
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + length / 2] * twiddle;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}

Spectrum spectrumOf(const std::vector<float> &samples, size_t count, size_t size)
{
    Spectrum values(size);
    for (size_t i = 0; i < count && i < samples.size(); ++i)
        values[i] = samples[i];
    transform(values, false);
    return values;
}

} // namespace

std::vector<double> crossCorrelate(const std::vector<float> &signal,
                                   const std::vector<float> &pattern, size_t lags)
{
    if (lags == 0 || pattern.empty())
        return {};
    // Long enough that no lag asked for wraps round onto the signal's start.
    const size_t used = lags - 1 + pattern.size();
    // With 3 lags and a pattern of 4, samples 0 to 5 are reached, so 6 are used and the size is 8.
    size_t size = 1;
    while (size < used)
        size <<= 1;
    Spectrum product = spectrumOf(signal, used, size);
    const Spectrum patternSpectrum = spectrumOf(pattern, pattern.size(), size);
    // The conjugate makes this a correlation; without it the product would be a convolution.
    for (size_t i = 0; i < size; ++i)
        product[i] *= std::conj(patternSpectrum[i]);
    transform(product, true);
    std::vector<double> result(lags);
    for (size_t k = 0; k < lags; ++k)
        result[k] = product[k].real() / double(size);
    return result;
}
