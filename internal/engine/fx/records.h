// The plain records every producer of a world effect hands to the effects store: the particle,
// the line and the light, with the small enumerations their fields use. They carry no behaviour
// of their own beyond a line's path; the store steps them and the drawing routines read them.
//
// Units: positions in world pixels (one world unit is one pixel of the logical screen), heights
// in pixels above the ground, times in seconds, velocities in pixels per second, colours as 8-bit
// R, G, B, opacities from 0 to 1. Field types are deliberate: the particle is all float (its
// arithmetic is single precision), the line and the light are double.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "grevel/render/image.h"

namespace corv::fx {

// How a particle's or a line's stamps meet the picture.
enum Blend : uint8_t {
  BlendOver = 0,  // premultiplied over
  BlendAdd = 1,   // saturating add
};

// The stamp kind of a particle; any other value draws as a soft stamp.
enum Shape : uint8_t {
  ShapeSoft = 0,
  ShapePuff = 1,
  ShapeBlob = 2,
  ShapeStreak = 3,
  ShapeShard = 4,
};

// What a falling particle leaves on the ground.
enum Landing : uint8_t {
  LandNone = 0,
  LandStain = 1,
  LandScorch = 2,
};

// An 8-bit R, G, B colour.
struct RGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const RGB&, const RGB&) = default;
};

struct Particle {
  float X = 0, Y = 0;            // position on the ground plane
  float Z = 0;                   // height above the ground; drawn at screen row Y - Z
  float VX = 0, VY = 0, VZ = 0;  // velocity; positive VZ rises
  float Drag = 0;                // damping per second: velocity × max(0, 1 − Drag·dt) each step
  float Gravity = 0;             // added to VZ per second (negative falls)
  float Wind = 0;                // factor of the global wind added to VX, VY
  float Life = 0;                // seconds; 0 or less is refused
  float Age = 0;                 // seconds lived; producers leave 0
  float Size0 = 0, Size1 = 0;    // radius at birth and at the end of life
  RGB Start, End;                // colour at birth and at the end of life
  float Alpha0 = 0, Alpha1 = 0;  // opacity at birth and at the end of life
  float FadeIn = 0;              // fraction of the life over which the opacity ramps up; 0 none
  fx::Blend Blend = BlendOver;
  fx::Shape Shape = ShapeSoft;
  float Light = 0;  // light strength of an airborne particle
  Landing Land = LandNone;
  bool Ground = false;  // a ground decal: never moves, drawn under the units
  uint16_t Seed = 0;    // stamp variant (Seed & 3) and a shard's base angle in radians
  float Spin = 0;       // shard rotation, radians per second

  // The current colour, opacity and size, from the age.
  struct look {
    float r, g, b, a, size;
  };
  look state() const;
};

// A point of a line's path, in world pixels.
struct Point {
  double X = 0, Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

class Rand;
// Makes the short-lived seeded generators of the line routines (see lines.h).
using RandMaker = std::unique_ptr<Rand> (*)(int64_t seed);

struct Line {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // end points on the ground plane
  double Life = 0, Age = 0;               // seconds; a Life of 0 or less is refused
  RGB Color;
  double Width = 0;  // radius of an additive line's wide glow; also widens its light
  double Alpha = 0;  // opacity at birth, falling linearly to 0 over the life
  double Jag = 0;    // jaggedness as a fraction of the length; above 0 a flickering path
  int Branches = 0;  // side branches of a jagged line
  double Sag = 0;    // how far the middle sags downwards; not 0 makes a curve
  fx::Blend Blend = BlendOver;
  double Light = 0;  // light strength; 0 none
  int64_t Seed = 0;  // seed of the jag, flicker and branches; 0 is replaced when added

  // The line's path at step count `frame`: the two end points, the 13 points of the sagging
  // curve, or a jagged path of 33 points that keeps its shape for two steps. makeRand is the
  // generator seam; null takes the game's own.
  std::vector<Point> points(int64_t frame, RandMaker makeRand = nullptr) const;
};

struct Light {
  double X = 0, Y = 0;          // world pixels
  double Radius = 0;            // pixels
  grevel::render::Color Color;  // the light buffer uses R, G and B
  double Intensity = 0;         // a multiplier of the colour
};

}  // namespace corv::fx
