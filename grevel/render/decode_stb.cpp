// The built-in PNG, JPEG, GIF and BMP decoders, over stb_image.
//
// This file holds the one STB_IMAGE_IMPLEMENTATION of the program: other code that needs
// stb_image includes the header without it and links against this library.
#include <climits>
#include <cstring>
#include <iterator>

#include "grevel/render/decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Larger than any picture the game ships (sheets run to a few thousand pixels), small enough
// that a damaged header cannot ask for gigabytes.
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace grevel::render {

namespace {

enum class Format { PNG, JPEG, GIF, BMP };

const char* Name(Format f) {
  switch (f) {
    case Format::PNG: return "png";
    case Format::JPEG: return "jpeg";
    case Format::GIF: return "gif";
    case Format::BMP: return "bmp";
  }
  return "image";
}

// The file signature of each format, checked before anything else so that a file whose
// extension lies is refused by the extension's decoder rather than read as something else.
bool HasSignature(Format f, const unsigned char* p, size_t n) {
  switch (f) {
    case Format::PNG:
      return n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0;
    case Format::JPEG:
      return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
    case Format::GIF:
      return n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
    case Format::BMP:
      return n >= 2 && p[0] == 'B' && p[1] == 'M';
  }
  return false;
}

base::Error NotThisFormat(Format f) {
  return base::Errorf("{}: invalid format: not a {} file", Name(f), Name(f));
}

base::Error StbError(Format f) {
  const char* why = stbi_failure_reason();
  return base::Errorf("{}: {}", Name(f), why != nullptr ? why : "cannot decode");
}

base::Result<DecodedImage> Decode(Format f, std::istream& in) {
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return base::Errorf("{}: read failed", Name(f));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!HasSignature(f, data, bytes.size())) return NotThisFormat(f);
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return base::Errorf("{}: file too large", Name(f));
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return StbError(f);
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
  stbi_image_free(pixels);
  return out;
}

// Serves the already-read signature bytes first, then the stream: the header reader only
// pulls what it needs.
struct HeaderSource {
  std::istream* in;
  unsigned char prefix[8];
  size_t prefixLen;
  size_t prefixPos;
};

int ReadCb(void* user, char* data, int size) {
  auto* s = static_cast<HeaderSource*>(user);
  int n = 0;
  while (n < size && s->prefixPos < s->prefixLen) data[n++] = static_cast<char>(s->prefix[s->prefixPos++]);
  if (n < size) {
    s->in->read(data + n, size - n);
    n += static_cast<int>(s->in->gcount());
  }
  return n;
}

void SkipCb(void* user, int n) {
  auto* s = static_cast<HeaderSource*>(user);
  if (n <= 0) return;  // the header readers never step back
  size_t fromPrefix = std::min(static_cast<size_t>(n), s->prefixLen - s->prefixPos);
  s->prefixPos += fromPrefix;
  s->in->ignore(static_cast<std::streamsize>(static_cast<size_t>(n) - fromPrefix));
}

int EofCb(void* user) {
  auto* s = static_cast<HeaderSource*>(user);
  return s->prefixPos >= s->prefixLen && (s->in->eof() || s->in->peek() == std::char_traits<char>::eof());
}

base::Result<ImageConfig> Config(Format f, std::istream& in) {
  HeaderSource src{&in, {}, 0, 0};
  in.read(reinterpret_cast<char*>(src.prefix), sizeof src.prefix);
  src.prefixLen = static_cast<size_t>(in.gcount());
  if (!HasSignature(f, src.prefix, src.prefixLen)) return NotThisFormat(f);
  in.clear(in.rdstate() & ~std::ios::failbit);
  const stbi_io_callbacks cb{ReadCb, SkipCb, EofCb};
  ImageConfig cfg;
  if (!stbi_info_from_callbacks(&cb, &src, &cfg.width, &cfg.height, &cfg.channels)) {
    return StbError(f);
  }
  return cfg;
}

}  // namespace

base::Result<DecodedImage> DecodePNG(std::istream& in) { return Decode(Format::PNG, in); }
base::Result<DecodedImage> DecodeJPEG(std::istream& in) { return Decode(Format::JPEG, in); }
base::Result<DecodedImage> DecodeGIF(std::istream& in) { return Decode(Format::GIF, in); }
base::Result<DecodedImage> DecodeBMP(std::istream& in) { return Decode(Format::BMP, in); }
base::Result<ImageConfig> DecodePNGConfig(std::istream& in) { return Config(Format::PNG, in); }
base::Result<ImageConfig> DecodeJPEGConfig(std::istream& in) { return Config(Format::JPEG, in); }
base::Result<ImageConfig> DecodeGIFConfig(std::istream& in) { return Config(Format::GIF, in); }
base::Result<ImageConfig> DecodeBMPConfig(std::istream& in) { return Config(Format::BMP, in); }

}  // namespace grevel::render
