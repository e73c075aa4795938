#include "internal/engine/hud/minimap.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "internal/domain/fog/fog.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::hud {

namespace {

using hudart::RGBA;
using hudart::toI32;

// The fog state of a cell as the painter reads it.
enum cellSight : int { sightUnexplored = 0, sightExplored = 1, sightVisible = 2 };

// The viewer's fog as the painter reads it: without a manager everything is in sight; with a
// manager but no grid for the viewer nothing has been explored.
struct fogView {
  const fog::Manager* manager = nullptr;
  const fog::Grid* grid = nullptr;

  fogView(const world::World& w, int viewer) : manager(w.Fog.get()) {
    if (manager != nullptr) grid = manager->Lookup(viewer);
  }
  int cell(int col, int row) const {
    if (manager == nullptr) return sightVisible;
    if (grid == nullptr || !grid->Valid(col, row)) return sightUnexplored;
    return static_cast<int>(grid->CellState(col, row));
  }
  // The state of the cell under a world point: (trunc(x / 32), trunc(y / 32)).
  int at(double x, double y) const { return cell(toI32(x / fog::kCellSize), toI32(y / fog::kCellSize)); }
};

uint8_t lift8(double v) { return hudart::toByte(v); }

// The speckle hash of a pixel of the unseen art, in wrapping 32-bit arithmetic.
uint32_t hashPx(int x, int y, uint32_t seed) {
  uint32_t h = (static_cast<uint32_t>(x) * 668265261u) ^ (static_cast<uint32_t>(y) * 374761393u) ^ seed;
  h ^= h >> 15;
  h *= 739982445u;
  h ^= h >> 13;
  return h;
}

void put(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 255;
}

// Sets every pixel of the inclusive square [x0, x1] × [y0, y1] that lies inside clip (half-open)
// to the premultiplied colour px.
void setSquare(Image& dst, const hudart::Rect& clip, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
               grevel::render::Pixel px) {
  const int64_t ax = std::max<int64_t>(x0, clip.Min.X), bx = std::min<int64_t>(x1 + 1, clip.Max.X);
  const int64_t ay = std::max<int64_t>(y0, clip.Min.Y), by = std::min<int64_t>(y1 + 1, clip.Max.Y);
  for (int64_t y = ay; y < by; ++y) {
    uint8_t* p = hudart::pixAt(dst, static_cast<int>(ax), static_cast<int>(y));
    for (int64_t x = ax; x < bx; ++x, p += 4) {
      p[0] = px.r;
      p[1] = px.g;
      p[2] = px.b;
      p[3] = px.a;
    }
  }
}

// The owner's team colour (the neutral grey below 0), as the markers take it.
RGBA ownerColour(int owner) {
  const grevel::render::Color c = renderer::PlayerColor(owner);
  return {c.r, c.g, c.b, c.a};
}

}  // namespace

minimapArt newMinimapArt(const Image& src, uint32_t seed) {
  const int w = std::max(0, src.width), h = std::max(0, src.height);
  minimapArt a{Image(w, h), Image(w, h), Image(w, h)};
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* lit = a.lit.Row(y);
    uint8_t* fogged = a.fogged.Row(y);
    uint8_t* unseen = a.unseen.Row(y);
    for (int x = 0; x < w; ++x, s += 4, lit += 4, fogged += 4, unseen += 4) {
      const double R = s[0], G = s[1], B = s[2];
      put(lit, lift8(1.45 * R), lift8(1.45 * G), lift8(1.45 * B));
      const double m = 0.65 * (0.299 * R + 0.587 * G + 0.114 * B);
      put(fogged, lift8(0.75 * (0.35 * R + m)), lift8(0.75 * (0.35 * G + m)), lift8(0.8 * (0.35 * B + m)));
      const double n = static_cast<double>((hashPx(x, y, seed) & 3u) + 2u);
      put(unseen, lift8(0.11 * R + n), lift8(0.11 * G + n), lift8(0.11 * B + n + 2));
    }
  }
  return a;
}

