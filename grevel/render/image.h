// The engine's picture type: an 8-bit RGBA image with premultiplied alpha.
//
// Everything the game paints in code, every decoded picture and every frame buffer is an Image.
// It is a plain value: copying it copies the pixels. Pictures handed to the draw loop are
// published as std::shared_ptr<const Image> and never repainted in place afterwards; to change
// a shown picture, paint a copy and publish that.
//
// Layout: `pix` holds `height` rows of `stride` bytes each, top row first; a row holds `width`
// pixels of four bytes in the order red, green, blue, alpha. Colour channels are premultiplied:
// each is at most the pixel's alpha (a half-transparent pure red is {128, 0, 0, 128}).
//
// Coordinates: x grows right, y grows down. An image covers the rectangle from (minX, minY) to
// (minX + width, minY + height), maximum corner excluded. Nearly every image starts at (0, 0);
// the origin exists for pictures grown towards negative coordinates (an empty sprite of
// negative size). At and Set take coordinates in that rectangle; Row and PixOffset index the
// buffer directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace grevel::render {

// A colour as callers hand it to painters: straight (not premultiplied) 8-bit RGBA.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// A stored pixel: premultiplied 8-bit RGBA (r, g, b never above a in a well-formed image).
struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// The one conversion from straight to premultiplied 8-bit used by every decoder and painter of
// the engine: each colour channel becomes c × a / 255 rounded to the nearest integer, so an
// opaque colour is stored unchanged and a fully transparent one becomes all zero.
//   {255, 0, 0, 128} -> {128, 0, 0, 128}; {200, 100, 1, 100} -> {78, 39, 0, 100}.
constexpr uint8_t PremultiplyChannel(uint8_t c, uint8_t a) {
  return static_cast<uint8_t>((unsigned{c} * a + 127u) / 255u);
}
constexpr Pixel Premultiply(Color c) {
  return Pixel{PremultiplyChannel(c.r, c.a), PremultiplyChannel(c.g, c.a), PremultiplyChannel(c.b, c.a), c.a};
}

// Back to straight colour: each channel becomes p × 255 / a rounded to nearest (at most 255);
// a transparent pixel gives all zero.
constexpr uint8_t UnpremultiplyChannel(uint8_t p, uint8_t a) {
  if (a == 0) return 0;
  unsigned v = (unsigned{p} * 255u + a / 2u) / a;
  return static_cast<uint8_t>(v > 255u ? 255u : v);
}
constexpr Color Unpremultiply(Pixel p) {
  return Color{UnpremultiplyChannel(p.r, p.a), UnpremultiplyChannel(p.g, p.a), UnpremultiplyChannel(p.b, p.a),
               p.a};
}

// Premultiplies a buffer of straight RGBA8 pixels in place (4 bytes per pixel, `count` pixels).
void PremultiplyInPlace(uint8_t* rgba, size_t count);

struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next, at least 4 × width
  int minX = 0;    // the image's top-left corner in its own coordinates
  int minY = 0;
  std::vector<uint8_t> pix;

  Image() = default;
  // A fully transparent width × height image at (0, 0); negative sizes count as 0.
  Image(int w, int h);
  // A fully transparent image covering (x0, y0) to (x1, y1), maximum corner excluded;
  // an empty rectangle gives an empty image at (x0, y0).
  static Image WithBounds(int x0, int y0, int x1, int y1);

  bool Empty() const { return width <= 0 || height <= 0; }
  int MaxX() const { return minX + width; }
  int MaxY() const { return minY + height; }
  bool Contains(int x, int y) const {
    return x >= minX && y >= minY && x < minX + width && y < minY + height;
  }

  // Byte offset of pixel (x, y) in image coordinates; the caller checks Contains.
  size_t PixOffset(int x, int y) const {
    return static_cast<size_t>(y - minY) * static_cast<size_t>(stride) + static_cast<size_t>(x - minX) * 4u;
  }
  // Row j of the buffer (0 is the top row, whatever minY is).
  uint8_t* Row(int j) { return pix.data() + static_cast<size_t>(j) * static_cast<size_t>(stride); }
  const uint8_t* Row(int j) const {
    return pix.data() + static_cast<size_t>(j) * static_cast<size_t>(stride);
  }

  // The pixel at (x, y); outside the image, transparent.
  Pixel At(int x, int y) const;
  // Stores a premultiplied pixel at (x, y); outside the image nothing happens.
  void Set(int x, int y, Pixel p);
  // Stores a straight colour at (x, y), premultiplying it.
  void SetColor(int x, int y, Color c) { Set(x, y, Premultiply(c)); }
  // Fills every pixel with p.
  void Fill(Pixel p);

  friend bool operator==(const Image& a, const Image& b);
};

// Composites src onto dst with alpha-over (dst = src + dst × (255 − src alpha) / 255, rounded),
// src's point (0, 0) placed at dst's point (x, y); whatever falls outside dst is clipped.
// Uses the widest vector unit the processor offers; every path gives the same bytes.
void DrawImage(Image& dst, const Image& src, int x, int y);

// Fills the w × h rectangle with top-left corner (x, y) with a uniform premultiplied colour,
// alpha-over, clipped to dst.
void FillOver(Image& dst, int x, int y, int w, int h, Pixel c);

}  // namespace grevel::render
