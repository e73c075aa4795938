/*
 * Serves PCM bytes from memory, replays a source endlessly, and gathers short reads into full
 * ones. The looping reader records what its source delivers, hides the source's end, and then
 * serves the recording. ReadFull rests on ReadAtLeast, whose ErrEOF or ErrUnexpectedEOF tells Play
 * whether to stop or to pad the last increment.
 */
#include "grevel/audio/reader.h"

#include <algorithm>
#include <cstring>

namespace grevel::audio {

pcm::IOResult BytesReader::ReadPCM(std::span<uint8_t> buf) {
  const auto size = static_cast<int64_t>(Buffer.size());
  if (Offset < 0 || Offset > size) Offset = size;  // a position outside the sound is its end
  const int64_t r = size - Offset;
  const auto want = static_cast<int64_t>(buf.size());
  // Strictly less: a request for exactly the remaining bytes gets them together with ErrEOF.
  if (want < r) {
    if (want > 0) std::memcpy(buf.data(), Buffer.data() + Offset, static_cast<size_t>(want));
    Offset += want;
    return {want, std::nullopt};
  }
  if (r > 0) std::memcpy(buf.data(), Buffer.data() + Offset, static_cast<size_t>(r));
  Offset = size;
  return {r, pcm::ErrEOF()};
}

pcm::IOResult LoopingReader::ReadPCM(std::span<uint8_t> buf) {
  if (!eofReached) {
    pcm::IOResult res = Reader->ReadPCM(buf);
    res.N = std::clamp<int64_t>(res.N, 0, static_cast<int64_t>(buf.size()));
    if (res.AtEOF()) {
      eofReached = true;
      res.Err.reset();
    }
    buffer.insert(buffer.end(), buf.begin(), buf.begin() + res.N);
    // A source that ended without a byte leaves nothing to replay; saying so lets a player
    // stop instead of spinning on empty reads.
    if (eofReached && buffer.empty()) return {0, pcm::ErrEOF()};
    return res;
  }
  if (buffer.empty()) return {0, pcm::ErrEOF()};
  const int64_t r = static_cast<int64_t>(buffer.size()) - bufferPos;
  const auto want = static_cast<int64_t>(buf.size());
  if (want < r) {
    if (want > 0) std::memcpy(buf.data(), buffer.data() + bufferPos, static_cast<size_t>(want));
    bufferPos += want;
    return {want, std::nullopt};
  }
  // A read never wraps: with 10 bytes recorded and bufferPos at 8, a request for 4 returns 2, and
  // the next starts at 0.
  std::memcpy(buf.data(), buffer.data() + bufferPos, static_cast<size_t>(r));
  bufferPos = 0;
  return {r, std::nullopt};
}

std::unique_ptr<LoopingReader> LoopReader(std::unique_ptr<pcm::Reader> source) {
  return std::make_unique<LoopingReader>(std::move(source));
}

BytesReader ReadAll(pcm::Reader& source) {
  std::vector<uint8_t> b(512);
  size_t len = 0;
  for (;;) {
    // Growing first keeps the span non-empty; an empty one can return no bytes and no error,
    // looping for ever.
    if (len == b.size()) b.resize(b.size() * 2);
    pcm::IOResult res = source.ReadPCM(std::span<uint8_t>(b).subspan(len));
    len += static_cast<size_t>(std::clamp<int64_t>(res.N, 0, static_cast<int64_t>(b.size() - len)));
    if (res.Err) break;
  }
  b.resize(len);
  b.shrink_to_fit();
  return BytesReader(source.PCMFormat(), std::move(b), 0);
}

pcm::IOResult ReadAtLeast(pcm::Reader& source, std::span<uint8_t> buf, int64_t min) {
  const auto size = static_cast<int64_t>(buf.size());
  if (size < min) return {0, pcm::ErrShortBuffer()};
  pcm::IOResult out;
  while (out.N < min && !out.Err) {
    pcm::IOResult res = source.ReadPCM(buf.subspan(static_cast<size_t>(out.N)));
    out.N += std::clamp<int64_t>(res.N, 0, size - out.N);
    out.Err = std::move(res.Err);
  }
  // Enough bytes cancel an error that came with them. Below min, an end after some bytes becomes
  // ErrUnexpectedEOF, while an end with none stays ErrEOF.
  if (out.N >= min) {
    out.Err.reset();
  } else if (out.AtEOF() && out.N > 0) {
    out.Err = pcm::ErrUnexpectedEOF();
  }
  return out;
}

pcm::IOResult ReadFull(pcm::Reader& source, std::span<uint8_t> buf) {
  return ReadAtLeast(source, buf, static_cast<int64_t>(buf.size()));
}

}  // namespace grevel::audio