hudart::Rect minimapFit(int size, int worldW, int worldH) {
  auto normed = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    auto cl = [](int64_t v) {
      return static_cast<int>(
          std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return hudart::MakeRect(cl(x0), cl(y0), cl(x1), cl(y1));
  };
  if (worldW <= 0 || worldH <= 0) return normed(0, 0, size, size);
  const double k = static_cast<double>(size) / static_cast<double>(std::max(worldW, worldH));
  const int64_t fw = toI32(worldW * k + 0.5);
  const int64_t fh = toI32(worldH * k + 0.5);
  const int64_t x0 = (size - fw) / 2;
  const int64_t y0 = (size - fh) / 2;
  return normed(x0, y0, x0 + fw, y0 + fh);
}

bool minimapVisibleTo(const world::World& w, int viewer, int owner, double x, double y) {
  if (owner == viewer) return true;
  const fogView fog(w, viewer);
  if (fog.manager == nullptr) return true;
  return fog.at(x, y) == sightVisible;
}

bool unitOnMinimap(const world::World& w, int viewer, const unit::Unit& u, double x, double y) {
  if (!minimapVisibleTo(w, viewer, u.OwnerID, x, y)) return false;
  if (u.OwnerID == viewer) return true;
  return w.VisibleTo(viewer, u);
}

void paintMinimap(Image& dst, const minimapArt& art, const world::World& w, int viewer) {
  if (dst.width <= 0 || dst.height <= 0 || w.WorldW <= 0 || w.WorldH <= 0) return;
  dst.Fill(grevel::render::Premultiply(
      {kMinimapBackground.R, kMinimapBackground.G, kMinimapBackground.B, kMinimapBackground.A}));

  const hudart::Rect fit = minimapFit(dst.width, w.WorldW, w.WorldH);
  const int fw = fit.Max.X - fit.Min.X, fh = fit.Max.Y - fit.Min.Y;
  // A fitted side of 0 makes the scale infinite: every conversion below is guarded, and the empty
  // fitted rectangle takes no pixel.
  const double sx = static_cast<double>(w.WorldW) / fw;
  const double sy = static_cast<double>(w.WorldH) / fh;
  const fogView fog(w, viewer);

  // The fitted rectangle in dst's coordinates, cut to dst.
  const hudart::Rect onDst = hudart::MakeRect(dst.minX + fit.Min.X, dst.minY + fit.Min.Y,
                                              dst.minX + fit.Max.X, dst.minY + fit.Max.Y);
  const hudart::Rect clip = hudart::Clip(onDst, dst);

  // Terrain, one art pixel per minimap pixel, by the state of the fog cell under its centre.
  const int rows = std::min(fh, art.lit.height), cols = std::min(fw, art.lit.width);
  if (rows > 0 && cols > 0) {
    std::vector<int> colCell(static_cast<size_t>(cols));
    for (int j = 0; j < cols; ++j) colCell[static_cast<size_t>(j)] = toI32((j + 0.5) * sx / fog::kCellSize);
    const Image* layer[3] = {&art.unseen, &art.fogged, &art.lit};
    for (int i = 0; i < rows; ++i) {
      const int dy = onDst.Min.Y + i;
      if (dy < clip.Min.Y || dy >= clip.Max.Y) continue;
      const int rowCell = toI32((i + 0.5) * sy / fog::kCellSize);
      for (int j = 0; j < cols; ++j) {
        const int dx = onDst.Min.X + j;
        if (dx < clip.Min.X || dx >= clip.Max.X) continue;
        const Image& src = *layer[fog.cell(colCell[static_cast<size_t>(j)], rowCell)];
        if (j >= src.width || i >= src.height) continue;
        const uint8_t* s = hudart::pixAt(src, src.minX + j, src.minY + i);
        uint8_t* d = hudart::pixAt(dst, dx, dy);
        std::copy(s, s + 4, d);
      }
    }
  }
  if (clip.Min.X >= clip.Max.X || clip.Min.Y >= clip.Max.Y) return;
  // Markers count from the fitted rectangle's corner, even where dst cuts it.
  auto mark = [&](double px, double py, int64_t r, RGBA c) {
    const int64_t cx = toI32(px), cy = toI32(py);
    const int64_t x0 = onDst.Min.X + cx, y0 = onDst.Min.Y + cy;
    setSquare(dst, clip, x0 - r - 1, y0 - r - 1, x0 + r + 1, y0 + r + 1,
              grevel::render::Premultiply(
                  {kMinimapOutline.R, kMinimapOutline.G, kMinimapOutline.B, kMinimapOutline.A}));
    setSquare(dst, clip, x0 - r, y0 - r, x0 + r, y0 + r, grevel::render::Premultiply({c.R, c.G, c.B, c.A}));
  };

  for (const auto& [id, n] : w.Nodes) {
    if (n.Amount <= 0 || fog.at(n.X, n.Y) == sightUnexplored) continue;
    mark(n.X / sx, n.Y / sy, 1, n.Type == resource::ResourceType::Biomass ? kMinimapBiomass : kMinimapEnergy);
  }
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive) continue;
    const double cx = b.X + b.Width / 2, cy = b.Y + b.Height / 2;
    if (!minimapVisibleTo(w, viewer, b.OwnerID, cx, cy) && !w.IsExposed(b.OwnerID)) continue;
    mark(cx / sx, cy / sy, std::max(1, toI32(b.Width / sx * 0.5)), ownerColour(b.OwnerID));
  }
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive) continue;
    const double cx = u.X + u.Width / 2, cy = u.Y + u.Height / 2;
    if (!unitOnMinimap(w, viewer, u, cx, cy)) continue;
    mark(cx / sx, cy / sy, u.Width / sx > 4 ? 2 : 1, ownerColour(u.OwnerID));
  }
}

}  // namespace corv::hud
