// Faction themes: each faction's HUD and menu look as data.
#pragma once

#include "internal/domain/unit/unit.h"
#include "internal/engine/hudart/core.h"

namespace corv::hudart {

// The look of one faction: the float material colours that the frame painter lights and shades,
// and seven straight, opaque 8-bit colours for text and icons. Themes are small values passed and
// stored by copy; ThemeFor is the only maker.
//
// The lower-case fields are the painters' materials. Code outside this package reads them only
// through the three accessors.
struct Theme {
  unit::Race Race = unit::Race::Rivuziva;
  rgb dark;          // darkest body colour (body ramp, cracks)
  rgb mid;           // middle body colour
  rgb light;         // lightest body colour
  rgb trim;          // raised rims and bezels, and the inner highlight of screens
  rgb accent;        // glows: screen rims, lamps, hover and active glows, emblems
  rgb specular;      // specular tint of the body
  double shine = 0;  // specular strength of the body
  double gloss = 0;  // specular exponent of the body
  rgb screen;        // base colour of inset displays
  RGBA Text;         // ordinary text
  RGBA Value;        // figures and values
  RGBA Muted;        // secondary text
  RGBA Warn;         // warnings
  RGBA Good;         // favourable states
  RGBA Accent;       // highlighted text
  RGBA Glyph;        // icon glyphs

  RGBA AccentRGBA() const { return straight(accent); }
  RGBA TrimRGBA() const { return straight(trim); }
  RGBA ScreenRGBA() const { return straight(screen); }

  friend bool operator==(const Theme&, const Theme&) = default;
};

// The theme of a race: Rivuziva, Rirudi Viruzezo, and for any other value Vavuzoviv (whose
// Race is then Vavuzoviv whatever was asked).
Theme ThemeFor(unit::Race race);

}  // namespace corv::hudart
