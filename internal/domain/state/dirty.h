// Dirty bits: what changed on a unit, building or node since the last state payload.
#pragma once

#include <cstdint>

namespace corv::state {

// A unit moved, or a building's construction progressed or completed.
inline constexpr uint8_t DirtyMoved = 0x01;
// Hit points changed.
inline constexpr uint8_t DirtyHP = 0x02;
// A resource node's amount changed.
inline constexpr uint8_t DirtyAmount = 0x10;
// Newly made: every bit.
inline constexpr uint8_t DirtyNew = 0xFF;

}  // namespace corv::state
