// Straight lines of any thickness and circular arcs, rasterised into new sprites.
//
// A line's colour may change along it: a Colorer maps the progress along the line (1 at the
// first end point, 0 at the second) to a colour. Pixels are set, not blended: a line image
// holds exactly the line's colours over transparency.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "grevel/render/image.h"
#include "grevel/render/sprite.h"

namespace grevel::render {

// The colour at a progress along a line, nominally 0 to 1.
using Colorer = std::function<Color(double progress)>;

// A Colorer that always gives c.
Colorer IdentityColorer(Color c);

// Progress across an extent: HorizontalProgress = x / w, VerticalProgress = y / h.
double HorizontalProgress(int64_t x, int64_t y, int64_t w, int64_t h);
double VerticalProgress(int64_t x, int64_t y, int64_t w, int64_t h);

// A one-pixel line of colour c from (x1, y1) to (x2, y2).
std::shared_ptr<Sprite> NewLine(double x1, double y1, double x2, double y2, Color c);
// A line with `thickness` pixels added on every side: 2 × thickness + 1 pixels wide.
std::shared_ptr<Sprite> NewThickLine(double x1, double y1, double x2, double y2, Color c, int64_t thickness);
// A thick line coloured by colorer. The sprite sits at (min x − thickness, min y − thickness),
// so the line's own pixels land on the given coordinates (truncated towards zero relative to
// the minimum corner). End points that are not finite give an empty sprite.
std::shared_ptr<Sprite> NewColoredLine(double x1, double y1, double x2, double y2, const Colorer& colorer,
                                       int64_t thickness);

// Draws a thick line into img from (x1, y1) to (x2, y2) with a square brush of 2t + 1 pixels,
// setting each pixel to colorer(progress). Pixels outside img are left alone.
void DrawLineColored(Image& img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t thickness,
                     const Colorer& colorer);

// A sprite at (0, 0) over a new transparent picture 2 × trunc(radius) pixels square holding a
// circle of colour c (see DrawCircle).
std::shared_ptr<Sprite> NewCircle(Color c, double radius, int64_t thickness,
                                  const std::vector<double>& offsets = {});

// DrawCurve over the whole circle from angle 0.
void DrawCircle(Image& img, Color c, double radius, int64_t thickness,
                const std::vector<double>& offsets = {});

// Draws an arc into img around the centre (offX + radius, offY + radius), where offX and offY
// are the first two offsets (0 when missing). It starts one step past startDegrees and runs
// clockwise on screen over `fraction` of the full circle, two steps per pixel of circumference.
// The outer edge lies one pixel inside the radius and every extra unit of thickness adds a
// pixel towards the centre: thickness 2 gives a ring three pixels wide. Pixels are set to c
// (not blended); those outside img are skipped.
void DrawCurve(Image& img, Color c, double radius, int64_t thickness, double startDegrees, double fraction,
               const std::vector<double>& offsets = {});

}  // namespace grevel::render
