/*
 * Converts decoded pixels to premultiplied pictures, cuts rectangles out of them and resizes them.
 * A resize builds one table of weighted source positions per axis, filters the rows into a float
 * buffer, then filters the columns of that buffer into bytes. Since the filter runs on
 * premultiplied values, each output pixel's alpha is settled first and then caps its colours.
 */
#include "internal/engine/draw/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "grevel/fileutil/open.h"

namespace corv::draw {

namespace gr = grevel::render;

namespace {
void premultiplyRow(const uint8_t* s, uint8_t* d, int w);
}  // namespace

base::Result<Image> readPNG(const std::string& path) {
  auto bytes = grevel::fileutil::ReadFile(path);
  if (!bytes.ok()) return bytes.error();
  std::istringstream in(std::move(*bytes));
  auto decoded = gr::DecodePNG(in);
  if (!decoded.ok()) return decoded.error();
  // Moving the decoded picture selects the overload that converts the pixels in place.
  return toPremultiplied(std::move(*decoded));
}

namespace {

void premultiplyRow(const uint8_t* s, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x, s += 4, d += 4) {
    // Source and destination may be the same row, as in the in-place conversion. Alpha is read
    // first and each channel is read before it is written, so nothing needed later is overwritten.
    const unsigned a = s[3];
    d[0] = static_cast<uint8_t>(unsigned{s[0]} * a / 255u);
    d[1] = static_cast<uint8_t>(unsigned{s[1]} * a / 255u);
    d[2] = static_cast<uint8_t>(unsigned{s[2]} * a / 255u);
    d[3] = static_cast<uint8_t>(a);
  }
}

}  // namespace

Image toPremultiplied(gr::DecodedImage&& straight) {
  const int w = std::max(straight.width, 0), h = std::max(straight.height, 0);
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4u;
  // The in-place path needs a buffer of exactly the right size. Any other length goes to the
  // copying overload, as the named parameter is an lvalue: it ignores surplus bytes and returns a
  // transparent picture for a short buffer.
  if (straight.rgba.size() != bytes) return toPremultiplied(straight);
  Image out;
  out.width = w;
  out.height = h;
  out.stride = w * 4;
  out.pix = std::move(straight.rgba);
  for (int y = 0; y < h; ++y) premultiplyRow(out.Row(y), out.Row(y), w);
  return out;
}

Image toPremultiplied(const gr::DecodedImage& straight) {
  const int w = std::max(straight.width, 0), h = std::max(straight.height, 0);
  Image out(w, h);
  if (straight.rgba.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4u) return out;
  for (int y = 0; y < h; ++y) {
    premultiplyRow(straight.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4u, out.Row(y),
                   w);
  }
  return out;
}

// Cropping to the full bounds also packs the rows, since crop sets the stride to width × 4.
Image toPremultiplied(const Image& premultiplied) { return crop(premultiplied, BoundsOf(premultiplied)); }

Image crop(const Image& img, const Box& r) {
  const Box in = Intersect(r, BoundsOf(img));
  if (in.Empty()) return Image(0, 0);
  // Rows appended one after another: the buffer is written once, never cleared first.
  Image out;
  out.width = in.x1 - in.x0;
  out.height = in.y1 - in.y0;
  out.stride = out.width * 4;
  const size_t rowBytes = static_cast<size_t>(out.width) * 4u;
  out.pix.reserve(rowBytes * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // The clipped box is in img's own coordinates, so PixOffset has to account for an origin other
    // than (0, 0).
    const uint8_t* row = img.pix.data() + img.PixOffset(in.x0, in.y0 + y);
    out.pix.insert(out.pix.end(), row, row + rowBytes);
  }
  return out;
}

double lanczos(double x) {
  x = std::fabs(x);
  // The formula below would be 0 / 0 at zero, where the limit is 1.
  if (x < 1e-9) return 1;
  if (x >= 2) return 0;
  const double p = std::numbers::pi * x;
  return 2 * std::sin(p) * std::sin(p / 2) / (p * p);
}

