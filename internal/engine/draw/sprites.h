// The sprite kinds through which the game's logic side hands pictures to the draw loop.
//
// Each kind keeps what it shows in an immutable record that the owner replaces with one atomic
// store (a new record per change); the draw loop loads the record once per draw and so always
// sees a whole, consistent frame without a lock. Pictures shown by a sprite are never painted
// again: to change one, paint another picture and publish it.
//
// Layers come from the engine's layered point (layer -1000 withdraws the sprite); positions of
// the kinds with a frame live in the frame, not in the point.
//
// Pictures are placed at whole pixels by truncation towards zero, shadows by rounding to the
// nearest pixel (halves away from zero). A position that is not finite or lies far outside the
// int range draws nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "grevel/render/atomic_shared.h"
#include "grevel/render/renderable.h"
#include "internal/engine/draw/kernels.h"

namespace corv::draw {

using grevel::render::Renderable;
using ImagePtr = std::shared_ptr<const Image>;

// Whole-pixel positions: truncation towards zero and rounding to nearest (halves away from
// zero). False for NaN, infinities and values beyond ±2^30.
bool truncPos(double v, int& out);
bool nearestPos(double v, int& out);

// Renderables that report a ground y for the draw order.
class ySorter {
 public:
  virtual ~ySorter() = default;
  virtual double SortY() const = 0;
};

// ---- sprite runs ----------------------------------------------------------------------------

struct spriteRun {
  int x0 = 0;
  int x1 = 0;
  bool opaque = false;
  friend bool operator==(const spriteRun&, const spriteRun&) = default;
};

// A picture split per row into runs of opaque pixels and runs of translucent ones; transparent
// pixels belong to no run.
struct spriteRuns {
  ImagePtr img;
  std::vector<std::vector<spriteRun>> rows;

  // Draws the picture with its origin at (x, y): the same bytes as blendOver of the picture.
  void draw(Image& dst, int x, int y) const;
  // The same, limited to the destination rectangle clip.
  void drawClipped(Image& dst, int x, int y, const Box& clip) const;
};
using RunsPtr = std::shared_ptr<const spriteRuns>;

// The runs of img (none without a picture).
RunsPtr prepareSpriteRuns(ImagePtr img);

// ---- swap sprite ----------------------------------------------------------------------------

struct spriteFrame {
  ImagePtr img;
  double x = 0;
  double y = 0;
};

class swapSprite : public grevel::render::Layered<Renderable> {
 public:
  swapSprite(ImagePtr img, double x, double y);

  // Publishes {img, current position}; no picture hides the sprite and keeps its layer.
  void Show(ImagePtr img);
  void SetPos(double x, double y) override;
  void ShiftX(double dx) override;
  void ShiftY(double dy) override;
  void Set(ImagePtr img, double x, double y);

  double X() const override;
  double Y() const override;
  grevel::physics::Vector Vec() const override;
  ImagePtr GetRGBA() const;
  // The picture's size; (0, 0) without one.
  grevel::intgeom::Point2 GetDims() const override;
  void Draw(Image& dst, double xOff, double yOff) override;

  // The published frame, never null.
  std::shared_ptr<const spriteFrame> frame() const { return frame_.load(); }

 protected:
  void publish(ImagePtr img, double x, double y);

 private:
  grevel::render::AtomicShared<const spriteFrame> frame_;
};
std::shared_ptr<swapSprite> newSwapSprite(ImagePtr img, double x, double y);

// ---- depth sprite ---------------------------------------------------------------------------

class depthSprite : public swapSprite, public ySorter {
 public:
  depthSprite();

  // Stores the ground y, then publishes the frame.
  void Place(ImagePtr img, double x, double y, double groundY);
  // Stores nearest(256 × clamp(f, 0, 1)); NaN counts as 0.
  void SetOpacity(double f);
  uint32_t Opacity() const { return opacity_.load(std::memory_order_relaxed); }
  double SortY() const override;
  // The prepared runs of a picture the owner places; used only while that picture is shown.
  void SetPrepared(RunsPtr runs) { prepared_.store(std::move(runs)); }
  RunsPtr Prepared() const { return prepared_.load(); }

