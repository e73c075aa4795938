// Measurements of generated sounds for the generator's tests: levels, spectra and pitch.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace sfxgen::analysis {

// In-place radix-2 FFT; the size must be a power of two.
void FFT(std::vector<std::complex<double>>& a);

// The power spectrum (bins 0..n/2) of n samples from `at` under a Hann window; samples past
// the end count as silence.
std::vector<double> PowerSpectrum(const std::vector<double>& s, size_t at, size_t n);

// The power-weighted mean frequency in Hz of the whole sound, over frames of 2048.
double Centroid(const std::vector<double>& s);

// The frequency in Hz of the strongest bin of 4096 samples from `at`.
double Dominant(const std::vector<double>& s, size_t at);

// Level in dB relative to full scale (1): of the largest sample, and the root mean square.
double PeakDb(const std::vector<double>& s);
double RmsDb(const std::vector<double>& s);

// The loudness envelope: the RMS of each whole window of `window` samples.
std::vector<double> Envelope(const std::vector<double>& s, size_t window);
// The circular autocorrelation of a sequence at a lag, normalised to 1 at lag 0.
double Autocorrelation(const std::vector<double>& e, size_t lag);
// Standard deviation over mean.
double Spread(const std::vector<double>& e);
// The largest step between two neighbouring samples.
int LargestStep(const std::vector<int16_t>& s);

}  // namespace sfxgen::analysis
