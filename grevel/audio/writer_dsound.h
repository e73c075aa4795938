// The Windows sound writer: each writer owns a DirectSound secondary buffer of half a second
// that loops as a ring while Play keeps writing ahead of it. The ring arithmetic works over a
// small buffer interface, so it is built and tested everywhere; writer_dsound_windows.cpp
// gives it the real buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "base/result.h"
#include "grevel/audio/pcm/interface.h"

namespace grevel::audio {

// What the writer needs of a DirectSound secondary buffer.
class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;
  // Locks count bytes at offset: one region, or two when the range wraps past the end.
  struct Regions {
    std::span<uint8_t> first, second;
  };
  virtual base::Result<Regions> Lock(uint32_t offset, uint32_t count) = 0;
  virtual base::Result<void> Unlock(const Regions& r) = 0;
  virtual base::Result<void> PlayLooping() = 0;
  virtual base::Result<void> Stop() = 0;
  virtual void Release() = 0;
};

// Half a second of the format in bytes: Channels × (Bits / 8) × SampleRate × 0.5, truncated.
uint32_t DirectSoundBufferLength(const pcm::Format& f);
// The 18-byte WAVEFORMATEX of PCM in the format.
std::array<uint8_t, 18> WaveFormatBytes(const pcm::Format& f);
// DSBCAPS_CTRLFREQUENCY | CTRLPAN | CTRLVOLUME | GLOBALFOCUS | GETCURRENTPOSITION2 | LOCDEFER.
inline constexpr uint32_t kDirectSoundBufferFlags = 0x580E0;

class directSoundWriter : public pcm::Writer {
 public:
  directSoundWriter(pcm::Format f, std::unique_ptr<SoundBuffer> buff, uint32_t bufferSize)
      : Format(f), buff_(std::move(buff)), bufferSize_(bufferSize) {}
  ~directSoundWriter() override;

  // Copies the bytes into the ring at the write position and starts the buffer looping at
  // the first write.
  pcm::IOResult WritePCM(std::span<const uint8_t> bytes) override;
  // Stops the buffer when it plays and releases it; a second close does nothing.
  base::Result<void> Close() override;
  pcm::Format PCMFormat() const override { return Format; }

  const pcm::Format Format;
  uint32_t LockedOffset();

 private:
  std::mutex mu_;
  std::unique_ptr<SoundBuffer> buff_;
  uint32_t lockedOffset_ = 0;
  uint32_t bufferSize_;
  bool playing_ = false;
};

}  // namespace grevel::audio
