// The local player's fog of war as a drifting mist over the world: dark and bluish where the
// player has never looked, grey and dimmed where the player looked before but sees nothing now,
// clear where the player sees.
//
// The logic side turns the fog cells around the camera into a small field of per-cell alphas
// (Sync) and publishes it, by one atomic store, to the mist sprite on the world stack (layer 26);
// the draw loop shades the frame under that field with a tiling noise texture (drawMistFog).
// Published fields are never written again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "grevel/render/atomic_shared.h"
#include "grevel/render/renderable.h"
#include "grevel/scene/scene.h"
#include "internal/domain/fog/fog.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/clock.h"

namespace corv::renderer {

using Image = grevel::render::Image;

inline constexpr int kFogCell = 32;  // fog cell side in world pixels

// The cells of one window around the camera, immutable once published.
struct fogField {
  int x = 0, y = 0;            // world pixels of the window's top-left
  int cw = 0, ch = 0;          // window size in cells
  std::vector<uint8_t> dark;   // cell alphas, row-major
  std::vector<uint8_t> unexp;  // 255 for an unexplored cell or one outside the grid, else 0
};
using fogFieldPtr = std::shared_ptr<const fogField>;

// A player's fog as the overlay reads it: the grid when the player has one, otherwise all
// unexplored over the manager's cell counts. Never creates a grid.
struct fogGrid {
  const fog::Grid* g = nullptr;
  int w = 0, h = 0;
  bool inside(int cx, int cy) const { return cx >= 0 && cy >= 0 && cx < w && cy < h; }
  fog::State at(int cx, int cy) const {
    return g != nullptr && inside(cx, cy) ? g->CellState(cx, cy) : fog::State::Unexplored;
  }
};
fogGrid lookupFog(const fog::Manager& m, int playerID);

// The alpha of cell (cx, cy) inside the grid: 0 visible; 64 beside a visible cell; two cells from
// one 100 explored, 132 unexplored; farther 100 explored, 190 unexplored.
uint8_t fogOverlayAlpha(const fogGrid& grid, int cx, int cy);
// The alphas of the window (ox, oy, ow, oh) in cells, into buf (resized), which it returns;
// window cells outside the grid get 230.
std::vector<uint8_t>& fogAlphas(std::vector<uint8_t>& buf, const fogGrid& grid, int ox, int oy, int ow,
                                int oh);
// A new unexplored list for the window.
std::vector<uint8_t> fogUnexplored(const fogGrid& grid, int ox, int oy, int ow, int oh);

// The one mist sprite: placed at its field, sized to it, drawn by drawMistFog with the seconds
// since it was made. The draw heap shades it within the world's row bands: the field, offset and
// time are taken when the bands are prepared.
class mistFogSprite final : public grevel::render::Layered<grevel::render::Renderable>,
                            public draw::bandDrawn {
 public:
  mistFogSprite(fogFieldPtr f, Clock clock);

  double X() const override;
  double Y() const override;
  grevel::intgeom::Point2 GetDims() const override;
  void Draw(Image& dst, double xOff, double yOff) override;
  void prepareBands(Image& dst, double xOff, double yOff) override;
  void drawBand(Image& dst, const draw::Box& band) const override;

  grevel::render::AtomicShared<const fogField> field;
  const double start;

 private:
  Clock clock_;
  // What the last prepareBands took: the field as it stood (null: nothing to shade).
  fogFieldPtr drawn_;
  int x_ = 0, y_ = 0;
  double t_ = 0;
};
std::shared_ptr<mistFogSprite> newMistFogSprite(fogFieldPtr f, Clock clock = nullptr);

class FogRenderer {
 public:
  // mgr may be null (no overlay); it must outlive the renderer's Sync calls.
  FogRenderer(std::shared_ptr<grevel::scene::Context> ctx, const fog::Manager* mgr, int playerID,
              Clock clock = nullptr);

  // Logic side, inside the world read: the viewport's top-left and the screen size.
  void Sync(int x, int y, int w, int h);
  bool needsPaint(int x, int y, int w, int h);
  void markPainted(int x, int y, int w, int h);

  std::shared_ptr<grevel::scene::Context> ctx;
  const fog::Manager* mgr = nullptr;
  int playerID = 0;
  std::shared_ptr<mistFogSprite> overlay;
  std::vector<uint8_t> painted;  // alphas of the window last published
  std::vector<uint8_t> scratch;
  std::array<int, 4> origin{};  // ox, oy, ow, oh in cells
  bool hasOrigin = false;

 private:
  Clock clock_;
};

// ---- the mist ----------------------------------------------------------------------------------

// One shading step for a 2 × 2 block of pixels. Neutral: {0, 256, 256, 0}.
struct mistShade {
  uint64_t memK = 0;  // desaturation toward grey, of 256
  uint64_t ik = 256;  // brightness, of 256
  uint64_t im = 256;  // colour kept when the tint is added, of 256
  uint64_t tint = 0;  // two packed RGBA pixels, alpha bytes 0
  friend bool operator==(const mistShade&, const mistShade&) = default;
};

// The 256 × 256 tiling noise texture, built once.
const std::array<uint8_t, 256 * 256>& mistTexture();

// Shades dst under the field placed at (xOff + field.x, yOff + field.y), t seconds into the
// animation; row pairs in parallel bands.
void drawMistFog(Image& dst, const fogField& field, int xOff, int yOff, double t);
// The same on the rows [y0, y1) of dst alone (in its own coordinates), for a frame drawn in row
// bands.
void drawMistFogRows(Image& dst, const fogField& field, int xOff, int yOff, double t, int y0, int y1);
// Shades one row of n pixels starting at row with the shade list (entry i covers pixels 2i, 2i+1).
void shadeRow(uint8_t* row, int n, const mistShade* shades);

}  // namespace corv::renderer
