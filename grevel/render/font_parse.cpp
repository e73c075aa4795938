#include "grevel/render/font_parse.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ERRORS_H

namespace grevel::render {

namespace {

std::string Reason(FT_Error code) {
  const char* text = FT_Error_String(code);
  return text != nullptr ? text : "error " + std::to_string(code);
}

}  // namespace

base::Result<ParsedFont> ParseFont(std::string bytes) {
  // A library per call: FreeType libraries are not to be shared between threads without a
  // lock, and loading fonts is rare.
  FT_Library lib = nullptr;
  if (FT_Error err = FT_Init_FreeType(&lib); err != 0) {
    return base::Error("parse font: " + Reason(err));
  }
  FT_Face face = nullptr;
  FT_Error err = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                    static_cast<FT_Long>(bytes.size()), 0, &face);
  if (err != 0) {
    FT_Done_FreeType(lib);
    return base::Error("parse font: " + Reason(err));
  }
  const bool scalable = FT_IS_SCALABLE(face);
  ParsedFont font;
  font.family = face->family_name != nullptr ? face->family_name : "";
  font.glyphs = face->num_glyphs;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!scalable) return base::Error("parse font: not an outline font");
  font.bytes = std::move(bytes);
  return font;
}

}  // namespace grevel::render
