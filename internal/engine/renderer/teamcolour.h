// Team colours and the painters that turn neutral art into an owner's art.
//
// Four team colours, chosen by the owner's player slot modulo 4, in a normal and a colour-safe
// set; the selection colour and the drag-box fill made from it; the team paint of an art's masked
// regions; the team body (a dark outline, a team glow around the silhouette and a tinted rim
// along it, on a picture padded by 4 pixels each side); the elliptical team ring under
// buildings; and the unit hit-point bar.
//
// The match scene switches the set with SetColourSafe when a match starts, before it makes any
// renderer; afterwards the table is only read. The painters are pure: they read their inputs and
// return new pictures. All pictures are premultiplied RGBA.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "grevel/render/image.h"
#include "internal/engine/draw/kernels.h"

namespace corv::renderer {

using Color = grevel::render::Color;  // straight (not premultiplied) 8-bit RGBA
using Pixel = grevel::render::Pixel;  // premultiplied 8-bit RGBA
using Image = grevel::render::Image;

// The owner's team colour: slot owner & 3 of the set in force; grey (150, 150, 150, 255) for an
// owner below 0.
Color PlayerColor(int owner);
// Switches the team colours and the selection colour to the colour-safe set (on) or back to the
// normal set (off). The normal set is in force when the program starts.
void SetColourSafe(bool on);
bool ColourSafe();

// The selection colour as stored (premultiplied), drawn as is by the selection brackets.
Pixel selectionStored();
// The selection colour un-premultiplied at full alpha.
Color selectionColour();
// The premultiplied fill of the drag-selection box: the selection colour at alpha 40.
Pixel SelectionBoxFill();

// ---- painters ---------------------------------------------------------------------------------

// Separable dilation of a width × height grid of flags (row by row, then column by column): a
// cell is set when any cell within r of it along the row, then along the column, is set.
std::vector<uint8_t> dilate(const std::vector<uint8_t>& flags, int width, int height, int r);
// Each channel p·(1 − t) + q·t, rounded half away from zero.
Pixel mixPremul(Pixel p, Pixel q, double t);
// Premultiplied over: dst·(255 − src alpha) / 255 + src per channel, truncated.
Pixel over(Pixel src, Pixel dst);

// A copy of pic tinted by colour (its alpha unused) where the mask is above 0; mask pixels are
// read at the picture's own coordinates, 0 outside the mask.
Image teamPaint(const Image& pic, const draw::Alpha& mask, Color colour);
// pic padded by 4 pixels each side (8 wider and taller, at (0, 0)) with a dark outline and a
// team-coloured glow around its solid core and a 35 % team rim one pixel wide along its edge.
Image teamBody(const Image& pic, Color colour);

// The anti-aliased elliptical band, 3.5 pixels wide, of a width × height footprint (at least
// 8 × 6) in the colour.
Image teamRingImage(int width, int height, Color colour);
// The ring of the owner's current colour, painted once per size and colour for the process.
std::shared_ptr<const Image> teamRing(int width, int height, int owner);
// Makes the cache behind teamRing, empty (the program's start-up calls it).
void prepareTeamRings();

// ---- hit-point bars ---------------------------------------------------------------------------

inline constexpr Pixel HPBarEmpty{17, 10, 12, 220};
inline constexpr Pixel HPBarHigh{70, 225, 95, 255};
inline constexpr Pixel HPBarMiddle{240, 205, 60, 255};
inline constexpr Pixel HPBarLow{235, 55, 45, 255};

// Whether a unit shows its bar: selected or hovered, or hurt less than 1.5 s before now (times in
// seconds of one clock).
bool hpBarVisible(bool selected, bool hovered, std::optional<double> lastHurt, double now);
// Overwrites every pixel of pic with the bar at fraction f (clamped to 0..1; NaN counts as 0): a
// border in the owner's colour at alpha 235 and an inner fill of ceil(f·(W − 2)) columns, red at
// 30 % or less, yellow up to 60 %, green above.
void paintHPBar(Image& pic, Color owner, double f);

}  // namespace corv::renderer
