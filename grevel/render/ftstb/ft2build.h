// The cross build has no FreeType: the font sources of this package include this header
// instead and get the few FreeType calls they make answered by stb_truetype. Outlines are
// rendered unhinted whatever the load flags ask, so glyph pixels differ slightly from the
// Linux build's.
#pragma once

#include <cstdint>
#include <vector>

#define FT_FREETYPE_H "grevel/render/ftstb/ft2build.h"
#define FT_OUTLINE_H "grevel/render/ftstb/ft2build.h"
#define FT_TRUETYPE_TABLES_H "grevel/render/ftstb/ft2build.h"
#define FT_ERRORS_H "grevel/render/ftstb/ft2build.h"

using FT_Error = int;
using FT_Int32 = int32_t;
using FT_Long = long;
using FT_ULong = unsigned long;
using FT_UInt = unsigned int;
using FT_Byte = unsigned char;
using FT_Pos = long;

struct FT_Vector {
  FT_Pos x = 0, y = 0;
};
struct FT_BBox {
  FT_Pos xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline constexpr FT_Int32 FT_LOAD_NO_HINTING = 0x2;
inline constexpr FT_Int32 FT_LOAD_NO_BITMAP = 0x8;
inline constexpr FT_Int32 FT_LOAD_TARGET_NORMAL = 0;
inline constexpr FT_Int32 FT_LOAD_TARGET_LIGHT = 0x10000;
enum FT_Glyph_Format { FT_GLYPH_FORMAT_NONE = 0, FT_GLYPH_FORMAT_OUTLINE = 1 };
enum FT_Render_Mode { FT_RENDER_MODE_NORMAL = 0 };
enum FT_Pixel_Mode { FT_PIXEL_MODE_NONE = 0, FT_PIXEL_MODE_GRAY = 2 };
enum FT_Kerning_Mode { FT_KERNING_DEFAULT = 0, FT_KERNING_UNFITTED = 1 };

struct FT_Bitmap {
  unsigned int rows = 0;
  unsigned int width = 0;
  int pitch = 0;
  unsigned char* buffer = nullptr;
  unsigned char pixel_mode = FT_PIXEL_MODE_NONE;
};

// The loaded glyph's outline: only its glyph and the translation asked for so far.
struct FT_FaceRec;
struct FT_Outline {
  FT_FaceRec* face = nullptr;
  int glyph = 0;
  FT_Pos dx = 0, dy = 0;  // 26.6, y up
};

struct FT_FaceRec;
struct FT_GlyphSlotRec {
  FT_FaceRec* face = nullptr;
  FT_Glyph_Format format = FT_GLYPH_FORMAT_NONE;
  FT_Vector advance;
  FT_Outline outline;
  FT_Bitmap bitmap;
  int bitmap_left = 0;
  int bitmap_top = 0;
  std::vector<unsigned char> pixels;
};
using FT_GlyphSlot = FT_GlyphSlotRec*;

struct FT_Size_Metrics {
  FT_Pos ascender = 0, descender = 0;  // 26.6
};
struct FT_SizeRec {
  FT_Size_Metrics metrics;
};

struct FT_LibraryRec {};
using FT_Library = FT_LibraryRec*;

struct FT_FaceRec {
  long num_glyphs = 0;
  const char* family_name = nullptr;
  const char* style_name = nullptr;
  unsigned short units_per_EM = 0;
  FT_BBox bbox;
  FT_SizeRec* size = nullptr;
  FT_GlyphSlot glyph = nullptr;
  // stb_truetype's side
  void* info = nullptr;
  float scale = 0;  // pixels per font unit
  bool kerning = false;
};
using FT_Face = FT_FaceRec*;

FT_Error FT_Init_FreeType(FT_Library* lib);
FT_Error FT_Done_FreeType(FT_Library lib);
FT_Error FT_New_Memory_Face(FT_Library lib, const FT_Byte* data, FT_Long size, FT_Long index, FT_Face* face);
FT_Error FT_Done_Face(FT_Face face);
FT_Error FT_Set_Char_Size(FT_Face face, FT_Long width26, FT_Long height26, FT_UInt hdpi, FT_UInt vdpi);
FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong charcode);
FT_Error FT_Load_Glyph(FT_Face face, FT_UInt index, FT_Int32 flags);
void FT_Outline_Translate(FT_Outline* outline, FT_Pos dx, FT_Pos dy);
void FT_Outline_Get_CBox(const FT_Outline* outline, FT_BBox* box);
FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode);
FT_Error FT_Get_Kerning(FT_Face face, FT_UInt left, FT_UInt right, FT_UInt mode, FT_Vector* kerning);
const char* FT_Error_String(FT_Error err);

#define FT_HAS_KERNING(face) ((face)->kerning)
#define FT_IS_SFNT(face) ((face) != nullptr)
#define FT_IS_SCALABLE(face) ((face) != nullptr)
