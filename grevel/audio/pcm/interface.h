// The engine's sound model: raw PCM. A Format says how the sample bytes are laid out; readers
// deliver those bytes and writers take them. Frames follow each other, the channels of a frame
// in order, each sample little-endian; 8-bit samples are signed bytes.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"

namespace grevel::audio::pcm {

// The end of a reader's data. Test with err.Is(ErrEOF()).
const base::Error& ErrEOF();
// Data that ended in the middle of something that needed more bytes.
const base::Error& ErrUnexpectedEOF();
// A buffer too short for the bytes asked for.
const base::Error& ErrShortBuffer();
// A sample width the engine cannot work with.
const base::Error& ErrUnsupportedBits();

struct Format {
  uint32_t SampleRate = 0;  // frames per second
  uint16_t Channels = 0;
  uint16_t Bits = 0;  // bits per sample of one channel

  // Bytes per frame: Channels * (Bits / 8), in 32-bit unsigned arithmetic.
  uint32_t SampleSize() const { return uint32_t(Channels) * uint32_t(Bits / 8); }
  // SampleRate * SampleSize(), wrapping like the 32-bit unsigned value it is.
  uint32_t BytesPerSecond() const { return SampleRate * SampleSize(); }
  Format PCMFormat() const { return *this; }

  friend bool operator==(const Format&, const Format&) = default;
};

// What a read or a write did: how many bytes it moved and the error, if any. A read may
// deliver its last bytes and ErrEOF together.
struct IOResult {
  int64_t N = 0;
  std::optional<base::Error> Err;

  bool ok() const { return !Err.has_value(); }
  bool AtEOF() const { return Err.has_value() && Err->Is(ErrEOF()); }
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual Format PCMFormat() const = 0;
  // Fills the front of buf with up to buf.size() sample bytes.
  virtual IOResult ReadPCM(std::span<uint8_t> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Result<void> Close() = 0;
  virtual Format PCMFormat() const = 0;
  virtual IOResult WritePCM(std::span<const uint8_t> bytes) = 0;
};

// A format over a byte stream: reading is a plain read of the stream. The stream is shared,
// so it stays open as long as the reader does.
class IOReader : public Reader {
 public:
  IOReader(Format format, std::shared_ptr<std::istream> stream)
      : format_(format), stream_(std::move(stream)) {}

  Format PCMFormat() const override { return format_; }
  // Up to buf.size() bytes; ErrEOF with the last bytes once the stream has ended, and an
  // error of its own when the stream fails.
  IOResult ReadPCM(std::span<uint8_t> buf) override;

 private:
  Format format_;
  std::shared_ptr<std::istream> stream_;
};

}  // namespace grevel::audio::pcm
