// FreeType plumbing shared by the font sources of this package (included by .cpp files only).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "grevel/render/truetype.h"

namespace grevel::render {

// One FreeType library per parsed font, with the face its look-ups use. A face may be used by
// one thread at a time, and faces of one library are made and freed one at a time; apart from
// that, FreeType lets different faces of a library load and render glyphs on different threads
// at once. So the lock guards the look-up face and the making and freeing of every face in the
// library, and each size made from the font has a face of its own (OpenSizeFace) that its owner
// guards.
struct TrueTypeFont::Lib {
  std::mutex mu;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Lib() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

// A new library and a face over TrueType bytes, which must outlive both. On failure nothing
// is left open and the error says what FreeType found wrong.
base::Result<void> OpenFace(std::string_view data, FT_Library& lib, FT_Face& face);

// Another face over a parsed font's bytes, in the font's own library: no new library and no
// second parse of the font's file. Free it with CloseSizeFace before the font goes.
base::Result<FT_Face> OpenSizeFace(const TrueTypeFont& font);
void CloseSizeFace(const TrueTypeFont& font, FT_Face face);

// FreeType's words for an error code.
std::string FreeTypeErrorText(FT_Error err);

}  // namespace grevel::render
