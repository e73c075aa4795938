/*
 * Turns a list of primitives into a body picture, a team mask and a glow picture. The Model
 * helpers append parts, place() carries each one into world pixels with its screen bounds, and
 * RenderCell intersects one view ray per sample with it. The nearest hit leaves its depth, normal
 * and part index in the Raster; colours are worked out only afterwards, when samples are averaged
 * into pixels. Depth is measured along kView and grows towards the camera, so larger wins for each
 * shape.
 */
#include "tools/artgen/kit/raster.h"

#include <algorithm>
#include <cmath>

namespace corv::artgen {

namespace {

const double kK = std::sqrt(1.0 - Squash * Squash);  // how much of a height shows on screen
// kView, kEx and kEy are perpendicular unit vectors, so dot products with them give depth, screen
// x and screen y in pixels. A ground step of 1 in y moves 0.65 down the screen; a height of 1
// moves about 0.76 up.
const V3 kView{0, kK, Squash};                       // towards the camera
const V3 kEx{1, 0, 0};
const V3 kEy{0, Squash, -kK};
const V3 kLight = normalize(V3{-0.62, -0.42, 0.66});
const V3 kHalf = normalize(kLight + kView);

// A 3 × 3 matrix by columns.
struct M3 {
  V3 c0, c1, c2;
  V3 mul(V3 v) const { return c0 * v.x + c1 * v.y + c2 * v.z; }
  // transpose times v
  V3 tmul(V3 v) const { return {dot(c0, v), dot(c1, v), dot(c2, v)}; }
};

// A determinant near zero, from a part flattened to no thickness, is pushed to ±1e-12 so the
// divisions stay finite.
M3 inverse(const M3& m) {
  // rows of the inverse are the cross products of the columns over the determinant
  V3 r0 = cross(m.c1, m.c2), r1 = cross(m.c2, m.c0), r2 = cross(m.c0, m.c1);
  double det = dot(m.c0, r0);
  if (std::abs(det) < 1e-12) det = det < 0 ? -1e-12 : 1e-12;
  r0 = r0 * (1 / det);
  r1 = r1 * (1 / det);
  r2 = r2 * (1 / det);
  // inverse rows r0, r1, r2: as columns, the transpose
  return M3{{r0.x, r1.x, r2.x}, {r0.y, r1.y, r2.y}, {r0.z, r1.z, r2.z}};
}

// Capsules use c, b and r and leave inv at zero; the other shapes use c and inv.
struct Placed {
  Shape shape;
  V3 c, b;  // world pixels, relative to the ground point
  double r = 0;
  M3 inv;                     // world to the part's unit frame
  double sx0, sy0, sx1, sy1;  // screen bounds, relative to the ground point
};

// Lift is added before scaling, so it counts in model units. With y pointing down the screen, a
// positive yaw turns clockwise: at a quarter turn, forward (1, 0, 0) becomes (0, 1, 0), facing the
// viewer.
V3 toWorld(V3 p, const Placement& pl) {
  double cs = std::cos(pl.yaw), sn = std::sin(pl.yaw);
  return V3{(p.x * cs - p.y * sn) * pl.scale, (p.x * sn + p.y * cs) * pl.scale, (p.z + pl.lift) * pl.scale};
}
// Leaves out lift, because half-axes are offsets from the centre and not positions.
V3 dirToWorld(V3 p, const Placement& pl) {
  double cs = std::cos(pl.yaw), sn = std::sin(pl.yaw);
  return V3{(p.x * cs - p.y * sn) * pl.scale, (p.x * sn + p.y * cs) * pl.scale, p.z * pl.scale};
}

Placed place(const Prim& q, const Placement& pl) {
  Placed o;
  o.shape = q.shape;
  o.c = toWorld(q.c, pl);
  if (q.shape == Shape::Capsule) {
    o.b = toWorld(q.b, pl);
    o.r = q.r * pl.scale;
    double ax = o.c.x, ay = dot(o.c, kEy), bx = o.b.x, by = dot(o.b, kEy);
    o.sx0 = std::min(ax, bx) - o.r;
    o.sx1 = std::max(ax, bx) + o.r;
    o.sy0 = std::min(ay, by) - o.r;
    o.sy1 = std::max(ay, by) + o.r;
    return o;
  }
  M3 a{dirToWorld(q.ax, pl), dirToWorld(q.ay, pl), dirToWorld(q.az, pl)};
  o.inv = inverse(a);
  double ex, ey;
  if (q.shape == Shape::Ellipsoid) {
    // An ellipsoid reaches the root of the summed squares of its axes' components, a box the sum
    // of their absolute values. Components 3 and 4 give 5 for the ellipsoid and 7 for the box.
    ex = std::sqrt(a.c0.x * a.c0.x + a.c1.x * a.c1.x + a.c2.x * a.c2.x);
    double y0 = dot(a.c0, kEy), y1 = dot(a.c1, kEy), y2 = dot(a.c2, kEy);
    ey = std::sqrt(y0 * y0 + y1 * y1 + y2 * y2);
  } else {
    ex = std::abs(a.c0.x) + std::abs(a.c1.x) + std::abs(a.c2.x);
    ey = std::abs(dot(a.c0, kEy)) + std::abs(dot(a.c1, kEy)) + std::abs(dot(a.c2, kEy));
  }
  double cy = dot(o.c, kEy);
  o.sx0 = o.c.x - ex;
  o.sx1 = o.c.x + ex;
  o.sy0 = cy - ey;
  o.sy1 = cy + ey;
  return o;
}

// The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
uint8_t to8(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255 + 0.5);
}

}  // namespace

