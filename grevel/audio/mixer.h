// The sound device's mixer: every writer to the device is a voice with a ring of samples of
// its own, and the device pulls the sum of all voices, clamped to 16 bits, one period at a
// time. A voice that runs dry adds silence; a write never overwrites samples that are still
// to be heard, it waits for room instead. No system sound interface is involved here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/result.h"

namespace grevel::audio {

class Mixer {
 public:
  // One writer's samples on their way to the device: a ring of 16-bit samples in the
  // device's format. Its fields belong to the mixer's lock.
  struct Voice {
    explicit Voice(size_t capacity) : ring(capacity) {}
    std::vector<int16_t> ring;
    size_t head = 0;   // the next sample to be heard
    size_t count = 0;  // samples written and not heard yet
    bool removed = false;
  };

  // ringSamples: the room of each voice; patience: how long a write waits for room before it
  // gives up (a device that stopped pulling must not hang its writers for ever).
  explicit Mixer(size_t ringSamples, std::chrono::milliseconds patience = std::chrono::seconds(2));

  std::shared_ptr<Voice> Add();
  // Takes the voice out of the mix; what it still held is dropped, and a write waiting on it
  // fails.
  void Remove(const std::shared_ptr<Voice>& v);
  size_t Voices() const;

  // Appends samples to the voice's ring, waiting for room as the device plays. Fails when the
  // voice was removed or no room came within the patience.
  base::Result<void> Write(Voice& v, std::span<const int16_t> samples);

  // Fills out with the next samples of every voice added together, saturated to 16 bits.
  void Mix(std::span<int16_t> out);
  // Samples mixed so far: the position in the output where the next Mix begins.
  uint64_t Mixed() const;

 private:
  void MixLocked(std::span<int16_t> out);

  const size_t ringSamples_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::vector<std::shared_ptr<Voice>> voices_;
  std::vector<int32_t> acc_;
  uint64_t mixed_ = 0;
};

// Adds n samples of src into acc (the mixer's inner loop, shared with its benchmark).
void AddSamples(int32_t* acc, const int16_t* src, size_t n);
// Clamps n sums of acc to 16 bits into out.
void Saturate(int16_t* out, const int32_t* acc, size_t n);

}  // namespace grevel::audio
