// What can be drawn.
//
// Every drawable thing is a Renderable: it has a position (world pixels, 64-bit floats, whole
// pixels by truncation towards zero when drawn), a layer that orders drawing inside a draw-stack
// layer (lower first), a size used for culling, and Draw. Setting the layer to UndrawLayer
// withdraws it: the draw-stack layer holding it drops it the next time it meets it while drawing.
// Modifiable renderables also hand out their picture and accept Mods and Filters.
//
// Threads: game tasks move, re-layer, withdraw and re-image renderables while the draw task reads
// them. The layer and both position cells are atomics, and pictures are swapped by an atomic
// shared_ptr store, so a frame sees either the old or the new value of each, never a torn one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/physics/vector.h"
#include "grevel/render/image.h"
#include "grevel/render/mod/mod.h"

namespace grevel::render {

// The layer value that withdraws a renderable.
inline constexpr int64_t UndrawLayer = -1000;

class Renderable {
 public:
  virtual ~Renderable() = default;

  // Draws onto buff at the renderable's position plus the offset.
  virtual void Draw(Image& buff, double xOff, double yOff) = 0;
  // Width and height used for culling.
  virtual intgeom::Point2 GetDims() const = 0;
  virtual int64_t GetLayer() const = 0;
  virtual void SetLayer(int64_t layer) = 0;
  virtual void SetPos(double x, double y) = 0;
  virtual void ShiftX(double dx) = 0;
  virtual void ShiftY(double dy) = 0;
  // Sets the layer to UndrawLayer.
  virtual void Undraw() = 0;
  // A handle on the position cells.
  virtual physics::Vector Vec() const = 0;
  virtual double X() const = 0;
  virtual double Y() const = 0;
};

// The layer of r; an absent renderable reads as withdrawn.
inline int64_t LayerOf(const Renderable* r) { return r == nullptr ? UndrawLayer : r->GetLayer(); }

class Modifiable : public Renderable {
 public:
  // An independent duplicate: its own picture and position.
  virtual std::shared_ptr<Modifiable> Copy() const = 0;
  // Changes the picture with each filter in turn.
  virtual void Filter(const std::vector<mod::Filter>& filters) = 0;
  // The current picture (null when there is none).
  virtual std::shared_ptr<const Image> GetRGBA() const = 0;
  // Replaces the picture by each mod's output in turn; returns the receiver.
  virtual Modifiable& Modify(const std::vector<mod::Mod>& mods) = 0;
};

// The draw-order key.
class Layer {
 public:
  explicit Layer(int64_t layer = 0) : layer_(layer) {}
  Layer(const Layer& o) : layer_(o.GetLayer()) {}
  Layer& operator=(const Layer& o) {
    SetLayer(o.GetLayer());
    return *this;
  }

  int64_t GetLayer() const { return layer_.load(std::memory_order_relaxed); }
  void SetLayer(int64_t layer) { layer_.store(layer, std::memory_order_relaxed); }
  void Undraw() { SetLayer(UndrawLayer); }

 private:
  std::atomic<int64_t> layer_;
};

// A position and a layer: what every engine renderable carries.
class LayeredPoint {
 public:
  LayeredPoint() = default;
  LayeredPoint(double x, double y, int64_t layer) : vec_(physics::NewVector(x, y)), layer_(layer) {}

  int64_t GetLayer() const { return layer_.GetLayer(); }
  void SetLayer(int64_t layer) { layer_.SetLayer(layer); }
  void Undraw() { layer_.Undraw(); }
  double X() const { return vec_.X(); }
  double Y() const { return vec_.Y(); }
  void SetPos(double x, double y) { vec_.SetPos(x, y); }
  void ShiftX(double dx) { vec_.ShiftX(dx); }
  void ShiftY(double dy) { vec_.ShiftY(dy); }
  const physics::Vector& Vec() const { return vec_; }
  static intgeom::Point2 GetDims() { return {1, 1}; }

  // Same position (over fresh cells, offsets dropped) and layer.
  LayeredPoint Copy() const {
    LayeredPoint p;
    p.vec_ = vec_.Copy();
    p.layer_.SetLayer(GetLayer());
    return p;
  }

 private:
  physics::Vector vec_;
  Layer layer_;
};

inline LayeredPoint NewLayeredPoint(double x, double y, int64_t layer) { return LayeredPoint(x, y, layer); }

// Implements the position and layer operations of Renderable (or Modifiable) over an embedded
// LayeredPoint; renderables derive from Layered<Renderable> or Layered<Modifiable> and add Draw
// and what else they have.
template <class Base>
class Layered : public Base {
 public:
  Layered() = default;
  Layered(double x, double y, int64_t layer) : lp_(x, y, layer) {}
  explicit Layered(LayeredPoint lp) : lp_(std::move(lp)) {}

  intgeom::Point2 GetDims() const override { return LayeredPoint::GetDims(); }
  int64_t GetLayer() const override { return lp_.GetLayer(); }
  void SetLayer(int64_t layer) override { lp_.SetLayer(layer); }
  void SetPos(double x, double y) override { lp_.SetPos(x, y); }
  void ShiftX(double dx) override { lp_.ShiftX(dx); }
  void ShiftY(double dy) override { lp_.ShiftY(dy); }
  void Undraw() override { lp_.Undraw(); }
  physics::Vector Vec() const override { return lp_.Vec(); }
  double X() const override { return lp_.X(); }
  double Y() const override { return lp_.Y(); }

  const LayeredPoint& Point() const { return lp_; }

 protected:
  LayeredPoint lp_;
};

// The whole-pixel coordinate of a position: truncated towards zero (10.9 -> 10, -0.5 -> 0).
// Positions that are not finite or lie beyond ±2^52 give false: nothing there can be drawn.
bool ToPixel(double v, int64_t& out);

}  // namespace grevel::render
