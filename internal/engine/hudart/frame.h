// The frame painter: turns the panel bodies and inset displays of one piece of HUD art into a
// lit, faction-built image.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hudart {

// One piece of HUD art, measured in pixels.
struct Frame {
  int W = 0;                  // image width; values below 1 count as 1
  int H = 0;                  // image height; values below 1 count as 1
  std::vector<Rect> Pods;     // panel bodies; their union, shaped per faction, is the outline
  std::vector<Rect> Screens;  // inset displays, recessed rounded rectangles
  double Scale = 0;           // detail scale for every length; values <= 0 count as 1
  uint32_t Seed = 0;          // seed of all noise of this frame
};

// Paints the frame in the theme's construction: the Rivuziva a body of raised cells parted by
// cracks with leg spurs and silk on top; the Rirudi Viruzezo a rounded body with lobes, veins and
// nodules; the Vavuzoviv a chamfered, streaked slab with a raised edge band and rivets. The image
// is new and belongs to the caller. The same frame and theme always give the same pixels.
Image Paint(const Frame& f, const Theme& t);

}  // namespace corv::hudart