V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector yields straight up, so callers always get a usable direction.
V3 normalize(V3 a) {
  double l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1 / l) : V3{0, 0, 1};
}

void Model::ellipsoid(V3 c, double rx, double ry, double rz, const Material& m) {
  Prim p;
  p.shape = Shape::Ellipsoid;
  p.c = c;
  p.ax = {rx, 0, 0};
  p.ay = {0, ry, 0};
  p.az = {0, 0, rz};
  p.m = m;
  prims.push_back(p);
}

void Model::ellipsoidAlong(V3 c, V3 dir, double rx, double ry, double rz, const Material& m) {
  V3 f = normalize(dir);
  // Close to vertical, the cross product with z shrinks towards zero and gives no reliable side,
  // so the y axis stands in.
  V3 side = std::abs(f.z) > 0.99 ? V3{0, 1, 0} : normalize(cross(V3{0, 0, 1}, f));
  V3 up = cross(f, side);
  Prim p;
  p.shape = Shape::Ellipsoid;
  p.c = c;
  p.ax = f * rx;
  p.ay = side * ry;
  p.az = up * rz;
  p.m = m;
  prims.push_back(p);
}

void Model::box(V3 c, double hx, double hy, double hz, const Material& m, double yaw) {
  Prim p;
  p.shape = Shape::Box;
  p.c = c;
  double cs = std::cos(yaw), sn = std::sin(yaw);
  p.ax = {hx * cs, hx * sn, 0};
  p.ay = {-hy * sn, hy * cs, 0};
  p.az = {0, 0, hz};
  p.m = m;
  prims.push_back(p);
}

void Model::capsule(V3 a, V3 b, double r, const Material& m) {
  Prim p;
  p.shape = Shape::Capsule;
  p.c = a;
  p.b = b;
  p.r = r;
  p.m = m;
  prims.push_back(p);
}

// Neighbouring capsules share an end point, and their round ends fill the joint. Fewer than two
// points add nothing.
void Model::limb(std::initializer_list<V3> pts, double r, const Material& m) {
  const V3* prev = nullptr;
  for (const V3& p : pts) {
    if (prev) capsule(*prev, p, r, m);
    prev = &p;
  }
}

