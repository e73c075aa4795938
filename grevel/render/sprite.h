// The simple renderables: a picture at a position (Sprite), colour boxes, and two containers.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/render/atomic_shared.h"
#include "grevel/render/renderable.h"

namespace grevel::render {

// A picture at a position. The picture is shared, never copied on the way in: sprites made
// from one cached picture all show it. It is swapped atomically (SetRGBA, Modify, Filter), so
// the draw task always sees a whole picture.
class Sprite : public Layered<Modifiable> {
 public:
  Sprite(double x, double y, std::shared_ptr<const Image> img);

  void Draw(Image& buff, double xOff, double yOff) override;
  // The maximum corner of the picture's bounds (width and height for a picture at (0, 0));
  // (1, 1) without a picture.
  intgeom::Point2 GetDims() const override;

  std::shared_ptr<Modifiable> Copy() const override;
  // Each filter runs on a private copy of the picture, which then replaces the shown one: a
  // picture the draw task or another sprite may be reading is never changed under it.
  void Filter(const std::vector<mod::Filter>& filters) override;
  std::shared_ptr<const Image> GetRGBA() const override;
  Sprite& Modify(const std::vector<mod::Mod>& mods) override;
  void SetRGBA(std::shared_ptr<const Image> img);

  // The sprite as a drawable picture. Set paints into the current picture in place, for
  // building a fresh picture before it is shown; an absent picture reads as empty.
  intgeom::Rect2 Bounds() const;
  Pixel At(int x, int y) const;
  void Set(int x, int y, Pixel p);

 private:
  AtomicShared<const Image> r_;
};

// A sprite at (x, y), layer 0, over img (shared).
std::shared_ptr<Sprite> NewSprite(double x, double y, std::shared_ptr<const Image> img);
// A sprite over a new transparent picture from (min(w, 0), min(h, 0)) to (max(w, 0), max(h, 0)):
// a negative size grows towards negative coordinates.
std::shared_ptr<Sprite> NewEmptySprite(double x, double y, int w, int h);

// A sprite at (0, 0) over a new picture (bounds as NewEmptySprite) filled with c; the colour is
// stored as it is (premultiplied), not blended over transparency.
std::shared_ptr<Sprite> NewColorBoxM(int w, int h, Color c);
inline std::shared_ptr<Sprite> NewColorBox(int w, int h, Color c) { return NewColorBoxM(w, h, c); }

// A rectangle of one colour drawn with alpha-over, without a picture of its own.
class ColorBoxR : public Layered<Renderable> {
 public:
  ColorBoxR(int64_t w, int64_t h, render::Color c);
  void Draw(Image& buff, double xOff, double yOff) override;
  intgeom::Point2 GetDims() const override { return Dims; }

  const intgeom::Point2 Dims;
  const Pixel Color;  // premultiplied
};
std::shared_ptr<ColorBoxR> NewColorBoxR(int64_t w, int64_t h, Color c);

// One of several named renderables, drawn offset by the switch's own position.
class Switch : public Layered<Renderable> {
 public:
  Switch(std::map<std::string, std::shared_ptr<Modifiable>> subs, std::string current);
  // The renderable registered under name, or null.
  std::shared_ptr<Modifiable> GetSub(const std::string& name) const;
  // The current name.
  std::string Get() const;
  // Makes name current; a name without a renderable is refused.
  base::Result<void> Set(const std::string& name);
  void Draw(Image& buff, double xOff, double yOff) override;

 private:
  mutable std::shared_mutex lock_;
  std::map<std::string, std::shared_ptr<Modifiable>> subRenderables_;
  std::string curRenderable_;
};

// Several renderables drawn in order, offset by the composite's own position.
class CompositeM : public Layered<Renderable> {
 public:
  explicit CompositeM(std::vector<std::shared_ptr<Modifiable>> rs);
  size_t Len() const { return rs_.size(); }
  std::shared_ptr<Modifiable> Get(size_t i) const { return rs_.at(i); }
  void Draw(Image& buff, double xOff, double yOff) override;

 private:
  const std::vector<std::shared_ptr<Modifiable>> rs_;
};

}  // namespace grevel::render
