// The light buffer: every frame the light pass gathers glows, flashes, lit particles and lit
// lines into cells of 4 × 4 screen pixels, blurs them into a tight core and a wide halo, and
// screen-blends the result over the frame.
//
// Cells: the buffer is (W + 1)/4 + 2 by (H + 1)/4 + 2 cells for a W × H target, one cell of margin
// on each side (at a size of 4k + 3, one more: the cell the last pixel's sample reaches into);
// cell (i, j) spans [i, i + 1) × [j, j + 1) in cell space and stands for its centre. A world point
// (X, Y) lies at ((X − originX)/4, (Y − originY)/4), the origin being the target's top-left
// world position minus 4 pixels. Planes hold three floats (R, G, B) per cell, row by row.
//
// Light values are colour-byte units: after combining (core + 0.55 × halo), 255 in a channel
// brightens a black pixel to 152, and 775.2 or more makes it white.
//
// Only what was lit is worked on: the touched box of cells, an 11-cell margin around it for the
// blur, and the 8 × 8-cell tiles whose light is bright enough to show. Planes, flags and scratch
// are kept from frame to frame and reallocated only when the target size changes.
//
// One buffer belongs to one effects store and is only touched by the draw loop with the store's
// lock held; the gather of queued lights, the combine and the composite fan out over the row-band
// workers, and the two planes blur side by side, each walking down its rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "internal/engine/draw/kernels.h"
#include "internal/engine/fx/records.h"

namespace corv::fx {

using draw::Box;
using draw::Image;

class lightBuffer {
 public:
  // Prepares the buffer for a W × H target whose top-left pixel lies at world (ox, oy): clears
  // what the last frame touched (or sizes the planes anew) and empties the box and the area.
  void reset(int W, int H, int ox, int oy);
  // Records the inclusive cell rectangle as touched (clipped to the buffer).
  void mark(int x0, int y0, int x1, int y1);
  // A round light with the falloff (1 − d²/rc²)², rc at least 0.75 cell.
  void addRadial(const Light& l);
  // An RGBA glow picture at cell resolution with its top-left corner at world (x, y).
  void addStamp(const Image& img, double x, double y, float k);
  // A row of round lights at most 6 pixels apart whose sum does not depend on the length.
  void addLine(grevel::render::Color c, double x0, double y0, double x1, double y1, double radius,
               double intensity);
  // The same three, queued: placed and marked at once, added to the cells by the first band pass
  // of bloom, each band adding the queued lights' cells in its rows in the order they were
  // queued, which gives the floats of adding them one by one. A glow picture must live until
  // bloom; lights added at once after some were queued would land before them.
  void queueRadial(const Light& l);
  void queueStamp(const Image& img, double x, double y, float k);
  void queueLine(grevel::render::Color c, double x0, double y0, double x1, double y1, double radius,
                 double intensity);
  // The core blurred twice with a 3-cell box, the halo twice with an 11-cell box.
  void bloom();
  // Screen-blends the light over dst, whose top-left pixel lies at world (ox, oy).
  void composite(Image& dst, int ox, int oy);
  // The composite in two steps, for a pass drawn in row bands: prepareComposite readies the
  // combined light and says whether any shows; compositeRows then blends the buffer rows
  // [rowFrom, rowTo) of dst (0 is its top row), on any band thread.
  bool prepareComposite(const Image& dst);
  void compositeRows(Image& dst, int rowFrom, int rowTo) const;

  // One box blur of a plane, in place, inside the cell rectangle area, tmp as scratch; w is the
  // row length in cells. Cells outside the area count as 0 and are left alone.
  static void boxBlurArea(std::vector<float>& src, std::vector<float>& tmp, int w, int radius,
                          const Box& area);

  // Whether each plane's two blur rounds run as tasks of their own (1) or together (0); -1, the
  // default, splits them when four row-band workers or more may take part. For tests, whose
  // results never depend on it. Returns the previous setting.
  static int setSplitRounds(int mode);

  int w = 0, h = 0;
  std::vector<float> rgb;    // the gathered light, later its blurred core
  std::vector<float> halo;   // a copy of the gathered light, blurred wide
  std::vector<float> tmp;    // the combined light the composite samples
  std::vector<uint8_t> lit;  // one flag per tile of 8 × 8 cells
  int tilesW = 0, tilesH = 0;
  bool anyLit = false;
  Box box;   // cells touched this frame
  Box area;  // box grown by 11 cells, clipped: what the bloom and the composite work on
  int originX = 0, originY = 0;

 private:
  // The slow forms the tests hold the passes to (light_reference_test.h) reach the halo copy.
  friend struct lightReference;

  // One light placed on the cells: a round light (centre and squared radius in cells, colour
  // times intensity) or a glow picture (its top-left cell and factor); either way the cells
  // [x0, x1) × [y0, y1) it may add to, inside the buffer.
  struct placed {
    const Image* img = nullptr;
    double cx = 0, cy = 0, rc2 = 0;
    float r = 0, g = 0, b = 0;
    int px = 0, py = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  bool placeRadial(const Light& l, placed& p);
  bool placeStamp(const Image& img, double x, double y, float k, placed& p);
  // The spots of a line, each handed to to(light).
  template <typename F>
  static void lineSpots(grevel::render::Color c, double x0, double y0, double x1, double y1, double radius,
                        double intensity, const F& to);
  // Adds the cells of p in rows [ya, yb).
  void addRows(const placed& p, int ya, int yb);
  std::vector<placed> queued_;

  // What one plane's blur keeps while it walks down the rows: for each of the two rounds, the
  // last rows blurred across and the running column sums. Sized with the planes.
  struct sweepScratch {
    std::vector<float> ring[2], sums[2];
  };
  sweepScratch sweeps_[2];
  // Rounds [first, last) of one plane's blur. The first round alone publishes in made how many
  // rows of its result are in the plane; the second alone waits on that count before it reads them.
  void sweep(std::vector<float>& plane, int radius, sweepScratch& scratch, int first, int last,
             std::atomic<int>* made);

  void combine();
  void combineSpan(int j, int i0, int i1);
  void copyHalo();
  // Whether tmp already holds the combined light and lit its flags (the fast bloom combines at
  // its end); reset and the reference bloom clear it.
  bool combined_ = false;
};

}  // namespace corv::fx