// Normals are not cleared: they are read only where id is not -1, and id is written together with
// them.
void Raster::reset(int w, int h) {
  n = w;
  nh = h;
  size_t k = static_cast<size_t>(w) * h;
  depth.assign(k, -1e30f);
  nx.resize(k);
  ny.resize(k);
  nz.resize(k);
  id.assign(k, -1);
}

// An empty model returns the inverted defaults, with x0 above x1.
Bounds ModelBounds(const Model& m, const Placement& pl) {
  Bounds b;
  for (const Prim& q : m.prims) {
    Placed o = place(q, pl);
    b.x0 = std::min(b.x0, o.sx0);
    b.y0 = std::min(b.y0, o.sy0);
    b.x1 = std::max(b.x1, o.sx1);
    b.y1 = std::max(b.y1, o.sy1);
  }
  return b;
}

// Expects a unit normal. Channels may exceed 1 and are clamped later by to8. Before highlight and
// rim, a face pointing straight up gets about 0.46 + 0.86 × 0.66 = 1.03 of its colour, while one
// facing the viewer's side (0, 1, 0) is turned from the light and gets 0.30.
rgb Shade(const Material& m, V3 n) {
  double nl = dot(n, kLight);
  double diff = nl > 0 ? nl : 0;
  double amb = 0.30 + 0.16 * n.z;
  double nv = dot(n, kView);
  double rim = 1 - (nv > 0 ? nv : 0);
  rim = rim * rim * rim * 0.32;
  double nh = dot(n, kHalf);
  // The sign test keeps pow from a negative base, which gives NaN for a fractional gloss.
  double specular = nh > 0 ? m.shine * std::pow(nh, m.gloss) : 0;
  double k = amb + 0.86 * diff;
  rgb c{m.col.r * k + specular + rim * (0.35 + 0.5 * m.col.r),
        m.col.g * k + specular + rim * (0.35 + 0.5 * m.col.g),
        m.col.b * k + specular + rim * (0.35 + 0.5 * m.col.b)};
  return add(c, m.glow);
}

