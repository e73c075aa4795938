// The stb_image path behind our own checks (decode_stb.cpp), for the decoders built on it and
// for the tests that hold the library decoders to its output.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "grevel/render/decode.h"
#include "grevel/render/decode_checks.h"

namespace grevel::render {

// The rest of the stream, or "<fmt>: read failed".
base::Result<std::string> ReadAllBytes(decodecheck::Format f, std::istream& in);

// A whole picture of format f through stb_image, after the signature, the header's size and
// (JPEG) the segment walk have been checked.
base::Result<DecodedImage> StbDecode(decodecheck::Format f, std::string_view bytes);
// The header of a picture of format f; the size is checked against the budget.
base::Result<ImageConfig> StbConfig(decodecheck::Format f, std::istream& in);

}  // namespace grevel::render
