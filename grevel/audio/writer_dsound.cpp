/*
 * Appends PCM bytes to a looping sound buffer used as a ring, and works out that buffer's length
 * and format header. A write locks a range at the current offset, copies into one or two regions,
 * unlocks, then moves the offset on; playback starts once the first bytes are in. One mutex covers
 * writing, closing and reading the offset, and a null buffer marks the writer as closed.
 */
#include "grevel/audio/writer_dsound.h"

#include <cstdio>
#include <cstring>

namespace grevel::audio {

uint32_t DirectSoundBufferLength(const pcm::Format& f) {
  const uint32_t perSecond =
      uint32_t{f.Channels} * uint32_t{static_cast<uint16_t>(f.Bits / 8)} * f.SampleRate;
  return static_cast<uint32_t>(static_cast<double>(perSecond) * 0.5);
}

std::array<uint8_t, 18> WaveFormatBytes(const pcm::Format& f) {
  const auto blockAlign = static_cast<uint16_t>(static_cast<uint16_t>(f.Channels * f.Bits) / 8);
  const uint32_t avg = f.SampleRate * blockAlign;
  std::array<uint8_t, 18> b{};
  // Stores the low byte first whatever the host's byte order, so 192000 becomes 00 EE 02 00.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 1, 2);  // PCM
  put(2, f.Channels, 2);
  put(4, f.SampleRate, 4);
  put(8, avg, 4);
  put(12, blockAlign, 2);
  put(14, f.Bits, 2);
  put(16, 0, 2);
  return b;
}

directSoundWriter::~directSoundWriter() { (void)Close(); }

uint32_t directSoundWriter::LockedOffset() {
  std::scoped_lock lock(mu_);
  return lockedOffset_;
}

pcm::IOResult directSoundWriter::WritePCM(std::span<const uint8_t> bytes) {
  std::scoped_lock lock(mu_);
  if (buff_ == nullptr) return {0, base::Error("failed to lock bytes: the writer is closed")};
  const auto count = static_cast<uint32_t>(bytes.size());
  auto regions = buff_->Lock(lockedOffset_, count);
  if (!regions) {
    std::printf("%u %u\n", lockedOffset_, count);
    std::fflush(stdout);
    return {0, base::Wrap(regions.error(), "failed to lock bytes")};
  }
  const size_t first = std::min(regions->first.size(), bytes.size());
  if (first > 0) std::memcpy(regions->first.data(), bytes.data(), first);
  const size_t second = std::min(regions->second.size(), bytes.size() - first);
  if (second > 0) std::memcpy(regions->second.data(), bytes.data() + first, second);
  if (auto r = buff_->Unlock(*regions); !r.ok()) return {0, base::Wrap(r.error(), "failed to unlock bytes")};
  // The sum is taken in 64 bits so it cannot wrap before the modulo: offset 6 plus 6 bytes in a
  // ring of 10 gives 2.
  if (bufferSize_ != 0) {
    lockedOffset_ = static_cast<uint32_t>(
        (uint64_t{lockedOffset_} + regions->first.size() + regions->second.size()) % bufferSize_);
  }
  if (!playing_) {
    if (auto r = buff_->PlayLooping(); !r.ok()) {
      // The bytes are already in the ring, so they count as written; playing_ stays false and the
      // next write tries to start again.
      return {static_cast<int64_t>(bytes.size()), base::Wrap(r.error(), "failed to play")};
    }
    playing_ = true;
  }
  return {static_cast<int64_t>(bytes.size()), std::nullopt};
}

base::Result<void> directSoundWriter::Close() {
  std::scoped_lock lock(mu_);
  if (buff_ == nullptr) return base::Ok();
  base::Result<void> err = base::Ok();
  if (playing_) {
    // A failed stop is only remembered, so the buffer is still released.
    err = buff_->Stop();
    playing_ = false;
  }
  buff_->Release();
  buff_.reset();
  return err;
}

}  // namespace grevel::audio
