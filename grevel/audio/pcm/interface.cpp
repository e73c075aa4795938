/*
 * Each error object is built on first use and shared by later calls, while the stream reader turns
 * istream state into a byte count and an error.
 */
#include "grevel/audio/pcm/interface.h"

#include "base/lasting.h"

namespace grevel::audio::pcm {

const base::Error& ErrEOF() {
  static const auto& err = base::Lasting<const base::Error>("EOF");
  return err;
}

const base::Error& ErrUnexpectedEOF() {
  static const auto& err = base::Lasting<const base::Error>("unexpected EOF");
  return err;
}

const base::Error& ErrShortBuffer() {
  static const auto& err = base::Lasting<const base::Error>("short buffer");
  return err;
}

const base::Error& ErrUnsupportedBits() {
  static const auto& err = base::Lasting<const base::Error>("unsupported bits in pcm format");
  return err;
}

IOResult IOReader::ReadPCM(std::span<uint8_t> buf) {
  if (buf.empty()) return {};
  if (!stream_) return {0, ErrEOF()};
  stream_->read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
  const auto n = static_cast<int64_t>(stream_->gcount());
  if (stream_->bad()) return {n, base::Error("read: input/output error")};
  // A read cut short by the end sets both eofbit and failbit, so this test must precede fail(): 3
  // bytes left for a buffer of 8 return 3 with ErrEOF.
  if (stream_->eof()) return {n, ErrEOF()};
  if (stream_->fail()) return {n, base::Error("read: stream failed")};
  return {n, std::nullopt};
}

}  // namespace grevel::audio::pcm
