#include "internal/engine/renderer/deaths.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <string>

#include "base/lasting.h"
#include "internal/domain/fog/fog.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::renderer {

namespace gr = grevel::render;

namespace {

// How long a vanished enemy is held, and how far back an event aimed at it counts.
constexpr double kHold = 0.25;
constexpr double kEventWindow = 1.0;

// Types that can vanish in plain sight without dying: cloakers, and the Rivuziva's ground units,
// which hide resting on their own silk.
bool canHide(unit::UnitType t) {
  const unit::Stats s = unit::StatsFor(t);
  return s.Cloaks || (s.Race == unit::Race::Rivuziva && !s.Flying);
}

// The label of one salvage, painted once: there is one per machine type.
std::shared_ptr<const Image> labelFor(int energy, int biomass) {
  static auto& mu = base::Lasting<std::mutex>();
  static auto& cache = base::Lasting<std::map<std::pair<int, int>, std::shared_ptr<const Image>>>();
  std::scoped_lock lock(mu);
  auto& img = cache[{energy, biomass}];
  if (!img) img = std::make_shared<const Image>(salvageLabel(energy, biomass));
  return img;
}

}  // namespace

Image salvageLabel(int energy, int biomass) {
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, 17);
  struct part {
    std::string text;
    hudart::RGBA c;
    int w;
  };
  std::vector<part> parts;
  if (energy > 0) parts.push_back({"+" + std::to_string(energy), salvageEnergyColour, 0});
  if (biomass > 0) parts.push_back({"+" + std::to_string(biomass), salvageBiomassColour, 0});
  int width = 4;
  for (part& p : parts) {
    p.w = hudart::Measure(face, p.text);
    width += p.w + 5;
  }
  const int A = hudart::Ascent(face);
  Image img(width, A + 6);
  int x = 2;
  for (const part& p : parts) {
    hudart::Outlined(img, face, x, A + 3, p.text, p.c);
    x += p.w + 5;
  }
  return img;
}

DeathWatcher::DeathWatcher(std::shared_ptr<grevel::scene::Context> ctx)
    : now(steadySeconds), stack_(ctx && ctx->DrawStack ? ctx->DrawStack : gr::MainDrawStack()) {}

bool DeathWatcher::visibleNow(const world::World& w, double x, double y) const {
  if (!w.Fog) return false;
  const fog::Grid* g = w.Fog->Lookup(viewer_);
  return g != nullptr && g->IsVisible(x, y);
}

void DeathWatcher::burst(const world::World& w, FXRenderer& fxr, uint64_t id, const deathRecord& r,
                         double t) {
  (void)id;
  const UnitArtPtr art = unitArtFor(r.typ);
  const double lift = art ? art->lift : 0;
  fxr.UnitDeath(unit::RaceFor(r.typ), r.x, r.y, r.size, lift);
  if (r.owner != viewer_) return;
  if (!gutsKnown_) {
    guts_.clear();
    for (const auto& [uid, u] : w.Units)
      if (u.Alive && u.Gut) guts_.emplace_back(u.Gut->Type, u.Gut->Owner);
    gutsKnown_ = true;
  }
  if (std::find(guts_.begin(), guts_.end(), std::pair{r.typ, r.owner}) != guts_.end()) return;
  const auto [energy, biomass] = world::SalvageOf(r.typ);
  if (energy + biomass <= 0) return;
  floatLabel(labelFor(energy, biomass), t, r.x, r.y - r.size / 2 - lift);
}

void DeathWatcher::Sync(const world::World* w, FXRenderer* fxr) {
  if (w == nullptr || fxr == nullptr) return;
  const double t = now();
  gutsKnown_ = false;

  // Losses: remembered units the world no longer has alive, walked beside the world's map.
  auto wit = w->Units.begin();
  for (auto it = last_.begin(); it != last_.end();) {
    while (wit != w->Units.end() && wit->first < it->first) ++wit;
    const bool present = wit != w->Units.end() && wit->first == it->first;
    if (present && wit->second.Alive) {
      ++it;
      continue;
    }
    const deathRecord& r = it->second;
    if (viewer_ < 0 || r.owner == viewer_) {
      burst(*w, *fxr, it->first, r, t);
    } else if (visibleNow(*w, r.x, r.y)) {
      if (mirror_ && !present) {
        held_[it->first] = heldLoss{r, t};
      } else {
        burst(*w, *fxr, it->first, r, t);
      }
    }
    it = last_.erase(it);
  }

  // Held vanishings: back in the world, a death by an event, or the end of the hold.
  for (auto it = held_.begin(); it != held_.end();) {
    const uint64_t id = it->first;
    const heldLoss& h = it->second;
    const double waited = t - h.since;
    if (auto u = w->Units.find(id); u != w->Units.end() && u->second.Alive) {
      it = held_.erase(it);
      continue;
    }
    if (fxr->TargetedWithin(id, kEventWindow + std::max(0.0, waited))) {
      burst(*w, *fxr, id, h.rec, t);
      it = held_.erase(it);
      continue;
    }
    if (waited < kHold) {
      ++it;
      continue;
    }
    if (!canHide(h.rec.typ)) {
      // Every cell it could have walked to since it was last seen is in sight: it did not walk off.
      const double reach = std::min(64.0, std::max(0.0, h.rec.speed) * (0.05 + waited));
      bool seen = true;
      for (int dy = -1; dy <= 1 && seen; ++dy)
        for (int dx = -1; dx <= 1 && seen; ++dx)
          seen = visibleNow(*w, h.rec.x + dx * reach, h.rec.y + dy * reach);
      if (seen) burst(*w, *fxr, id, h.rec, t);
    }
    it = held_.erase(it);
  }

  // The living, remembered anew.
  auto hint = last_.begin();
  for (const auto& [id, u] : w->Units) {
    if (!u.Alive) continue;
    const auto [cx, cy] = u.Center();
    hint = last_.insert_or_assign(hint, id, deathRecord{cx, cy, u.Width, u.Type, u.OwnerID, u.Speed});
    ++hint;
  }

  advance(t);
}

void DeathWatcher::floatLabel(std::shared_ptr<const Image> img, double t, double x, double y) {
  if (!img) return;
  auto f = std::make_unique<salvageFloat>();
  f->x = x - img->width / 2.0;
  f->y = y - img->height;
  f->born = t;
  f->sp = draw::newDepthSprite();
  f->sp->Place(std::move(img), f->x, f->y, f->y);
  (void)stack_->Draw(f->sp, {1, 25});
  floats_.push_back(std::move(f));
}

void DeathWatcher::advance(double t) {
  size_t keep = 0;
  for (size_t i = 0; i < floats_.size(); ++i) {
    salvageFloat& f = *floats_[i];
    const double k = (t - f.born) / 1.6;
    if (k >= 1) {
      f.sp->SetLayer(gr::UndrawLayer);
      continue;
    }
    // Drawing truncates to whole pixels: a new position is published only when it moves one.
    const double y = f.y - 28 * k;
    if (std::floor(y) != std::floor(f.sp->Y())) f.sp->SetPos(f.x, y);
    f.sp->SetOpacity(std::min(1.0, 3 * (1 - k)));
    if (keep != i) floats_[keep] = std::move(floats_[i]);
    ++keep;
  }
  floats_.resize(keep);
}

}  // namespace corv::renderer
