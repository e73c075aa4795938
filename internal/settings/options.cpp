/*
 * Builds the rows of the options screen as data. Each row joins its label and help text to one
 * function that formats the current value and another that takes a Settings by value with a signed
 * step and returns the changed copy. Nothing here stores or applies a setting, so a change exists
 * only in the copy the caller keeps. Rows appear in the list in the order they are pushed.
 */
#include "internal/settings/options.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace corv::settings {

namespace {

// a + b, held at the ends of the 64-bit range instead of wrapping: a stored value near the
// limit must still clamp to the row's range, not jump to the other end.
int64_t AddSat(int64_t a, int64_t b) {
  int64_t r;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

int64_t MulSat(int64_t a, int64_t b) {
  int64_t r;
  // Neither factor can be zero after an overflow, so differing signs mean the true product lay
  // below the range.
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return r;
}

std::string OnOff(bool v) { return v ? "On" : "Off"; }

std::string Percent(int64_t v) { return fmt::format("{}%", v); }

// A row over one switch: any step flips it.
Option toggle(std::string label, std::string help, bool Settings::*field) {
  return Option{
      std::move(label),
      std::move(help),
      [field](const Settings& s) { return OnOff(s.*field); },
      [field](Settings s, int) {
        s.*field = !(s.*field);
        return s;
      },
      true,
  };
}

// A row over one loudness in percent: ten points per step, within 0..100.
Option volume(std::string label, std::string help, int64_t Settings::*field) {
  return Option{
      std::move(label),
      std::move(help),
      [field](const Settings& s) { return Percent(s.*field); },
      [field](Settings s, int step) {
        // From 95, a step of 1 gives 105 and is held at 100. Values are not snapped to tens: 45
        // becomes 55.
        s.*field = std::clamp<int64_t>(AddSat(s.*field, MulSat(10, step)), 0, 100);
        return s;
      },
      true,
  };
}

}  // namespace

std::vector<Option> Options() {
  constexpr auto kSpeeds = static_cast<int64_t>(gameSpeeds.size());
  std::vector<Option> rows;
  rows.reserve(9);
  rows.push_back(Option{
      "Game speed",
      "How fast a single-player match runs. Online matches always run at Normal.",
      [](const Settings& s) {
        // Decode accepts any 64-bit whole number for this field, so the index is bounded before
        // the table lookup.
        return std::string(gameSpeeds[static_cast<size_t>(clampIndex(s.GameSpeed, kSpeeds))].Name);
      },
      [](Settings s, int step) {
        s.GameSpeed = clampIndex(AddSat(s.GameSpeed, step), kSpeeds);
        return s;
      },
      true,
  });
  rows.push_back(Option{
      "Scroll speed",
      "How fast the arrow keys and the screen edge move the camera.",
      [](const Settings& s) { return fmt::format("{:.0f}", s.ScrollSpeed); },
      [](Settings s, int step) {
        // Moves by whole points within 1 to 30 and keeps a fraction: 12.5 becomes 13.5, while 29.5
        // stops at 30. The row shows the value without decimals.
        s.ScrollSpeed = std::min(std::max(s.ScrollSpeed + step, 1.0), 30.0);
        return s;
      },
      true,
  });
  rows.push_back(toggle("Edge scroll", "Move the camera when the mouse touches the edge of the screen.",
                        &Settings::EdgeScroll));
  rows.push_back(Option{
      "Interface size",
      "Scales the HUD, its text and the menus over the match.",
      [](const Settings& s) { return Percent(s.UIScale); },
      [](Settings s, int step) {
        // Ten points per step within 70 to 150, so 75 stepped down gives 65 and is held at 70.
        s.UIScale = std::clamp<int64_t>(AddSat(s.UIScale, MulSat(10, step)), 70, 150);
        return s;
      },
      true,
  });
  rows.push_back(toggle("Colour-blind palette",
                        "Player colours and a selection mark that stay distinct under red\u2013green and "
                        "blue\u2013yellow colour blindness. Takes effect from the next match.",
                        &Settings::ColourSafe));
  rows.push_back(
      toggle("Reduce flashing", "Dims hit flashes and the light of explosions.", &Settings::ReduceFlashing));
  rows.push_back(
      toggle("Fullscreen", "Fill the screen instead of running in a window.", &Settings::Fullscreen));
  rows.push_back(volume("Music volume", "Loudness of the soundtrack.", &Settings::MusicVolume));
  rows.push_back(volume("Effects volume", "Loudness of weapons, orders and alerts.", &Settings::SFXVolume));
  return rows;
}

}  // namespace corv::settings
