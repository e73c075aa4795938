// The notification feed: which notices are urgent or good news, and the feed's panel.

#include "internal/engine/hud/hud_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <locale.h>
#include <cmath>
#include <wctype.h>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace {

// Matched as substrings of the lower-cased text, so entries must be lower-case ASCII, and "attack"
// also catches "Counterattacked".
constexpr std::array<std::string_view, 9> urgentWords{
    "lost", "attack", "destroyed", "blocked", "failed", "not available", "cannot", "not enough", "no power"};
constexpr std::array<std::string_view, 6> goodWords{"produced", "complete", "started",
                                                    "victory",  "defeated", "quicksave"};

// The text lower-cased code point by code point with the full Unicode case tables, kept only as
// far as the ASCII words we look for need: a code point whose lower case is ASCII becomes that
// byte, any other (and any broken byte) a byte no word holds, so words never join across it.
std::string lowerForWords(std::string_view text) {
  // Made once and kept for the life of the process. If it cannot be made, ASCII letters still fold
  // and every other code point becomes the filler byte.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t r = base::DecodeRune(text, i, len);
    i += len;
    char32_t lo = r;
    if (r < 0x80) {
      if (r >= 'A' && r <= 'Z') lo = r + ('a' - 'A');
    } else if (utf8 != static_cast<locale_t>(nullptr) && r != base::kRuneError) {
      // The Kelvin sign U+212A folds to a plain k here, so "ATTAC" followed by it still counts as
      // "attack".
      lo = static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), utf8));
    }
    out.push_back(lo < 0x80 ? static_cast<char>(lo) : '\x01');
  }
  return out;
}

bool holdsAny(const std::string& lower, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

}  // namespace

bool urgentNotice(std::string_view text) { return holdsAny(lowerForWords(text), urgentWords); }

// ---- the feed ------------------------------------------------------------------------------------

noticeFeed::noticeFeed(hudShared& sh) : sh_(sh), panel_(sh.newPanel(10)) {}

hudart::RGBA noticeFeed::colour(std::string_view text) const {
  const std::string lower = lowerForWords(text);
  // Urgent words are tried first, so a text holding both kinds, such as "attack complete", gets
  // Warn.
  if (holdsAny(lower, urgentWords)) return sh_.theme.Warn;
  if (holdsAny(lower, goodWords)) return sh_.theme.Good;
  return sh_.theme.Value;
}

void noticeFeed::push(const std::string& text) {
  // A repeat keeps its place and gets its full time back. It returns before the limit below, so it
  // never pushes another notice out.
  for (Notification& n : list_) {
    if (n.Body == text) {
      n.Repeats += 1;
      n.Duration = n.MaxDur;
      return;
    }
  }
  if (list_.size() >= 4) {
    auto it =
        std::find_if(list_.begin(), list_.end(), [](const Notification& n) { return !urgentNotice(n.Body); });
    // With four urgent notices the oldest goes, even when the newcomer is not urgent.
    if (it == list_.end()) it = list_.begin();
    list_.erase(it);
  }
  const double d = urgentNotice(text) ? 8 : 5;
  list_.push_back(Notification{text, 1, d, d});
}

void noticeFeed::sync(double dt) {
  for (Notification& n : list_) n.Duration -= dt;
  // Written as a negation so that a NaN duration is dropped too.
  std::erase_if(list_, [](const Notification& n) { return !(n.Duration > 0); });
  if (list_.empty()) {
    panel_->hide();
    return;
  }
  // The key names what the picture depends on. Time left is capped at one second and counted in
  // tenths: 3 s gives 10 and 0.4 s gives 4, so it holds steady until the fade begins.
  std::string key;
  for (const Notification& n : list_)
    key += fmt::format("{}|{}|{};", n.Body, n.Repeats, hudart::toI32(10 * std::min(1.0, n.Duration)));

  const hudLayout& l = sh_.layout;
  const int L = l.line;
  const int n = static_cast<int>(list_.size());
  // The top edge rises by one line per notice while the bottom edge stays at notifyY.
  panel_->show(key, l.notifyX, l.notifyY - n * L, l.sel.Max.X - l.sel.Min.X, n * L, [&](Image& dst) {
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(16));
    const int pad = l.px(10);
    for (int i = 0; i < n; ++i) {
      const Notification& e = list_[static_cast<size_t>(i)];
      const double f = std::min(1.0, e.Duration);
      const std::string text = e.Repeats > 1 ? fmt::format("{}  ×{}", e.Body, e.Repeats) : e.Body;
      hudart::RGBA c = colour(e.Body);
      const int tw = hudart::Measure(face, text);
      const int y0 = i * L + l.px(3), y1 = i * L + L - l.px(2);
      const int bgW = std::min(2 * pad + tw + l.px(6), dst.width);
      for (int y = std::max(0, y0); y < std::min(y1, dst.height); ++y) {
        // The dark backing goes down before the coloured strip, which it would otherwise dim.
        blendRow(dst, 0, bgW, y, 0, 0, 0, 255, 0.55 * f);
        blendRow(dst, 0, l.px(4), y, c.R, c.G, c.B, c.A, f);
      }
      // Set only after the rows are drawn: the strip takes c.A and f separately, so an earlier
      // change would fade it twice. At 0.4 s left the text's alpha is 102.
      c.A = static_cast<uint8_t>(hudart::toI32(255 * f));
      hudart::Text(dst, face, pad + l.px(4), i * L + L - l.px(9), text, c);
    }
  });
}

}  // namespace corv::hud
