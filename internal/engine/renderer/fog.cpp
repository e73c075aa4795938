/*
 * Fog cells around the camera become a window of darkness values, which a sprite then lays over
 * the frame. On the logic side Sync asks needsPaint whether the last window still serves; if not,
 * markPainted picks a new one and Sync publishes a fresh field through the sprite's atomic
 * pointer. On the draw side prepareBands loads that pointer and the clock once, and drawBand
 * shades from this capture, so it has to come after. The members origin and painted describe the
 * field last published and must change together with it.
 */
#include "internal/engine/renderer/fog.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "grevel/render/drawstack.h"
#include "internal/engine/draw/sprites.h"

namespace corv::renderer {

namespace {

bool visibleAt(const fogGrid& g, int cx, int cy) { return g.at(cx, cy) == fog::State::Visible; }

// The nearer ring wins: beside a visible cell the alpha is 64 whether or not the cell was
// explored. The second ring changes only unexplored cells, from 190 to 132, as explored ones get
// 100 either way.
uint8_t alphaFor(fog::State s, bool near1, bool near2) {
  if (s == fog::State::Visible) return 0;
  if (near1) return 64;
  const bool explored = s == fog::State::Explored;
  if (near2) return explored ? 100 : 132;
  return explored ? 100 : 190;
}

}  // namespace

fogGrid lookupFog(const fog::Manager& m, int playerID) {
  fogGrid g;
  g.g = m.Lookup(playerID);
  if (g.g != nullptr) {
    g.w = g.g->Width();
    g.h = g.g->Height();
  } else {
    // Without a grid the manager's cell counts still give inside() its bounds, so cells on the map
    // read as unexplored (190) and are not taken for cells beyond the edge (230).
    const auto [w, h] = m.cells();
    g.w = w;
    g.h = h;
  }
  return g;
}

uint8_t fogOverlayAlpha(const fogGrid& grid, int cx, int cy) {
  const fog::State s = grid.at(cx, cy);
  if (s == fog::State::Visible) return 0;
  bool near1 = false, near2 = false;
  // The break leaves only the inner loop; the near1 test in this condition ends the outer one.
  for (int dy = -1; dy <= 1 && !near1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if ((dx != 0 || dy != 0) && visibleAt(grid, cx + dx, cy + dy)) {
        near1 = true;
        break;
      }
  // Reached only when the eight neighbours hold no visible cell, so just the 16 cells at distance
  // exactly 2 are tested.
  if (!near1)
    for (int dy = -2; dy <= 2 && !near2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == 2 && visibleAt(grid, cx + dx, cy + dy)) {
          near2 = true;
          break;
        }
  return alphaFor(s, near1, near2);
}

std::vector<uint8_t>& fogAlphas(std::vector<uint8_t>& buf, const fogGrid& grid, int ox, int oy, int ow,
                                int oh) {
  // A negative size would turn into a huge one in the size_t cast below.
  ow = std::max(ow, 0);
  oh = std::max(oh, 0);
  buf.resize(static_cast<size_t>(ow) * static_cast<size_t>(oh));
  if (buf.empty()) return buf;
  // The window grown by two cells: which cells are visible, then whether a visible cell lies
  // within one and within two cells of each (the rings' union is the square around the cell,
  // whose centre is not visible when it matters).
  const int E = ow + 4, F = oh + 4;
  // Kept per thread to reuse their memory between calls; assign wipes what the last call left.
  thread_local std::vector<uint8_t> vis, h1, h2;
  vis.assign(static_cast<size_t>(E) * F, 0);
  h1.assign(vis.size(), 0);
  h2.assign(vis.size(), 0);
  bool any = false;
  if (grid.g != nullptr) {
    for (int j = 0; j < F; ++j) {
      const int cy = oy - 2 + j;
      if (cy < 0 || cy >= grid.h) continue;
      // Clips the columns to the grid so the inner loop needs no bounds test. With ox = -2, ow =
      // 25 and a grid 21 wide, i runs from 4 to 24, which is cells 0 to 20.
      const int i0 = std::max(0, -(ox - 2)), i1 = std::min(E, grid.w - (ox - 2));
      uint8_t* row = vis.data() + static_cast<size_t>(j) * E;
      for (int i = i0; i < i1; ++i) {
        const uint8_t v = grid.g->CellState(ox - 2 + i, cy) == fog::State::Visible;
        row[i] = v;
        any |= v != 0;
      }
    }
  }
  if (any) {
    for (int j = 0; j < F; ++j) {
      const uint8_t* v = vis.data() + static_cast<size_t>(j) * E;
      uint8_t* a = h1.data() + static_cast<size_t>(j) * E;
      uint8_t* b = h2.data() + static_cast<size_t>(j) * E;
      // Each row is widened sideways here and the rows are combined vertically below, which
      // together cover the 3 × 3 and 5 × 5 squares. The two border columns on either side serve
      // only as input.
      for (int i = 2; i < E - 2; ++i) {
        a[i] = v[i - 1] | v[i] | v[i + 1];
        b[i] = a[i] | v[i - 2] | v[i + 2];
      }
    }
  }
  for (int j = 0; j < oh; ++j) {
    const int cy = oy + j;
    uint8_t* out = buf.data() + static_cast<size_t>(j) * ow;
    for (int i = 0; i < ow; ++i) {
      const int cx = ox + i;
      if (!grid.inside(cx, cy)) {
        out[i] = 230;
        continue;
      }
      const fog::State s = grid.at(cx, cy);
      bool near1 = false, near2 = false;
      // Visible cells are skipped because the squares include the cell itself, which would count
      // as its own neighbour.
      if (any && s != fog::State::Visible) {
        const size_t c = static_cast<size_t>(i) + 2;
        const size_t r = static_cast<size_t>(j) + 2;
        near1 = (h1[(r - 1) * E + c] | h1[r * E + c] | h1[(r + 1) * E + c]) != 0;
        near2 = (h2[(r - 2) * E + c] | h2[(r - 1) * E + c] | h2[r * E + c] | h2[(r + 1) * E + c] |
                 h2[(r + 2) * E + c]) != 0;
      }
      out[i] = alphaFor(s, near1, near2);
    }
  }
  return buf;
}

// Uses the same row-major order as fogAlphas, so one index finds a cell in both lists.
std::vector<uint8_t> fogUnexplored(const fogGrid& grid, int ox, int oy, int ow, int oh) {
  ow = std::max(ow, 0);
  oh = std::max(oh, 0);
  std::vector<uint8_t> out(static_cast<size_t>(ow) * static_cast<size_t>(oh));
  for (int j = 0; j < oh; ++j)
    for (int i = 0; i < ow; ++i) {
      const int cx = ox + i, cy = oy + j;
      out[static_cast<size_t>(j) * ow + i] =
          !grid.inside(cx, cy) || grid.at(cx, cy) == fog::State::Unexplored ? 255 : 0;
    }
  return out;
}

// ---- the sprite ---------------------------------------------------------------------------------

mistFogSprite::mistFogSprite(fogFieldPtr f, Clock clock)
    : grevel::render::Layered<grevel::render::Renderable>(0, 0, 26),
      field(std::move(f)),
      start((clock ? clock : Clock(steadySeconds))()),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)) {}

