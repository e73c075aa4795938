// Picture decoders, looked up by file extension.
//
// Two tables, each keyed by the lower-case extension with its dot (".png"): Decoder reads a whole
// picture, CfgDecoder reads only its header (size and channel count) so a loader can learn a
// picture's size without decoding it. Both start with ".png", ".jpg", ".jpeg", ".gif" and ".bmp".
// Registering keeps the first decoder an extension got.
//
// Decoders give straight (not premultiplied) RGBA8; ToImage turns that into the engine's
// premultiplied Image with the one conversion of grevel/render/image.h, so every format ends up
// with the same bytes for the same colours.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "grevel/render/image.h"

namespace grevel::render {

// A decoded picture: width × height pixels, straight RGBA8, rows packed top first.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// What a header says.
struct ImageConfig {
  int width = 0;
  int height = 0;
  int channels = 0;  // channels in the file: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
};

using DecodeFunc = std::function<base::Result<DecodedImage>(std::istream&)>;
using ConfigFunc = std::function<base::Result<ImageConfig>(std::istream&)>;

// Add a decoder for ext unless one is there already.
void RegisterDecoder(const std::string& ext, DecodeFunc d);
void RegisterCfgDecoder(const std::string& ext, ConfigFunc d);

// The decoder for ext (exactly as given: callers lower-case it where they mean to), if any.
std::optional<DecodeFunc> DecoderFor(std::string_view ext);
std::optional<ConfigFunc> CfgDecoderFor(std::string_view ext);

// The premultiplied image of a decoded picture, at (0, 0).
Image ToImage(DecodedImage&& decoded);

// The built-in formats, callable directly.
base::Result<DecodedImage> DecodePNG(std::istream& in);
base::Result<DecodedImage> DecodeJPEG(std::istream& in);
base::Result<DecodedImage> DecodeGIF(std::istream& in);
base::Result<DecodedImage> DecodeBMP(std::istream& in);
base::Result<ImageConfig> DecodePNGConfig(std::istream& in);
base::Result<ImageConfig> DecodeJPEGConfig(std::istream& in);
base::Result<ImageConfig> DecodeGIFConfig(std::istream& in);
base::Result<ImageConfig> DecodeBMPConfig(std::istream& in);

}  // namespace grevel::render
