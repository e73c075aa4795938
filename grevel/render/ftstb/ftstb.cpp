// FreeType's calls used by the font sources, answered by stb_truetype (cross build only).
#include "grevel/render/ftstb/ft2build.h"

#include <cmath>
#include <cstring>
#include <string>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace {

// The one allocation behind a face's info pointer. The FT_FaceRec points into it for its size, its
// glyph slot and its two name strings, so it must stay at one address until FT_Done_Face deletes
// it. info refers to the caller's font bytes without copying them.
struct FaceExtra {
  stbtt_fontinfo info{};
  FT_SizeRec size;
  FT_GlyphSlotRec slot;
  std::string family, style;
};

FaceExtra& Extra(FT_Face face) { return *static_cast<FaceExtra*>(face->info); }

// A name-table string (platform 3, Unicode BMP, US English) as ASCII; other characters as '?'.
std::string Name(const stbtt_fontinfo& info, int id) {
  int len = 0;
  const char* s = stbtt_GetFontNameString(&info, &len, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                          STBTT_MS_LANG_ENGLISH, id);
  std::string out;
  if (s == nullptr) return out;
  // Each character is a big-endian byte pair: 0x00 0x46 gives 'F', 0x00 0xE9 gives '?'. An odd
  // last byte is dropped, and a surrogate pair becomes two '?'.
  for (int i = 0; i + 1 < len; i += 2) {
    unsigned c = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

}  // namespace

FT_Error FT_Init_FreeType(FT_Library* lib) {
  *lib = new FT_LibraryRec();
  return 0;
}

FT_Error FT_Done_FreeType(FT_Library lib) {
  delete lib;
  return 0;
}

FT_Error FT_New_Memory_Face(FT_Library, const FT_Byte* data, FT_Long size, FT_Long index, FT_Face* out) {
  *out = nullptr;
  // stb_truetype trusts the tables it finds: check at least that the directory lies inside.
  if (data == nullptr || size < 12 || index != 0) return 2;
  const int fonts = stbtt_GetNumberOfFonts(data);
  if (fonts < 1) return 2;
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || offset + 12 > size) return 2;
  // The header takes 12 bytes, with the table count in bytes 4 and 5, and each directory entry 16:
  // 9 tables need 12 + 144 = 156 bytes.
  const int tables = (data[offset + 4] << 8) | data[offset + 5];
  if (offset + 12 + int64_t{tables} * 16 > size) return 2;
  auto* extra = new FaceExtra();
  if (stbtt_InitFont(&extra->info, data, offset) == 0) {
    delete extra;
    return 2;
  }
  auto* face = new FT_FaceRec();
  face->info = extra;
  face->num_glyphs = extra->info.numGlyphs;
  extra->family = Name(extra->info, 1);
  extra->style = Name(extra->info, 2);
  face->family_name = extra->family.c_str();
  face->style_name = extra->style.c_str();
  // The scale for a one-pixel em is 1 / units per em; rounding its inverse undoes the float error,
  // so 0.001 gives 1000.
  face->units_per_EM =
      static_cast<unsigned short>(std::lround(1.0f / stbtt_ScaleForMappingEmToPixels(&extra->info, 1.0f)));
  int x0, y0, x1, y1;
  stbtt_GetFontBoundingBox(&extra->info, &x0, &y0, &x1, &y1);
  face->bbox = FT_BBox{x0, y0, x1, y1};
  face->size = &extra->size;
  face->glyph = &extra->slot;
  extra->slot.face = face;
  face->kerning = extra->info.kern != 0 || extra->info.gpos != 0;
  *out = face;
  return 0;
}

FT_Error FT_Done_Face(FT_Face face) {
  if (face == nullptr) return 0;
  // This frees the slot's pixels and the name strings too, so bitmap.buffer, family_name and
  // style_name end with the face.
  delete static_cast<FaceExtra*>(face->info);
  delete face;
  return 0;
}

// Width and resolutions are ignored: a height of 768 is 12 pixels per em, as at 72 dpi. The scale
// is 0 until this is called, and advances, boxes, bitmaps and kerning all depend on it.
FT_Error FT_Set_Char_Size(FT_Face face, FT_Long, FT_Long height26, FT_UInt, FT_UInt) {
  auto& e = Extra(face);
  face->scale = stbtt_ScaleForMappingEmToPixels(&e.info, static_cast<float>(height26) / 64.0f);
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&e.info, &ascent, &descent, &gap);
  // Whole pixels, outwards, as FreeType gives them for scalable faces.
  e.size.metrics.ascender = static_cast<FT_Pos>(std::ceil(ascent * face->scale)) * 64;
  // A descent of -200 units at 12 pixels per 1000-unit em is -2.4 pixels, floored to -3 and stored
  // as -192.
  e.size.metrics.descender = static_cast<FT_Pos>(std::floor(descent * face->scale)) * 64;
  return 0;
}

FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong charcode) {
  if (charcode > 0x10FFFF) return 0;
  return static_cast<FT_UInt>(stbtt_FindGlyphIndex(&Extra(face).info, static_cast<int>(charcode)));
}

FT_Error FT_Load_Glyph(FT_Face face, FT_UInt index, FT_Int32 flags) {
  auto& e = Extra(face);
  if (index >= static_cast<FT_UInt>(face->num_glyphs)) return 6;
  int advance, lsb;
  stbtt_GetGlyphHMetrics(&e.info, static_cast<int>(index), &advance, &lsb);
  double adv = advance * double{face->scale} * 64.0;
  // An advance of 600 units at 12 pixels per 1000-unit em is 7.2 pixels: 461 in 26.6 when
  // unhinted, 448 once rounded to 7 pixels.
  if ((flags & FT_LOAD_NO_HINTING) == 0) adv = std::round(adv / 64.0) * 64.0;  // hinted: whole pixels
  e.slot.advance = FT_Vector{static_cast<FT_Pos>(std::lround(adv)), 0};
  // A load drops the last translation and bitmap, so the order of calls is load, translate,
  // render.
  e.slot.outline = FT_Outline{face, static_cast<int>(index), 0, 0};
  e.slot.format = FT_GLYPH_FORMAT_OUTLINE;
  e.slot.bitmap = FT_Bitmap{};
  return 0;
}

void FT_Outline_Translate(FT_Outline* outline, FT_Pos dx, FT_Pos dy) {
  outline->dx += dx;
  outline->dy += dy;
}

void FT_Outline_Get_CBox(const FT_Outline* outline, FT_BBox* box) {
  // 26.6, y up, the translation included.
  *box = FT_BBox{};
  if (outline->face == nullptr) return;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // A glyph without contours, such as a space, keeps the all-zero box, without the translation.
  if (stbtt_GetGlyphBox(&Extra(outline->face).info, outline->glyph, &x0, &y0, &x1, &y1) == 0) return;
  const double s = double{outline->face->scale} * 64.0;
  *box = FT_BBox{static_cast<FT_Pos>(std::floor(x0 * s)) + outline->dx,
                 static_cast<FT_Pos>(std::floor(y0 * s)) + outline->dy,
                 static_cast<FT_Pos>(std::ceil(x1 * s)) + outline->dx,
                 static_cast<FT_Pos>(std::ceil(y1 * s)) + outline->dy};
}

FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode) {
  FT_Face face = slot->face;
  auto& e = Extra(face);
  const int glyph = slot->outline.glyph;
  const float sx = static_cast<float>(slot->outline.dx) / 64.0f;
  const float sy = -static_cast<float>(slot->outline.dy) / 64.0f;  // stb's y grows downwards
  int x0, y0, x1, y1;
  stbtt_GetGlyphBitmapBoxSubpixel(&e.info, glyph, face->scale, face->scale, sx, sy, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  // Checked before the slot is touched. The product is taken in 64 bits so that it cannot
  // overflow; the limit of 2^26 pixels is 8192 × 8192.
  if (w < 0 || h < 0 || int64_t{w} * h > (int64_t{1} << 26)) return 6;
  slot->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (w > 0 && h > 0) {
    stbtt_MakeGlyphBitmapSubpixel(&e.info, slot->pixels.data(), w, h, w, face->scale, face->scale, sx, sy,
                                  glyph);
  }
  // The buffer belongs to the slot's vector, so the next render on this face overwrites or moves
  // it. An empty glyph succeeds with 0 rows or columns.
  slot->bitmap = FT_Bitmap{static_cast<unsigned>(h), static_cast<unsigned>(w), w, slot->pixels.data(),
                           FT_PIXEL_MODE_GRAY};
  slot->bitmap_left = x0;
  // stb counts rows downwards from the baseline, so a top edge at y0 = -9 becomes 9 rows above it.
  slot->bitmap_top = -y0;
  return 0;
}

FT_Error FT_Get_Kerning(FT_Face face, FT_UInt left, FT_UInt right, FT_UInt, FT_Vector* kerning) {
  // The mode is ignored and nothing is rounded to whole pixels: -50 units at 12 pixels per
  // 1000-unit em is -38.4, stored as -38.
  const int k = stbtt_GetGlyphKernAdvance(&Extra(face).info, static_cast<int>(left), static_cast<int>(right));
  *kerning = FT_Vector{static_cast<FT_Pos>(std::lround(k * double{face->scale} * 64.0)), 0};
  return 0;
}

const char* FT_Error_String(FT_Error err) {
  switch (err) {
    case 0:
      return "no error";
    case 2:
      return "unknown file format";
    case 6:
      return "invalid argument";
  }
  return nullptr;
}