  void Draw(Image& dst, double xOff, double yOff) override;

 private:
  std::atomic<uint64_t> groundY_;
  std::atomic<uint32_t> opacity_{256};
  grevel::render::AtomicShared<const spriteRuns> prepared_;
};
std::shared_ptr<depthSprite> newDepthSprite();

// ---- shadow sprite --------------------------------------------------------------------------

struct shadowFrame {
  std::shared_ptr<const Alpha> mask;
  double x = 0;
  double y = 0;
};

class shadowSprite : public grevel::render::Layered<Renderable> {
 public:
  shadowSprite();

  void Place(std::shared_ptr<const Alpha> mask, double x, double y);
  void SetPos(double x, double y) override;
  void ShiftX(double dx) override;
  void ShiftY(double dy) override;
  // The frame's position plus the mask's own minimum corner.
  double X() const override;
  double Y() const override;
  grevel::physics::Vector Vec() const override;
  grevel::intgeom::Point2 GetDims() const override;
  void Draw(Image& dst, double xOff, double yOff) override;

  std::shared_ptr<const shadowFrame> frame() const { return frame_.load(); }

 private:
  grevel::render::AtomicShared<const shadowFrame> frame_;
};
std::shared_ptr<shadowSprite> newShadowSprite();

// ---- opaque sprite --------------------------------------------------------------------------

// A picture copied without blending (terrain chunks); replacements have the same size.
class opaqueSprite : public grevel::render::Layered<Renderable> {
 public:
  opaqueSprite(ImagePtr img, double x, double y);
  void show(ImagePtr img) { img_.store(std::move(img)); }
  ImagePtr picture() const { return img_.load(); }
  grevel::intgeom::Point2 GetDims() const override;
  void Draw(Image& dst, double xOff, double yOff) override;

 private:
  grevel::render::AtomicShared<const Image> img_;
};
std::shared_ptr<opaqueSprite> newOpaqueSprite(ImagePtr img, double x, double y);

// ---- box fill -------------------------------------------------------------------------------

class BoxFill : public grevel::render::Layered<Renderable> {
 public:
  explicit BoxFill(grevel::render::Pixel fill);
  void SetDims(int w, int h);
  grevel::intgeom::Point2 GetDims() const override;
  void Draw(Image& dst, double xOff, double yOff) override;

  const grevel::render::Pixel fill;  // premultiplied

 private:
  std::atomic<uint64_t> dims_{0};  // width in the high half, height in the low half
};
// A box of the premultiplied colour (r, g, b, a) and size (0, 0).
std::shared_ptr<BoxFill> NewBoxFill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// ---- runs sprite ----------------------------------------------------------------------------

// A fixed set of runs at a published position (the oxygen rings of unit marks).
class runsSprite : public grevel::render::Layered<Renderable> {
 public:
  runsSprite(RunsPtr runs, double x, double y);
  void SetPos(double x, double y) override;
  void ShiftX(double dx) override;
  void ShiftY(double dy) override;
  double X() const override;
  double Y() const override;
  grevel::physics::Vector Vec() const override;
  grevel::intgeom::Point2 GetDims() const override;
  void Draw(Image& dst, double xOff, double yOff) override;

  const RunsPtr& runs() const { return runs_; }
  struct Pos {
    double x = 0, y = 0;
  };
  std::shared_ptr<const Pos> pos() const { return pos_.load(); }

 private:
  RunsPtr runs_;
  grevel::render::AtomicShared<const Pos> pos_;
};
std::shared_ptr<runsSprite> newRunsSprite(RunsPtr runs, double x, double y);

}  // namespace corv::draw
