// Image primitives every piece of sprite art stands on: reading a PNG from the asset tree into
// a premultiplied picture, cutting a rectangle out of a picture, and resizing with a separable
// Lanczos filter (a = 2).
//
// Pure functions over pictures: no state, no locks, callable from any task. Every picture they
// return is new, owns its pixels and starts at (0, 0).
//
// The filter's arithmetic is fixed so that results are the same bytes on every run: tap weights
// and both passes in 32-bit floats, the weight sum in double rounded to float for the division.
// It works on premultiplied values directly and never lets a colour channel exceed its alpha.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/render/decode.h"
#include "internal/engine/draw/kernels.h"

namespace corv::draw {

// One filter tap of one output position: a source row or column and its weight.
struct tap {
  int i = 0;
  float w = 0;
  friend bool operator==(const tap&, const tap&) = default;
};
// For each output position along one axis, its taps in ascending source order.
using tapTable = std::vector<std::vector<tap>>;

// Reads path through the engine's file access (the embedded tree, then the disk) and decodes it
// as PNG into a premultiplied picture. The read error or the decoder's error comes back as it is.
base::Result<Image> readPNG(const std::string& path);

// The premultiplied picture of a decoded (straight RGBA) one: each colour channel becomes
// c·a / 255, truncated; alpha is kept.
Image toPremultiplied(const grevel::render::DecodedImage& straight);
// The same, converting the decoded pixels where they lie (no second buffer for a large sheet).
Image toPremultiplied(grevel::render::DecodedImage&& straight);
// A picture that is already premultiplied: its rows copied, moved to (0, 0).
Image toPremultiplied(const Image& premultiplied);

// The part of img inside r (in img's coordinates), clipped to img's bounds, at (0, 0); 0×0 when
// r misses img.
Image crop(const Image& img, const Box& r);

// img resized to w × h (sizes below 1 count as 1). An empty source gives a transparent picture;
// the same size gives a copy of the pixels.
Image resample(const Image& img, int w, int h);

// The tap table resizing one axis from srcLen to dstLen (both at least 1).
tapTable resampleTaps(int srcLen, int dstLen);

// The Lanczos weight (a = 2) at distance x.
double lanczos(double x);

}  // namespace corv::draw
