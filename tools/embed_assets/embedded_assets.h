// The asset tree carried inside the program. The build writes its definition
// (embedded_assets.cpp, by embed_assets) once the generated art and sounds exist; this
// declaration needs none of them, so code that reads the tree compiles meanwhile.
#pragma once

#include <span>

#include "grevel/fileutil/fs.h"

namespace corv::assets {

// Every file under assets/, sorted by tree path ("assets/..."), for fileutil::EmbeddedFS.
std::span<const grevel::fileutil::EmbeddedFile> Files();

}  // namespace corv::assets
