/*
 * Turns the state of one selected unit into short coloured lines and draws them as flowing text.
 * unitNotes gathers them from the world, asking memoryLine for the summary on the viewer's own
 * units, and paintNotes lays them out in the order they were added. The two halves meet only in
 * the list of notes, so wording and layout can change apart.
 */
#include "internal/engine/hud/notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "internal/domain/ability/ability.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/oxygen.h"

namespace corv::hud {

namespace {

using ability::AbilityType;

// The oxygen sources of the world: every living Erythrocyte with its owner.
std::vector<renderer::oxygenSource> erythrocyteSources(const world::World& w) {
  std::vector<renderer::oxygenSource> out;
  renderer::collectOxygenSources(w, out);
  return out;
}

}  // namespace

std::vector<cardNote> unitNotes(const world::World& w, int viewer, const unit::Unit& u) {
  std::vector<cardNote> out;
  for (const ability::Effect& e : w.EffectsOn(u.ID)) {
    // Written as a negation so that a remaining time that is not a number is dropped along with
    // zero and negative ones.
    if (!(e.Remaining > 0)) continue;
    const double p = e.Power * 100;
    // Rounded up, so an effect with 0.2 seconds left reads 1s and a running one doesn't show 0s.
    const double r = std::ceil(e.Remaining);
    switch (e.Type) {
      case AbilityType::Slow:
        out.push_back({fmt::format("Webbed: {:.0f}% slower, {:.0f}s", p, r), kNoteWebbed});
        break;
      case AbilityType::MarkTarget:
        out.push_back({fmt::format("Marked: takes {:.0f}% more damage, {:.0f}s", p, r), kNoteMarked});
        break;
      case AbilityType::Overclock:
        out.push_back({fmt::format("Overclocked: fires {:.0f}% faster, {:.0f}s", p, r), kNoteOverclocked});
        break;
      // Other effects get no note; a new type stays silent until it has a case here.
      default:
        break;
    }
  }

  // At most one mending note: oxygen wins when the unit is also recovering.
  if (renderer::oxygenated(u, erythrocyteSources(w))) {
    out.push_back({"Oxygenated: mending fast", kNoteOxygenated});
  } else if (w.Recovering(u)) {
    out.push_back({"Recovering: mending while unhit", kNoteRecovering});
  }

  if (w.Elevated(u))
    out.push_back({fmt::format("High ground: takes {:.0f}% less from below", 30.0), kNoteHighGround});

  if (u.OwnerID == viewer) {
    if (u.Race == unit::Race::RirudiViruzezo) {
      std::string line = memoryLine(w, viewer);
      if (!line.empty()) out.push_back({std::move(line), kNoteMemory});
    }
  } else {
    // For a unit the viewer doesn't own, the note tells what the viewer's memory gives against its
    // type: 0.15 reads +15%.
    const double b = w.RememberedBonus(viewer, u.Type);
    if (b > 0) out.push_back({fmt::format("Your cells remember it: +{:.0f}% damage", b * 100), kNoteMemory});
  }
  return out;
}

std::string memoryLine(const world::World& w, int player) {
  if (!w.Memory) return "";
  // Looked up with find, so a player without memory gets an empty line and no entry is added.
  const auto it = w.Memory->find(player);
  if (it == w.Memory->end()) return "";
  std::vector<mem> entries;
  for (const auto& [t, kills] : it->second) {
    const double b = w.RememberedBonus(player, t);
    if (b > 0) entries.push_back({t, b});
  }
  if (entries.empty()) return "";
  // Largest bonus first; equal bonuses go by type value, so the line doesn't depend on the order
  // in which the entries were stored.
  std::sort(entries.begin(), entries.end(), [](const mem& a, const mem& b) {
    if (a.b != b.b) return a.b > b.b;
    return static_cast<int>(a.t) < static_cast<int>(b.t);
  });
  std::string out = "Memory ";
  const size_t shown = std::min<size_t>(3, entries.size());
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += " · ";
    out += fmt::format("+{:.0f}% {}", entries[i].b * 100, unit::String(entries[i].t));
  }
  // Five entries give three with their names and then "+2 more".
  if (entries.size() > shown) out += fmt::format(" · +{} more", entries.size() - shown);
  return out;
}

void paintNotes(const hudLayout& l, hudart::Image& dst, int x, int x0, int y, int width,
                std::span<const cardNote> notes) {
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(13));
  const int gap = l.px(14);
  const int step = l.px(18);
  for (const cardNote& n : notes) {
    // Cut before measuring, so the wrap test below works with the width that is really drawn.
    const std::string t = hudart::Fit(face, n.text, width);
    const int w = hudart::Measure(face, t);
    // With x0 = 10 and width = 200, a note 70 wide at x = 150 would end at 220, past 210, and
    // moves down; one 60 wide ends exactly at 210 and stays. A note already at x0 is drawn there,
    // since a new line would give it no more room. The sums are 64-bit so that large coordinates
    // can't overflow.
    if (x > x0 && static_cast<int64_t>(x) + w > static_cast<int64_t>(x0) + width) {
      y += step;
      x = x0;
    }
    hudart::Text(dst, face, x, y, t, n.c);
    x = x + w + gap;
  }
}

}  // namespace corv::hud
