// The working record of one Paint call, exposed to this package's tests so that they can look at
// the relief buffers and choose the number of row bands.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hudart {

// Material codes of the relief buffer.
enum : uint8_t {
  matNone = 0,  // outside the outline
  matBody = 1,
  matTrim = 2,  // raised bands: screen bezels, the Vavuzoviv edge band
  matScreen = 3,
  matSpur = 4,    // Rivuziva leg spurs
  matRivet = 5,   // Vavuzoviv rivet domes
  matNodule = 6,  // Rirudi Viruzezo nodule domes
};

// The light falls from the upper left and the front (image y points down, z out of the screen).
struct Vec3 {
  double x, y, z;
};
extern const Vec3 kLight;

// A tapered leg spur of the Rivuziva, from its base a to its tip b.
struct spur {
  double ax, ay, bx, by, ra, rb;
};
struct lobe {
  double cx, cy, r;
};

// One per-pixel buffer of a paint: w*h entries, row-major, zero at the start. The planes of one
// paint live in one block of memory owned by the painter.
template <typename T>
class plane {
 public:
  plane() = default;
  plane(T* data, size_t n) : data_(data), n_(n) {}
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + n_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + n_; }
  // Same contents (bit for bit for floats, so that NaNs compare too).
  friend bool operator==(const plane& a, const plane& b) {
    return a.n_ == b.n_ && (a.n_ == 0 || std::memcmp(a.data_, b.data_, a.n_ * sizeof(T)) == 0);
  }

 private:
  T* data_ = nullptr;
  size_t n_ = 0;
};

// How many row bands a paint uses on this machine: min(processors, 8).
int bandLimit();

// Runs fn(y0, y1) over at most maxBands bands of rows 0..h and returns when all have finished.
void rows(int h, int maxBands, const std::function<void(int, int)>& fn);

class painter {
 public:
  painter(const Frame& f, const Theme& t, int maxBands);

  // The whole paint: relief, domes, lighting, lights.
  Image run();

  // The steps of run, in order.
  void shape();
  void features();
  void shade(Image& img);
  void emissive(Image& img);
  // Silk strands slung from the Rivuziva leg spurs (part of emissive).
  void silk(Image& img);

  Theme t;
  Frame f;
  double s = 1;
  int w = 1, h = 1;
  plane<float> d, ds, ht, param;
  plane<uint8_t> mat;
  std::vector<spur> spurs;
  std::vector<lobe> lobeList;
  double reach = 0;
  double bevel = 0, screenRadius = 0;
  int maxBands = 1;
  int race = 0;  // t.Race as a number: 0, 1 and 2 are the factions, anything else paints plainly

 private:
  struct sample {
    rgb base, specular;
    double shine, gloss;
  };
  // A spur with its bounding box grown by its widest half-width, for cheap rejection.
  struct spurBox {
    double x0, y0, x1, y1;
  };

  void buildSpurs();
  void lobes();
  void shapeRow(int y);
  double silhouette(double px, double py) const;
  void shadePrep(int x, int y, size_t i);
  void dome(uint8_t material, double cx, double cy, double r);
  void shadeRow(Image& img, int y, const Vec3& hv) const;
  sample albedo(int x, int y, size_t i, double depth) const;
  rgb screenColour(int x, int y) const;
  // ht at (x, y) with x clamped into 0..w-1 and y into 0..h-1.
  double htAt(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return ht[static_cast<size_t>(y) * w + x];
  }
  void lamp(Image& img, double cx, double cy, double r, double halo, rgb colour) const;
  void strandOver(Image& img, double ax, double ay, double bx, double by, double sag, double width,
                  rgb colour, double alpha);

  struct freeBlock {
    void operator()(void* p) const;
  };
  std::unique_ptr<void, freeBlock> block_;  // the memory of the five planes
  std::vector<spurBox> spurBoxes_;
  Image scratch_;  // strand layer, reused and cleared after each strand
};

// Draws a strand from a to b sagging downward by `sag` at its middle, as 48 joined segments.
// Returns the part of the image that the segments may have touched.
Rect strand(Image& img, double ax, double ay, double bx, double by, double sag, double width, rgb colour,
            double alpha);
// One anti-aliased segment of a strand; returns the part of the image it may have touched.
Rect seg(Image& img, double ax, double ay, double bx, double by, double width, rgb colour, double alpha);

// Paint with an explicit band limit (tests compare one band against eight).
Image PaintBands(const Frame& f, const Theme& t, int maxBands);

}  // namespace corv::hudart
