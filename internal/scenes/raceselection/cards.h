// The faction cards of the match set-up: one picture per faction, painted in its own HUD theme,
// with the emblem, the name, a three-pip complexity rating, a tagline, three "how it plays"
// lines and four signature units with icon, name and role. The set-up paints each card once per
// plate state at its start and afterwards only swaps pictures.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/unit/unit.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"

namespace corv::raceselection {

struct factionInfo {
  unit::Race race = unit::Race::Rivuziva;
  std::string tagline;
  std::array<std::string, 3> plays;
  std::vector<unit::UnitType> signature;  // left to right
  int complexity = 1;                     // lit pips, and the index into complexityNames
};

// The three factions in card order (and the order of keys 1, 2, 3).
extern const std::array<factionInfo, 3> factions;
extern const std::array<const char*, 4> complexityNames;

// v × s rounded to whole pixels, halves away from zero.
int cardPx(double v, double s);
// A font size for v at scale s: v × s, but never below min(v, 11).
double cardFont(double v, double s);

// Where the parts of a w × h card go at scale s with n signature units.
struct cardGeom {
  int pad = 0;   // plate well + 22
  int iw = 0;    // inner width
  int cw = 0;    // column width of a signature unit
  int cell = 0;  // unit cell side
};
cardGeom cardGeomFor(int w, int h, double s, size_t n);

// A unit name on one line, or split over two where it is too wide for maxW (at the last word,
// or hyphen of a single word, after which the first line still fits); the second line and an
// unsplittable name are shortened with "…".
std::vector<std::string> nameLines(const hudart::FontFace& face, std::string_view name, int maxW);
// A role text wrapped to maxW in at most two lines: past two, the rest is joined on the second
// line and shortened to fit.
std::vector<std::string> roleLines(const hudart::FontFace& face, std::string_view role, int maxW);

// The complexity label as the card shows it: in capitals.
std::string complexityLabel(int complexity);

// The card of f, w × h pixels (premultiplied), with the plate in state at scale s.
hudart::Image paintCard(int w, int h, hudart::CellState state, double s, const factionInfo& f);

}  // namespace corv::raceselection
