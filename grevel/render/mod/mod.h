// Picture operations for modifiable renderables.
//
// A Mod makes a new image from an image and leaves its input alone; a Filter changes an image
// in place. Most of them are built from Ops, small image operations that know the size of their
// result and how to draw it (flips and rotations, brightness, resizing with a choice of
// resampling kernels). All work on premultiplied 8-bit images (grevel/render/image.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "grevel/render/image.h"

namespace grevel::render::mod {

using Mod = std::function<Image(const Image&)>;
using Filter = std::function<void(Image&)>;

// One image operation.
class Op {
 public:
  virtual ~Op() = default;
  // Width and height of the result for a source of the given size.
  virtual void Bounds(int srcW, int srcH, int& outW, int& outH) const = 0;
  // Draws the result for src into dst, whose size is what Bounds gave.
  virtual void Apply(const Image& src, Image& dst) const = 0;
};
using OpPtr = std::shared_ptr<const Op>;

// Result size of a chain of operations applied to a w × h source, in order.
void ChainBounds(const std::vector<OpPtr>& ops, int w, int h, int& outW, int& outH);

// A Mod that makes a new image of the chain's result size at (0, 0) and draws the result of
// the operations, in order, applied to its input.
Mod OpTransform(std::vector<OpPtr> ops);
// A Filter that draws the chain's result back into the image it is given, starting at the
// image's top-left corner and clipped to its size.
Filter OpFilter(std::vector<OpPtr> ops);

// Resampling kernels for resizing.
enum class Kernel { NearestNeighbor, Box, Linear, Cubic, Lanczos };
inline constexpr Kernel kNearestNeighbor = Kernel::NearestNeighbor;
inline constexpr Kernel kBox = Kernel::Box;
inline constexpr Kernel kLinear = Kernel::Linear;
inline constexpr Kernel kCubic = Kernel::Cubic;
inline constexpr Kernel kLanczos = Kernel::Lanczos;

// Operations.
OpPtr CopyOp();                          // the picture as it is
OpPtr BrightnessOp(float percent);       // see Brighten
OpPtr ResizeOp(int w, int h, Kernel k);  // to w × h; 0 or less gives an empty image
OpPtr FlipHorizontalOp();                // (x, y) -> (W-1-x, y)
OpPtr FlipVerticalOp();                  // (x, y) -> (x, H-1-y)
OpPtr Rotate90Op();                      // counter-clockwise: (x, y) -> (y, W-1-x)
OpPtr Rotate180Op();                     // (x, y) -> (W-1-x, H-1-y)
OpPtr Rotate270Op();                     // counter-clockwise: (x, y) -> (H-1-y, x)
OpPtr TransposeOp();                     // (x, y) -> (y, x)
OpPtr TransverseOp();                    // (x, y) -> (H-1-y, W-1-x)

// The eight-fold flips and rotations as ready-made Mods.
extern const Mod FlipHorizontal;
extern const Mod FlipVertical;
extern const Mod Rotate90;
extern const Mod Rotate180;
extern const Mod Rotate270;
extern const Mod Transpose;
extern const Mod Transverse;

// Adds percent / 100 to the straight (not premultiplied) red, green and blue of every pixel,
// each taken from 0 to 1 and clamped back into that range; alpha is kept. The percentage is
// clamped to −100 … 100; 0 leaves the picture exactly as it was. Brighten(-28) darkens,
// Brighten(100) turns every opaque pixel white.
Filter Brighten(float percent);

// Resizes to floor(right edge × xRatio) by floor(bottom edge × yRatio) with the cubic kernel.
// Ratios that are not finite or not positive give an empty image.
Mod Scale(double xRatio, double yRatio);

// Lowers every pixel's alpha by `alpha` (0 … 255; to 0 where it is smaller) and multiplies the
// colour channels by the new alpha once more, as if the stored premultiplied colour were a
// straight one. An opaque pixel fades exactly (Fade(128) leaves opaque red at {127, 0, 0, 127});
// a translucent one also darkens. Pixels at negative coordinates are left alone.
Filter Fade(int64_t alpha);

}  // namespace grevel::render::mod
