/*
 * Sums the 16-bit samples of several voices into one output. Write queues samples in a voice's
 * ring and waits on room_ while the ring is full; Mix takes them out, and both Mix and Remove wake
 * the waiting writers. The mutex mu_ guards the voice list, the rings and the running count.
 */
#include "grevel/audio/mixer.h"

#include <algorithm>
#include <cstring>

namespace grevel::audio {

void AddSamples(int32_t* acc, const int16_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] += src[i];
}

// Sums out of range are clamped, not wrapped: 30000 + 10000 gives 32767 instead of -25536.
void Saturate(int16_t* out, const int32_t* acc, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
}

// The ring holds at least one sample, because positions in it are taken modulo its size.
Mixer::Mixer(size_t ringSamples, std::chrono::milliseconds patience)
    : ringSamples_(std::max<size_t>(ringSamples, 1)), patience_(patience) {}

std::shared_ptr<Mixer::Voice> Mixer::Add() {
  auto v = std::make_shared<Voice>(ringSamples_);
  std::scoped_lock lock(mu_);
  voices_.push_back(v);
  return v;
}

void Mixer::Remove(const std::shared_ptr<Voice>& v) {
  {
    std::scoped_lock lock(mu_);
    v->removed = true;
    v->count = 0;
    std::erase(voices_, v);
  }
  room_.notify_all();
}

size_t Mixer::Voices() const {
  std::scoped_lock lock(mu_);
  return voices_.size();
}

base::Result<void> Mixer::Write(Voice& v, std::span<const int16_t> samples) {
  std::unique_lock lock(mu_);
  const size_t cap = v.ring.size();
  while (!samples.empty()) {
    if (v.removed) return base::Error("voice closed");
    if (v.count == cap) {
      // The patience starts anew at each full ring; after a timeout, samples already queued stay
      // queued.
      if (!room_.wait_for(lock, patience_, [&] { return v.removed || v.count < cap; })) {
        return base::Error("sound device stopped playing");
      }
      continue;
    }
    const size_t tail = (v.head + v.count) % cap;
    // Stops at the ring's end and wraps on the next pass: with cap 8, head 6 and count 1, five
    // samples go in as one at slot 7 and four from slot 0.
    const size_t k = std::min({samples.size(), cap - v.count, cap - tail});
    std::memcpy(v.ring.data() + tail, samples.data(), k * sizeof(int16_t));
    v.count += k;
    samples = samples.subspan(k);
  }
  return base::Ok();
}

void Mixer::Mix(std::span<int16_t> out) {
  {
    std::scoped_lock lock(mu_);
    MixLocked(out);
  }
  room_.notify_all();
}

// The caller holds mu_. The buffer acc_ never shrinks, so only its first n sums are cleared and
// used.
void Mixer::MixLocked(std::span<int16_t> out) {
  const size_t n = out.size();
  if (acc_.size() < n) acc_.resize(n);
  std::fill_n(acc_.begin(), n, 0);
  for (const auto& v : voices_) {
    const size_t cap = v->ring.size();
    size_t want = std::min(n, v->count);  // a dry voice adds nothing past its last sample
    size_t at = 0;
    while (want > 0) {
      const size_t k = std::min(want, cap - v->head);
      AddSamples(acc_.data() + at, v->ring.data() + v->head, k);
      v->head = (v->head + k) % cap;
      v->count -= k;
      at += k;
      want -= k;
    }
  }
  Saturate(out.data(), acc_.data(), n);
  mixed_ += n;
}

uint64_t Mixer::Mixed() const {
  std::scoped_lock lock(mu_);
  return mixed_;
}

}  // namespace grevel::audio
