/*
 * Opens TrueType fonts through FreeType, measures and draws strings with them, and provides the
 * text objects that put strings on screen. A generator parses the font and builds a FaceCore,
 * which renders glyph masks on demand and caches them; fonts copied from one another share that
 * core. DrawString walks the string, picks this font or a fallback for each character, adds
 * kerning, and has DrawMask blend the mask into the image. Text reads its string and font under
 * its own lock and draws after releasing it. Below that, a font's mutex is taken before a core's.
 */
#include "grevel/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "base/lasting.h"
#include "base/utf8.h"
#include "grevel/alg/round.h"
#include "grevel/render/blend.h"
#include "grevel/render/clip.h"
#include "grevel/render/errors.h"
#include "grevel/render/freetype_face.h"

namespace grevel::render {

double DefaultFontSize = 12;

std::shared_ptr<const GlyphColor> GlyphColor::Uniform(Color c) {
  auto g = std::make_shared<GlyphColor>();
  g->uniform_ = Premultiply(c);
  return g;
}

std::shared_ptr<const GlyphColor> GlyphColor::Picture(std::shared_ptr<const Image> img) {
  auto g = std::make_shared<GlyphColor>();
  g->picture_ = img != nullptr ? std::move(img) : std::make_shared<const Image>();
  return g;
}

std::shared_ptr<const GlyphColor> GlyphColor::UniformPremultiplied(Pixel p) {
  auto g = std::make_shared<GlyphColor>();
  g->uniform_ = p;
  return g;
}

namespace {

// The widest or tallest glyph drawn, in ems at the font's size: real faces stay within a few
// (swashes, stacked accents).
constexpr int64_t kMaxGlyphEms = 8;

// The colour at each coverage value, premultiplied: a uniform colour's glyph rows become
// ordinary pixel rows that the engine's row blender composites.
using CoverageTable = std::array<Pixel, 256>;

// Entry a is the colour times a/255, so entry 0 is transparent and entry 255 is the colour itself.
// Opaque white at coverage 128 gives 128 in all four channels. Scaling alpha along with the colour
// keeps the entries premultiplied.
CoverageTable MakeCoverageTable(Pixel s) {
  CoverageTable t;
  for (unsigned a = 0; a < 256; ++a) {
    t[a] = Pixel{static_cast<uint8_t>(Div255(s.r * a)), static_cast<uint8_t>(Div255(s.g * a)),
                 static_cast<uint8_t>(Div255(s.b * a)), static_cast<uint8_t>(Div255(s.a * a))};
  }
  return t;
}

// Characters below this are looked up without taking a lock.
constexpr char32_t kTableRunes = 256;

// A glyph's coverage, placed relative to the whole-pixel pen position.
struct GlyphMask {
  // Offsets from the whole-pixel pen to the mask's top-left; top is negative for ink above the
  // baseline, since y grows downwards. Width stays 0 when there is nothing to draw.
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> alpha;  // width × height, top row first
  // The face's own colour through the coverage, premultiplied, when the face has a uniform
  // colour: ready for the row blender.
  std::vector<Pixel> colored;
};

struct GlyphInfo {
  uint32_t index = 0;
  bool ok = false;  // the font has a drawable glyph for the character
  Fixed advance = 0;
};

// Sub-pixel positions per pixel as a power of two from 1 to 64.
int SubPixels(int q) {
  // Rounds up: 3 becomes 4, and 100 stops at 64, the number of units in a 26.6 pixel. The
  // constructor swaps 0 for a default beforehand and raises the -1 to 1.
  if (q <= 0) return -1;
  int p = 1;
  while (p < q && p < 64) p <<= 1;
  return p;
}

// Pixels per em in 26.6 form, rounded to nearest: size 12 gives 768 at 72 dpi and 1024 at 96 dpi.
// The result is held between 1 unit and 8192 pixels.
int32_t FaceScale(double size, double dpi) {
  double s = std::floor(0.5 + size * dpi * 64 / 72);
  // Written as a negation so that NaN, which fails the comparison, lands here too.
  if (!(s >= 1)) return 1;
  if (s > 64.0 * 8192) return 64 * 8192;
  return static_cast<int32_t>(s);
}

}  // namespace

// One FreeType face at one scale with its caches. Shared by a font and its copies; safe to use
// from any thread. Cached glyphs are never changed once published. The face is made in the
// parsed font's library over its bytes, so another size of a font costs a face, not a parse.
struct Font::FaceCore {
  FaceCore(std::shared_ptr<const TrueTypeFont> ttf, const FontOptions& o, const GlyphColor* color)
      : ttf(std::move(ttf)) {
    // Only a uniform colour can be baked into cached masks; a picture's colour depends on where
    // the glyph lands.
    if (color != nullptr && color->IsUniform()) {
      colored = true;
      table = MakeCoverageTable(color->UniformPixel());
    }
    double size = o.Size == 0 ? DefaultFontSize : o.Size;
    double dpi = o.DPI == 0 ? 72 : o.DPI;
    scale = FaceScale(size, dpi);
    hinting = o.Hinting;
    switch (hinting) {
      case Hinting::None:
        loadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
        break;
      case Hinting::Vertical:
        loadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
        break;
      case Hinting::Full:
        loadFlags = FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP;
        break;
    }
    int sx = SubPixels(o.SubPixelsX == 0 ? 4 : o.SubPixelsX);
    int sy = SubPixels(o.SubPixelsY == 0 ? 1 : o.SubPixelsY);
    subX = sx < 1 ? 1 : sx;
    subY = sy < 1 ? 1 : sy;
    // A pixel is 64 units, so 4 positions are 16 units apart. Quantise relies on the steps being
    // powers of two.
    stepX = 64 / subX;
    stepY = 64 / subY;
    cacheLimit = o.GlyphCacheEntries > 0 ? static_cast<size_t>(o.GlyphCacheEntries) : 512;
    phases = static_cast<size_t>(subX * subY);
    tableMasks = std::make_unique<std::atomic<const GlyphMask*>[]>(kTableRunes * phases);
    for (size_t i = 0; i < kTableRunes * phases; ++i) tableMasks[i].store(nullptr);
    auto own = OpenSizeFace(*this->ttf);
    if (own.ok()) {
      face = *own;
      // At 72 dpi a point is a pixel, so scale, which already includes the DPI, is taken as 26.6
      // pixels.
      FT_Set_Char_Size(face, 0, scale, 72, 72);
      hasKerning = FT_HAS_KERNING(face);
      ascent = static_cast<Fixed>(face->size->metrics.ascender);
      // FreeType gives the descender as negative below the baseline; here it becomes a positive
      // distance.
      descent = static_cast<Fixed>(-face->size->metrics.descender);
    } else {
      opened = own.error();
    }
  }
  // The face reads the bytes ttf holds, so it is closed here, while that member is still alive.
  ~FaceCore() { CloseSizeFace(*ttf, face); }

