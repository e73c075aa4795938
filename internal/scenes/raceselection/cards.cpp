/*
 * Paints a faction card into a single image, working from top to bottom. paintCard takes the
 * paddings and column widths from cardGeomFor, then draws plate, emblem, name, pips, tagline, play
 * lines and the unit row, with a running y that moves down by as many lines as the wrapped text
 * takes. The text helpers decide how a unit's name and role break inside a narrow column, and the
 * scale helpers turn design units into pixels and font sizes. No state is kept between calls; the
 * tables at the top are the only shared data.
 */
#include "internal/scenes/raceselection/cards.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "internal/engine/hud/icons.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/hudart/theme.h"

namespace corv::raceselection {

using unit::UnitType;

// Other code finds a faction by its position here, and several loops and wraps count on exactly
// three entries, so reordering the table also moves the cards and their number keys. The last
// value of an entry must stay within 1 to 3 to light pips and find a label.
const std::array<factionInfo, 3> factions = {{
    {unit::Race::Rivuziva,
     "Ambush predators that weave the battlefield.",
     {"Every structure spins silk; all but the hive must be built on it.",
      "On their own silk, Rivuziva are hidden from anyone outside the web.",
      "Enemy feet stick to the strands. Fight at home, strike from cover."},
     {UnitType::Spiderling, UnitType::Widow, UnitType::TrapDoor, UnitType::BroodMother},
     3},
    {unit::Race::RirudiViruzezo,
     "Living tissue that heals itself and learns.",
     {"Structures ooze goo that heals your cells and dissolves intruders.",
      "Units recover on their own after a few seconds out of combat.",
      "Every kill is remembered: the army hits known types harder."},
     {UnitType::Phagocyte, UnitType::Macrophage, UnitType::BCell, UnitType::WhiteBloodCell},
     1},
    {unit::Race::Vavuzoviv,
     "A machine army that runs on power and trades well.",
     {"Structures need a power field; cut the power and they stop.",
      "Machines that stand still brace: more reach, more armour.",
      "Destroyed machines refund part of their cost."},
     {UnitType::Clanker, UnitType::Zapper, UnitType::CtrlAltDelete, UnitType::Mainframe},
     2},
}};

// Slot 0 is empty so that a rating of 1 to 3 can index the table directly.
const std::array<const char*, 4> complexityNames = {"", "Straightforward", "Moderate", "Demanding"};

int cardPx(double v, double s) { return hudart::toI32(std::round(v * s)); }

double cardFont(double v, double s) { return std::max(v * s, std::min(v, 11.0)); }

// At 540 × 580, scale 1 and four units the plate well is 18, so pad = 40, iw = 460, cw = 115 and
// cell = min(84, 99) = 84.
cardGeom cardGeomFor(int w, int h, double s, size_t n) {
  cardGeom g;
  g.pad = hudart::PlateWell(w, h) + cardPx(22, s);
  g.iw = w - 2 * g.pad;
  // With no units there is still one column, which keeps the division below from dividing by zero.
  int cols = n == 0 ? 1 : static_cast<int>(n);
  g.cw = g.iw / cols;
  // The cell gives way when columns get narrow, so that neighbouring cells keep a gap of at least
  // 16 scaled pixels.
  g.cell = std::min(cardPx(84, s), g.cw - cardPx(16, s));
  return g;
}

namespace {

// Runs of whitespace, and whitespace at either end, yield no empty words.
std::vector<std::string> splitWords(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    // The cast matters: isspace is undefined for negative values, which bytes of UTF-8 text can be
    // where char is signed.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string trim(std::string s) {
  size_t a = s.find_first_not_of(' ');
  // Blank text has no first character to keep; returning here means the second search must
  // succeed.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Sets every pixel of [x0, x1) × [y0, y1) to the straight colour c, premultiplied.
void fillRect(hudart::Image& img, int x0, int y0, int x1, int y1, hudart::RGBA c) {
  // One conversion serves the whole rectangle. The pixels are overwritten, not blended with what
  // lies below.
  const hudart::RGBA p = hudart::premulStraight(c);
  // Both loops are clipped to the image, so a rectangle that hangs over an edge is cut off and an
  // inverted one paints nothing.
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); y++) {
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); x++) {
      uint8_t* px = hudart::pixAt(img, x + img.minX, y + img.minY);
      px[0] = p.R;
      px[1] = p.G;
      px[2] = p.B;
      px[3] = p.A;
    }
  }
}

}  // namespace

