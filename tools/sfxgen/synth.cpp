/*
 * Renders sound into buffers of doubles at full scale 1, then turns them into WAV bytes. AddNote
 * and AddNoise grow the buffer as needed and sum into it, taking pitch and level from a Glide and
 * an Envelope. Filters, reverb, fades and level work in place on whatever the buffer holds at that
 * moment, so the order of calls shapes the result.
 */
#include "tools/sfxgen/synth.h"

#include <algorithm>
#include <cmath>

#include "base/random.h"

namespace sfxgen {

size_t Samples(double seconds) { return seconds <= 0 ? 0 : size_t(std::lround(seconds * kRate)); }

// Moves by equal ratios in equal times, so both ends must be nonzero and of one sign: 2600 to 320
// Hz over 0.16 s passes about 912 Hz at 0.08 s, not the 1460 of a straight line.
double Glide::At(double t) const {
  if (time <= 0 || t >= time) return time <= 0 ? from : to;
  return from * std::pow(to / from, t / time);
}

double Envelope::At(double t, double length) const {
  if (t < 0 || t >= length) return 0;
  double v;
  if (attack > 0 && t < attack) {
    const double x = t / attack;
    v = x * x * (3 - 2 * x);  // smooth start: no step at the note's first sample
  } else if (t < attack + hold || decay <= 0) {
    // A decay of 0 keeps full level up to the release, whatever hold and sustain say.
    v = 1;
  } else {
    v = sustain + (1 - sustain) * std::exp(-(t - attack - hold) / decay);
  }
  // The release counts back from the note's end and multiplies the level, so it may overlap the
  // attack or decay.
  const double left = length - t;
  if (release > 0 && left < release) {
    const double x = left / release;
    v *= x * x * (3 - 2 * x);
  }
  return v;
}

namespace {

// polyBLEP: the correction that takes the alias out of a step at phase 0.
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

// One sample of a wave at phase p (0..1) advancing dt a sample.
double WaveAt(Wave w, double p, double dt) {
  switch (w) {
    case Wave::Sine:
      return std::sin(2 * kPi * p);
    case Wave::Triangle:
      return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    case Wave::Saw:
      // The saw drops from 1 to -1 where the phase wraps; Blep nears 1 just before and is -1 just
      // after, so both sides meet at 0.
      return 2 * p - 1 - Blep(p, dt);
    case Wave::Square: {
      double v = p < 0.5 ? 1 : -1;
      v += Blep(p, dt);
      // The falling edge at half phase gets the same correction with opposite sign; q shifts it to
      // phase 0, where Blep expects a step.
      double q = p + 0.5;
      if (q >= 1) q -= 1;
      v -= Blep(q, dt);
      return v;
    }
  }
  return 0;
}

// A biquad in direct form I (the standard cookbook coefficients).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  enum Kind { LP, HP, BP };
  // Leaves the past samples x1 to y2 alone, so AddNoise can retune a running filter. The lower
  // limit on q avoids a division by zero.
  void Set(Kind k, double hz, double q) {
    hz = std::clamp(hz, 10.0, kRate * 0.45);
    const double w = 2 * kPi * hz / kRate;
    const double c = std::cos(w), s = std::sin(w);
    const double alpha = s / (2 * std::max(q, 0.05));
    const double a0 = 1 + alpha;
    switch (k) {
      case LP:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        break;
      case HP:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        break;
      case BP:
        b0 = alpha, b1 = 0, b2 = -alpha;
        break;
    }
    b0 /= a0, b1 /= a0, b2 /= a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
  }
  double Run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// Makes buf at least n samples long (silence), growing its room geometrically: a track adds
// thousands of notes one after another.
void Grow(Buffer& buf, size_t n) {
  if (buf.size() >= n) return;
  if (buf.capacity() < n) buf.reserve(std::max(n, 2 * buf.capacity()));
  buf.resize(n, 0.0);
}

}  // namespace

void AddNote(Buffer& buf, const Note& n) {
  const size_t first = Samples(n.start);
  const size_t count = Samples(n.length);
  Grow(buf, first + count);
  // Phases count cycles and add up sample by sample, so a gliding pitch bends the wave without a
  // jump.
  double phase = 0, phase2 = 0, modPhase = 0;
  const double detuneRatio = std::pow(2.0, n.detune / 1200);
  for (size_t i = 0; i < count; ++i) {
    const double t = double(i) / kRate;
    const double env = n.env.At(t, n.length);
    const double hz = n.pitch.At(t);
    double pm = 0;
    if (n.fmRatio > 0 && n.fmIndex != 0) {
      // fmIndex is a swing in radians; dividing by 2 pi turns it into cycles, so 1.5 shifts the
      // phase by up to 0.24.
      pm = n.fmIndex * (n.fmFollow ? env : 1) * std::sin(2 * kPi * modPhase) / (2 * kPi);
      modPhase += hz * n.fmRatio / kRate;
      modPhase -= std::floor(modPhase);
    }
    const double dt = hz / kRate;
    double p = phase + pm;
    p -= std::floor(p);
    double v = WaveAt(n.wave, p, dt);
    if (n.detune != 0) {
      double p2 = phase2 + pm;
      p2 -= std::floor(p2);
      v = 0.5 * (v + WaveAt(n.wave, p2, dt * detuneRatio));
      phase2 += dt * detuneRatio;
      phase2 -= std::floor(phase2);
    }
    phase += dt;
    phase -= std::floor(phase);
    buf[first + i] += n.amp * env * v;
  }
}

void AddNoise(Buffer& buf, const NoiseHit& n) {
  const size_t first = Samples(n.start);
  const size_t count = Samples(n.length);
  Grow(buf, first + count);
  base::Random rng = base::Random::Sound(n.seed);
  Biquad bp;
  const bool filtered = n.centre.from > 0;
  for (size_t i = 0; i < count; ++i) {
    const double t = double(i) / kRate;
    double v = 2 * rng.Float64() - 1;  // uniform in [-1, 1)
    if (filtered) {
      if (i % 32 == 0) bp.Set(Biquad::BP, n.centre.At(t), n.q);
      v = bp.Run(v);
    }
    buf[first + i] += n.amp * n.env.At(t, n.length) * v;
  }
}

void LowPass(Buffer& buf, double cutoffHz, double q) {
  Biquad f;
  f.Set(Biquad::LP, cutoffHz, q);
  for (double& v : buf) v = f.Run(v);
}

void HighPass(Buffer& buf, double cutoffHz, double q) {
  Biquad f;
  f.Set(Biquad::HP, cutoffHz, q);
  for (double& v : buf) v = f.Run(v);
}

// Four parallel combs build the echoes and two all-passes in series thicken them. The buffer does
// not grow, so echoes past its end are lost: the music leaves seconds of room for them first.
// decay must stay below 1 or the echoes swell.
void Reverb(Buffer& buf, double wet, double size, double decay, double damping) {
  static constexpr double kCombMs[] = {29.7, 37.1, 41.1, 43.7};
  static constexpr double kAllpassMs[] = {5.0, 1.7};
  struct Comb {
    std::vector<double> line;
    size_t at = 0;
    double low = 0;
  };
  std::vector<Comb> combs;
  for (double ms : kCombMs)
    combs.push_back({std::vector<double>(std::max<size_t>(Samples(ms * size / 1000), 1)), 0, 0});
  std::vector<Comb> passes;
  for (double ms : kAllpassMs)
    passes.push_back({std::vector<double>(std::max<size_t>(Samples(ms / 1000), 1)), 0, 0});
  for (double& v : buf) {
    double sum = 0;
    for (auto& c : combs) {
      const double out = c.line[c.at];
      c.low = out * (1 - damping) + c.low * damping;
      c.line[c.at] = v + c.low * decay;
      c.at = (c.at + 1) % c.line.size();
      sum += out;
    }
    sum *= 0.25;
    for (auto& a : passes) {
      const double d = a.line[a.at];
      const double in = sum + d * 0.5;
      a.line[a.at] = in;
      a.at = (a.at + 1) % a.line.size();
      sum = d - in * 0.5;
    }
    v = v * (1 - wet * 0.5) + sum * wet;
  }
}

void RemoveDC(Buffer& buf) {
  // One-pole high-pass at about 20 Hz.
  const double r = std::exp(-2 * kPi * 20 / kRate);
  double x1 = 0, y1 = 0;
  for (double& v : buf) {
    const double y = v - x1 + r * y1;
    x1 = v;
    y1 = y;
    v = y;
  }
}

void FadeEnds(Buffer& buf, double in, double out) {
  const size_t a = std::min(Samples(in), buf.size());
  const size_t b = std::min(Samples(out), buf.size());
  for (size_t i = 0; i < a; ++i) buf[i] *= 0.5 - 0.5 * std::cos(kPi * double(i) / double(a));
  for (size_t i = 0; i < b; ++i) buf[buf.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * double(i) / double(b));
}

void NormalisePeak(Buffer& buf, double dBFS) {
  double peak = 0;
  for (double v : buf) peak = std::max(peak, std::fabs(v));
  if (peak <= 0) return;
  const double g = std::pow(10.0, dBFS / 20) / peak;
  for (double& v : buf) v *= g;
}

// Folds what rings past length back onto the start: in a 42 s loop, the sample at 43 s is added at
// 1 s. The sums can raise the peak, so NormalisePeak belongs after it. length must not be 0 if buf
// holds samples.
void WrapTail(Buffer& buf, size_t length) {
  for (size_t i = length; i < buf.size(); ++i) buf[(i - length) % length] += buf[i];
  buf.resize(length, 0.0);
}

std::string EncodeWav(const Buffer& buf) {
  std::string out;
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  const auto dataBytes = uint32_t(buf.size() * 2);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 of header minus 8 is 36.
  le(36 + dataBytes, 4);
  out += "WAVEfmt ";
  le(16, 4);
  le(1, 2);      // PCM
  le(1, 2);      // mono
  le(44100, 4);  // frames a second
  le(88200, 4);  // bytes a second
  le(2, 2);      // bytes a frame
  le(16, 2);     // bits a sample
  out += "data";
  le(dataBytes, 4);
  for (double v : buf) {
    // Clamping stops a sample beyond full scale from wrapping round to the other sign: 1.2 gives
    // 39320, held at 32767.
    const long s = std::clamp(std::lround(v * 32767), -32768L, 32767L);
    le(uint32_t(uint16_t(int16_t(s))), 2);
  }
  return out;
}

}  // namespace sfxgen