  // The quantised pen: whole pixels and the sub-pixel phase.
  struct Pen {
    int64_t ix, iy;
    size_t phase;
    Fixed fx, fy;
  };
  // With the default 16-unit step, x = 90 becomes 96: pixel 1, fraction 32, phase 2 when y is 0.
  // Masking and shifting round down, so x = -10 becomes -16: pixel -1, fraction 48. Fractions thus
  // stay within 0 to 63 left of the origin too.
  Pen Quantise(int64_t x, int64_t y) const {
    // Round to the nearest sub-pixel step, then split into pixels and the phase.
    int64_t qx = (x + stepX / 2) & ~int64_t(stepX - 1);
    int64_t qy = (y + stepY / 2) & ~int64_t(stepY - 1);
    Pen p;
    p.ix = qx >> 6;
    p.iy = qy >> 6;
    p.fx = static_cast<Fixed>(qx & 63);
    p.fy = static_cast<Fixed>(qy & 63);
    p.phase = static_cast<size_t>((p.fx / stepX) * subY + p.fy / stepY);
    return p;
  }

  // Characters below 256 are read from a pointer table first. On a miss the slot is checked again
  // under the lock, because another thread may have filled it meanwhile. Failed lookups are cached
  // as well, with ok false.
  GlyphInfo Info(char32_t r) {
    if (r < kTableRunes) {
      const GlyphInfo* g = tableInfo[r].load(std::memory_order_acquire);
      if (g != nullptr) return *g;
    }
    std::scoped_lock lock(mu);
    if (r < kTableRunes) {
      if (const GlyphInfo* g = tableInfo[r].load(std::memory_order_acquire)) return *g;
      // A deque keeps its elements in place as it grows at the end, so published pointers stay
      // valid.
      const GlyphInfo& g = infos.emplace_back(LoadInfoLocked(r));
      // Release pairs with the acquire loads: a reader that sees the pointer also sees the
      // finished entry.
      tableInfo[r].store(&g, std::memory_order_release);
      return g;
    }
    auto it = runeInfo.find(r);
    if (it != runeInfo.end()) return it->second;
    return runeInfo.emplace(r, LoadInfoLocked(r)).first->second;
  }