tapTable resampleTaps(int srcLen, int dstLen) {
  srcLen = std::max(srcLen, 1);
  dstLen = std::max(dstLen, 1);
  const double ratio = static_cast<double>(srcLen) / static_cast<double>(dstLen);
  // When shrinking, the filter is widened by the ratio so that each source pixel contributes; when
  // enlarging it keeps its natural reach of 2 on either side.
  const double scale = std::max(ratio, 1.0);
  const double support = 2 * scale;
  tapTable table(static_cast<size_t>(dstLen));
  for (int i = 0; i < dstLen; ++i) {
    // Maps the centre of output pixel i into source coordinates. For 40 to 10 and i = 0 this is 4
    // × 0.5 - 0.5 = 1.5, and with a support of 8 the candidates run from -7 to 10.
    const double c = ratio * (i + 0.5) - 0.5;
    const int k0 = static_cast<int>(std::floor(c - support));
    const int k1 = static_cast<int>(std::ceil(c + support));
    std::vector<tap>& taps = table[static_cast<size_t>(i)];
    taps.reserve(static_cast<size_t>(k1 - k0 + 1));
    double sum = 0;
    for (int k = k0; k <= k1; ++k) {
      const double w = lanczos((k - c) / scale);
      if (w == 0) continue;
      // Positions beyond an edge are clamped onto the edge pixel, so the same index can appear in
      // several taps, each with its own weight.
      taps.push_back({std::clamp(k, 0, srcLen - 1), static_cast<float>(w)});
      sum += w;
    }
    if (sum != 0) {
      const float s = static_cast<float>(sum);
      // Dividing by the sum makes the weights add up to about 1, which keeps a uniform area at its
      // own value.
      for (tap& t : taps) t.w = t.w / s;
    }
  }
  return table;
}

namespace {

// A filtered sum to a byte: 0 at or below 0, cap at or above cap, else rounded half up.
inline uint8_t toByte(float v, int cap) {
  if (v <= 0) return 0;
  if (v >= static_cast<float>(cap)) return static_cast<uint8_t>(cap);
  return static_cast<uint8_t>(static_cast<int>(v + 0.5f));
}

}  // namespace

Image resample(const Image& img, int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  Image out(w, h);
  if (img.Empty()) return out;
  const int sw = img.width, sh = img.height;
  if (w == sw && h == sh) {
    const size_t rowBytes = static_cast<size_t>(w) * 4u;
    for (int y = 0; y < h; ++y) std::memcpy(out.Row(y), img.Row(y), rowBytes);
    return out;
  }
  const tapTable xt = resampleTaps(sw, w);
  const tapTable yt = resampleTaps(sh, h);

  // Horizontal pass: w × sh pixels of four float channels.
  std::vector<float> buf(static_cast<size_t>(w) * static_cast<size_t>(sh) * 4u);
  for (int y = 0; y < sh; ++y) {
    const uint8_t* src = img.Row(y);
    float* dst = buf.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4u;
    for (int x = 0; x < w; ++x, dst += 4) {
      float acc[4] = {0, 0, 0, 0};
      for (const tap& t : xt[static_cast<size_t>(x)]) {
        const uint8_t* p = src + static_cast<size_t>(t.i) * 4u;
        for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(p[c]) * t.w;
      }
      for (int c = 0; c < 4; ++c) dst[c] = acc[c];
    }
  }

  // Vertical pass, straight into bytes.
  const size_t bufRow = static_cast<size_t>(w) * 4u;
  for (int y = 0; y < h; ++y) {
    const std::vector<tap>& taps = yt[static_cast<size_t>(y)];
    uint8_t* d = out.Row(y);
    for (int x = 0; x < w; ++x, d += 4) {
      float acc[4] = {0, 0, 0, 0};
      const size_t col = static_cast<size_t>(x) * 4u;
      for (const tap& t : taps) {
        const float* p = buf.data() + static_cast<size_t>(t.i) * bufRow + col;
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.w;
      }
      const uint8_t alpha = toByte(acc[3], 255);
      if (alpha == 0) continue;  // fully transparent, whatever the colour sums
      // Alpha serves as the cap, so a colour sum of 130 beside an alpha of 128 is stored as 128
      // and the pixel stays validly premultiplied.
      d[0] = toByte(acc[0], alpha);
      d[1] = toByte(acc[1], alpha);
      d[2] = toByte(acc[2], alpha);
      d[3] = alpha;
    }
  }
  return out;
}

}  // namespace corv::draw
