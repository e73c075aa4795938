// FreeType plumbing shared by the font sources of this package (included by .cpp files only).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <string_view>

#include "base/result.h"

namespace grevel::render {

// A new library and a face over TrueType bytes, which must outlive both. On failure nothing
// is left open and the error says what FreeType found wrong.
base::Result<void> OpenFace(std::string_view data, FT_Library& lib, FT_Face& face);

// FreeType's words for an error code.
std::string FreeTypeErrorText(FT_Error err);

}  // namespace grevel::render
