// The coloured status notes under the stats of a single selected unit: its timed effects, whether
// it is mending, whether it stands on high ground, and what the Rirudi Viruzezo's cellular memory
// means for it; and the painter that flows them into the selection panel.
//
// unitNotes and memoryLine only read the world, inside the caller's read; paintNotes writes only
// into the image it is given.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hudart/core.h"

namespace corv::hud {

// One note: its text and its straight 8-bit colour.
struct cardNote {
  std::string text;
  hudart::RGBA c;
  friend bool operator==(const cardNote&, const cardNote&) = default;
};

// One entry of a memory summary: a unit type and the damage bonus against it (0 to 0.3).
struct mem {
  unit::UnitType t = unit::UnitType::Mite;
  double b = 0;
};

// The note colours, the same for every faction.
inline constexpr hudart::RGBA kNoteWebbed{236, 228, 255, 255};
inline constexpr hudart::RGBA kNoteMarked{255, 96, 84, 255};
inline constexpr hudart::RGBA kNoteOverclocked{255, 200, 70, 255};
inline constexpr hudart::RGBA kNoteRecovering{140, 240, 150, 255};
inline constexpr hudart::RGBA kNoteOxygenated{255, 130, 140, 255};
inline constexpr hudart::RGBA kNoteHighGround{200, 214, 236, 255};
inline constexpr hudart::RGBA kNoteMemory{240, 224, 112, 255};

// The notes of unit u as viewer sees them, in display order; empty when none apply.
std::vector<cardNote> unitNotes(const world::World& w, int viewer, const unit::Unit& u);

// The summary of player's cellular memory ("Memory +30% Tick Rider · …"), or "" when it remembers
// nothing.
std::string memoryLine(const world::World& w, int player);

// Draws the notes into dst left to right from pen x on baseline y, in the bold face at font(13),
// each cut to width with an ellipsis, px(14) apart; a note that would pass x0 + width while the
// pen is not at x0 starts a new line px(18) lower at x0. The HUD binds it with its own layout.
void paintNotes(const hudLayout& l, hudart::Image& dst, int x, int x0, int y, int width,
                std::span<const cardNote> notes);

}  // namespace corv::hud
