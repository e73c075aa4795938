// HUD text: the two embedded HUD fonts (a medium and a bold weight of one sans-serif family)
// at any pixel size, strings drawn with a drop shadow or an outline, measuring, truncating
// with an ellipsis, word wrapping, and compositing one picture onto another.
//
// Faces are engine fonts (full hinting, 72 dpi, so a point is a pixel) shared by every caller
// of the same weight and size. Sharing is safe: a font draws and measures under its own lock
// and its glyph coverage is cached immutably; drawing a face in a colour uses a recoloured
// copy over the same cached glyphs. Every face of a weight is made from that weight's font,
// parsed once for the run. Positions and advances are 26.6 fixed point.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grevel/render/font.h"
#include "internal/engine/hudart/core.h"

namespace corv::hudart {

// The font weight. Every value other than WeightBold selects the medium font.
enum Weight : int {
  WeightMedium = 0,
  WeightBold = 1,
};

// The bytes of the embedded TrueType file of a weight ("assets/fonts/hud-bold.ttf" for
// WeightBold, "assets/fonts/hud-medium.ttf" otherwise). Valid for the whole run.
std::string_view TTF(Weight w);

using FontFace = std::shared_ptr<grevel::render::Font>;

// The face of weight w at size pixels, rounded to a tenth of a pixel; one face per (w, size)
// for the whole run, all faces of w sharing one parsed font (Parsed()). The embedded fonts
// always parse: a failure stops the program.
FontFace Face(Weight w, double size);

// Draws s with its baseline origin at (x, y) in the straight colour c over a drop shadow one
// pixel right and down; returns the x just past the text.
int Text(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c);
// Text ending at x.
int TextRight(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c);
// Text centred on x (half the width rounded toward zero to the left).
int TextCentre(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c);
// s in c inside a dark one-pixel outline, without a shadow.
void Outlined(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c);

// The advance of s in whole pixels, rounded up.
int Measure(const FontFace& face, std::string_view s);
// The face's ascent in whole pixels, rounded up.
int Ascent(const FontFace& face);

// s, or s cut after a number of code points and ended with "…" so that it fits maxW pixels;
// when not even the first character and the ellipsis fit, the first character alone.
std::string Fit(const FontFace& face, std::string_view s, int maxW);
// s broken at spaces (U+0020 only) into lines of at most maxW pixels where possible; a word
// wider than maxW stands alone on its line. Runs of spaces make no empty words.
std::vector<std::string> Wrap(const FontFace& face, std::string_view s, int maxW);

// Composites src over dst with src's top-left moved by (x, y); nothing when src is absent.
void Blit(Image& dst, const Image* src, int x, int y);

}  // namespace corv::hudart
