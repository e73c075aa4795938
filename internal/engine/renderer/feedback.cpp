/*
 * Turns orders, a chosen building site and an armed ability into shapes on the draw stacks. Order
 * lines are thrown away and rebuilt, each leg starting where the one before it ended, while the
 * ghost box and the ring are kept between calls and only moved until their size, colour or radius
 * changes. A shape is undrawn before its handle here is dropped. Colours are premultiplied:
 * thinLine and the ghost tint use them as they are, and the box, flag and ring makers get them
 * unpremultiplied.
 */
#include "internal/engine/renderer/feedback.h"

#include <algorithm>
#include <cmath>

#include "grevel/render/line.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/renderer/buildingart.h"

namespace corv::renderer {

namespace gr = grevel::render;
using command::CommandType;

namespace {

std::shared_ptr<gr::DrawStack> stackOf(const std::shared_ptr<grevel::scene::Context>& ctx) {
  return ctx && ctx->DrawStack ? ctx->DrawStack : gr::MainDrawStack();
}

// A one-pixel line blended straight into the frame when drawn. Order lines are rebuilt every few
// frames, up to 17 for each of 12 units; a picture per line would cost more than the redraw may.
// Its position is the corner of its box; its end points, kept relative to it, never change.
class thinLine final : public gr::Layered<gr::Renderable> {
 public:
  thinLine(double x0, double y0, double x1, double y1, Pixel c)
      : gr::Layered<gr::Renderable>(std::min(x0, x1), std::min(y0, y1), 0), c_(c) {
    // X() and Y() are the smaller coordinates, so no difference is negative. Fractions are cut
    // off: the rally pole from y 700 to 685.6 has its corner at 685.6, ay_ 14 and by_ 0.
    ax_ = span(x0 - X());
    ay_ = span(y0 - Y());
    bx_ = span(x1 - X());
    by_ = span(y1 - Y());
  }

  grevel::intgeom::Point2 GetDims() const override {
    return {static_cast<int64_t>(std::max(ax_, bx_)) + 1, static_cast<int64_t>(std::max(ay_, by_)) + 1};
  }

