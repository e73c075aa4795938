// Points in time as save and replay files write them: RFC 3339 with the fraction of the second
// (up to nanoseconds, trailing zeros dropped) and the zone offset ("Z" for UTC), such as
// "2026-03-01T17:04:05.25+01:00".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corv::save {

// A moment, with the zone offset it was taken or read in so that it is written back the same way.
struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z. The default is the zero time, 0001-01-01T00:00:00Z, which
  // sorts before every real moment.
  int64_t Unix = kZeroUnix;
  int32_t Nanos = 0;          // 0 to 999,999,999
  int32_t OffsetSeconds = 0;  // east of UTC

  static constexpr int64_t kZeroUnix = -62135596800;

  bool IsZero() const { return Unix == kZeroUnix && Nanos == 0; }
  // Earlier or later as moments; the zone offset does not matter.
  friend bool operator<(const Timestamp& a, const Timestamp& b) {
    return a.Unix != b.Unix ? a.Unix < b.Unix : a.Nanos < b.Nanos;
  }
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The current moment in the local zone.
Timestamp Now();

// The RFC 3339 text of t. Years outside 0000-9999 cannot be written.
base::Result<std::string> FormatRFC3339(const Timestamp& t);

// Reads RFC 3339 text ("YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or "±hh:mm").
base::Result<Timestamp> ParseRFC3339(std::string_view s);

}  // namespace corv::save
