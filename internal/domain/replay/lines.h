// Reading a file line by line with a bounded line length, so that a damaged or hostile file can
// never make the reader hold more than one allowed line in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "internal/storage/storage.h"

namespace corv::replay {

class LineReader {
 public:
  // Reads `chunk` bytes at a time; a line longer than maxLine bytes stops the reading with an
  // error, and so does reading more than maxTotal bytes in all (an error that
  // Is(storage::ErrTooLarge())).
  LineReader(storage::Reader& r, size_t chunk, size_t maxLine, uint64_t maxTotal = UINT64_MAX)
      : r_(r), chunk_(chunk), max_(maxLine), maxTotal_(maxTotal) {}

  // The next line without its line feed (and without a carriage return before it), valid until
  // the next call. False at the end of the file or on an error (see Err). A last line without a
  // line feed still counts; an empty file has no lines.
  bool Next(std::string_view& line);
  // Why reading stopped early; nothing at the end of the file.
  const std::optional<base::Error>& Err() const { return err_; }
  // Whether the line last returned ran to the end of the file without a line feed: the last
  // line of a file that was cut short, unless its writer left out the final line feed.
  bool Unterminated() const { return unterminated_; }

 private:
  storage::Reader& r_;
  size_t chunk_;
  size_t max_;
  uint64_t maxTotal_;
  uint64_t total_ = 0;  // bytes read so far
  bool unterminated_ = false;
  std::string buf_;
  size_t pos_ = 0;      // start of the current line in buf_
  size_t scanned_ = 0;  // bytes from pos_ on already searched for a line feed
  bool eof_ = false;
  std::optional<base::Error> err_;
};

// The error of a line longer than allowed.
const base::Error& ErrLineTooLong();

}  // namespace corv::replay