  // The mask of a glyph that Info said is drawable. The pointer lives as long as the core.
  const GlyphMask* Mask(char32_t r, uint32_t index, size_t phase, Fixed fx, Fixed fy) {
    std::atomic<const GlyphMask*>* slot = nullptr;
    if (r < kTableRunes) {
      // Slots lie phase by phase within a character: 'A' (65) at phase 2 of 4 uses slot 262.
      slot = &tableMasks[r * phases + phase];
      if (const GlyphMask* m = slot->load(std::memory_order_acquire)) return m;
    }
    std::scoped_lock lock(mu);
    if (slot != nullptr) {
      if (const GlyphMask* m = slot->load(std::memory_order_acquire)) return m;
      const GlyphMask* m =
          masks.emplace_back(std::make_unique<const GlyphMask>(RenderLocked(index, fx, fy))).get();
      slot->store(m, std::memory_order_release);
      return m;
    }
    uint64_t key = (uint64_t{index} << 8) | phase;
    auto it = otherMasks.find(key);
    if (it != otherMasks.end()) return it->second.get();
    if (otherMasks.size() >= cacheLimit) {
      // Full: keep the old masks alive (a drawer may still hold one) but forget them.
      for (auto& [k, m] : otherMasks) retired.push_back(std::move(m));
      otherMasks.clear();
    }
    auto m = std::make_unique<const GlyphMask>(RenderLocked(index, fx, fy));
    const GlyphMask* out = m.get();
    otherMasks.emplace(key, std::move(m));
    return out;
  }

  // The indexes ia and ib are glyphs of this face. The first pair with a low left character and a
  // low right one fills the row for all 256 right characters, after which such pairs need no lock.
  // Pairs with a character from 256 up go through the locked map.
  Fixed Kern(char32_t a, uint32_t ia, char32_t b, uint32_t ib) {
    if (!hasKerning) return 0;
    if (a < kTableRunes && b < kTableRunes) {
      const KernRow* row = kernRows[a].load(std::memory_order_acquire);
      if (row == nullptr) {
        std::scoped_lock lock(mu);
        row = kernRows[a].load(std::memory_order_acquire);
        if (row == nullptr) {
          auto fresh = std::make_unique<KernRow>();
          for (char32_t c = 0; c < kTableRunes; ++c) {
            (*fresh)[c] = KernLocked(ia, FT_Get_Char_Index(face, static_cast<FT_ULong>(c)));
          }
          row = kernRowStore.emplace_back(std::move(fresh)).get();
          kernRows[a].store(row, std::memory_order_release);
        }
      }
      return (*row)[b];
    }
    std::scoped_lock lock(mu);
    uint64_t key = (uint64_t{ia} << 32) | ib;
    auto it = otherKerns.find(key);
    if (it != otherKerns.end()) return it->second;
    Fixed k = KernLocked(ia, ib);
    // Past 65536 pairs the map stops growing and further ones are worked out on each call.
    if (otherKerns.size() < 65536) otherKerns.emplace(key, k);
    return k;
  }