  void Draw(Image& buff, double xOff, double yOff) override {
    int64_t ox = 0, oy = 0;
    if (c_.a == 0 || !gr::ToPixel(xOff + X(), ox) || !gr::ToPixel(yOff + Y(), oy)) return;
    // Bresenham from a to b.
    int64_t x = ax_, y = ay_;
    // dy is kept negative, so one running error serves every slope. From (0, 0) to (3, 1), dx is
    // 3, dy is -1 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    const int64_t dx = std::abs(int64_t{bx_} - ax_), dy = -std::abs(int64_t{by_} - ay_);
    const int64_t sx = ax_ < bx_ ? 1 : -1, sy = ay_ < by_ ? 1 : -1;
    int64_t err = dx + dy;
    const unsigned inv = 255u - c_.a;
    for (;;) {
      const int64_t px = ox + x, py = oy + y;
      if (px >= buff.minX && py >= buff.minY && px < buff.MaxX() && py < buff.MaxY()) {
        uint8_t* d = buff.pix.data() + buff.PixOffset(static_cast<int>(px), static_cast<int>(py));
        // Source-over for premultiplied colour, rounded by the 127. With alpha 170 inv is 85, so a
        // red of 166 over 255 becomes 166 + 85 = 251. A channel above its alpha could push the sum
        // past 255 and wrap.
        d[0] = static_cast<uint8_t>(c_.r + (d[0] * inv + 127) / 255);
        d[1] = static_cast<uint8_t>(c_.g + (d[1] * inv + 127) / 255);
        d[2] = static_cast<uint8_t>(c_.b + (d[2] * inv + 127) / 255);
        d[3] = static_cast<uint8_t>(c_.a + (d[3] * inv + 127) / 255);
      }
      if (x == bx_ && y == by_) break;
      // Taken before err changes: both tests must see the same error, and when both pass the step
      // is diagonal.
      const int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

 private:
  // A relative coordinate in whole pixels; lines are at most a map across (NaN draws a dot).
  static int32_t span(double v) {
    // The negated comparison catches NaN too, whose cast to an integer is undefined. The cap below
    // bounds the loop in Draw to about a million steps.
    if (!(v > 0)) return 0;
    return static_cast<int32_t>(std::min(v, 1e6));
  }
  Pixel c_;
  int32_t ax_ = 0, ay_ = 0, bx_ = 0, by_ = 0;
};

}  // namespace

// ---- command markers -----------------------------------------------------------------------------

Pixel markerColor(CommandType t, bool rejected) {
  if (rejected) return {172, 51, 51, 220};
  switch (t) {
    case CommandType::Attack:
      return {235, 64, 64, 235};
    case CommandType::Gather:
      return {235, 188, 73, 235};
    case CommandType::Build:
      return {138, 207, 235, 235};
    case CommandType::AttackMove:
      return {235, 129, 36, 235};
    case CommandType::Patrol:
      return {82, 156, 235, 235};
    default:
      return {73, 235, 110, 235};
  }
}

int markerRadius(int step) {
  // The clamp holds steps outside 0..3 at the nearest size. The division is a whole one: s = 2
  // gives 28 / 3 = 9, so 13.
  const double k = std::clamp(0.25 * step, 0.0, 1.0);
  const int s = std::min(3, static_cast<int>(k * 4));
  return 22 - s * 14 / 3;
}

int markerStep(double elapsed) {
  const double k = std::max(0.0, elapsed / 0.45);  // NaN gives 0
  // Returns before the cast, which a huge or infinite age would overflow. An age of 0.2 gives k *
  // 4 of about 1.78, so step 1.
  if (!(k < 1)) return 3;
  return std::min(3, static_cast<int>(k * 4));
}

// ---- order lines ----------------------------------------------------------------------------------

Pixel waypointColor(CommandType t) {
  switch (t) {
    case CommandType::Attack:
    case CommandType::AttackMove:
      return {170, 60, 53, 170};
    case CommandType::Gather:
    case CommandType::Build:
      return {166, 140, 53, 170};
    case CommandType::Patrol:
      return {60, 113, 170, 170};
    default:
      return {60, 160, 86, 170};
  }
}

std::optional<std::pair<double, double>> orderPoint(const world::World& w, const command::Command& c,
                                                    double halfW, double halfH) {
  // Half the unit's size turns a target for its corner into one for its centre: (300, 100) for a
  // 16 × 16 unit gives (308, 108).
  switch (c.Type) {
    case CommandType::Move:
    case CommandType::Build:
    case CommandType::AttackMove:
    case CommandType::Patrol:
      return std::pair{c.TargetX + halfW, c.TargetY + halfH};
    case CommandType::Attack:
      if (auto it = w.Units.find(c.TargetID); it != w.Units.end()) return it->second.Center();
      if (auto it = w.Buildings.find(c.TargetID); it != w.Buildings.end()) return it->second.Center();
      return std::nullopt;
    case CommandType::Gather:
      if (auto it = w.Nodes.find(c.TargetID); it != w.Nodes.end())
        return std::pair{it->second.X, it->second.Y};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

WaypointRenderer::WaypointRenderer(std::shared_ptr<grevel::scene::Context> ctx) : stack_(stackOf(ctx)) {}

void WaypointRenderer::drawOn(const gr::RenderablePtr& r) {
  (void)stack_->Draw(r, {1, 30});
  lines_.push_back(r);
}

void WaypointRenderer::drawLine(double x0, double y0, double x1, double y1, Pixel c) {
  drawOn(std::make_shared<thinLine>(x0, y0, x1, y1, c));
}

void WaypointRenderer::Sync(const world::World* w, std::span<const uint64_t> selected, int viewer) {
  ++frame_;
  if (frame_ % 4 != 0) return;
  // Comes before the null check, so that losing the world also clears the old lines.
  for (const auto& r : lines_) r->Undraw();
  lines_.clear();
  if (w == nullptr) return;
  int units = 0;
  for (const uint64_t id : selected) {
    if (auto b = w->Buildings.find(id); b != w->Buildings.end()) {
      const building::Building& bd = b->second;
      if (bd.Alive && bd.OwnerID == viewer && bd.RallySet) {
        drawRally(*w, bd);
        continue;
      }
    }
    auto u = w->Units.find(id);
    if (u == w->Units.end() || !u->second.Alive || u->second.OwnerID != viewer) continue;
    const std::vector<command::Command> queued = w->QueuedCommands(id);
    if (queued.empty()) continue;
    // Counts only units with a queue. The thirteenth ends the whole loop, so a structure later in
    // the selection draws no rally line either.
    if (++units > 12) break;
    const unit::Unit& un = u->second;
    auto [px, py] = un.Center();
    // Draws one leg and moves the start to its end. An order without a point leaves px and py
    // alone, so the next leg starts from the last point found.
    const auto step = [&](const command::Command& c) {
      const auto p = orderPoint(*w, c, un.Width / 2, un.Height / 2);
      if (!p) return;
      drawLine(px, py, p->first, p->second, waypointColor(c.Type));
      px = p->first;
      py = p->second;
    };
    if (auto cur = w->Commands.find(id); cur != w->Commands.end()) step(cur->second);
    for (const command::Command& c : queued) step(c);
  }
}

void WaypointRenderer::drawRally(const world::World& w, const building::Building& b) {
  double rx = b.RallyX, ry = b.RallyY;
  // 0 means no node; a node that is gone leaves the stored RallyX and RallyY in use.
  if (b.RallyNodeID != 0) {
    if (auto n = w.Nodes.find(b.RallyNodeID); n != w.Nodes.end()) {
      rx = n->second.X;
      ry = n->second.Y;
    }
  }
  drawLine(b.X + b.Width / 2, b.Y + b.Height / 2, rx, ry, rallyColour);
  drawLine(rx, ry, rx, ry - 14.4, rallyColour);
  auto flag = gr::NewColorBoxR(9, 6, gr::Unpremultiply(rallyColour));
  flag->SetPos(rx, ry - 14.4);
  drawOn(flag);
}

// ---- placement ghost ------------------------------------------------------------------------------

Pixel translucent(bool valid) { return valid ? Pixel{21, 77, 35, 90} : Pixel{92, 23, 23, 100}; }

namespace {

std::map<ghostKey, ghostPicture>& ghostImages() {
  static auto& m = draw::built<std::map<ghostKey, ghostPicture>>("ghostImages");
  return m;
}

}  // namespace

void prepareGhostImages() { (void)ghostImages(); }

ghostPicture ghostImage(building::BuildingType t, bool valid) {
  auto& cache = ghostImages();
  const ghostKey key{t, valid};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  ghostPicture out;
  const BuildingArtPtr art = buildingArtFor(t);
  if (art && !art->frames.empty() && art->frames[0]) {
    const Image& src = *art->frames[0];
    auto img = std::make_shared<Image>(src.width, src.height);
    const int tint[3] = {valid ? 90 : 255, valid ? 255 : 70, valid ? 140 : 60};
    for (int y = 0; y < src.height; ++y) {
      const uint8_t* s = src.Row(y);
      uint8_t* d = img->Row(y);
      for (int x = 0; x < src.width; ++x) {
        // Three parts picture to two parts tint, the tint scaled by the pixel's alpha to stay
        // premultiplied. For a valid site an opaque pixel with red 100 gets (300 + 180) / 5 = 96.
        const int a = s[4 * x + 3];
        for (int ch = 0; ch < 3; ++ch)
          d[4 * x + ch] = static_cast<uint8_t>((3 * s[4 * x + ch] + 2 * (a * tint[ch] / 255)) / 5);
        d[4 * x + 3] = static_cast<uint8_t>(a);
      }
    }
    out.img = std::move(img);
    out.gx = art->gx;
    out.gy = art->gy;
  }
  // An empty picture is stored too, so a type without art is looked up once for each validity.
  cache.emplace(key, out);
  return out;
}

GhostRenderer::GhostRenderer(std::shared_ptr<grevel::scene::Context> ctx) : stack_(stackOf(ctx)) {}

void GhostRenderer::Update(building::BuildingType t, int viewX, int viewY, bool valid, double wx, double wy) {
  const building::BuildingStats st = building::StatsFor(t);
  const int W = st.Width, H = st.Height;
  const Pixel c = translucent(valid);
  // The box is made with its size and colour, so a change in either needs a new one; cursor
  // movement alone only reaches SetPos.
  if (!box_ || W != curW_ || H != curH_ || c != curColor_) {
    if (box_) box_->Undraw();
    box_ = gr::NewColorBoxR(W, H, gr::Unpremultiply(c));
    (void)stack_->Draw(box_, {2, 10});
    curW_ = W;
    curH_ = H;
    curColor_ = c;
  }
  box_->SetPos(wx - viewX - W / 2.0, wy - viewY - H / 2.0);

  const ghostPicture g = ghostImage(t, valid);
  if (!g.img) {
    // A type without art is the box alone: the last type's picture must not stay behind.
    if (art_) art_->SetLayer(gr::UndrawLayer);
    art_.reset();
    artKey_.reset();
    return;
  }
  // One sprite serves successive types with art; a new one is made only after Hide or a type
  // without art.
  if (!art_) {
    art_ = draw::newDepthSprite();
    art_->SetOpacity(0.6);
    (void)stack_->Draw(art_, {2, 10});
  }
  art_->Place(g.img, wx - viewX - g.gx, wy - viewY - g.gy, 0);
  artKey_ = ghostKey{t, valid};
}

void GhostRenderer::Hide() {
  if (art_) art_->SetLayer(gr::UndrawLayer);
  art_.reset();
  artKey_.reset();
  if (box_) box_->Undraw();
  box_.reset();
  curW_ = curH_ = 0;
}

// ---- ability ring ---------------------------------------------------------------------------------

AbilityCursor::AbilityCursor(std::shared_ptr<grevel::scene::Context> ctx) : stack_(stackOf(ctx)) {}

void AbilityCursor::Show(int viewX, int viewY, double wx, double wy, double r) {
  // Radii beyond any screen are drawn at the screen's size; NaN at the least.
  const int R = std::max(8, static_cast<int>(std::isnan(r) ? 0 : std::min(r, 4096.0)));
  // Compares whole radii, so 30.2 and 30.9 share a ring and only its position changes.
  if (!ring_ || R != radius_) {
    if (ring_) ring_->Undraw();
    ring_ = gr::NewCircle(gr::Unpremultiply(abilityRingColour), R, 2);
    (void)stack_->Draw(ring_, {2, 10});
    radius_ = R;
  }
  ring_->SetPos(wx - viewX - R, wy - viewY - R);
}

// No shown ring has radius 0, since Show never goes below 8.
void AbilityCursor::Hide() {
  if (ring_) ring_->Undraw();
  ring_.reset();
  radius_ = 0;
}

}  // namespace corv::renderer