std::vector<std::string> nameLines(const hudart::FontFace& face, std::string_view name, int maxW) {
  if (hudart::Measure(face, name) <= maxW) return {std::string(name)};
  std::vector<std::string> pieces = splitWords(name);
  bool hyphens = false;
  // A single word can only break after its hyphens. Each hyphen stays with the piece on its left:
  // "CTRL-ALT-DELETE" becomes "CTRL-", "ALT-" and "DELETE".
  if (pieces.size() == 1) {
    hyphens = true;
    pieces.clear();
    std::string cur;
    for (char c : name) {
      cur += c;
      if (c == '-') {
        pieces.push_back(std::move(cur));
        cur.clear();
      }
    }
    if (!cur.empty()) pieces.push_back(std::move(cur));
  }
  // This result stands when no break leaves a first line that fits.
  std::vector<std::string> out = {hudart::Fit(face, name, maxW)};
  auto join = [&](size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; i++) {
      if (!hyphens && i > from) s += ' ';
      s += pieces[i];
    }
    return hyphens ? s : trim(s);
  };
  // A later break that fits replaces an earlier one, so the first line ends up as long as
  // possible. If maxW is just the width of "White Blood", i = 1 gives "White" first and i = 2 then
  // overwrites it with "White Blood" and "Cell".
  for (size_t i = 1; i < pieces.size(); i++) {
    std::string first = join(0, i), second = join(i, pieces.size());
    if (hudart::Measure(face, first) <= maxW) out = {first, hudart::Fit(face, second, maxW)};
  }
  return out;
}

std::vector<std::string> roleLines(const hudart::FontFace& face, std::string_view role, int maxW) {
  std::vector<std::string> lines = hudart::Wrap(face, role, maxW);
  if (lines.size() <= 2) return lines;
  std::string rest;
  // Joining from the second wrapped line on lets Fit shorten the remaining text as one piece.
  for (size_t i = 1; i < lines.size(); i++) {
    if (i > 1) rest += ' ';
    rest += lines[i];
  }
  return {lines[0], hudart::Fit(face, rest, maxW)};
}

std::string complexityLabel(int complexity) {
  // A rating outside the table gives an empty label instead of reading past its end.
  if (complexity < 0 || complexity >= static_cast<int>(complexityNames.size())) return "";
  return upper(complexityNames[static_cast<size_t>(complexity)]);
}