  // The caller holds mu, since each load overwrites the face's glyph slot. A failure leaves ok
  // false, which sends chooseLocked on to the fallbacks.
  GlyphInfo LoadInfoLocked(char32_t r) {
    GlyphInfo g;
    if (face == nullptr) return g;
    g.index = FT_Get_Char_Index(face, static_cast<FT_ULong>(r));
    if (g.index == 0) return g;
    if (FT_Load_Glyph(face, g.index, loadFlags) != 0) return g;
    g.ok = true;
    g.advance = static_cast<Fixed>(face->glyph->advance.x);
    return g;
  }

  // A failure returns an empty mask, which is cached like the others; DrawString then draws no ink
  // but still advances. The glyph is loaded again because the slot may hold a different one since
  // Info.
  GlyphMask RenderLocked(uint32_t index, Fixed fx, Fixed fy) {
    GlyphMask m;
    if (face == nullptr || FT_Load_Glyph(face, index, loadFlags) != 0) return m;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return m;
    // The pen's fraction moves the outline right and down (FreeType's y grows upwards).
    FT_Outline_Translate(&slot->outline, fx, -fy);
    // A damaged font can give a glyph outline thousands of ems across: such a glyph is drawn
    // as nothing rather than rendered into a mask of many megabytes (and cached).
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const int64_t em = std::max<int64_t>(int64_t{scale} / 64, 1);
    // At 12 pixels per em this is (8 * 12 + 64) * 64 = 10240 units, or 160 pixels; the extra 64
    // gives small sizes some room.
    const int64_t limit = (kMaxGlyphEms * em + 64) * 64;  // 26.6
    if (int64_t{box.xMax} - box.xMin > limit || int64_t{box.yMax} - box.yMin > limit) return m;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return m;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return m;
    m.left = slot->bitmap_left;
    m.top = -slot->bitmap_top;
    m.width = static_cast<int>(bm.width);
    m.height = static_cast<int>(bm.rows);
    m.alpha.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
    for (int y = 0; y < m.height; ++y) {
      // Bitmap rows are pitch bytes apart, which can exceed the width; copying row by row packs
      // the mask tightly, as DrawMask expects.
      const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      std::copy(row, row + m.width, m.alpha.begin() + static_cast<ptrdiff_t>(y) * m.width);
    }
    if (colored) {
      m.colored.resize(m.alpha.size());
      for (size_t i = 0; i < m.alpha.size(); ++i) m.colored[i] = table[m.alpha[i]];
    }
    return m;
  }

  // Unfitted kerning arrives scaled but not rounded, so the rounding is done below. Under hinting
  // 20 becomes 0, 40 becomes 64 and -40 becomes -64.
  Fixed KernLocked(uint32_t ia, uint32_t ib) {
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(face, ia, ib, FT_KERNING_UNFITTED, &k) != 0) return 0;
    Fixed v = static_cast<Fixed>(k.x);
    // Hinted faces keep the pen on whole pixels.
    if (hinting != Hinting::None) v = (v + 32) & ~63;
    return v;
  }

  std::shared_ptr<const TrueTypeFont> ttf;
  base::Result<void> opened;
  int32_t scale = 0;
  Hinting hinting = Hinting::None;
  FT_Int32 loadFlags = 0;
  int subX = 4, subY = 1, stepX = 16, stepY = 64;
  size_t phases = 4;
  size_t cacheLimit = 512;
  bool hasKerning = false;
  Fixed ascent = 0, descent = 0;  // fixed once the face is open
  bool colored = false;           // masks carry the colour below
  CoverageTable table{};

  std::mutex mu;  // guards the FreeType face and every map below
  FT_Face face = nullptr;

  using KernRow = std::array<Fixed, kTableRunes>;
  std::array<std::atomic<const GlyphInfo*>, kTableRunes> tableInfo{};
  std::unique_ptr<std::atomic<const GlyphMask*>[]> tableMasks;
  std::array<std::atomic<const KernRow*>, kTableRunes> kernRows{};
  std::deque<GlyphInfo> infos;
  std::vector<std::unique_ptr<const GlyphMask>> masks;
  std::vector<std::unique_ptr<const KernRow>> kernRowStore;
  std::unordered_map<char32_t, GlyphInfo> runeInfo;
  std::unordered_map<uint64_t, std::unique_ptr<const GlyphMask>> otherMasks;
  std::vector<std::unique_ptr<const GlyphMask>> retired;
  std::unordered_map<uint64_t, Fixed> otherKerns;
};