double mistFogSprite::X() const {
  auto f = field.load();
  return f ? f->x : 0;
}

double mistFogSprite::Y() const {
  auto f = field.load();
  return f ? f->y : 0;
}

grevel::intgeom::Point2 mistFogSprite::GetDims() const {
  auto f = field.load();
  if (!f) return {1, 1};
  return {int64_t{f->cw} * kFogCell, int64_t{f->ch} * kFogCell};
}

void mistFogSprite::Draw(Image& dst, double xOff, double yOff) {
  prepareBands(dst, xOff, yOff);
  if (drawn_) drawMistFog(dst, *drawn_, x_, y_, t_);
}

void mistFogSprite::prepareBands(Image& dst, double xOff, double yOff) {
  (void)dst;
  drawn_ = field.load();
  // If either offset fails to convert, the captured field is dropped and this frame gets no mist.
  if (drawn_ && !(draw::truncPos(xOff, x_) && draw::truncPos(yOff, y_))) drawn_ = nullptr;
  if (drawn_) t_ = clock_() - start;
}

void mistFogSprite::drawBand(Image& dst, const draw::Box& band) const {
  if (drawn_) drawMistFogRows(dst, *drawn_, x_, y_, t_, band.y0, band.y1);
}

std::shared_ptr<mistFogSprite> newMistFogSprite(fogFieldPtr f, Clock clock) {
  return std::make_shared<mistFogSprite>(std::move(f), std::move(clock));
}

// ---- the renderer -------------------------------------------------------------------------------

FogRenderer::FogRenderer(std::shared_ptr<grevel::scene::Context> c, const fog::Manager* m, int player,
                         Clock clock)
    : ctx(std::move(c)), mgr(m), playerID(player), clock_(std::move(clock)) {}

bool FogRenderer::needsPaint(int x, int y, int w, int h) {
  if (mgr == nullptr) return false;
  if (!hasOrigin) return true;
  const int64_t ox = origin[0], oy = origin[1], ow = origin[2], oh = origin[3];
  // The view must stay one cell inside the window on all four sides. Origin (1, -1, 65, 38) with a
  // 1920 × 1080 screen allows x from 64 to 160 and y from 0 to 72. The sums are 64-bit so that
  // large coordinates can't overflow.
  if (!(x >= (ox + 1) * kFogCell && y >= (oy + 1) * kFogCell && int64_t{x} + w <= (ox + ow - 1) * kFogCell &&
        int64_t{y} + h <= (oy + oh - 1) * kFogCell))
    return true;
  fogAlphas(scratch, lookupFog(*mgr, playerID), origin[0], origin[1], origin[2], origin[3]);
  return scratch != painted;
}

void FogRenderer::markPainted(int x, int y, int w, int h) {
  if (mgr == nullptr) return;
  // Two cells of margin before the view's first cell: x = 100 gives 3 - 2 = 1, and w = 1920 gives
  // 60 + 5 = 65 columns.
  origin = {x / kFogCell - 2, y / kFogCell - 2, w / kFogCell + 5, h / kFogCell + 5};
  hasOrigin = true;
  std::vector<uint8_t> fresh;
  fogAlphas(fresh, lookupFog(*mgr, playerID), origin[0], origin[1], origin[2], origin[3]);
  painted = std::move(fresh);
}

void FogRenderer::Sync(int x, int y, int w, int h) {
  if (mgr == nullptr || !needsPaint(x, y, w, h)) return;
  markPainted(x, y, w, h);
  // A new field each time, since the draw side may still hold the previous one.
  auto f = std::make_shared<fogField>();
  f->x = origin[0] * kFogCell;
  f->y = origin[1] * kFogCell;
  f->cw = std::max(origin[2], 0);
  f->ch = std::max(origin[3], 0);
  f->dark = painted;
  f->unexp = fogUnexplored(lookupFog(*mgr, playerID), origin[0], origin[1], origin[2], origin[3]);
  if (!overlay) {
    overlay = newMistFogSprite(std::move(f), clock_);
    auto stack = ctx && ctx->DrawStack ? ctx->DrawStack : grevel::render::MainDrawStack();
    (void)stack->Draw(overlay, {1, 26});
  } else {
    overlay->field.store(std::move(f));
  }
}

}  // namespace corv::renderer