hudart::Image paintCard(int w, int h, hudart::CellState state, double s, const factionInfo& f) {
  using hudart::Face;
  using hudart::WeightBold;
  using hudart::WeightMedium;
  const auto p = [&](double v) { return cardPx(v, s); };
  const auto fs = [&](double v) { return cardFont(v, s); };

  const hudart::Theme theme = hudart::ThemeFor(f.race);
  hudart::Image img(std::max(w, 1), std::max(h, 1));
  // The seed depends on the race alone, so the plates of one faction differ between states only
  // through the state itself.
  auto plate = hudart::PlateSeeded(w, h, state, static_cast<uint32_t>(static_cast<int>(f.race) + 21), theme);
  hudart::Blit(img, plate.get(), 0, 0);

  const cardGeom g = cardGeomFor(w, h, s, f.signature.size());
  const int pad = g.pad, iw = g.iw;
  const int es = p(88);
  hudart::Image emblem = hudart::Emblem(es, theme);
  hudart::Blit(img, &emblem, pad - p(6), pad - p(6));

  hudart::Text(img, Face(WeightBold, fs(32)), pad + es + p(10), pad + p(38), unit::String(f.race),
               theme.Value);

  // At scale 1 and pad 40 the pips start at x = 40 + 88 + 10 = 138 and fill rows 97 to 107. Each
  // step of 22 leaves a gap of 6 after a pip 16 wide.
  int x = pad + es + p(10);
  const int yb = pad + p(68);
  for (int i = 1; i <= 3; i++) {
    fillRect(img, x, yb - p(11), x + p(16), yb, f.complexity >= i ? theme.AccentRGBA() : theme.Muted);
    x += p(22);
  }
  hudart::Text(img, Face(WeightBold, fs(13)), x + p(6), yb, complexityLabel(f.complexity), theme.Muted);

  auto tag = Face(WeightMedium, fs(18));
  int y = pad + es + p(22);
  for (const std::string& line : hudart::Wrap(tag, f.tagline, iw)) {
    hudart::Text(img, tag, pad, y, line, theme.Value);
    y += p(24);
  }

  auto head = Face(WeightBold, fs(13));
  y += p(18);
  hudart::Text(img, head, pad, y, "HOW IT PLAYS", theme.Accent);
  y += p(24);
  auto play = Face(WeightMedium, fs(15));
  for (const std::string& item : f.plays) {
    // The wrap width is reduced by the indent of 18 that the text gets below; otherwise long lines
    // would run past the inner edge.
    std::vector<std::string> lines = hudart::Wrap(play, item, iw - p(18));
    for (size_t j = 0; j < lines.size(); j++) {
      if (j == 0) hudart::Text(img, play, pad, y, "\u2022", theme.Accent);
      hudart::Text(img, play, pad + p(18), y, lines[j], theme.Text);
      y += p(20);
    }
    y += p(5);
  }

  y += p(14);
  hudart::Text(img, head, pad, y, "SIGNATURE UNITS", theme.Accent);
  y += p(12);
  // The top of the unit row is fixed here, so the columns line up however long their names and
  // roles are.
  const int ct = y, cw = g.cw, c = g.cell;
  auto nameFace = Face(WeightBold, fs(14));
  auto roleFace = Face(WeightMedium, fs(12));
  for (size_t k = 0; k < f.signature.size(); k++) {
    const UnitType t = f.signature[k];
    const int cx0 = pad + static_cast<int>(k) * cw, mx = cx0 + cw / 2;
    const int cellX = cx0 + (cw - c) / 2;
    auto cell = hudart::Cell(c, hudart::CellNormal, theme);
    hudart::Blit(img, cell.get(), cellX, ct);
    const int inset = hudart::CellWell(c);
    // A unit without an icon leaves its cell empty. The icon is sized to the cell inside its well
    // on both sides.
    if (auto icon = hud::UnitIcon(t, c - 2 * inset)) hudart::Blit(img, icon.get(), cellX + inset, ct + inset);

    std::vector<std::string> names = nameLines(nameFace, unit::String(t), cw - p(4));
    for (size_t j = 0; j < names.size(); j++) {
      hudart::TextCentre(img, nameFace, mx, ct + c + p(20) + static_cast<int>(j) * p(16), names[j],
                         theme.Value);
    }
    std::vector<std::string> roles = roleLines(roleFace, unit::Role(t), cw - p(8));
    for (size_t j = 0; j < roles.size(); j++) {
      // The role moves down by one name line when the name takes two: at scale 1 with a cell of 84
      // it starts at ct + 122 under one line and at ct + 138 under two.
      hudart::TextCentre(
          img, roleFace, mx,
          ct + c + p(38) + (static_cast<int>(names.size()) - 1) * p(16) + static_cast<int>(j) * p(15),
          roles[j], theme.Muted);
    }
  }
  return img;
}

}  // namespace corv::raceselection
