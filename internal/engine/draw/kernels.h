// Pixel kernels of the draw stacks: alpha-over (plain and at an opacity), darkening by an alpha
// mask, and the row-band fan-out they share with the other large painters.
//
// All pictures are premultiplied 8-bit RGBA. The arithmetic is integer and fixed so that every
// path (scalar, SSE2, AVX2, the heap's batched ops and a sprite's own Draw) gives the same bytes:
//
//   over, source alpha sa:    sa 0 leaves the pixel, sa 255 copies it, otherwise each byte
//                             becomes (d·a·257/65535 + 257·s) >> 8 with a = 65535 − 257·sa
//                             (the alpha byte uses s = sa), capped at 255;
//   over at opacity k 1..255: sa' = (k·sa) >> 8; sa' 0 leaves the pixel, otherwise each colour
//                             byte becomes ((k·s) >> 8) + d·(255 − sa')/255 and the alpha byte
//                             sa' + d·(255 − sa')/255, capped at 255;
//   darken by mask byte m:    each colour byte becomes d·(255 − m)/255; alpha is kept.
//
// The caps only matter for malformed pixels (a colour byte above its alpha).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "grevel/render/image.h"

namespace corv::draw {

using Image = grevel::render::Image;

// An 8-bit coverage picture (a shadow): `height` rows of `stride` bytes covering (minX, minY)
// to (minX + width, minY + height).
struct Alpha {
  int width = 0;
  int height = 0;
  int stride = 0;
  int minX = 0;
  int minY = 0;
  std::vector<uint8_t> pix;

  Alpha() = default;
  // A w × h mask of zeros at (0, 0); negative sizes count as 0.
  Alpha(int w, int h);
  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* Row(int j) { return pix.data() + static_cast<size_t>(j) * static_cast<size_t>(stride); }
  const uint8_t* Row(int j) const {
    return pix.data() + static_cast<size_t>(j) * static_cast<size_t>(stride);
  }
  void Set(int x, int y, uint8_t v);
};

// A rectangle of destination pixels, maximum corner excluded.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  int64_t Area() const { return Empty() ? 0 : int64_t{x1 - x0} * int64_t{y1 - y0}; }
  friend bool operator==(const Box&, const Box&) = default;
};
Box Intersect(const Box& a, const Box& b);
inline Box BoundsOf(const Image& img) { return {img.minX, img.minY, img.MaxX(), img.MaxY()}; }

// ---- row kernels ----------------------------------------------------------------------------

using OverRowFn = void (*)(uint8_t* d, const uint8_t* s, int count);
using ScaledRowFn = void (*)(uint8_t* d, const uint8_t* s, int count, uint32_t k);
using DarkenRowFn = void (*)(uint8_t* d, const uint8_t* m, int count);

struct RowKernels {
  OverRowFn over;
  ScaledRowFn scaled;
  DarkenRowFn darken;
  std::string_view name;
};

// The scalar kernels (the reference), and the vector ones where the processor has them
// (null members otherwise).
const RowKernels& ScalarKernels();
const RowKernels* SSE2Kernels();
const RowKernels* AVX2Kernels();
// The widest set this processor runs, picked once.
const RowKernels& Kernels();

// ---- picture kernels ------------------------------------------------------------------------
// Each places src's bounds moved by (x, y) on dst, clipped to dst.

// Over, on the caller when the clipped area is below 65536 pixels, else in parallelRows bands.
void blendOver(Image& dst, const Image& src, int x, int y);
// Over within the destination rectangle [x0, x1) × [y0, y1), which the caller has clipped to
// both pictures.
void blendOverRows(Image& dst, const Image& src, int x, int y, int x0, int x1, int y0, int y1);
// Over at opacity k (1..255; 0 draws nothing, 256 or more is plain over), serial.
void blendOverScaled(Image& dst, const Image& src, int x, int y, uint32_t k);
// Darkening under a mask, serial.
void darkenAlpha(Image& dst, const Alpha& mask, int x, int y);

// The same three, limited to the destination rectangle clip (row bands use these).
void blendOverClipped(Image& dst, const Image& src, int x, int y, const Box& clip);
void blendOverScaledClipped(Image& dst, const Image& src, int x, int y, uint32_t k, const Box& clip);
void darkenAlphaClipped(Image& dst, const Alpha& mask, int x, int y, const Box& clip);
// Puts src's pixels placed at (x, y) in place of dst's within clip, alpha and all: for pictures
// drawn opaque (the ground's pieces).
void copyClipped(Image& dst, const Image& src, int x, int y, const Box& clip);

// ---- row bands ------------------------------------------------------------------------------

// How parallelRows splits n rows.
struct RowPlan {
  int workers = 0;
  int chunks = 0;
  int size = 0;  // rows per chunk, the last one may be shorter
};
// workers = min(processors, 8, n, the cap when one is set), chunks = min(4 · workers, n),
// size = ceil(n / chunks); n ≤ 0 gives all zeros.
RowPlan planRows(int n, int processors);

// A borrowed callable fn(from, to): no copy, no allocation; it must outlive the call it is
// passed to.
class rowsFn {
 public:
  template <typename F>
  rowsFn(const F& f)  // NOLINT: converts from any callable, as std::function does
      : obj_(&f), call_([](const void* o, int from, int to) { (*static_cast<const F*>(o))(from, to); }) {}
  void operator()(int from, int to) const { call_(obj_, from, to); }

 private:
  const void* obj_;
  void (*call_)(const void*, int, int);
};

// Calls fn(from, to) over disjoint ranges covering [0, n) and returns when every call has
// returned. One worker: fn(0, n) on the caller. Otherwise the chunks are taken from a shared
// cursor by the caller and by the band crew: helpers that live on the engine's pool and, between
// one fan-out and the next, keep watching for work for a moment before they sleep, so the passes
// of a frame find them awake. One caller at a time has the crew; a call made while another holds
// it (a nested one, or another thread's) runs its bands on the pool's tasks instead. Neither way
// allocates once the crew is up.
void parallelRows(int n, rowsFn fn);

// parallelRows over the rows of target, each call given the clip box of its rows.
template <typename F>
void parallelBands(const Image& target, const F& f) {
  parallelRows(target.height, [&](int from, int to) {
    f(Box{target.minX, target.minY + from, target.MaxX(), target.minY + to});
  });
}

// Caps the workers of parallelRows (0 removes the cap); for tests and benchmarks, whose
// results never depend on it. Returns the previous cap.
int setRowWorkerCap(int cap);

}  // namespace corv::draw
