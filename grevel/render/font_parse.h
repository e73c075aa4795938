// Checking that font bytes are a TrueType or OpenType font the engine can use.
#pragma once

#include <string>

#include "base/result.h"
#include "grevel/render/cache.h"

namespace grevel::render {

// Parses bytes as a font file (the first face of a collection); fails with the parser's
// reason, as "parse font: <reason>".
base::Result<ParsedFont> ParseFont(std::string bytes);

}  // namespace grevel::render
