/*
 * Opens and closes FreeType faces over font bytes in memory and words the errors. OpenFace starts
 * a library together with its first face and takes no lock; OpenSizeFace and CloseSizeFace then
 * add and free further faces in a font's library, both under its mutex.
 */
#include "grevel/render/freetype_face.h"

#include <fmt/format.h>

namespace grevel::render {

std::string FreeTypeErrorText(FT_Error err) {
  const char* text = FT_Error_String(err);
  if (text != nullptr) return text;
  // FT_Error_String gives null for a code it has no text for; the number stands in then, code 7 as
  // "0x07".
  return fmt::format("FreeType error {:#04x}", static_cast<unsigned>(err));
}

base::Result<void> OpenFace(std::string_view data, FT_Library& lib, FT_Face& face) {
  lib = nullptr;
  face = nullptr;
  if (FT_Error err = FT_Init_FreeType(&lib); err != 0) {
    lib = nullptr;
    return base::Errorf("freetype: cannot start: {}", FreeTypeErrorText(err));
  }
  FT_Error err = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data.data()),
                                    static_cast<FT_Long>(data.size()), 0, &face);
  // FreeType also opens formats that are not SFNT, such as Type 1. Those are refused here, and the
  // face is freed before the library that owns it.
  if (err == 0 && !FT_IS_SFNT(face)) {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    face = nullptr;
    lib = nullptr;
    return base::Errorf("freetype: not a TrueType font");
  }
  if (err != 0) {
    FT_Done_FreeType(lib);
    face = nullptr;
    lib = nullptr;
    return base::Errorf("freetype: invalid TrueType data: {}", FreeTypeErrorText(err));
  }
  return base::Ok();
}

base::Result<FT_Face> OpenSizeFace(const TrueTypeFont& font) {
  TrueTypeFont::Lib& lib = font.FreeType();
  const std::string_view data = font.Data();
  FT_Face face = nullptr;
  std::scoped_lock lock(lib.mu);
  FT_Error err = FT_New_Memory_Face(lib.lib, reinterpret_cast<const FT_Byte*>(data.data()),
                                    static_cast<FT_Long>(data.size()), 0, &face);
  if (err != 0) return base::Errorf("freetype: invalid TrueType data: {}", FreeTypeErrorText(err));
  return face;
}

void CloseSizeFace(const TrueTypeFont& font, FT_Face face) {
  if (face == nullptr) return;
  TrueTypeFont::Lib& lib = font.FreeType();
  std::scoped_lock lock(lib.mu);
  FT_Done_Face(face);
}

}  // namespace grevel::render
