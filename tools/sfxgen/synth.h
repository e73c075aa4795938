// A small synthesis kit for the game's generated sounds: oscillators, envelopes, filtered
// noise, frequency modulation and a short reverb, all in double precision over buffers of
// mono samples at 44,100 Hz (full scale is 1). Everything is deterministic: the only random
// source is the game's seeded generator (the sound stream of base/random.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxgen {

inline constexpr double kRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<double>;

// Samples in a span of seconds (rounded to the nearest sample).
size_t Samples(double seconds);

// A pitch glide: frequency in Hz at time t (seconds) of a note.
struct Glide {
  double from = 440;
  double to = 440;
  double time = 0;  // seconds to go from `from` to `to` (exponentially); 0: steady at `from`
  double At(double t) const;
};

// Oscillator shapes, band-limited where they have edges (polyBLEP).
enum class Wave { Sine, Triangle, Saw, Square };

// A note's amplitude envelope: attack, then hold, then exponential decay to silence with the
// given time constant, and a release ramp over the last `release` seconds of `length`.
struct Envelope {
  double attack = 0.005;
  double hold = 0;
  double decay = 0.1;  // time constant of the fall after the hold; 0: no fall
  double sustain = 0;  // the level the decay falls toward
  double release = 0.01;
  double At(double t, double length) const;
};

// Adds a note to buf at `start` seconds: the wave at the glide's pitch under the envelope,
// `length` seconds long, at amplitude `amp`. fmRatio/fmIndex: a sine modulator at
// fmRatio times the pitch, deviating the phase by fmIndex (scaled by the envelope when
// fmFollow is set, which makes bell and pluck tones brighter at their start).
struct Note {
  double start = 0;
  double length = 0.2;
  double amp = 0.5;
  Wave wave = Wave::Sine;
  Glide pitch;
  Envelope env;
  double fmRatio = 0;
  double fmIndex = 0;
  bool fmFollow = true;
  double detune = 0;  // cents: a second oscillator this far up, mixed in equally
};
void AddNote(Buffer& buf, const Note& n);

// Adds noise under an envelope, `length` seconds from `start`, through a resonant band-pass
// whose centre glides (q: resonance, about 0.5 for broad, 10 for narrow). A centre of 0
// leaves the noise white.
struct NoiseHit {
  double start = 0;
  double length = 0.1;
  double amp = 0.5;
  Glide centre{0, 0, 0};
  double q = 0.7;
  Envelope env;
  uint64_t seed = 1;
};
void AddNoise(Buffer& buf, const NoiseHit& n);

// Filters in place. The state-variable filter runs at a fixed cutoff.
void LowPass(Buffer& buf, double cutoffHz, double q = 0.707);
void HighPass(Buffer& buf, double cutoffHz, double q = 0.707);

// A short room: four feedback combs and two all-passes (Schroeder), mixed in at `wet`.
// `size` scales the delays (1: a small room of about 30-40 ms), `decay` is the comb feedback.
void Reverb(Buffer& buf, double wet, double size = 1, double decay = 0.78, double damping = 0.3);

// Removes any offset (a gentle high-pass at 20 Hz).
void RemoveDC(Buffer& buf);

// Fades the first and last `seconds` linearly (raised cosine) so the ends start and stop at
// zero.
void FadeEnds(Buffer& buf, double in, double out);

// Scales buf so its peak is `dBFS` (negative) below full scale.
void NormalisePeak(Buffer& buf, double dBFS);

// Folds everything past `length` samples back onto the start, so a loop of that length
// carries its own tails across the seam; the buffer is cut to `length`.
void WrapTail(Buffer& buf, size_t length);

// 16-bit mono at 44,100 Hz as a WAV file: the plain 44-byte header, then the samples,
// rounded and clamped.
std::string EncodeWav(const Buffer& buf);

}  // namespace sfxgen
