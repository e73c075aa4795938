/*
 * Draws pictures, shadow masks and plain boxes at positions that other code may change between
 * draws. Swap, shadow and runs sprites replace a small immutable record behind an atomic pointer,
 * so a draw loads it once and works on a consistent state. A draw then adds the caller's offset,
 * turns the sum into whole pixels, gives up if that fails, and passes the clipping on to the
 * routine that writes pixels. Prepared runs speed up drawing by sorting each row into transparent,
 * opaque and translucent stretches beforehand.
 */
#include "internal/engine/draw/sprites.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace corv::draw {

namespace {
constexpr double kPosLimit = 1073741824.0;  // 2^30
}

// Rounds toward zero, so both 0.9 and -0.9 give 0. The range check comes first because converting
// a double that does not fit an int is undefined; on failure out is left as it was.
bool truncPos(double v, int& out) {
  if (!(std::fabs(v) < kPosLimit)) return false;  // NaN fails here too
  out = static_cast<int>(v);
  return true;
}

// Rounds to the nearest whole pixel with halves away from zero: 10.5 gives 11 and -0.5 gives -1.
// It has the same limit and failure rule as truncPos.
bool nearestPos(double v, int& out) {
  if (!(std::fabs(v) < kPosLimit)) return false;
  out = static_cast<int>(std::round(v));
  return true;
}

// ---- sprite runs ----------------------------------------------------------------------------

RunsPtr prepareSpriteRuns(ImagePtr img) {
  auto out = std::make_shared<spriteRuns>();
  out->img = img;
  // The result then has no rows at all; drawClipped makes the same test before it indexes them.
  if (!img || img->Empty()) return out;
  out->rows.resize(static_cast<size_t>(img->height));
  for (int j = 0; j < img->height; ++j) {
    const uint8_t* row = img->Row(j);
    // Runs are half-open, in ascending order and never overlap, which the drawing loop relies on.
    // Alphas 0, 255, 255, 128, 0 give an opaque run from 1 to 3 and a translucent one from 3 to 4.
    // They describe the pixels as they are now, so the picture must not change afterwards.
    std::vector<spriteRun>& runs = out->rows[static_cast<size_t>(j)];
    int i = 0;
    while (i < img->width) {
      const uint8_t a = row[4 * i + 3];
      if (a == 0) {
        ++i;
        continue;
      }
      const bool opaque = a == 255;
      int e = i + 1;
      while (e < img->width && row[4 * e + 3] != 0 && (row[4 * e + 3] == 255) == opaque) ++e;
      runs.push_back(spriteRun{i, e, opaque});
      i = e;
    }
  }
  return out;
}

void spriteRuns::drawClipped(Image& dst, int x, int y, const Box& clip) const {
  if (!img || img->Empty()) return;
  // The edges are added in 64 bits and clamped, so a far-off position ends in an empty
  // intersection instead of wrapping round into view.
  const Box placed{int(std::clamp<int64_t>(int64_t{img->minX} + x, INT32_MIN, INT32_MAX)),
                   int(std::clamp<int64_t>(int64_t{img->minY} + y, INT32_MIN, INT32_MAX)),
                   int(std::clamp<int64_t>(int64_t{img->MaxX()} + x, INT32_MIN, INT32_MAX)),
                   int(std::clamp<int64_t>(int64_t{img->MaxY()} + y, INT32_MIN, INT32_MAX))};
  const Box b = Intersect(Intersect(placed, clip), BoundsOf(dst));
  if (b.Empty()) return;
  // In picture columns (0 is the picture's first column).
  const int c0 = b.x0 - x - img->minX, c1 = b.x1 - x - img->minX;
  const OverRowFn over = Kernels().over;
  for (int py = b.y0; py < b.y1; ++py) {
    const int j = py - y - img->minY;
    const uint8_t* srow = img->Row(j);
    uint8_t* drow = dst.pix.data() + dst.PixOffset(dst.minX, py);
    for (const spriteRun& r : rows[static_cast<size_t>(j)]) {
      if (r.x1 <= c0) continue;
      // Runs are sorted, so once one starts at or past the clip's right edge no later one can be
      // visible.
      if (r.x0 >= c1) break;
      const int r0 = std::max(r.x0, c0), r1 = std::min(r.x1, c1);
      // The destination column of picture column c is c + minX + x.
      uint8_t* d = drow + 4 * static_cast<size_t>(r0 + img->minX + x - dst.minX);
      const uint8_t* s = srow + 4 * static_cast<size_t>(r0);
      if (r.opaque) {
        // Source-over with alpha 255 yields the source itself, so a plain copy gives the same
        // result as blending.
        std::memcpy(d, s, 4 * static_cast<size_t>(r1 - r0));
      } else {
        over(d, s, r1 - r0);
      }
    }
  }
}

