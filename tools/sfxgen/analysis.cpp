/*
 * Turns sample buffers into single figures that tests can compare with limits. FFT feeds
 * PowerSpectrum, and Centroid and Dominant read their frequencies from its bins, each bin being
 * kRate / n wide. The level and envelope functions work on the samples directly, and
 * Autocorrelation and Spread take any sequence, such as the one Envelope returns. Nothing is kept
 * between calls.
 */
#include "tools/sfxgen/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/sfxgen/synth.h"

namespace sfxgen::analysis {

void FFT(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Puts the input in bit-reversed order, with j counting in reverse: for n = 8, i = 1, 2, 3 pair
  // with 4, 2, 6. Swapping only when i < j stops a pair being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Merges transforms of half the length, doubling until the whole is covered. The result is not
  // divided by n.
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * kPi / double(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// n must be a power of two and at least 2, as the window divides by n - 1. Powers are unscaled: a
// full-scale sine centred on a bin reads about n * n / 16.
std::vector<double> PowerSpectrum(const std::vector<double>& s, size_t at, size_t n) {
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n - 1));
    a[i] = at + i < s.size() ? s[at + i] * w : 0.0;
  }
  FFT(a);
  std::vector<double> p(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(a[k]);
  return p;
}

double Centroid(const std::vector<double>& s) {
  constexpr size_t n = 2048;
  double num = 0, den = 0;
  // Frames overlap by half, so sound faded by one window's edge counts in the next. Bin 0, the
  // constant offset, is left out, and silence gives 0.
  for (size_t at = 0; at < s.size(); at += n / 2) {
    const auto p = PowerSpectrum(s, at, n);
    for (size_t k = 1; k < p.size(); ++k) {
      num += p[k] * double(k) * kRate / double(n);
      den += p[k];
    }
  }
  return den > 0 ? num / den : 0;
}

double Dominant(const std::vector<double>& s, size_t at) {
  constexpr size_t n = 4096;
  const auto p = PowerSpectrum(s, at, n);
  // The search skips bin 0, so silence yields bin 1's frequency, not 0.
  const size_t k = size_t(std::max_element(p.begin() + 1, p.end()) - p.begin());
  return double(k) * kRate / double(n);
}

double PeakDb(const std::vector<double>& s) {
  double peak = 0;
  for (double v : s) peak = std::max(peak, std::fabs(v));
  // The floor avoids the logarithm of zero and makes silence -240 dB, in RmsDb as well.
  return 20 * std::log10(std::max(peak, 1e-12));
}

double RmsDb(const std::vector<double>& s) {
  double sum = 0;
  for (double v : s) sum += v * v;
  return 10 * std::log10(std::max(sum / double(std::max<size_t>(s.size(), 1)), 1e-24));
}

// A shorter tail is dropped: 10 samples with a window of 4 give 2 values. The window must not be
// 0, or the loop would never advance.
std::vector<double> Envelope(const std::vector<double>& s, size_t window) {
  std::vector<double> e;
  for (size_t at = 0; at + window <= s.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += s[i] * s[i];
    e.push_back(std::sqrt(sum / double(window)));
  }
  return e;
}

// The index wraps round the end, so 1, 0, 1, 0 gives -1 at lag 1 and 1 at lag 2. A constant
// sequence gives 0.
double Autocorrelation(const std::vector<double>& e, size_t lag) {
  double mean = 0;
  for (double v : e) mean += v;
  mean /= double(e.size());
  double num = 0, den = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    den += (e[i] - mean) * (e[i] - mean);
    num += (e[i] - mean) * (e[(i + lag) % e.size()] - mean);
  }
  return den > 0 ? num / den : 0;
}

// Divides by the count, not count - 1: the values 1 and 3 give 0.5.
double Spread(const std::vector<double>& e) {
  double mean = 0, var = 0;
  for (double v : e) mean += v;
  mean /= double(e.size());
  for (double v : e) var += (v - mean) * (v - mean);
  return mean > 0 ? std::sqrt(var / double(e.size())) / mean : 0;
}

int LargestStep(const std::vector<int16_t>& s) {
  int step = 0;
  for (size_t i = 1; i < s.size(); ++i) step = std::max(step, std::abs(int(s[i]) - int(s[i - 1])));
  return step;
}

}  // namespace sfxgen::analysis
