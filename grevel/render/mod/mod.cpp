/*
 * Transforms pictures through chains of small operations. An op first states its output size in
 * Bounds and then fills a picture of that size in Apply; RunChain makes these two calls for each
 * op in turn and hands the result to the next. OpTransform wraps a chain as a function returning a
 * new picture, whereas OpFilter copies the result back into the picture it was given. Most ops
 * move or recolour single pixels, while resizing builds tables of weights and filters in two
 * passes. Fade stands apart and edits pixels in place without a chain.
 */
#include "grevel/render/mod/mod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace grevel::render::mod {

// Follows the sizes through the chain without touching pixels. An empty chain returns w and h
// unchanged.
void ChainBounds(const std::vector<OpPtr>& ops, int w, int h, int& outW, int& outH) {
  for (const OpPtr& op : ops) {
    // Bounds writes through references while reading the old size, so its results need variables
    // of their own until both are known.
    int nw = 0, nh = 0;
    op->Bounds(w, h, nw, nh);
    w = nw;
    h = nh;
  }
  outW = w;
  outH = h;
}

namespace {

// The source's pixels as a 0-based image of the same size.
Image Rebased(const Image& src) {
  // Works on a copy, so the caller's picture keeps its own bounds. Ops can then treat column and
  // row 0 as the first, and the place of the source is not carried into the result.
  Image out = src;
  out.minX = 0;
  out.minY = 0;
  return out;
}

// An op's Bounds and Apply must agree, because Apply writes into a picture allocated from what
// Bounds said. With no ops the result is the rebased copy.
Image RunChain(const std::vector<OpPtr>& ops, const Image& src) {
  Image cur = Rebased(src);
  for (const OpPtr& op : ops) {
    int w = 0, h = 0;
    op->Bounds(cur.width, cur.height, w, h);
    Image next(w, h);
    op->Apply(cur, next);
    cur = std::move(next);
  }
  return cur;
}

class CopyOpImpl final : public Op {
 public:
  void Bounds(int w, int h, int& ow, int& oh) const override { ow = w, oh = h; }
  void Apply(const Image& src, Image& dst) const override {
    // Takes the width from dst, which Bounds made equal to the source's; a wider dst would read
    // past the source row.
    const size_t rowBytes = static_cast<size_t>(dst.width) * 4u;
    for (int j = 0; j < dst.height; ++j) std::memcpy(dst.Row(j), src.Row(j), rowBytes);
  }
};

// Flips and rotations: each destination pixel is one source pixel.
class GeometryOp final : public Op {
 public:
  enum Kind { kFlipH, kFlipV, kRot90, kRot180, kRot270, kTranspose, kTransverse };
  explicit GeometryOp(Kind k) : kind_(k) {}
  void Bounds(int w, int h, int& ow, int& oh) const override {
    // Quarter turns and diagonal mirrors exchange width and height; flips and the half turn keep
    // them.
    bool swaps = kind_ == kRot90 || kind_ == kRot270 || kind_ == kTranspose || kind_ == kTransverse;
    ow = swaps ? h : w;
    oh = swaps ? w : h;
  }
  // Walks the source and computes where each pixel goes. Each mapping is one to one, so the whole
  // destination is filled with no pixel written twice.
  void Apply(const Image& src, Image& dst) const override {
    const int W = src.width, H = src.height;
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = src.Row(y);
      for (int x = 0; x < W; ++x) {
        int dx = 0, dy = 0;
        switch (kind_) {
          case kFlipH:
            dx = W - 1 - x, dy = y;
            break;
          case kFlipV:
            dx = x, dy = H - 1 - y;
            break;
          // A quarter turn anticlockwise: in a 3 × 2 source the top right pixel (2, 0) goes to (0,
          // 0) and the top left goes to (0, 2).
          case kRot90:
            dx = y, dy = W - 1 - x;
            break;
          case kRot180:
            dx = W - 1 - x, dy = H - 1 - y;
            break;
          // A quarter turn clockwise: in a 3 × 2 source the top left pixel goes to (1, 0), the top
          // right of the 2 × 3 result.
          case kRot270:
            dx = H - 1 - y, dy = x;
            break;
          case kTranspose:
            dx = y, dy = x;
            break;
          // Mirrors across the other diagonal: in a 3 × 2 source (0, 0) goes to (1, 2), while (2,
          // 0) goes to (1, 0).
          case kTransverse:
            dx = H - 1 - y, dy = W - 1 - x;
            break;
        }
        std::memcpy(dst.Row(dy) + 4 * dx, row + 4 * x, 4);
      }
    }
  }

 private:
  Kind kind_;
};