void spriteRuns::draw(Image& dst, int x, int y) const { drawClipped(dst, x, y, BoundsOf(dst)); }

// ---- swap sprite ----------------------------------------------------------------------------

swapSprite::swapSprite(ImagePtr img, double x, double y)
    : frame_(std::make_shared<const spriteFrame>(spriteFrame{std::move(img), x, y})) {}

// Picture and position go out together in a new frame. A draw that has already loaded the old
// frame keeps it, and its picture, alive until it finishes.
void swapSprite::publish(ImagePtr img, double x, double y) {
  frame_.store(std::make_shared<const spriteFrame>(spriteFrame{std::move(img), x, y}));
}

void swapSprite::Show(ImagePtr img) {
  auto f = frame_.load();
  publish(std::move(img), f->x, f->y);
}
void swapSprite::SetPos(double x, double y) { publish(frame_.load()->img, x, y); }
// Loading and publishing are two separate steps here and in the other setters that keep part of
// the old frame. They expect one writer at a time: with two, the later publish would drop the
// other's change.
void swapSprite::ShiftX(double dx) {
  auto f = frame_.load();
  publish(f->img, f->x + dx, f->y);
}
void swapSprite::ShiftY(double dy) {
  auto f = frame_.load();
  publish(f->img, f->x, f->y + dy);
}
void swapSprite::Set(ImagePtr img, double x, double y) { publish(std::move(img), x, y); }
double swapSprite::X() const { return frame_.load()->x; }
double swapSprite::Y() const { return frame_.load()->y; }
grevel::physics::Vector swapSprite::Vec() const {
  // One load for both coordinates; calling X() and Y() in turn could mix two frames.
  auto f = frame_.load();
  return grevel::physics::NewVector(f->x, f->y);
}
ImagePtr swapSprite::GetRGBA() const { return frame_.load()->img; }
grevel::intgeom::Point2 swapSprite::GetDims() const {
  auto f = frame_.load();
  if (!f->img) return {0, 0};
  return {f->img->width, f->img->height};
}

void swapSprite::Draw(Image& dst, double xOff, double yOff) {
  auto f = frame_.load();
  if (!f->img) return;
  int x = 0, y = 0;
  // The offset is added before truncating, since truncating each part could differ by a pixel: 1.6
  // + 1.6 gives 3, not 2.
  if (!truncPos(f->x + xOff, x) || !truncPos(f->y + yOff, y)) return;
  blendOver(dst, *f->img, x, y);
}

std::shared_ptr<swapSprite> newSwapSprite(ImagePtr img, double x, double y) {
  return std::make_shared<swapSprite>(std::move(img), x, y);
}

// ---- depth sprite ---------------------------------------------------------------------------

depthSprite::depthSprite() : swapSprite(nullptr, 0, 0), groundY_(std::bit_cast<uint64_t>(0.0)) {}

void depthSprite::Place(ImagePtr img, double x, double y, double groundY) {
  // An atomic word holds the bits of the double, which SortY turns back. It is stored apart from
  // the frame, so a reader in between can see the new groundY beside the old picture.
  groundY_.store(std::bit_cast<uint64_t>(groundY), std::memory_order_relaxed);
  Set(std::move(img), x, y);
}

