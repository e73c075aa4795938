/*
 * Hands out lines from one buffer, reading another chunk only when the bytes it holds contain no
 * line feed. A returned line is a view into that buffer, which the next call may shift or
 * reallocate. An error stays in err_ and ends all later calls.
 */
#include "internal/domain/replay/lines.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace corv::replay {

const base::Error& ErrLineTooLong() {
  static const base::Error err("line too long");
  return err;
}

bool LineReader::Next(std::string_view& line) {
  if (err_) return false;
  for (;;) {
    const size_t have = buf_.size() - pos_;
    const void* nl =
        have > scanned_ ? std::memchr(buf_.data() + pos_ + scanned_, '\n', have - scanned_) : nullptr;
    if (nl != nullptr) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data());
      size_t len = end - pos_;
      // A carriage return still counts here: with a limit of 10, ten characters followed by \r\n
      // are refused.
      if (len > max_) {
        err_ = ErrLineTooLong();
        return false;
      }
      if (len > 0 && buf_[pos_ + len - 1] == '\r') --len;
      line = std::string_view(buf_.data() + pos_, len);
      unterminated_ = false;
      pos_ = end + 1;
      scanned_ = 0;
      return true;
    }
    // Remembers what was searched, so a long line arriving in many chunks is not searched from its
    // start each time.
    scanned_ = have;
    if (have > max_) {
      err_ = ErrLineTooLong();
      return false;
    }
    if (eof_) {
      if (have == 0) return false;
      size_t len = have;
      if (buf_[pos_ + len - 1] == '\r') --len;
      line = std::string_view(buf_.data() + pos_, len);
      unterminated_ = true;
      pos_ = buf_.size();
      scanned_ = 0;
      return true;
    }
    // Move the unfinished line to the front and read more behind it.
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    const size_t old = buf_.size();
    const size_t want = old + chunk_;
    if (want > buf_.capacity()) {
      // Grow by doubling, but never past what one allowed line and one chunk can need.
      buf_.reserve(std::min(std::max(want, buf_.capacity() * 2), max_ + 1 + chunk_));
    }
    buf_.resize(want);
    auto n = r_.Read(buf_.data() + old, chunk_);
    if (!n.ok()) {
      buf_.resize(old);
      err_ = n.error();
      return false;
    }
    // Cuts off the part the read did not fill, which would otherwise pass for file content.
    buf_.resize(old + *n);
    total_ += *n;
    if (total_ > maxTotal_) {
      err_ =
          base::Error(fmt::format("file too large: more than {} bytes", maxTotal_), storage::ErrTooLarge());
      return false;
    }
    // The loop runs once more, so that an unterminated tail is still returned.
    if (*n == 0) eof_ = true;
  }
}

}  // namespace corv::replay
