// Fonts and text.
//
// A FontGenerator describes a font: where its TrueType data comes from, the colour its glyphs
// are filled with, and the face options (size, resolution, hinting). Generate makes the Font,
// which draws and measures strings. A Text is a renderable that draws a string with a font at
// every frame, either a fixed string or one asked afresh of a source.
//
// Positions and advances are 26.6 fixed-point numbers: 64 units per pixel.
//
// Threads: each Font serialises its own drawing and measuring with a mutex, so game tasks may
// measure while the draw task draws. Copies of a font share one face whose rendered glyphs are
// cached immutably; the FreeType face behind it is used only under its own lock. Every text
// takes its own copy of the font it is made with, because drawing sets the font's destination
// and pen.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/render/cache.h"
#include "grevel/render/image.h"
#include "grevel/render/renderable.h"
#include "grevel/render/truetype.h"
#include "grevel/timing/timing.h"

namespace grevel::render {

// A 26.6 fixed-point number: 64 units per pixel.
using Fixed = int32_t;

// The size, in points, of a font whose generator gives none. Set it before fonts are made.
extern double DefaultFontSize;

enum class Hinting {
  None,      // outlines as designed, fractional advances
  Vertical,  // snapped to the pixel grid vertically
  Full,      // snapped both ways, whole-pixel advances and kerning
};

// The rasteriser's face options.
struct FontOptions {
  double Size = 0;  // points; 0 means DefaultFontSize
  double DPI = 0;   // dots per inch; 0 means 72, where a point is a pixel
  ::grevel::render::Hinting Hinting = Hinting::None;
  int GlyphCacheEntries = 0;  // rendered glyphs kept; 0 means 512
  int SubPixelsX = 0;         // glyph positions per pixel across; 0 means 4
  int SubPixelsY = 0;         // and down; 0 means 1
};

// What glyphs are filled with: one colour everywhere, or a picture lying under the destination
// with the same origin (outside the picture: transparent).
class GlyphColor {
 public:
  static std::shared_ptr<const GlyphColor> Uniform(Color c);
  static std::shared_ptr<const GlyphColor> Picture(std::shared_ptr<const Image> img);
  // One colour given already premultiplied, stored as it is.
  static std::shared_ptr<const GlyphColor> UniformPremultiplied(Pixel p);

  bool IsUniform() const { return picture_ == nullptr; }
  Pixel UniformPixel() const { return uniform_; }  // premultiplied
  Pixel At(int x, int y) const { return picture_ == nullptr ? uniform_ : picture_->At(x, y); }

 private:
  Pixel uniform_;
  std::shared_ptr<const Image> picture_;
};

// A uniform glyph colour, the usual choice.
inline std::shared_ptr<const GlyphColor> UniformColor(Color c) { return GlyphColor::Uniform(c); }

class Font;

struct FontGenerator : FontOptions {
  // Where File is loaded; absent means SharedCache() (Generate fills it in).
  ::grevel::render::Cache* Cache = nullptr;
  // The path of a TrueType file, read through the engine's file access when RawFile is empty.
  std::string File;
  // TrueType data in memory. The bytes must outlive every font made from them (data built into
  // the program does).
  std::string_view RawFile;
  // The glyph colour; required.
  std::shared_ptr<const GlyphColor> Color;

  // Makes the font. Errors: InvalidInput "File" with neither File nor RawFile, InvalidInput
  // "Color" without a colour, and any load or parse error unchanged. Size and DPI stay as
  // they are in the font's copy of the generator (0 stays 0).
  base::Result<std::shared_ptr<Font>> Generate();
  // Makes the font from a font parsed already, leaving File and RawFile aside: fonts of every
  // size made from one parsed font share its bytes and its FreeType library, each with a face
  // of its own, and nothing is parsed again. Errors: InvalidInput "File" without a font,
  // InvalidInput "Color" without a colour, and a face FreeType cannot make.
  base::Result<std::shared_ptr<Font>> GenerateFrom(std::shared_ptr<const TrueTypeFont> parsed);
};

// The engine's default font: the built-in TrueType face, white, every option zero.
extern FontGenerator DefaultFontGenerator;
// A font generated from DefaultFontGenerator; each call returns a font of its own.
std::shared_ptr<Font> DefaultFont();
// The built-in TrueType data of the default font.
std::string_view DefaultFontData();

class Text;

// Anything with a text form, asked for it at every draw.
class Stringer {
 public:
  virtual ~Stringer() = default;
  virtual std::string String() const = 0;
};

class Font : public std::enable_shared_from_this<Font> {
 public:
  struct FaceCore;  // the shared face and its glyph cache

  // The generator the font was made from.
  const FontGenerator& Generator() const { return gen_; }
  // The box holding every glyph at the font's scale, in whole pixels, y down.
  intgeom::Rect2 Bounds() const { return bounds_; }
  std::shared_ptr<const TrueTypeFont> Parsed() const { return ttf_; }
  // The face's ascent (above the baseline) and descent (below it, positive) at the font's
  // scale, in 26.6 units, as the rasteriser reports them.
  struct VerticalMetrics {
    Fixed Ascent = 0;
    Fixed Descent = 0;
  };
  VerticalMetrics Metrics() const;

