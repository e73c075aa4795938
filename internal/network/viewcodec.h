// The view packet: the binary form of one View on the unordered "state" channel. Every packet
// stands alone. Byte 0 says how the body follows: 0 as it is, 1 as a raw DEFLATE stream. The body
// keeps views small with variable-length integers, a quarter-unit float code, quantised unit
// positions, ID deltas over sorted lists and one shared profile per group of alike units. How
// each field of a record is coded is said once, in its field list (internal/domain/world/fields.h).
//
// Decoding is hardened against hostile packets: it never crashes, bounds the unpacked body by
// 1 MiB, and sizes nothing by a count before checking that the bytes left could hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "internal/network/view.h"

namespace corv::network {

// Largest body that a compressed packet may unpack to.
inline constexpr size_t kMaxViewBody = size_t{1} << 20;

// The packet of one view: compressed when that is strictly shorter, else plain. Fails only when
// the compressor does.
base::Result<std::vector<uint8_t>> EncodeView(const View& v);
// The packet for a plain one (the format byte 0, then the body): the body compressed behind the
// format byte 1 when that is strictly shorter, else the plain packet itself.
base::Result<std::vector<uint8_t>> packetOf(std::vector<uint8_t> plain);
// The view of one packet. Every failure is an error starting "decode view: ", with no view.
base::Result<std::unique_ptr<View>> DecodeView(std::span<const uint8_t> packet);

// ---- the body and its primitives ----

// "truncated": a read past the end of the body, or an integer that does not fit its field.
extern const base::Error errTruncated;

// (n << 1) XOR (n >> 63): small magnitudes of either sign become small unsigned numbers.
inline uint64_t zigzag(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
inline int64_t unzigzag(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1)); }

// Largest magnitude that quantize gives: 2^50.
inline constexpr int64_t kQuantizeLimit = int64_t{1} << 50;
// x × scale rounded to the nearest whole number, halves away from zero; NaN gives 0; clamped to
// [-2^50, 2^50].
int64_t quantize(double x, double scale);
// A countdown as a byte of twentieths of a second: 0 for NaN or anything not above 0, rounded up
// with ceiling, else down, and at most 255 (12.75 s).
uint8_t timer(bool ceiling, double seconds);

// An append-only byte buffer with the body's encodings.
class viewWriter {
 public:
  std::vector<uint8_t> buf;

  void byte1(uint8_t b) { buf.push_back(b); }
  void flag(bool b) { buf.push_back(b ? 1 : 0); }
  // Unsigned LEB128.
  void uvarint(uint64_t u) {
    if (u < 0x80) {
      buf.push_back(static_cast<uint8_t>(u));
    } else {
      uvarintLong(u);
    }
  }
  void varint(int64_t n) { uvarint(zigzag(n)); }
  void count(size_t n) { uvarint(n); }
  // The quarter-unit float code: multiples of 0.25 below 2^50 in magnitude as an even varint,
  // anything else as the byte 1 and the eight bytes of the binary64, little-endian.
  void float64(double x);
  void quant(double x) { varint(quantize(x, 4)); }

 private:
  void uvarintLong(uint64_t u);
};

// The unread bytes of a body and the first error met. After an error every read gives zero.
class viewReader {
 public:
  explicit viewReader(std::span<const uint8_t> body) : rest_(body) {}

  uint8_t byte1();
  bool flag() { return byte1() != 0; }
  uint64_t uvarint();
  int64_t varint() { return unzigzag(uvarint()); }
  // A signed integer that must fit 32 bits (the game's int fields); wider ones are truncated data.
  int32_t int32();
  // A length that must not exceed the unread bytes.
  uint64_t count();
  double float64();
  double quant() { return static_cast<double>(varint()) * 0.25; }

  // Room to reserve for n items of at least minBytes each: no more than the unread bytes could hold.
  size_t room(uint64_t n, size_t minBytes) const;

  // Records e unless an error is recorded already, and drops the unread bytes.
  void fail(const base::Error& e);
  const std::optional<base::Error>& err() const { return err_; }
  size_t left() const { return rest_.size(); }

 private:
  std::span<const uint8_t> rest_;
  std::optional<base::Error> err_;
};

// Appends the body of v.
void encodeView(viewWriter& w, const View& v);
// Reads a body, leaving any error in r; what it returns is meaningless once r holds an error.
std::unique_ptr<View> decodeView(viewReader& r);

}  // namespace corv::network
