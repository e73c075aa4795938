// The resource tab, its income meter, and the hit test that tells the resource tooltip which
// column the cursor is over.
//
// The meter runs on the HUD's own clock (the sum of the frame times), not on game time: a paused
// or slowed match shows what the player actually earns per minute of watching it.

#include "internal/engine/hud/hud_resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace {

// A single frame's rise above this is a refund or a loaded save, not income.
constexpr int64_t kMaxFrameGain = 120;
// How long the meter remembers, in seconds of the HUD's clock.
constexpr double kWindow = 60;
// How far apart the kept samples are at least.
constexpr double kSampleStep = 0.5;
// Below this span of samples the incomes read 0.
constexpr double kMinSpan = 3;

int gainOf(int now, int before) {
  const int64_t d = int64_t{now} - before;
  return d >= 1 && d <= kMaxFrameGain ? static_cast<int>(d) : 0;
}

int perMinute(int gain, double span) { return hudart::toI32(gain * (60 / span) + 0.5); }

}  // namespace

// ---- the income meter --------------------------------------------------------------------------

void incomeMeter::sample(int energy, int biomass, double t) {
  if (!started) {
    started = true;
    lastE = energy;
    lastB = biomass;
    hist.push_back({t, 0, 0});
    return;
  }
  gainE += gainOf(energy, lastE);
  gainB += gainOf(biomass, lastB);
  lastE = energy;
  lastB = biomass;
  if (hist.empty() || t - hist.back().t >= kSampleStep) hist.push_back({t, gainE, gainB});
  size_t drop = 0;
  while (hist.size() - drop > 1 && t - hist[drop].t > kWindow) ++drop;
  hist.erase(hist.begin(), hist.begin() + static_cast<std::ptrdiff_t>(drop));
}

resourceView readResources(const resource::PlayerResources& res, const incomeMeter& meter) {
  resourceView v;
  if (meter.hist.size() >= 2) {
    const incomeSample& first = meter.hist.front();
    const incomeSample& last = meter.hist.back();
    const double span = last.t - first.t;
    if (span >= kMinSpan) {
      v.incomeE = perMinute(last.gainE - first.gainE, span);
      v.incomeB = perMinute(last.gainB - first.gainB, span);
    }
  }
  v.energy = res.Energy;
  v.biomass = res.Biomass;
  v.supply = res.CurrentSupply;
  v.limit = res.SupplyLimit();
  // At the hard cap no structure can raise the limit, so the tab does not nag.
  v.blocked = v.supply >= v.limit && v.limit < resource::SupplyCap;
  return v;
}

std::string resourceView::key() const {
  return fmt::format("{{{} {} {} {} {} {} {} {}}}", energy, biomass, incomeE, incomeB, supply, limit, blocked,
                     clock);
}

// ---- the tab -----------------------------------------------------------------------------------

resourceTab::resourceTab(hudShared& sh) : sh_(sh), panel_(sh.newPanel(1)) {}

bool resourceTab::sync(const resource::PlayerResources& res, double clock, int gameSeconds) {
  income_.sample(res.Energy, res.Biomass, clock);
  resourceView v = readResources(res, income_);
  v.clock = gameSeconds;
  const bool newly = v.blocked && !blocked_;
  blocked_ = v.blocked;
  const Rect& r = sh_.layout.res;
  panel_->show(v.key(), r.Min.X, r.Min.Y, rectW(r), rectH(r), [&](Image& dst) { paint(dst, v); });
  return newly;
}

void resourceTab::paint(Image& dst, const resourceView& v) const {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int W = dst.width, H = dst.height;
  const resourceRow row = resourceRowFor(l, W, H);

  // The clock: minutes keep counting past the hour.
  const int cs = l.px(18);
  hudart::Blit(dst, hudart::GlyphImage(hudart::GlyphClock, cs, theme.Muted).get(), l.px(8), (H - cs) / 2);
  const int clock = std::max(v.clock, 0);
  hudart::Text(dst, row.main, l.px(32), H / 2 + l.px(7), fmt::format("{}:{:02}", clock / 60, clock % 60),
               theme.Text);

  const std::array<readout, 3> cols = resourceReadouts(v, sh_.race, theme);
  for (int i = 0; i < 3; ++i) resourceColumn(dst, l, row, i, cols[static_cast<size_t>(i)]);

  // Faint rules in front of each column.
  const hudart::RGBA trim = theme.TrimRGBA();
  for (int i = 0; i < 3; ++i) {
    const int x = row.x0 + i * row.cw - l.px(4);
    for (int y = l.px(6); y < H - l.px(6); ++y) blendPx(dst, x, y, trim.R, trim.G, trim.B, trim.A, 0.25);
  }
}

std::pair<int, bool> hudLayout::resourceColumnAt(double x, double y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return {0, false};
  const int px_ = hudart::toI32(x), py = hudart::toI32(y);
  if (px_ < res.Min.X || px_ >= res.Max.X || py < res.Min.Y || py >= res.Max.Y) return {0, false};
  const int dx = px_ - (res.Min.X + px(96));
  if (dx < 0) return {0, false};  // the clock
  const int cw = (res.Max.X - res.Min.X - px(96)) / 3;
  if (cw <= 0) return {0, false};
  return {std::min(dx / cw, 2), true};
}

}  // namespace corv::hud
