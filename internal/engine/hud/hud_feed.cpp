// The notification feed above the control-group strip, the objective tab hanging from the top
// edge, and the victory banner over its dark veil.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <locale.h>
#include <cmath>
#include <wctype.h>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_entry.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace gr = grevel::render;

namespace {

constexpr std::array<std::string_view, 9> urgentWords{"lost",   "attack",        "destroyed", "blocked",  "failed",
                                                      "not available", "cannot", "not enough", "no power"};
constexpr std::array<std::string_view, 6> goodWords{"produced", "complete", "started",
                                                    "victory",  "defeated", "quicksave"};

// The text lower-cased code point by code point with the full Unicode case tables, kept only as
// far as the ASCII words we look for need: a code point whose lower case is ASCII becomes that
// byte, any other (and any broken byte) a byte no word holds, so words never join across it.
std::string lowerForWords(std::string_view text) {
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


// A text's width in whole pixels as the banner measures it: 26.6 units, rounded to nearest.
int bannerWidth(const std::shared_ptr<gr::Font>& f, const std::string& s) {
  if (!f) return 0;
  return static_cast<int>(std::floor((static_cast<double>(f->MeasureString(s)) + 32) / 64));
}

std::shared_ptr<gr::Font> victoryFace(gr::Color c, double size) {
  auto f = draw::hudFont(c, size);
  if (f.ok() && *f) return *f;
  return gr::DefaultFont();
}

}  // namespace

bool urgentNotice(std::string_view text) { return holdsAny(lowerForWords(text), urgentWords); }

hudart::RGBA HUD::feedColour(std::string_view text) const {
  const std::string lower = lowerForWords(text);
  if (holdsAny(lower, urgentWords)) return theme.Warn;
  if (holdsAny(lower, goodWords)) return theme.Good;
  return theme.Value;
}

// ---- the feed ------------------------------------------------------------------------------------

void HUD::PushNotification(const std::string& text) {
  entry in(*this);
  for (Notification& n : notifications) {
    if (n.Body == text) {
      n.Repeats += 1;
      n.Duration = n.MaxDur;
      return;
    }
  }
  if (notifications.size() >= 4) {
    auto it = std::find_if(notifications.begin(), notifications.end(),
                           [](const Notification& n) { return !urgentNotice(n.Body); });
    if (it == notifications.end()) it = notifications.begin();
    notifications.erase(it);
  }
  const double d = urgentNotice(text) ? 8 : 5;
  notifications.push_back(Notification{text, 1, d, d});
}

void HUD::syncFeed(double dt) {
  for (Notification& n : notifications) n.Duration -= dt;
  std::erase_if(notifications, [](const Notification& n) { return !(n.Duration > 0); });
  if (notifications.empty()) {
    notifyP->hide();
    return;
  }
  std::string key;
  for (const Notification& n : notifications)
    key += fmt::format("{}|{}|{};", n.Body, n.Repeats, hudart::toI32(10 * std::min(1.0, n.Duration)));

  const hudLayout& l = layout;
  const int L = l.line;
  const int n = static_cast<int>(notifications.size());
  notifyP->show(key, l.notifyX, l.notifyY - n * L, l.sel.Max.X - l.sel.Min.X, n * L, [&](Image& dst) {
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(16));
    const int pad = l.px(10);
    for (int i = 0; i < n; ++i) {
      const Notification& e = notifications[static_cast<size_t>(i)];
      const double f = std::min(1.0, e.Duration);
      const std::string text = e.Repeats > 1 ? fmt::format("{}  ×{}", e.Body, e.Repeats) : e.Body;
      hudart::RGBA c = feedColour(e.Body);
      const int tw = hudart::Measure(face, text);
      const int y0 = i * L + l.px(3), y1 = i * L + L - l.px(2);
      const int bgW = std::min(2 * pad + tw + l.px(6), dst.width);
      for (int y = std::max(0, y0); y < std::min(y1, dst.height); ++y) {
        blendRow(dst, 0, bgW, y, 0, 0, 0, 255, 0.55 * f);
        blendRow(dst, 0, l.px(4), y, c.R, c.G, c.B, c.A, f);
      }
      c.A = static_cast<uint8_t>(hudart::toI32(255 * f));
      hudart::Text(dst, face, pad + l.px(4), i * L + L - l.px(9), text, c);
    }
  });
}

