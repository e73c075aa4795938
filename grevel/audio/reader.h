// In-memory sound readers and the read helpers every playback uses.
//
// A reader belongs to one playback and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "grevel/audio/pcm/interface.h"

namespace grevel::audio {

// A whole sound in memory, read from Offset on.
class BytesReader : public pcm::Reader {
 public:
  BytesReader() = default;
  BytesReader(pcm::Format format, std::vector<uint8_t> buffer, int64_t offset = 0)
      : Format(format), Buffer(std::move(buffer)), Offset(offset) {}

  pcm::Format PCMFormat() const override { return Format; }
  // Copies the next bytes to the front of buf. The read that delivers the last bytes reports
  // ErrEOF with them; every later read gives 0 and ErrEOF.
  pcm::IOResult ReadPCM(std::span<uint8_t> buf) override;
  // A reader at the same position over its own copy of the sound.
  BytesReader Copy() const { return *this; }

  pcm::Format Format;
  std::vector<uint8_t> Buffer;
  int64_t Offset = 0;  // the next byte to deliver
};

// Plays its source once while recording it, then replays the recording for ever from the
// start. A read at the seam is short: it stops at the end of the recording.
class LoopingReader : public pcm::Reader {
 public:
  explicit LoopingReader(std::unique_ptr<pcm::Reader> source) : Reader(std::move(source)) {}

  pcm::Format PCMFormat() const override { return Reader->PCMFormat(); }
  // Never reports the end, except for a source that ended without a single byte: there is
  // nothing to loop, so every read gives 0 and ErrEOF.
  pcm::IOResult ReadPCM(std::span<uint8_t> buf) override;

  std::unique_ptr<pcm::Reader> Reader;

 private:
  std::vector<uint8_t> buffer;  // everything delivered so far
  int64_t bufferPos = 0;        // where the replay goes on
  bool eofReached = false;
};

std::unique_ptr<LoopingReader> LoopReader(std::unique_ptr<pcm::Reader> source);

// Everything the source delivers until its first error (the end or any other), in memory
// with the source's format. The error itself is dropped: a failing source gives a shorter
// sound. Memory grows only with the bytes actually delivered (room doubles when full), so a
// source cannot make it reserve more than it delivers.
BytesReader ReadAll(pcm::Reader& source);

// Reads until at least min bytes are in buf. With at least min bytes the read succeeds even
// when the last read also failed. Fewer bytes and the end of data give ErrUnexpectedEOF (or
// ErrEOF when nothing came); other errors come back as they are. A buf shorter than min gives
// ErrShortBuffer without reading.
pcm::IOResult ReadAtLeast(pcm::Reader& source, std::span<uint8_t> buf, int64_t min);
// ReadAtLeast for the whole of buf.
pcm::IOResult ReadFull(pcm::Reader& source, std::span<uint8_t> buf);

}  // namespace grevel::audio
