// Unit sprite art: every unit type's 8 facings × 7 frames, with a soft drop shadow, an optional
// glow stamp and an optional team-paint mask per cell, and the ground point, lift and walk
// stride that place them in the world.
//
// A type's record is built once, from its sprite sheet ("assets/sprites/units/<stem>.png" with
// its ".json" description, "_glow.png" and "_team.png"), or when no sheet loads from its single
// portrait ("assets/images/units/<stem>.png") by mirroring and squashing it; it is kept for the
// life of the process and never changed, so any task may read it without a lock.
//
// Facings run clockwise on screen in steps of 45°, 0 facing right (+x), 2 down, 4 left, 6 up.
// Frames: 0 standing, 1-4 the walk cycle, 5 and 6 the attack.
//
// The shadow caster, the alpha box blur, the opaque-bounds finder and the facing rule here
// serve building and node art and the world renderers too.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/domain/unit/unit.h"
#include "internal/engine/draw/kernels.h"

namespace corv::renderer {

using Image = grevel::render::Image;
using draw::Alpha;
using draw::Box;
using ImagePtr = std::shared_ptr<const Image>;
using AlphaPtr = std::shared_ptr<const Alpha>;

inline constexpr int Facings = 8;
inline constexpr int Frames = 7;

template <typename T>
using cellGrid = std::array<std::array<T, Frames>, Facings>;

struct unitArt {
  cellGrid<ImagePtr> frames;   // [facing][frame], each size × size at (0, 0)
  cellGrid<AlphaPtr> shadows;  // in the picture's coordinates, may reach beyond it
  cellGrid<ImagePtr> glow;     // quarter-resolution light maps, or none
  cellGrid<AlphaPtr> team;     // team-paint strength, or none
  double gx = 0, gy = 0;       // the ground (foot) point, picture pixels
  double lift = 0;             // how far a flying body is drawn above its ground point
  bool flying = false;
  double stride = 0;  // world pixels walked per walk cycle
  Box body;           // opaque bounds of facing 1, frame 0 at alpha 64

  // frames[facing][frame]; both are clamped into range.
  const ImagePtr& frame(int facing, int frame) const;
};
using UnitArtPtr = std::shared_ptr<const unitArt>;

// The type's art, built on the first call; none when the type has no art at all.
UnitArtPtr unitArtFor(unit::UnitType t);

// The facing 0..7 of a direction; (0, 0) faces right.
int facingFor(double dx, double dy);

// The soft drop shadow of a picture standing on ground row gy, lifted by lift (gx does not enter
// the result). The mask is in the picture's coordinates; empty when no pixel has alpha 24 or more.
Alpha castShadow(const Image& pic, double gx, double gy, double lift);
// Blurs mask in place with a box of 2r + 1 values, horizontally then vertically; nothing for r < 1.
void boxBlurAlpha(Alpha& mask, int r);
// The smallest rectangle holding every pixel of alpha at least threshold; the picture's whole
// bounds when there is none.
Box opaqueBounds(const Image& pic, int threshold);
// The quarter-resolution light map of a cell made size × size; none when the cell is all dark.
ImagePtr glowStamp(const Image& cell, int size);
// The picture mirrored left to right, same bounds.
Image mirrorFrame(const Image& pic);
// The picture squashed by sx, sy (nearest pixel), standing on its bottom edge and centred.
Image squashFrame(const Image& pic, double sx, double sy);

// ---- the loading steps, open for tests and benchmarks -------------------------------------------

// What a sheet's ".json" says; nothing when it does not parse, a key has the wrong type or an
// integer key holds a fraction.
struct sheetMeta {
  int cell = 0;
  int cols = 0;
  int rows = 0;
  double scale = 0;
  double groundX = 0;
  double groundY = 0;
  double lift = 0;
  bool flying = false;
};
std::optional<sheetMeta> parseSheetMeta(std::string_view json);

// The art stem of a type ("mite"); "." when the type has no icon.
std::string unitSpriteName(unit::UnitType t);
// The drawn size of a type in world pixels.
double unitDrawn(unit::UnitType t);
UnitArtPtr loadUnitArt(unit::UnitType t);
// The art of the sheet whose files start with base ("…/mite" for "…/mite.json" and so on); none
// when the description or the sheet picture is missing or unusable.
UnitArtPtr loadSheetArt(const std::string& base, bool flying);
UnitArtPtr sheetArt(const sheetMeta& m, const Image& sheet, const Image* glowSheet, const Image* teamSheet,
                    bool flying);
UnitArtPtr portraitArt(const Image& pic, int size, bool flying);
void castShadows(unitArt& art);
// An alpha mask of the picture's bounds holding its red channel.
Alpha maskOf(const Image& pic);

// Forgets every cached record (tests and benchmarks only: readers may still hold old ones).
void resetUnitArtCache();
// Makes the cache behind unitArtFor, empty (the program's start-up calls it).
void prepareUnitArtCache();

}  // namespace corv::renderer