struct Font::Coverage {
  CoverageTable table;
};

Font::Font(FontGenerator gen, std::shared_ptr<const TrueTypeFont> ttf, std::shared_ptr<FaceCore> core,
           intgeom::Rect2 bounds)
    : gen_(std::move(gen)), ttf_(std::move(ttf)), core_(std::move(core)), bounds_(bounds) {
  auto c = std::make_shared<Coverage>();
  if (gen_.Color != nullptr) c->table = MakeCoverageTable(gen_.Color->UniformPixel());
  coverage_ = std::move(c);
}

Font::~Font() = default;

// Needs no lock: both values are set in the core's constructor and left alone after it.
Font::VerticalMetrics Font::Metrics() const { return {core_->ascent, core_->descent}; }

base::Result<std::shared_ptr<Font>> FontGenerator::Generate() {
  if (File.empty() && RawFile.empty()) return InvalidInputError("File");
  if (Color == nullptr) return InvalidInputError("Color");
  if (Cache == nullptr) Cache = &SharedCache();
  std::shared_ptr<const TrueTypeFont> ttf;
  if (!RawFile.empty()) {
    auto parsed = ParseTrueTypeView(RawFile);
    if (!parsed.ok()) return parsed.error();
    ttf = *parsed;
  } else {
    auto loaded = Cache->LoadFont(File);
    if (!loaded.ok()) return loaded.error();
    std::shared_ptr<const ParsedFont> file = *loaded;
    auto parsed = ParseTrueTypeOwned(file, file->bytes);
    if (!parsed.ok()) return parsed.error();
    ttf = *parsed;
  }
  return GenerateFrom(std::move(ttf));
}

base::Result<std::shared_ptr<Font>> FontGenerator::GenerateFrom(std::shared_ptr<const TrueTypeFont> ttf) {
  if (ttf == nullptr) return InvalidInputError("File");
  if (Color == nullptr) return InvalidInputError("Color");
  if (Cache == nullptr) Cache = &SharedCache();
  auto core = std::make_shared<Font::FaceCore>(ttf, *this, Color.get());
  if (!core->opened.ok()) return core->opened.error();
  intgeom::Rect2 bounds = ttf->Bounds(core->scale);
  return std::make_shared<Font>(*this, std::move(ttf), std::move(core), bounds);
}

// A copy shares the parsed font and the core with its caches, but has its own mutex and pen. With
// Unsafe set the same font is returned, so callers then share those too.
std::shared_ptr<Font> Font::Copy() {
  if (Unsafe.load()) return shared_from_this();
  std::scoped_lock lock(mutex_);
  auto f = std::make_shared<Font>(gen_, ttf_, core_, bounds_);
  f->dotX_ = dotX_;
  f->dotY_ = dotY_;
  f->Unsafe.store(false);
  f->faceColored_ = faceColored_;
  f->Fallbacks = Fallbacks;
  return f;
}

std::shared_ptr<Font> Font::CopyWithColor(std::shared_ptr<const GlyphColor> color) {
  FontGenerator gen;
  std::vector<std::shared_ptr<Font>> fallbacks;
  {
    std::scoped_lock lock(mutex_);
    gen = gen_;
    fallbacks = Fallbacks;
  }
  gen.Color = color != nullptr ? std::move(color) : GlyphColor::Uniform(Color{});
  auto f = std::make_shared<Font>(std::move(gen), ttf_, core_, bounds_);
  // The shared core's masks may hold the old colour baked in; false makes DrawMask use their plain
  // coverage with the new table.
  f->faceColored_ = false;
  f->Fallbacks = std::move(fallbacks);
  return f;
}

// The face that draws a character: this font's, or the first fallback's that has it.
struct Font::Chosen {
  FaceCore* core = nullptr;  // null when no font has the character
  GlyphInfo info;            // the glyph in core's face
  uint32_t kernIndex = 0;    // the character's glyph in this font's own face
};