void depthSprite::SetOpacity(double f) {
  // Written as a negated comparison so that NaN, for which each ordered comparison is false, ends
  // up as 0.
  if (!(f > 0)) f = 0;  // NaN too
  if (f > 1) f = 1;
  // Opacity is kept in steps of 1/256, with 256 meaning full: 0.5 becomes 128, and values below
  // about 0.002 round to 0 and hide the sprite.
  opacity_.store(static_cast<uint32_t>(std::round(256.0 * f)), std::memory_order_relaxed);
}

double depthSprite::SortY() const { return std::bit_cast<double>(groundY_.load(std::memory_order_relaxed)); }

void depthSprite::Draw(Image& dst, double xOff, double yOff) {
  auto f = frame();
  // Read once, so the choice of path and the scale passed on agree even if the opacity changes
  // during the draw.
  const uint32_t k = Opacity();
  if (!f->img || k == 0) return;
  int x = 0, y = 0;
  if (!truncPos(f->x + xOff, x) || !truncPos(f->y + yOff, y)) return;
  if (k < 256) {
    blendOverScaled(dst, *f->img, x, y, k);
    return;
  }
  RunsPtr runs = Prepared();
  // The prepared runs are set separately from the frame and may belong to another picture. They
  // are used only when they were made from this very one; otherwise the plain blend draws it.
  if (runs && runs->img == f->img) {
    runs->draw(dst, x, y);
    return;
  }
  blendOver(dst, *f->img, x, y);
}

std::shared_ptr<depthSprite> newDepthSprite() { return std::make_shared<depthSprite>(); }

// ---- shadow sprite --------------------------------------------------------------------------

shadowSprite::shadowSprite() : frame_(std::make_shared<const shadowFrame>()) {}

void shadowSprite::Place(std::shared_ptr<const Alpha> mask, double x, double y) {
  frame_.store(std::make_shared<const shadowFrame>(shadowFrame{std::move(mask), x, y}));
}
void shadowSprite::SetPos(double x, double y) { Place(frame_.load()->mask, x, y); }
void shadowSprite::ShiftX(double dx) {
  auto f = frame_.load();
  // Shifts the stored x and not X(), which includes the mask's minX; using X() would add that
  // origin again with each shift.
  Place(f->mask, f->x + dx, f->y);
}
void shadowSprite::ShiftY(double dy) {
  auto f = frame_.load();
  Place(f->mask, f->x, f->y + dy);
}
double shadowSprite::X() const {
  auto f = frame_.load();
  // Reports where the mask's left edge lands. A mask with minX = -4 placed at 10 reports 6, so the
  // value read back can differ from the one passed to SetPos.
  return f->mask ? f->x + f->mask->minX : f->x;
}
double shadowSprite::Y() const {
  auto f = frame_.load();
  return f->mask ? f->y + f->mask->minY : f->y;
}
grevel::physics::Vector shadowSprite::Vec() const { return grevel::physics::NewVector(X(), Y()); }
grevel::intgeom::Point2 shadowSprite::GetDims() const {
  auto f = frame_.load();
  if (!f->mask) return {0, 0};
  return {f->mask->width, f->mask->height};
}
void shadowSprite::Draw(Image& dst, double xOff, double yOff) {
  auto f = frame_.load();
  if (!f->mask) return;
  int x = 0, y = 0;
  // Shadows go to the nearest pixel while the picture sprites truncate: at 10.6 a shadow lands on
  // 11 and a picture on 10.
  if (!nearestPos(f->x + xOff, x) || !nearestPos(f->y + yOff, y)) return;
  darkenAlpha(dst, *f->mask, x, y);
}
std::shared_ptr<shadowSprite> newShadowSprite() { return std::make_shared<shadowSprite>(); }

// ---- opaque sprite --------------------------------------------------------------------------

opaqueSprite::opaqueSprite(ImagePtr img, double x, double y)
    : grevel::render::Layered<Renderable>(x, y, 0), img_(std::move(img)) {}

grevel::intgeom::Point2 opaqueSprite::GetDims() const {
  auto img = img_.load();
  if (!img) return {0, 0};
  return {img->width, img->height};
}

