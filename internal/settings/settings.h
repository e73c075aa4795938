// The player's options for the whole process: one current Settings value behind a read-write
// lock, loaded once at start-up from "settings.json" in the program's folder and written back
// whenever a screen changes it; the game pace and interface scale derived from it; and the
// player key, the random identity the online screens send with the player's name.
//
// A change always follows one sequence: Get a copy, change it, Set, Save, then apply what needs
// applying. Set alone changes the process without touching the file.
//
// The player key is a credential: it is never logged or shown, and the file holding it is
// readable by its owner only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corv::settings {

// Copied by value. The field order is the order of the keys in the file.
struct Settings {
  double ScrollSpeed = 8;       // camera scroll speed; the options keep it within 1..30
  bool EdgeScroll = true;       // the camera moves when the mouse touches the screen edge
  int64_t MusicVolume = 80;     // percent
  int64_t SFXVolume = 100;      // percent
  int64_t GameSpeed = 1;        // index into gameSpeeds
  int64_t UIScale = 100;        // interface size in percent
  bool ColourSafe = false;      // colour-blind palette for player colours and the selection mark
  bool ReduceFlashing = false;  // dimmer hit flashes and explosion light
  bool Fullscreen = false;
  std::string PlayerName;  // the name other players see online
  std::string PlayerKey;   // see NewKey; never log or show it
  std::string ServerURL;   // empty: the built-in match-server endpoint
  std::string PlayerTag;   // the tag the match server last gave the player

  // The game pace of the speed setting, the stored index clamped into the speed table.
  double Pace() const;
  // UIScale / 100 while UIScale lies in 70..150, otherwise 1.
  double UIScaleFactor() const;

  bool operator==(const Settings&) const = default;
};

struct GameSpeed {
  std::string_view Name;
  double Pace;
};

// The speed table, slowest first.
inline constexpr std::array<GameSpeed, 4> gameSpeeds{{
    {"Slower", 0.75},
    {"Normal", 1},
    {"Faster", 1.25},
    {"Fastest", 1.5},
}};

// i clamped to 0..n-1.
int64_t clampIndex(int64_t i, int64_t n);

// The default settings.
Settings defaults();

// The settings file: ~/.corvalinth/settings.json, or ".corvalinth-settings.json" in the working
// folder when the home folder is unknown. Its folder is the program's folder.
std::string Path();

// A copy of the current settings.
Settings Get();
// Replaces the current settings; does not save.
void Set(const Settings& s);

// Reads the settings file into the current settings. A missing file is not an error and
// changes nothing. A file that cannot be read or decoded is returned as an error and the
// current settings stay; such a file is kept as "settings.json.bad" (or the first free
// "settings.json.bad.N" when that holds another copy; never replaced) before the next Save
// replaces it, since it may hold the player key. Values are taken as stored, unclamped.
base::Result<void> Load();
// Writes the current settings to the file, owner-only, replacing it atomically.
base::Result<void> Save();

// The file's exact bytes for `s`: two-space indented JSON, members in field order, empty text
// fields left out, no line break after the closing brace.
base::Result<std::string> Encode(const Settings& s);
// Reads a settings file's bytes over the defaults: keys match fields whatever their letter
// case, unknown keys are ignored, absent keys and nulls keep the default, and a value of the
// wrong type (a fraction for a whole number, text for a switch) is an error.
base::Result<Settings> Decode(std::string_view data);

// A new player key: 32 bytes from the operating system's secure random source in unpadded
// URL-safe Base64 (43 characters of letters, digits, '-' and '_').
base::Result<std::string> NewKey();

struct EnsuredKey {
  std::string Key;         // empty when no key could be made
  base::Result<void> Err;  // the random source's or the save's failure
};
// The stored player key when it has 24 or more characters. Otherwise a new key is stored in
// the current settings and saved; a failed save still leaves the key in force for this run
// and is returned beside it.
EnsuredKey EnsureKey();

// Unpadded URL-safe Base64 of `data`.
std::string Base64URL(std::string_view data);

}  // namespace corv::settings