// Fallbacks are tried in order, and their own fallbacks are not consulted. kernIndex stays this
// font's glyph even when a fallback draws, because kerning is read from this font's face.
Font::Chosen Font::chooseLocked(char32_t r) {
  const GlyphInfo own = core_->Info(r);
  if (own.ok) return {core_.get(), own, own.index};
  for (const auto& fb : Fallbacks) {
    if (fb == nullptr) continue;
    const GlyphInfo g = fb->core_->Info(r);
    if (g.ok) return {fb->core_.get(), g, own.index};
  }
  return {};
}

// Follows the same steps as DrawString, without drawing, so the width matches how far the pen
// moves there. A character that no font has leaves prev alone: the characters on both sides of it
// are kerned as neighbours.
Fixed Font::MeasureString(std::string_view s) {
  std::scoped_lock lock(mutex_);
  int64_t width = 0;
  bool havePrev = false;
  char32_t prev = 0;
  uint32_t prevIndex = 0;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    char32_t r = base::DecodeRune(s, i, n);
    i += n;
    const Chosen c = chooseLocked(r);
    if (c.core == nullptr) continue;
    if (havePrev) width += core_->Kern(prev, prevIndex, r, c.kernIndex);
    width += c.info.advance;
    havePrev = true;
    prev = r;
    prevIndex = c.kernIndex;
  }
  return static_cast<Fixed>(width);
}

namespace {

// Composites the colour through a glyph mask whose top-left lies at (x0, y0) in dst:
// each pixel gets the colour scaled by the coverage, alpha-over.
void DrawMask(Image& dst, const GlyphColor& color, const CoverageTable& table, const GlyphMask& m,
              bool ownColor, int64_t x0, int64_t y0) {
  // ClipCopy is given positions relative to the image's corner, so minX and minY are taken off
  // here and added back below.
  const ClipSpan s = ClipCopy(0, 0, m.width, m.height, m.width, m.height, x0 - dst.minX, y0 - dst.minY,
                              dst.width, dst.height);
  if (s.Empty()) return;
  const int64_t xs = dst.minX + s.dstX, ys = dst.minY + s.dstY, ye = ys + s.h;
  const int count = static_cast<int>(s.w);
  static const BlendRowFn blend = BlendRowImpl();
  std::array<Pixel, 256> rowBuf;
  std::vector<Pixel> wide;
  Pixel* row = rowBuf.data();
  if (count > 256) {
    wide.resize(static_cast<size_t>(count));
    row = wide.data();
  }
  const bool uniform = color.IsUniform();
  if (ownColor) {
    for (int64_t y = ys; y < ye; ++y) {
      // xs - x0 skips the columns clipped off at the left: a mask placed at -3 in an image
      // starting at 0 is read from column 3.
      const Pixel* src = m.colored.data() + (y - y0) * m.width + (xs - x0);
      uint8_t* d = dst.pix.data() + dst.PixOffset(static_cast<int>(xs), static_cast<int>(y));
      blend(d, reinterpret_cast<const uint8_t*>(src), count);
    }
    return;
  }
  for (int64_t y = ys; y < ye; ++y) {
    const uint8_t* mrow = m.alpha.data() + (y - y0) * m.width + (xs - x0);
    for (int i = 0; i < count; ++i) {
      unsigned a = mrow[i];
      if (uniform) {
        row[i] = table[a];
      } else {
        // The picture is read at the image position rather than from the glyph's corner, so it
        // runs on across letters instead of restarting in each.
        Pixel s = color.At(static_cast<int>(xs + i), static_cast<int>(y));
        row[i] = Pixel{static_cast<uint8_t>(Div255(s.r * a)), static_cast<uint8_t>(Div255(s.g * a)),
                       static_cast<uint8_t>(Div255(s.b * a)), static_cast<uint8_t>(Div255(s.a * a))};
      }
    }
    uint8_t* d = dst.pix.data() + dst.PixOffset(static_cast<int>(xs), static_cast<int>(y));
    blend(d, reinterpret_cast<const uint8_t*>(row), count);
  }
}

}  // namespace

