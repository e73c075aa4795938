// Square button cells, dimmed copies, the clock-wipe sweep and the faction emblems.
//
// Cells (and the plates of plate.h) are painted with the frame painter once per distinct key
// and run and kept in a cache: the images handed out are shared by every caller and must only
// be drawn, never changed. Dim and Emblem make new images for their caller; Sweep paints into
// the caller's image. None of them keeps state except the caches.
#pragma once

#include <memory>

#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hudart {

// The look of a cell or plate. Values other than these paint the plain look.
enum CellState : int {
  CellNormal = 0,
  CellHover = 1,     // inner accent glow and a colour lift
  CellDisabled = 2,  // desaturated and darkened
  CellActive = 3,    // a stronger inner accent glow: selected, pressed, in progress, primary
};

// The size × size cell of the theme's faction in a state (a size of 0 or less gives 1 × 1).
// Cached by (race, size, state); the cache's lock is held while a missing cell paints.
std::shared_ptr<const Image> Cell(int size, CellState state, const Theme& t);

// The painting behind Cell, without the cache: a new image each call (for benchmarks).
Image paintCell(int size, CellState state, const Theme& t);

// The inset of a cell's screen: size/11, at least 3.
int CellWell(int size);

// A desaturated, darkened copy of src (same bounds); src is not changed.
Image Dim(const Image& src);

// Darkens the last frac of a clock turn ending at 12 o'clock over the size × size square at
// (x, y) of dst: nothing at frac ≤ 0, the quarter from 9 to 12 o'clock at 0.25, all at 1.
void Sweep(Image& dst, int x, int y, int size, double frac);

// A new, faint size × size emblem of the theme's faction in its accent colour; empty when
// size ≤ 0.
Image Emblem(int size, const Theme& t);

// In-place filters. lift: each colour byte c of a pixel of alpha A becomes min(c·k, A).
// desaturate: each colour channel moves `amount` of the way to the pixel's luma, then is scaled
// by dim; alpha is kept.
void lift(Image& img, double k);
void desaturate(Image& img, double amount, double dim);

}  // namespace corv::hudart