class BrightnessOpImpl final : public Op {
 public:
  // The percentage becomes an amount added to straight colour, not a factor: 25 adds 0.25 to each
  // channel, and at -100 or 100 the clamp turns all colour black or white.
  explicit BrightnessOpImpl(float percent) {
    float p = std::clamp(percent, -100.0f, 100.0f);
    shift_ = p / 100.0f;
  }
  void Bounds(int w, int h, int& ow, int& oh) const override { ow = w, oh = h; }
  void Apply(const Image& src, Image& dst) const override {
    for (int j = 0; j < dst.height; ++j) {
      const uint8_t* s = src.Row(j);
      uint8_t* d = dst.Row(j);
      for (int i = 0; i < dst.width; ++i, s += 4, d += 4) {
        const uint8_t a = s[3];
        d[3] = a;
        for (int c = 0; c < 3; ++c) {
          // Straight colour is undefined at alpha 0, and the division below would be by zero.
          if (a == 0) {
            d[c] = 0;
            continue;
          }
          // Straight value in 0..1, shifted, clamped and premultiplied back.
          float v = std::clamp(static_cast<float>(s[c]) / static_cast<float>(a) + shift_, 0.0f, 1.0f);
          // Since v is at most 1, the result cannot exceed alpha. For channel 64 at alpha 128 and
          // a shift of 0.25, v is 0.5 + 0.25 = 0.75 and the byte is 96.
          d[c] = static_cast<uint8_t>(std::lround(v * static_cast<float>(a)));
        }
      }
    }
  }

 private:
  float shift_ = 0;
};

// Separable resampling. Weights are computed once per output column and row; the picture is
// filtered in premultiplied form so transparent pixels do not bleed their colour.
struct Kern {
  // Distance from the centre, in source pixels before any widening, beyond which the kernel is 0.
  double support;
  double (*fn)(double);
};

