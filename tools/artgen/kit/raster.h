// The art generator's renderer: small 2.5D models made of primitives (ellipsoids, boxes and
// capsules), seen by an orthographic camera from above at a slant, rasterised with a depth
// buffer at 2 × 2 samples per pixel and lit from the upper left.
//
// World axes: x to the right on screen, y towards the viewer (down on screen), z up. The ground
// plane is squashed to Squash of its depth on screen. A model is built in its own frame (x
// forward, y to its right, z up) and turned by a yaw when drawn, so every facing is a true
// rotation, never a mirror.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/engine/hudart/core.h"

namespace corv::artgen {

using hudart::Image;
using hudart::rgb;

inline constexpr double Squash = 0.65;

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b);
V3 normalize(V3 a);

enum class Shape : uint8_t { Ellipsoid, Box, Capsule };

// The surface of a part. Team parts are painted mid-grey here and tinted by the renderer of the
// game; glowing parts also go into the glow sheet.
struct Material {
  rgb col{0.5, 0.5, 0.5};
  double shine = 0.25;  // specular strength
  double gloss = 18;    // specular exponent
  bool team = false;
  rgb glow{0, 0, 0};  // emitted light; black for none
};

// One part. Ellipsoids and boxes: centre c and three half-axis vectors (any orientation).
// Capsules: the segment from c to b with radius r.
struct Prim {
  Shape shape = Shape::Ellipsoid;
  V3 c, ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
  V3 b;
  double r = 0;
  Material m;
};

struct Model {
  std::vector<Prim> prims;

  // Helpers that add parts in the model's frame.
  void ellipsoid(V3 c, double rx, double ry, double rz, const Material& m);
  // An ellipsoid whose x axis points along dir (its y axis stays horizontal).
  void ellipsoidAlong(V3 c, V3 dir, double rx, double ry, double rz, const Material& m);
  void box(V3 c, double hx, double hy, double hz, const Material& m, double yaw = 0);
  void capsule(V3 a, V3 b, double r, const Material& m);
  // A jointed limb: capsules through the points in order.
  void limb(std::initializer_list<V3> pts, double r, const Material& m);
};

// Where a model lands in a cell.
struct Placement {
  double yaw = 0;    // radians, clockwise on screen from facing right
  double scale = 1;  // pixels per model unit
  double gx = 0;     // ground point in the cell, pixels
  double gy = 0;
  double lift = 0;  // model units added to every height
};

// The pictures of one cell: the body (w × h), the team mask (w × h, 0..255 per pixel) and the
// glow picture (w/2 × h/2, black where nothing glows).
struct CellPictures {
  int w = 0, h = 0;
  std::vector<uint8_t> body;  // straight RGBA, 4 bytes a pixel
  std::vector<uint8_t> team;  // one byte a pixel
  std::vector<uint8_t> glow;  // straight RGB, 3 bytes a pixel
};

// Reusable sample buffers, one per thread.
struct Raster {
  int n = 0, nh = 0;  // samples per row, rows
  std::vector<float> depth;
  std::vector<float> nx, ny, nz;
  std::vector<int16_t> id;
  void reset(int w, int h);
};

// Renders the model into a w × h cell (both even) at 2 × 2 samples per pixel.
void RenderCell(const Model& m, const Placement& p, int w, int h, Raster& r, CellPictures& out);

// The screen-space bounds of the model (pixels relative to the ground point) at a placement,
// from the parts' extents: minX, minY, maxX, maxY.
struct Bounds {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};
Bounds ModelBounds(const Model& m, const Placement& p);

// The shaded colour of a surface point of a material with normal n (world frame).
rgb Shade(const Material& m, V3 n);

}  // namespace corv::artgen