void opaqueSprite::Draw(Image& dst, double xOff, double yOff) {
  // Loaded once, so the checks and the copy see the same picture even if another one is swapped in
  // meanwhile.
  auto img = img_.load();
  if (!img || img->Empty()) return;
  int x = 0, y = 0;
  if (!truncPos(X() + xOff, x) || !truncPos(Y() + yOff, y)) return;
  copyClipped(dst, *img, x, y, BoundsOf(dst));
}

std::shared_ptr<opaqueSprite> newOpaqueSprite(ImagePtr img, double x, double y) {
  return std::make_shared<opaqueSprite>(std::move(img), x, y);
}

// ---- box fill -------------------------------------------------------------------------------

BoxFill::BoxFill(grevel::render::Pixel c) : fill(c) {}

void BoxFill::SetDims(int w, int h) {
  // Both sizes share one atomic word, so a reader never pairs the width of one call with the
  // height of another. The height passes through uint32_t because a negative int widened directly
  // would fill the upper half with ones and destroy the width.
  dims_.store((uint64_t{static_cast<uint32_t>(w)} << 32) | static_cast<uint32_t>(h),
              std::memory_order_relaxed);
}

grevel::intgeom::Point2 BoxFill::GetDims() const {
  const uint64_t d = dims_.load(std::memory_order_relaxed);
  // Going through int32_t restores the sign: 3 × -1 comes back as 3 and -1, and Draw then skips
  // the box.
  return {static_cast<int32_t>(d >> 32), static_cast<int32_t>(d & 0xFFFFFFFFu)};
}

void BoxFill::Draw(Image& dst, double xOff, double yOff) {
  const auto d = GetDims();
  if (d.X() <= 0 || d.Y() <= 0) return;
  int x = 0, y = 0;
  if (!truncPos(X() + xOff, x) || !truncPos(Y() + yOff, y)) return;
  grevel::render::FillOver(dst, x, y, static_cast<int>(d.X()), static_cast<int>(d.Y()), fill);
}

std::shared_ptr<BoxFill> NewBoxFill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return std::make_shared<BoxFill>(grevel::render::Pixel{r, g, b, a});
}

// ---- runs sprite ----------------------------------------------------------------------------

runsSprite::runsSprite(RunsPtr runs, double x, double y)
    : runs_(std::move(runs)), pos_(std::make_shared<const Pos>(Pos{x, y})) {}

// Only the position is ever replaced; the runs are fixed at construction, which is why the methods
// here read them without an atomic load.
void runsSprite::SetPos(double x, double y) { pos_.store(std::make_shared<const Pos>(Pos{x, y})); }
void runsSprite::ShiftX(double dx) {
  auto p = pos_.load();
  SetPos(p->x + dx, p->y);
}
void runsSprite::ShiftY(double dy) {
  auto p = pos_.load();
  SetPos(p->x, p->y + dy);
}
double runsSprite::X() const { return pos_.load()->x; }
double runsSprite::Y() const { return pos_.load()->y; }
grevel::physics::Vector runsSprite::Vec() const {
  auto p = pos_.load();
  return grevel::physics::NewVector(p->x, p->y);
}
grevel::intgeom::Point2 runsSprite::GetDims() const {
  if (!runs_ || !runs_->img) return {0, 0};
  return {runs_->img->width, runs_->img->height};
}
void runsSprite::Draw(Image& dst, double xOff, double yOff) {
  // Covers a sprite made without runs. Runs without a picture are handled by the draw call itself,
  // which returns at once.
  if (!runs_) return;
  auto p = pos_.load();
  int x = 0, y = 0;
  if (!truncPos(p->x + xOff, x) || !truncPos(p->y + yOff, y)) return;
  runs_->draw(dst, x, y);
}

std::shared_ptr<runsSprite> newRunsSprite(RunsPtr runs, double x, double y) {
  return std::make_shared<runsSprite>(std::move(runs), x, y);
}

}  // namespace corv::draw