// ---- the objective tab ---------------------------------------------------------------------------

void HUD::SetObjective(const std::string& text) {
  entry in(*this);
  objective = text;
}

void HUD::syncObjective(const std::string& prompt) {
  const std::string& text = prompt.empty() ? objective : prompt;
  if (text.empty()) {
    objP->hide();
    return;
  }
  const hudLayout& l = layout;
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(16));
  const int tw = hudart::Measure(face, text);
  const int w = l.px(60) + tw;
  const int h0 = l.px(40);
  const int h = h0 + l.px(14);
  // Centred, but kept px(10) clear of the tab and of the Menu and help buttons that stand beside
  // it (a banner over them would hide the Menu button), and never nearer the left edge than px(10).
  const int right = std::min({l.tabX, l.menuBtn.Min.X, l.helpBtn.Min.X});
  const int x = std::max(l.px(10), std::min((l.screenW - w) / 2, right - w - l.px(10)));
  objP->show(text + std::to_string(w), x, 0, w, h, [&](Image& dst) {
    hudart::Frame fr{w,
                     h,
                     {hudart::MakeRect(l.px(10), -80, w - l.px(10), h0)},
                     {hudart::MakeRect(l.px(10) + l.px(8), l.px(8) - 2, w - l.px(10) - l.px(8), h0 - l.px(8))},
                     0.8 * l.s,
                     11};
    const Image art = hudart::Paint(fr, theme);
    hudart::Blit(dst, &art, 0, 0);
    hudart::Text(dst, face, (w - tw) / 2, h0 / 2 + l.px(6), text, theme.Value);
  });
}

// ---- the victory banner --------------------------------------------------------------------------

void HUD::SetVictoryText(const std::string& text) {
  entry in(*this);
  if (text == victoryText->StringLiteral()) return;
  victoryText->SetString(text);
  placeVictory();
}

void HUD::SetVictoryDetail(const std::string& text) {
  entry in(*this);
  if (text == victoryDetail->StringLiteral()) return;
  victoryDetail->SetString(text);
  placeVictory();
}

void HUD::placeVictory() {
  const hudLayout& l = layout;
  const double s = l.s;
  if (s != victoryScale) {
    victoryScale = s;
    victoryFont = victoryFace(gr::Color{255, 250, 240, 255}, 56 * s);
    victoryText->SetFont(victoryFont);
    victoryDetailFont = victoryFace(gr::Color{240, 236, 228, 255}, std::max(30 * s, 14.0));
    victoryDetail->SetFont(victoryDetailFont);
  }
  if (victoryVeil) {
    victoryVeil->SetLayer(gr::UndrawLayer);
    victoryVeil.reset();
  }
  const std::string banner = victoryText->StringLiteral();
  if (!banner.empty()) {
    const int vh = hudart::toI32(2 * 56 * s + l.px(110));
    auto veil = gr::NewColorBoxR(l.screenW, vh, gr::Color{2, 5, 4, 190});
    veil->SetPos(0, 0.5 * l.screenH - 56 * s - l.px(50));
    if (stack) (void)stack->Draw(veil, {2, 99});
    victoryVeil = veil;
  }
  const int bw = bannerWidth(victoryFont, banner);
  victoryText->SetPos((l.screenW - bw) * 0.5, l.screenH / 2 - 56 * s);
  const int dw = bannerWidth(victoryDetailFont, victoryDetail->StringLiteral());
  victoryDetail->SetPos((l.screenW - dw) * 0.5, l.screenH / 2 + l.px(20));
}

}  // namespace corv::hud