// The limit at 0 is 1, but the formula there would divide 0 by 0.
double Sinc(double x) {
  if (x == 0) return 1;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

Kern KernFor(Kernel k) {
  switch (k) {
    case Kernel::Box:
      return {0.5, [](double x) { return std::fabs(x) <= 0.5 ? 1.0 : 0.0; }};
    case Kernel::Linear:
      return {1.0, [](double x) {
                x = std::fabs(x);
                return x < 1 ? 1 - x : 0.0;
              }};
    case Kernel::Cubic:
      // Catmull-Rom: sharp, interpolating, slightly overshooting at edges.
      return {2.0, [](double x) {
                x = std::fabs(x);
                // The two pieces give 1 at distance 0 and 0 at distances 1 and 2, so a sample on a
                // source pixel keeps its value. Between 1 and 2 the weight is negative, for
                // example -0.0625 at 1.5, which is where the overshoot comes from.
                if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
                if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
                return 0.0;
              }};
    case Kernel::Lanczos:
      return {3.0, [](double x) {
                x = std::fabs(x);
                // The second factor is a window that brings the weights smoothly to 0 at distance
                // 3.
                return x < 3 ? Sinc(x) * Sinc(x / 3) : 0.0;
              }};
    // Has no weight function: MakeTaps deals with this kernel before it would call fn, which is
    // null here.
    case Kernel::NearestNeighbor:
      break;
  }
  return {0, nullptr};
}

struct Taps {
  std::vector<int> start;      // first source index per output index
  std::vector<int> count;      // number of taps per output index
  std::vector<double> weight;  // count[i] weights per output index, back to back
  std::vector<size_t> offset;  // where output index i's weights begin
};

// Works out, for one axis, which source pixels feed each output pixel and how strongly. Both sizes
// must be positive, since the code divides by dstN and clamps to srcN - 1; ResizeOpImpl::Apply
// returns early on empty pictures.
Taps MakeTaps(int srcN, int dstN, Kernel k) {
  Taps t;
  t.start.resize(static_cast<size_t>(dstN));
  t.count.resize(static_cast<size_t>(dstN));
  t.offset.resize(static_cast<size_t>(dstN));
  const double scale = static_cast<double>(srcN) / dstN;
  if (k == Kernel::NearestNeighbor) {
    for (int i = 0; i < dstN; ++i) {
      // Samples at the middle of the output pixel: going from 4 to 2, scale is 2 and the outputs
      // take source pixels 1 and 3.
      int s = static_cast<int>((i + 0.5) * scale);
      t.start[static_cast<size_t>(i)] = std::clamp(s, 0, srcN - 1);
      t.count[static_cast<size_t>(i)] = 1;
      t.offset[static_cast<size_t>(i)] = t.weight.size();
      t.weight.push_back(1.0);
    }
    return t;
  }
  const Kern kern = KernFor(k);
  const double stretch = std::max(scale, 1.0);  // widen the kernel when shrinking
  const double radius = kern.support * stretch;
  for (int i = 0; i < dstN; ++i) {
    // Pixel centres lie at half coordinates in both grids. Going from 4 to 2 with the linear
    // kernel, output 0 has centre 1 and radius 2, so after clipping it takes pixels 0 to 2 with
    // weights 0.75, 0.75 and 0.25.
    const double center = (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(center - radius));
    int hi = static_cast<int>(std::ceil(center + radius));
    lo = std::max(lo, 0);
    hi = std::min(hi, srcN);
    size_t off = t.weight.size();
    double sum = 0;
    for (int s = lo; s < hi; ++s) {
      double w = kern.fn((s + 0.5 - center) / stretch);
      t.weight.push_back(w);
      sum += w;
    }
    if (hi <= lo || sum == 0) {
      // No tap reached: take the nearest source pixel.
      t.weight.resize(off);
      lo = std::clamp(static_cast<int>(center), 0, srcN - 1);
      hi = lo + 1;
      t.weight.push_back(1.0);
      sum = 1.0;
    }
    // Dividing by the sum makes the weights add up to 1, so an even area keeps its value even
    // where taps were cut off at an edge. The weights 0.75, 0.75 and 0.25 become about 0.43, 0.43
    // and 0.14.
    for (size_t q = off; q < t.weight.size(); ++q) t.weight[q] /= sum;
    t.start[static_cast<size_t>(i)] = lo;
    t.count[static_cast<size_t>(i)] = hi - lo;
    t.offset[static_cast<size_t>(i)] = off;
  }
  return t;
}

uint8_t ToByte(double v) {
  // The negated test sends NaN to 0 along with negative values, before lround could see it.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

class ResizeOpImpl final : public Op {
 public:
  ResizeOpImpl(int w, int h, Kernel k) : w_(std::max(w, 0)), h_(std::max(h, 0)), k_(k) {}
  void Bounds(int srcW, int srcH, int& ow, int& oh) const override {
    // An empty source or target gives 0 × 0, so the chain continues with an empty picture rather
    // than one that has no pixels to sample.
    if (srcW <= 0 || srcH <= 0 || w_ <= 0 || h_ <= 0) {
      ow = oh = 0;
      return;
    }
    ow = w_, oh = h_;
  }
  void Apply(const Image& src, Image& dst) const override {
    if (dst.Empty() || src.Empty()) return;
    const int sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
    const Taps tx = MakeTaps(sw, dw, k_);
    const Taps ty = MakeTaps(sh, dh, k_);
    // Horizontal pass into a float buffer of dw × sh, then vertical into dst.
    std::vector<double> mid(static_cast<size_t>(dw) * static_cast<size_t>(sh) * 4u);
    // This pass keeps all source rows but already has the output width. Its values stay unrounded
    // and may be negative or above 255, so rounding and clamping happen once, at the end.
    for (int y = 0; y < sh; ++y) {
      const uint8_t* row = src.Row(y);
      double* out = mid.data() + static_cast<size_t>(y) * static_cast<size_t>(dw) * 4u;
      for (int x = 0; x < dw; ++x) {
        double acc[4] = {0, 0, 0, 0};
        const size_t xi = static_cast<size_t>(x);
        const double* w = tx.weight.data() + tx.offset[xi];
        for (int q = 0; q < tx.count[xi]; ++q) {
          const uint8_t* p = row + 4 * (tx.start[xi] + q);
          for (int c = 0; c < 4; ++c) acc[c] += w[q] * p[c];
        }
        std::memcpy(out + 4 * x, acc, sizeof acc);
      }
    }
    for (int y = 0; y < dh; ++y) {
      const size_t yi = static_cast<size_t>(y);
      const double* w = ty.weight.data() + ty.offset[yi];
      uint8_t* drow = dst.Row(y);
      for (int x = 0; x < dw; ++x) {
        double acc[4] = {0, 0, 0, 0};
        // Taps are now whole rows of mid, so neighbouring ones lie dw pixels apart.
        for (int q = 0; q < ty.count[yi]; ++q) {
          const double* p =
              mid.data() +
              (static_cast<size_t>(ty.start[yi] + q) * static_cast<size_t>(dw) + static_cast<size_t>(x)) * 4u;
          for (int c = 0; c < 4; ++c) acc[c] += w[q] * p[c];
        }
        // Alpha is settled first because it is the upper limit for the three colours.
        uint8_t a = ToByte(acc[3]);
        uint8_t* d = drow + 4 * x;
        d[3] = a;
        // Overshooting kernels can push a colour above its alpha; keep the pixel well formed.
        for (int c = 0; c < 3; ++c) d[c] = std::min(ToByte(acc[c]), a);
      }
    }
  }

 private:
  int w_, h_;
  Kernel k_;
};

OpPtr Geometry(GeometryOp::Kind k) { return std::make_shared<GeometryOp>(k); }

}  // namespace

// The returned function owns its list of ops, so it can outlive the caller's and be run
// repeatedly.
Mod OpTransform(std::vector<OpPtr> ops) {
  return [ops = std::move(ops)](const Image& src) { return RunChain(ops, src); };
}

// The picture keeps its size and bounds. If the chain's result is larger the excess is dropped,
// and if it is smaller the pixels it does not cover keep their old values.
Filter OpFilter(std::vector<OpPtr> ops) {
  return [ops = std::move(ops)](Image& img) {
    Image result = RunChain(ops, img);
    const int w = std::min(result.width, img.width);
    const int h = std::min(result.height, img.height);
    for (int j = 0; j < h; ++j) {
      std::memcpy(img.Row(j), result.Row(j), static_cast<size_t>(w) * 4u);
    }
  };
}

OpPtr CopyOp() { return std::make_shared<CopyOpImpl>(); }
OpPtr BrightnessOp(float percent) { return std::make_shared<BrightnessOpImpl>(percent); }
OpPtr ResizeOp(int w, int h, Kernel k) { return std::make_shared<ResizeOpImpl>(w, h, k); }
OpPtr FlipHorizontalOp() { return Geometry(GeometryOp::kFlipH); }
OpPtr FlipVerticalOp() { return Geometry(GeometryOp::kFlipV); }
OpPtr Rotate90Op() { return Geometry(GeometryOp::kRot90); }
OpPtr Rotate180Op() { return Geometry(GeometryOp::kRot180); }
OpPtr Rotate270Op() { return Geometry(GeometryOp::kRot270); }
OpPtr TransposeOp() { return Geometry(GeometryOp::kTranspose); }
OpPtr TransverseOp() { return Geometry(GeometryOp::kTransverse); }

// These objects are set up by code run at start-up, so static initialisers in other translation
// units must not depend on them being ready.
const Mod FlipHorizontal = OpTransform({FlipHorizontalOp()});
const Mod FlipVertical = OpTransform({FlipVerticalOp()});
const Mod Rotate90 = OpTransform({Rotate90Op()});
const Mod Rotate180 = OpTransform({Rotate180Op()});
const Mod Rotate270 = OpTransform({Rotate270Op()});
const Mod Transpose = OpTransform({TransposeOp()});
const Mod Transverse = OpTransform({TransverseOp()});

Filter Brighten(float percent) {
  // The copy leaves the bytes as they are, whereas a brightness op with shift 0 would still clear
  // the colour of pixels with alpha 0.
  if (percent == 0) return OpFilter({CopyOp()});
  return OpFilter({BrightnessOp(percent)});
}

// Only the ratios are stored: the target size depends on the source, so the resize op is built
// anew on each call.
Mod Scale(double xRatio, double yRatio) {
  return [xRatio, yRatio](const Image& src) {
    auto size = [](int edge, double ratio) {
      // A ratio that is NaN, infinite, zero or negative gives size 0 and so an empty picture.
      if (!std::isfinite(ratio) || ratio <= 0) return 0;
      // Sizes round down: an edge of 5 at ratio 0.5 gives 2, and an edge of 1 at the same ratio
      // gives 0.
      double v = std::floor(static_cast<double>(edge) * ratio);
      if (!(v > 0)) return 0;
      // The limit is applied while v is still a double, so the cast to int stays in range.
      return v >= 1 << 30 ? 1 << 30 : static_cast<int>(v);
    };
    return OpTransform({ResizeOp(size(src.MaxX(), xRatio), size(src.MaxY(), yRatio), Kernel::Cubic)})(src);
  };
}

// The amount is subtracted from alpha, not multiplied in. Values below 0 act as 0, and those above
// 255 act as 255, which makes everything it reaches transparent.
Filter Fade(int64_t alpha) {
  const unsigned amount = static_cast<unsigned>(std::clamp<int64_t>(alpha, 0, 255));
  return [amount](Image& img) {
    const int x0 = std::max(img.minX, 0), y0 = std::max(img.minY, 0);
    for (int y = y0; y < img.MaxY(); ++y) {
      for (int x = x0; x < img.MaxX(); ++x) {
        uint8_t* p = img.pix.data() + img.PixOffset(x, y);
        // Stops at 0 instead of wrapping: alpha 40 less 100 gives 0.
        const uint8_t a = p[3] > amount ? static_cast<uint8_t>(p[3] - amount) : 0;
        p[0] = PremultiplyChannel(p[0], a);
        p[1] = PremultiplyChannel(p[1], a);
        p[2] = PremultiplyChannel(p[2], a);
        p[3] = a;
      }
    }
  };
}

}  // namespace grevel::render::mod
