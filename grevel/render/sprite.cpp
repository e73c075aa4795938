/*
 * Holds a position, finds what is to be shown there and paints it into a caller's buffer. Parent
 * offsets add up in doubles on the way down through the containers, and the sum becomes whole
 * pixels just before a sprite or colour box paints. Sprites keep their picture behind an atomic
 * pointer that each method loads once, so a swap midway cannot mix two pictures in one call.
 * Filter and Modify build a replacement aside and store it when it is finished.
 */
#include "grevel/render/sprite.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "grevel/render/errors.h"

namespace grevel::render {

// Casting a double that does not fit the integer type is undefined, so the range test must come
// before the cast. On false, out is left untouched.
bool ToPixel(double v, int64_t& out) {
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  if (!(std::fabs(v) < kLimit)) return false;    // NaN fails here too
  out = static_cast<int64_t>(v);                 // truncates towards zero
  return true;
}

namespace {

// Where a picture's (0, 0) lands, or false when it cannot be anywhere near an image.
bool DrawPoint(double x, double y, int& px, int& py) {
  int64_t ix = 0, iy = 0;
  if (!ToPixel(x, ix) || !ToPixel(y, iy)) return false;
  // Half the int range leaves room to add a size to the position later without overflow.
  constexpr int64_t kMax = std::numeric_limits<int>::max() / 2;
  if (ix < -kMax || ix > kMax || iy < -kMax || iy > kMax) return false;
  px = static_cast<int>(ix);
  py = static_cast<int>(iy);
  return true;
}

// One corner stays at the origin whatever the signs: (-3, 2) spans x from -3 to 0 and y from 0 to
// 2.
std::shared_ptr<Image> BoundsImage(int w, int h) {
  return std::make_shared<Image>(
      Image::WithBounds(std::min(w, 0), std::min(h, 0), std::max(w, 0), std::max(h, 0)));
}

}  // namespace

Sprite::Sprite(double x, double y, std::shared_ptr<const Image> img)
    : Layered<Modifiable>(x, y, 0), r_(std::move(img)) {}

void Sprite::Draw(Image& buff, double xOff, double yOff) {
  std::shared_ptr<const Image> img = r_.load();
  if (!img) return;
  int x = 0, y = 0;
  // The sum is truncated, not its parts: 5.5 with an offset of -0.6 gives 4.9 and lands at 4,
  // where separate truncation would give 5.
  if (!DrawPoint(xOff + X(), yOff + Y(), x, y)) return;
  DrawImage(buff, *img, x, y);
}

intgeom::Point2 Sprite::GetDims() const {
  std::shared_ptr<const Image> img = r_.load();
  if (!img) return {1, 1};
  return {img->MaxX(), img->MaxY()};
}

std::shared_ptr<Modifiable> Sprite::Copy() const {
  std::shared_ptr<const Image> img = r_.load();
  // The zero position is a placeholder; copying lp_ below brings over position and layer.
  auto out = std::make_shared<Sprite>(0, 0, img ? std::make_shared<const Image>(*img) : nullptr);
  out->lp_ = lp_.Copy();
  return out;
}

void Sprite::Filter(const std::vector<mod::Filter>& filters) {
  std::shared_ptr<const Image> img = r_.load();
  if (!img) return;
  auto work = std::make_shared<Image>(*img);
  for (const mod::Filter& f : filters) f(*work);
  // Stored once, after the last filter, so no half-filtered picture is ever shown.
  r_.store(std::move(work));
}

std::shared_ptr<const Image> Sprite::GetRGBA() const { return r_.load(); }

Sprite& Sprite::Modify(const std::vector<mod::Mod>& mods) {
  std::shared_ptr<const Image> img = r_.load();
  for (const mod::Mod& m : mods) {
    // Each mod takes the previous mod's output. Without a picture the first one gets a default
    // Image, so a mod can create a picture where there was none.
    img = std::make_shared<const Image>(m(img ? *img : Image()));
  }
  r_.store(std::move(img));
  return *this;
}

void Sprite::SetRGBA(std::shared_ptr<const Image> img) { r_.store(std::move(img)); }

intgeom::Rect2 Sprite::Bounds() const {
  std::shared_ptr<const Image> img = r_.load();
  if (!img) return {};
  return intgeom::Rect2{{img->minX, img->minY}, {img->MaxX(), img->MaxY()}};
}

Pixel Sprite::At(int x, int y) const {
  std::shared_ptr<const Image> img = r_.load();
  return img ? img->At(x, y) : Pixel{};
}

void Sprite::Set(int x, int y, Pixel p) {
  std::shared_ptr<const Image> img = r_.load();
  if (!img) return;
  // Every Image a sprite holds was made as a mutable object; painting into it is the
  // documented in-place use of a sprite as a canvas.
  const_cast<Image&>(*img).Set(x, y, p);
}

std::shared_ptr<Sprite> NewSprite(double x, double y, std::shared_ptr<const Image> img) {
  return std::make_shared<Sprite>(x, y, std::move(img));
}

std::shared_ptr<Sprite> NewEmptySprite(double x, double y, int w, int h) {
  return std::make_shared<Sprite>(x, y, BoundsImage(w, h));
}

std::shared_ptr<Sprite> NewColorBoxM(int w, int h, Color c) {
  auto img = BoundsImage(w, h);
  img->Fill(Premultiply(c));
  return std::make_shared<Sprite>(0, 0, std::move(img));
}

// The type is written render::Color because the member Color hides it inside the class.
ColorBoxR::ColorBoxR(int64_t w, int64_t h, render::Color c)
    : Layered<Renderable>(0, 0, 0), Dims(w, h), Color(Premultiply(c)) {}

void ColorBoxR::Draw(Image& buff, double xOff, double yOff) {
  int x = 0, y = 0;
  if (!DrawPoint(xOff + X(), yOff + Y(), x, y)) return;
  constexpr int64_t kMax = std::numeric_limits<int>::max() / 2;
  // A negative size becomes 0 here instead of growing leftwards as in BoundsImage. With both
  // limits at 1073741823, x + w is at most 2147483646 and still fits an int.
  const int w = static_cast<int>(std::clamp<int64_t>(Dims.X(), 0, kMax));
  const int h = static_cast<int>(std::clamp<int64_t>(Dims.Y(), 0, kMax));
  FillOver(buff, x, y, w, h, Color);
}

std::shared_ptr<ColorBoxR> NewColorBoxR(int64_t w, int64_t h, Color c) {
  return std::make_shared<ColorBoxR>(w, h, c);
}

// The starting name is not checked; Draw paints nothing while it matches no entry.
Switch::Switch(std::map<std::string, std::shared_ptr<Modifiable>> subs, std::string current)
    : subRenderables_(std::move(subs)), curRenderable_(std::move(current)) {}

std::shared_ptr<Modifiable> Switch::GetSub(const std::string& name) const {
  std::shared_lock lock(lock_);
  auto it = subRenderables_.find(name);
  return it == subRenderables_.end() ? nullptr : it->second;
}

std::string Switch::Get() const {
  std::shared_lock lock(lock_);
  return curRenderable_;
}

base::Result<void> Switch::Set(const std::string& name) {
  // One exclusive lock covers both the look-up and the assignment; a refused name leaves the
  // current one in place.
  std::unique_lock lock(lock_);
  if (subRenderables_.find(name) == subRenderables_.end()) return NotFoundError(name);
  curRenderable_ = name;
  return base::Ok();
}

void Switch::Draw(Image& buff, double xOff, double yOff) {
  // The pointer is copied under the lock and drawn after its release, so a long draw does not hold
  // up Set, and the member stays alive meanwhile.
  std::shared_ptr<Modifiable> cur;
  {
    std::shared_lock lock(lock_);
    auto it = subRenderables_.find(curRenderable_);
    if (it != subRenderables_.end()) cur = it->second;
  }
  if (cur) cur->Draw(buff, xOff + X(), yOff + Y());
}

CompositeM::CompositeM(std::vector<std::shared_ptr<Modifiable>> rs) : rs_(std::move(rs)) {}

void CompositeM::Draw(Image& buff, double xOff, double yOff) {
  // Later entries paint over earlier ones, and null entries are skipped. The list is const, so no
  // lock is needed.
  for (const auto& r : rs_) {
    if (r) r->Draw(buff, xOff + X(), yOff + Y());
  }
}

}  // namespace grevel::render