intgeom::Point2 Font::DrawString(Image& dst, Fixed x, Fixed y, std::string_view s) {
  std::scoped_lock lock(mutex_);
  int64_t dotX = x, dotY = y;
  bool havePrev = false;
  char32_t prev = 0;
  uint32_t prevIndex = 0;
  const GlyphColor& color = *gen_.Color;
  const CoverageTable& table = coverage_->table;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    char32_t r = base::DecodeRune(s, i, n);
    i += n;
    const Chosen c = chooseLocked(r);
    if (c.core == nullptr) continue;  // no font has it: no ink, no advance, no kerning pair
    FaceCore* by = c.core;
    if (havePrev) dotX += core_->Kern(prev, prevIndex, r, c.kernIndex);
    // The rounded position is used for drawing alone; dotX keeps the exact sum, so rounding errors
    // do not add up along the string.
    FaceCore::Pen pen = by->Quantise(dotX, dotY);
    const GlyphMask* m = by->Mask(r, c.info.index, pen.phase, pen.fx, pen.fy);
    // A glyph of this font's own face comes coloured already; a fallback's takes this font's
    // colour through its coverage.
    bool ownColor = faceColored_ && by == core_.get() && by->colored && !m->colored.empty();
    if (m->width > 0) DrawMask(dst, color, table, *m, ownColor, pen.ix + m->left, pen.iy + m->top);
    dotX += c.info.advance;
    havePrev = true;
    prev = r;
    prevIndex = c.kernIndex;
  }
  dotX_ = static_cast<Fixed>(dotX);
  dotY_ = static_cast<Fixed>(dotY);
  return intgeom::Point2(dotX, dotY);
}

namespace {

class StringStringer final : public Stringer {
 public:
  explicit StringStringer(std::string s) : s_(std::move(s)) {}
  std::string String() const override { return s_; }

 private:
  const std::string s_;
};

// Reads the number anew on each String call, so the text follows it. The pointer is not owned: the
// number must outlive the text.
class IntPointerStringer final : public Stringer {
 public:
  explicit IntPointerStringer(const std::atomic<int64_t>* v) : v_(v) {}
  std::string String() const override { return v_ == nullptr ? "0" : std::to_string(v_->load()); }

 private:
  const std::atomic<int64_t>* v_;
};

double SizeOf(const Font& f) { return f.Generator().Size == 0 ? DefaultFontSize : f.Generator().Size; }

}  // namespace

// The text gets its own copy, so drawing it does not hold this font's mutex or move its pen,
// unless Unsafe makes Copy return this font.
std::shared_ptr<Text> Font::NewStringerText(std::shared_ptr<const Stringer> src, double x, double y) {
  return std::make_shared<Text>(std::move(src), Copy(), x, y);
}

std::shared_ptr<Text> Font::NewText(std::string str, double x, double y) {
  return NewStringerText(std::make_shared<StringStringer>(std::move(str)), x, y);
}

std::shared_ptr<Text> Font::NewIntText(const std::atomic<int64_t>* v, double x, double y) {
  return NewStringerText(std::make_shared<IntPointerStringer>(v), x, y);
}

Text::Text(std::shared_ptr<const Stringer> src, std::shared_ptr<Font> font, double x, double y)
    : Layered<Renderable>(x, y, 0), text_(std::move(src)), d_(std::move(font)) {}

void Text::Draw(Image& buff, double xOff, double yOff) {
  std::shared_ptr<const Stringer> src;
  std::shared_ptr<Font> font;
  {
    // Takes the pointers under the lock and draws without it, so SetString and SetFont need not
    // wait for drawing.
    std::scoped_lock lock(mu_);
    src = text_;
    font = d_;
  }
  if (src == nullptr || font == nullptr) return;
  int64_t px = 0, py = 0, size = 0;
  if (!ToPixel(xOff + X(), px) || !ToPixel(yOff + Y(), py) || !ToPixel(SizeOf(*font), size)) return;
  // The pen is a 26.6 number: positions beyond ±2^24 pixels are nowhere near the screen.
  constexpr int64_t kLimit = int64_t{1} << 24;
  // y is the top of the text, while DrawString wants the baseline: size 12 at y = 100 draws at
  // 112.
  int64_t baseline = size + py;
  // The limit times 64 is 2^30, which fits in a signed 32-bit number.
  if (px < -kLimit || px > kLimit || baseline < -kLimit || baseline > kLimit) return;
  font->DrawString(buff, static_cast<Fixed>(px * 64), static_cast<Fixed>(baseline * 64), src->String());
}