  // With Unsafe set, the font itself; otherwise a new font with the same generator, pen,
  // parsed font, bounds, Unsafe flag and fallbacks, and a mutex of its own.
  std::shared_ptr<Font> Copy();
  // A new font drawing in another colour over the same face: it shares the parsed font, the
  // face and its cached glyph coverage with this one, so recolouring costs no rasterising. The
  // copy has its own mutex, pen and fallbacks (this font's), and is never Unsafe.
  std::shared_ptr<Font> CopyWithColor(std::shared_ptr<const GlyphColor> color);

  // The advance width of s in 26.6 units: each drawable character's advance plus the kerning
  // between it and the previous drawable character. Characters no font has count nothing.
  Fixed MeasureString(std::string_view s);

  // Draws s onto dst with the pen starting at (x, y) in 26.6 units (y is the baseline).
  // Returns where the pen ends.
  intgeom::Point2 DrawString(Image& dst, Fixed x, Fixed y, std::string_view s);

  // A text at (x, y), layer 0, over src, with a copy of this font.
  std::shared_ptr<Text> NewStringerText(std::shared_ptr<const Stringer> src, double x, double y);
  // The same over a fixed string.
  std::shared_ptr<Text> NewText(std::string str, double x, double y);
  // The same showing an integer in decimal; *v must outlive the text.
  std::shared_ptr<Text> NewIntText(const std::atomic<int64_t>* v, double x, double y);

  // When set, Copy hands out this font itself.
  std::atomic<bool> Unsafe{false};
  // Fonts tried, in order, for characters this font has no glyph for. Set before drawing.
  std::vector<std::shared_ptr<Font>> Fallbacks;

  Font(FontGenerator gen, std::shared_ptr<const TrueTypeFont> ttf, std::shared_ptr<FaceCore> core,
       intgeom::Rect2 bounds);
  ~Font();

 private:
  FontGenerator gen_;
  std::shared_ptr<const TrueTypeFont> ttf_;
  std::shared_ptr<FaceCore> core_;
  struct Coverage;
  std::shared_ptr<const Coverage> coverage_;  // the uniform colour at each coverage value
  intgeom::Rect2 bounds_;
  // The face's glyphs come coloured in this font's colour (false for a recoloured copy).
  bool faceColored_ = true;
  std::mutex mutex_;
  // The drawer's pen after the last string drawn.
  Fixed dotX_ = 0, dotY_ = 0;

  // The face that draws a character, its glyph there, and the character's glyph in this font's
  // own face (which the kerning reads). The caller holds mutex_.
  struct Chosen;
  Chosen chooseLocked(char32_t r);
};

// A string drawn with a font at the text's position, its baseline one font size (in pixels)
// below the position.
class Text : public Layered<Renderable> {
 public:
  Text(std::shared_ptr<const Stringer> src, std::shared_ptr<Font> font, double x, double y);

  void Draw(Image& buff, double xOff, double yOff) override;
  // Width: the measured string rounded to whole pixels; height: the font size rounded.
  intgeom::Point2 GetDims() const override;

  // Shows this fixed string from now on.
  void SetString(std::string str);
  // Draws with f from now on (shared, not copied: only the draw task may draw with it then).
  void SetFont(std::shared_ptr<Font> f);
  std::shared_ptr<Font> GetFont() const;
  // The string as it would be drawn now.
  std::string StringLiteral() const;

 private:
  mutable std::mutex mu_;  // guards the two pointers, not the drawing
  std::shared_ptr<const Stringer> text_;
  std::shared_ptr<Font> d_;
};

// The frame-rate counter: a text showing a smoothed frames-per-second figure, measured from
// one draw to the next. The smoothed value is kept as a real number and only the shown figure
// is truncated, so a steady rate settles on that rate (60 shows as 59 or 60).
class DrawFPS : public Text {
 public:
  DrawFPS(double smoothing, std::shared_ptr<Font> font, double x, double y, timing::Clock clock);

  void Draw(Image& buff, double xOff, double yOff) override;

  // The figure shown.
  int64_t Shown() const { return fps_.load(std::memory_order_relaxed); }
  double Smoothed() const { return smoothed_; }

  // The weight of each new measurement, 0 to 1.
  const double Smoothing;

 private:
  std::atomic<int64_t> fps_{0};
  double smoothed_ = 0;
  timing::Clock clock_;
  timing::TimePoint lastTime_;
};

// A counter at (x, y); smoothing 0 means 0.25 and an absent font a copy of DefaultFont().
std::shared_ptr<DrawFPS> NewDrawFPS(double smoothing, std::shared_ptr<Font> font, double x, double y,
                                    timing::Clock clock = timing::Now);

}  // namespace grevel::render
