// Pixel code shared by the window shells: copies, converting copies and affine draws between
// 32-bit pixel buffers (four bytes a pixel, alpha or an unused byte last, premultiplied).
// The colour order does not matter as long as source and destination share it; the converting
// copy swaps the first and third byte (RGBA <-> BGRA).
#pragma once

#include <cstdint>

#include "grevel/render/image.h"
#include "grevel/shell/screen/screen.h"

namespace grevel::shell::drawer {

struct Pixels {
  uint8_t* pix = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
};

// A view of an image's pixels (an image at the origin).
Pixels View(render::Image& img);
Pixels View(const render::Image& img);

// Copies sr of src to dp of dst, clipped to both; over blends instead of replacing. Returns the
// rectangle of dst written (empty when nothing was).
screen::Rect2 CopyRect(Pixels dst, screen::Point2 dp, Pixels src, screen::Rect2 sr, bool over);

// CopyRect without blending that swaps the first and third byte of every pixel on the way.
screen::Rect2 ConvertRect(Pixels dst, screen::Point2 dp, Pixels src, screen::Rect2 sr);

// Draws sr of src through the matrix onto dst: whole-pixel moves are row copies, anything
// else takes, for each destination pixel, the source pixel under its centre (nearest
// neighbour). Returns the rectangle of dst that may have changed.
screen::Rect2 DrawAffine(Pixels dst, const screen::Affine& m, Pixels src, screen::Rect2 sr, bool over);

}  // namespace grevel::shell::drawer