void RenderCell(const Model& m, const Placement& pl, int w, int h, Raster& r, CellPictures& out) {
  const int n = w * 2, nh = h * 2;
  r.reset(n, nh);
  const double inv2 = 0.5;
  for (size_t pi = 0; pi < m.prims.size(); ++pi) {
    const Prim& q = m.prims[pi];
    Placed o = place(q, pl);
    // Bounds become sample indices at two per pixel and are clipped to the cell, so parts hanging
    // over the edge are cut off there.
    int i0 = std::max(0, static_cast<int>(std::floor((pl.gx + o.sx0) * 2)));
    int i1 = std::min(n - 1, static_cast<int>(std::ceil((pl.gx + o.sx1) * 2)));
    int j0 = std::max(0, static_cast<int>(std::floor((pl.gy + o.sy0) * 2)));
    int j1 = std::min(nh - 1, static_cast<int>(std::ceil((pl.gy + o.sy1) * 2)));
    if (i0 > i1 || j0 > j1) continue;
    if (o.shape == Shape::Capsule) {
      const V3 ba = o.b - o.c;
      const double baba = dot(ba, ba);
      const double bard = -dot(ba, kView);  // ray direction is -view
      // Zero when the axis points at the camera or both ends coincide; the cylinder formula would
      // then divide by zero, so the end's sphere is used instead.
      const double a = baba - bard * bard;
      const double rr = o.r * o.r;
      const double T = 1e4;
      for (int j = j0; j <= j1; ++j) {
        double Y = (j + 0.5) * inv2 - pl.gy;
        for (int i = i0; i <= i1; ++i) {
          double X = (i + 0.5) * inv2 - pl.gx;
          V3 ro = kEx * X + kEy * Y + kView * T;
          V3 oa = ro - o.c;
          double baoa = dot(ba, oa);
          double rdoa = -dot(kView, oa);
          double oaoa = dot(oa, oa);
          double tt = -1;
          bool body = false;
          if (a > 1e-9) {
            double bq = baba * rdoa - baoa * bard;
            double cq = baba * oaoa - baoa * baoa - rr * baba;
            double h = bq * bq - a * cq;
            // Missing the endless cylinder rules out the round ends too, as they lie inside it.
            if (h < 0) continue;
            double t = (-bq - std::sqrt(h)) / a;
            // Position along the axis times its squared length: between 0 and baba the hit is on
            // the straight part, otherwise the sphere at that end decides.
            double y = baoa + t * bard;
            if (y > 0 && y < baba) {
              tt = t;
              body = true;
            } else {
              V3 oc = y <= 0 ? oa : ro - o.b;
              double b2 = -dot(kView, oc);
              double c2 = dot(oc, oc) - rr;
              double h2 = b2 * b2 - c2;
              if (h2 <= 0) continue;
              tt = -b2 - std::sqrt(h2);
            }
          } else {
            // seen end-on: the nearer end's sphere
            V3 e = dot(o.c, kView) > dot(o.b, kView) ? o.c : o.b;
            V3 oc = ro - e;
            double b2 = -dot(kView, oc);
            double c2 = dot(oc, oc) - rr;
            double h2 = b2 * b2 - c2;
            if (h2 <= 0) continue;
            tt = -b2 - std::sqrt(h2);
          }
          (void)body;
          // The ray starts at depth T and runs away from the camera, so this turns distance into
          // the same depth scale the other shapes store.
          float depth = static_cast<float>(T - tt);
          size_t k = static_cast<size_t>(j) * n + i;
          // On a tie the part added earlier stays.
          if (depth <= r.depth[k]) continue;
          V3 p = ro - kView * tt;
          V3 pa = p - o.c;
          double hh = std::clamp(dot(pa, ba) / (baba > 0 ? baba : 1), 0.0, 1.0);
          V3 nn = normalize(pa - ba * hh);
          r.depth[k] = depth;
          r.nx[k] = static_cast<float>(nn.x);
          r.ny[k] = static_cast<float>(nn.y);
          r.nz[k] = static_cast<float>(nn.z);
          r.id[k] = static_cast<int16_t>(pi);
        }
      }
      continue;
    }
    // ellipsoid or box: in the part's unit frame q = q0 + X·ux + Y·uy + t·w
    const V3 w = o.inv.mul(kView);
    const V3 ux = o.inv.mul(kEx), uy = o.inv.mul(kEy);
    const V3 base = o.inv.mul(o.c) * -1;
    const double ww = dot(w, w);
    for (int j = j0; j <= j1; ++j) {
      double Y = (j + 0.5) * inv2 - pl.gy;
      V3 rowq = base + uy * Y;
      for (int i = i0; i <= i1; ++i) {
        double X = (i + 0.5) * inv2 - pl.gx;
        V3 q0 = rowq + ux * X;
        double t;
        V3 ln;
        if (o.shape == Shape::Ellipsoid) {
          double bq = dot(q0, w);
          double cq = dot(q0, q0) - 1;
          double h = bq * bq - ww * cq;
          if (h < 0) continue;
          // The larger root is the side nearer the camera.
          t = (-bq + std::sqrt(h)) / ww;
          ln = q0 + w * t;
        } else {
          double lo = -1e30, hi = 1e30;
          int axis = 0;
          const double qa[3] = {q0.x, q0.y, q0.z}, wa[3] = {w.x, w.y, w.z};
          bool miss = false;
          for (int d = 0; d < 3; ++d) {
            if (std::abs(wa[d]) < 1e-12) {
              if (std::abs(qa[d]) > 1) miss = true;
              continue;
            }
            double t1 = (-1 - qa[d]) / wa[d], t2 = (1 - qa[d]) / wa[d];
            if (t1 > t2) std::swap(t1, t2);
            lo = std::max(lo, t1);
            // The exit from the slabs is the visible face, since t grows towards the camera. With
            // q0.x = 0.2 and w.x = 0.5 the x slab spans -2.4 to 1.6, so if no other slab ends
            // sooner the +x face is seen at 1.6.
            if (t2 < hi) {
              hi = t2;
              axis = d;
            }
          }
          if (miss || lo > hi) continue;
          t = hi;
          ln = V3{0, 0, 0};
          double s = wa[axis] > 0 ? 1 : -1;
          if (axis == 0) ln.x = s;
          if (axis == 1) ln.y = s;
          if (axis == 2) ln.z = s;
        }
        size_t k = static_cast<size_t>(j) * n + i;
        if (t <= r.depth[k]) continue;
        // Normals go through the transposed inverse; the plain axes would tilt them on stretched
        // parts.
        V3 nn = normalize(o.inv.tmul(ln));
        r.depth[k] = static_cast<float>(t);
        r.nx[k] = static_cast<float>(nn.x);
        r.ny[k] = static_cast<float>(nn.y);
        r.nz[k] = static_cast<float>(nn.z);
        r.id[k] = static_cast<int16_t>(pi);
      }
    }
  }

  // resolve: 2 × 2 samples per pixel, 4 × 4 per glow pixel
  out.w = w;
  out.h = h;
  out.body.assign(static_cast<size_t>(w) * h * 4, 0);
  out.team.assign(static_cast<size_t>(w) * h, 0);
  const int gw = w / 2, gh = h / 2;
  out.glow.assign(static_cast<size_t>(gw) * gh * 3, 0);
  std::vector<double> grow(static_cast<size_t>(gw) * 3);
  for (int y = 0; y < h; ++y) {
    // One row of glow sums collects two body rows, so it is cleared on even rows and written out
    // on odd ones.
    if (y % 2 == 0) std::fill(grow.begin(), grow.end(), 0.0);
    for (int x = 0; x < w; ++x) {
      double cr = 0, cg = 0, cb = 0;
      int cov = 0, team = 0;
      for (int s = 0; s < 4; ++s) {
        size_t k = static_cast<size_t>(2 * y + (s >> 1)) * n + (2 * x + (s & 1));
        int id = r.id[k];
        if (id < 0) continue;
        const Material& mat = m.prims[id].m;
        rgb c = Shade(mat, V3{r.nx[k], r.ny[k], r.nz[k]});
        cr += c.r;
        cg += c.g;
        cb += c.b;
        ++cov;
        if (mat.team) ++team;
        if (x / 2 < gw) {
          double* g = &grow[static_cast<size_t>(x / 2) * 3];
          g[0] += mat.glow.r;
          g[1] += mat.glow.g;
          g[2] += mat.glow.b;
        }
      }
      uint8_t* px = &out.body[(static_cast<size_t>(y) * w + x) * 4];
      // Colour is averaged over covered samples only, and alpha carries the coverage, so edges
      // don't darken. Three of four samples give alpha 191; if one of those three is a team part,
      // the mask holds 85.
      if (cov > 0) {
        px[0] = to8(cr / cov);
        px[1] = to8(cg / cov);
        px[2] = to8(cb / cov);
        px[3] = static_cast<uint8_t>(cov * 255 / 4);
        out.team[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(team * 255 / cov);
      }
    }
    if (y % 2 == 1 && y / 2 < gh) {
      for (int gx = 0; gx < gw; ++gx) {
        uint8_t* g = &out.glow[(static_cast<size_t>(y / 2) * gw + gx) * 3];
        // Divides by the full 16 samples, covered or not, so glow fades at edges: four samples of
        // 0.8 give 0.2, stored as 51.
        for (int c = 0; c < 3; ++c) g[c] = to8(grow[static_cast<size_t>(gx) * 3 + c] / 16);
      }
    }
  }
}

}  // namespace corv::artgen