intgeom::Point2 Text::GetDims() const {
  std::shared_ptr<const Stringer> src;
  std::shared_ptr<Font> font;
  {
    std::scoped_lock lock(mu_);
    src = text_;
    font = d_;
  }
  if (src == nullptr || font == nullptr) return {0, 0};
  // Adding half a pixel rounds to nearest: 100 units (1.56 pixels) become 2.
  int64_t w = (int64_t{font->MeasureString(src->String())} + 32) >> 6;
  double h = alg::RoundF64(SizeOf(*font));
  return {w, std::isfinite(h) ? static_cast<int64_t>(h) : 0};
}

void Text::SetString(std::string str) {
  auto s = std::make_shared<StringStringer>(std::move(str));
  std::scoped_lock lock(mu_);
  text_ = std::move(s);
}

// The font is kept as given, with no copy; null stops the text from drawing.
void Text::SetFont(std::shared_ptr<Font> f) {
  std::scoped_lock lock(mu_);
  d_ = std::move(f);
}

std::shared_ptr<Font> Text::GetFont() const {
  std::scoped_lock lock(mu_);
  return d_;
}

std::string Text::StringLiteral() const {
  std::shared_ptr<const Stringer> src;
  {
    std::scoped_lock lock(mu_);
    src = text_;
  }
  return src == nullptr ? std::string() : src->String();
}

FontGenerator DefaultFontGenerator = [] {
  FontGenerator g;
  g.RawFile = DefaultFontData();
  g.Color = UniformColor(Color{255, 255, 255, 255});
  return g;
}();

std::shared_ptr<Font> DefaultFont() {
  // Generated once; every caller gets a copy of its own (copies share the cached glyphs).
  static const std::shared_ptr<Font>& font = base::Lasting<std::shared_ptr<Font>>([] {
    // Generate fills in Cache on the object it is called on, so working on a copy leaves the
    // global as it is. Changes made to the global after the first call do not reach this font.
    FontGenerator g = DefaultFontGenerator;
    auto f = g.Generate();
    return f.ok() ? *f : nullptr;
  }());
  return font == nullptr ? nullptr : font->Copy();
}

// The base class is built before fps_, so only its address is passed; the number is read later, by
// String. lastTime_ calls clock_, so clock_ has to be initialised first.
DrawFPS::DrawFPS(double smoothing, std::shared_ptr<Font> font, double x, double y, timing::Clock clock)
    : Text(std::make_shared<IntPointerStringer>(&fps_), nullptr, x, y),
      Smoothing(smoothing == 0 ? 0.25 : smoothing),
      clock_(std::move(clock)),
      lastTime_(clock_()) {
  SetFont(font != nullptr ? font->Copy() : DefaultFont());
}

void DrawFPS::Draw(Image& buff, double xOff, double yOff) {
  timing::TimePoint now = clock_();
  double measured = timing::FPS(lastTime_, now);
  // Smoothing is the weight of the newest frame: at 0.25, a measured 60 over a running 40 gives 15
  // + 30 = 45.
  smoothed_ = measured * Smoothing + (1 - Smoothing) * smoothed_;
  // Must come before Text::Draw, which reads fps_ through the stringer; the fraction is cut off.
  fps_.store(static_cast<int64_t>(smoothed_), std::memory_order_relaxed);
  lastTime_ = now;
  Text::Draw(buff, xOff, yOff);
}

std::shared_ptr<DrawFPS> NewDrawFPS(double smoothing, std::shared_ptr<Font> font, double x, double y,
                                    timing::Clock clock) {
  return std::make_shared<DrawFPS>(smoothing, std::move(font), x, y, std::move(clock));
}

}  // namespace grevel::render
