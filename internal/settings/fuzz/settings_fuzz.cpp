// The settings file: any bytes decode or fail, never crash; settings that decode encode again,
// and that text decodes to the same settings (what the options screen writes, the next start
// reads).
#include <cmath>

#include "internal/settings/settings.h"
#include "tools/fuzz/fuzz.h"

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  using corv::settings::Settings;
  std::vector<Seed> seeds;
  Settings s;
  seeds.push_back({"defaults", *corv::settings::Encode(s)});
  s.ScrollSpeed = 12.5;
  s.EdgeScroll = false;
  s.MusicVolume = 0;
  s.GameSpeed = 3;
  s.UIScale = 150;
  s.ColourSafe = true;
  s.Fullscreen = true;
  s.PlayerName = "Näve \"quoted\" \\ \t";
  s.PlayerKey = "k3y-A_b";
  s.ServerURL = "wss://example.invalid/match";
  s.PlayerTag = "#12";
  seeds.push_back({"changed", *corv::settings::Encode(s)});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corv::fuzz::Check;
  auto s = corv::settings::Decode(corv::fuzz::Text(data, size));
  if (!s.ok()) return 0;
  auto text = corv::settings::Encode(*s);
  if (!text.ok()) {
    // Only a number that cannot be written (not finite) may keep settings from encoding.
    Check(!std::isfinite(s->ScrollSpeed), "decoded settings do not encode: " + text.error().Message());
    return 0;
  }
  auto again = corv::settings::Decode(*text);
  Check(again.ok(),
        "encoded settings do not decode: " + (again.ok() ? std::string() : again.error().Message()));
  Check(*again == *s, "settings change through a write and a read");
  return 0;
}
