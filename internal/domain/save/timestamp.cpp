/*
 * Converts between a moment, held as UTC seconds, nanoseconds and a zone offset, and its RFC 3339
 * text, and reads the current moment. Formatting adds the offset to get local time, splits that
 * into whole days and a second of the day, and turns the days into a calendar date; parsing goes
 * the other way and subtracts the offset. The parser walks the text with one index that its
 * helpers advance only on success, and every failure gives the same error, quoting at most the
 * first 64 characters.
 */
#include "internal/domain/save/timestamp.h"

#include <time.h>

#include <chrono>

#include "base/quote.h"

namespace corv::save {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last,
  // where it shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0 and 1 May gives (153 * 2 + 2) / 5 = 61. The -3
  // wraps as unsigned, and the sum wraps back.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days; 719468 is the day count from 0000-03-01 to 1970-01-01, so that
  // date comes out as 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t y;
  unsigned m, d;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. On the era's last day, 146096, this is (146096 - 100
  // + 4 - 1) / 365 = 399; without the last term it would reach 400, outside the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Rounds down where plain division rounds toward zero: second -1 falls on day -1, at second 86399
// of that day.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, as it indexes the table.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at s[i].
bool digits(std::string_view s, size_t& i, size_t n, int& out) {
  if (i + n > s.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = s[i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  i += n;
  out = v;
  return true;
}

bool expect(std::string_view s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

Timestamp Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  Timestamp t;
  t.Unix = floorDiv(ns, 1000000000);
  // Because the seconds were rounded down, this is never negative, even before 1970.
  t.Nanos = static_cast<int32_t>(ns - t.Unix * 1000000000);
  const time_t secs = static_cast<time_t>(t.Unix);
  struct tm local {};
  if (localtime_r(&secs, &local) != nullptr) t.OffsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
  return t;
}

base::Result<std::string> FormatRFC3339(const Timestamp& t) {
  const int64_t local = t.Unix + t.OffsetSeconds;
  const int64_t days = floorDiv(local, 86400);
  const int64_t secOfDay = local - days * 86400;
  const Civil c = civilFromDays(days);
  // The year tested is the local one, so the offset can carry a moment across the limit.
  if (c.y < 0 || c.y > 9999) return base::Errorf("year {} outside of range [0,9999]", c.y);
  if (t.Nanos < 0 || t.Nanos > 999999999) return base::Error("fraction of a second out of range");
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.y, c.m, c.d, secOfDay / 3600,
                                secOfDay / 60 % 60, secOfDay % 60);
  if (t.Nanos != 0) {
    // Padding to nine digits keeps leading zeros: 5000000 becomes "005000000", then "005".
    std::string frac = fmt::format("{:09}", t.Nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (t.OffsetSeconds == 0) {
    out += 'Z';
  } else {
    const int32_t off = t.OffsetSeconds < 0 ? -t.OffsetSeconds : t.OffsetSeconds;
    out += fmt::format("{}{:02}:{:02}", t.OffsetSeconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return out;
}

base::Result<Timestamp> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return base::Errorf("cannot read {} as an RFC 3339 time", base::Quote(s.substr(0, 64))); };
  size_t i = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, i, 4, year) || !expect(s, i, '-') || !digits(s, i, 2, month) || !expect(s, i, '-') ||
      !digits(s, i, 2, day) || !expect(s, i, 'T') || !digits(s, i, 2, hour) || !expect(s, i, ':') ||
      !digits(s, i, 2, minute) || !expect(s, i, ':') || !digits(s, i, 2, second)) {
    return bad();
  }
  // The month is checked before daysIn uses it. A leap second, written as 60, is refused.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysIn(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return bad();
  }
  int32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past nanoseconds are dropped.
      if (n < 9) nanos = nanos * 10 + (s[i] - '0');
      ++n;
      ++i;
    }
    if (n == 0) return bad();
    // Scales a short fraction up to nanoseconds: ".25" reads as 25 and is multiplied by ten seven
    // times, to 250000000.
    for (size_t k = n; k < 9; ++k) nanos *= 10;
  }
  int32_t offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const bool neg = s[i] == '-';
    ++i;
    int oh = 0, om = 0;
    if (!digits(s, i, 2, oh) || !expect(s, i, ':') || !digits(s, i, 2, om) || oh > 23 || om > 59)
      return bad();
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return bad();
  }
  // Text left over after the zone makes the whole input invalid.
  if (i != s.size()) return bad();
  Timestamp t;
  t.Unix = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second - offset;
  t.Nanos = nanos;
  t.OffsetSeconds = offset;
  return t;
}

}  // namespace corv::save
