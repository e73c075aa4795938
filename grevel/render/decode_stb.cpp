// The GIF and BMP decoders, over stb_image, and the PNG and JPEG ones where the build has no
// libpng or libjpeg (decode_png.cpp, decode_jpeg.cpp). stb_image is trusted with nothing our own
// checks can catch first: the signature, the pixel budget read from the header (stb would
// allocate a whole 16384² screen for a 35-byte GIF), empty pictures and, for JPEG, the walk
// over the segments that refuses damaged or missing Huffman tables.
//
// This file holds the one STB_IMAGE_IMPLEMENTATION of the program: other code that needs
// stb_image includes the header without it and links against this library.
#include <climits>
#include <cstring>
#include <iterator>

#include "grevel/render/decode.h"
#include "grevel/render/decode_checks.h"
#include "grevel/render/decode_stb.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Our own budget (decode_checks.h) comes first; this only backs it up.
#define STBI_MAX_DIMENSIONS 8192
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace grevel::render {

using decodecheck::Format;
using decodecheck::Name;

namespace {

base::Error StbError(Format f) {
  const char* why = stbi_failure_reason();
  return base::Errorf("{}: {}", Name(f), why != nullptr ? why : "cannot decode");
}

// The size a header gives, checked against the budget before stb_image sees the file (its own
// limit makes it refuse an over-large file as an "unknown image type"); for JPEG after the
// segment walk.
base::Result<void> CheckHeader(Format f, const unsigned char* data, size_t n) {
  if (f == Format::JPEG) {
    auto frame = decodecheck::ScanJPEG(data, n, false);
    if (!frame.ok()) return frame.error();
    return base::Ok();
  }
  auto header = decodecheck::ReadHeader(f, data, n);
  if (!header.ok()) return header.error();
  if (f == Format::PNG) return decodecheck::CheckPNGChunks(data, n);
  if (f == Format::BMP) return decodecheck::CheckBMPData(data, n);
  return base::Ok();
}

}  // namespace

base::Result<std::string> ReadAllBytes(Format f, std::istream& in) {
  // In blocks: a character at a time costs more than decoding a sprite sheet.
  std::string bytes;
  if (std::streambuf* buf = in.rdbuf(); buf != nullptr && buf->in_avail() > 0) {
    bytes.reserve(static_cast<size_t>(buf->in_avail()));
  }
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    bytes.append(block, static_cast<size_t>(in.gcount()));
  if (in.bad()) return base::Errorf("{}: read failed", Name(f));
  return bytes;
}

base::Result<DecodedImage> StbDecode(Format f, std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!decodecheck::HasSignature(f, data, bytes.size())) return decodecheck::NotThisFormat(f);
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return base::Errorf("{}: file too large", Name(f));
  if (auto ok = CheckHeader(f, data, bytes.size()); !ok.ok()) return ok.error();
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return StbError(f);
  // The decoder must agree with the header it was checked by.
  if (auto ok = decodecheck::CheckSize(f, w, h); !ok.ok()) {
    stbi_image_free(pixels);
    return ok.error();
  }
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
  stbi_image_free(pixels);
  return out;
}

namespace {

// Serves the already-read signature bytes first, then the stream: the header reader only
// pulls what it needs.
struct HeaderSource {
  std::istream* in;
  unsigned char prefix[32];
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

}  // namespace

base::Result<ImageConfig> StbConfig(Format f, std::istream& in) {
  if (f == Format::JPEG) {
    // The JPEG header reader would build the Huffman tables it meets: walk the segments first.
    auto bytes = ReadAllBytes(f, in);
    if (!bytes.ok()) return bytes.error();
    auto frame =
        decodecheck::ScanJPEG(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), true);
    if (!frame.ok()) return frame.error();
    return ImageConfig{frame->Width, frame->Height, frame->Components};
  }
  HeaderSource src{&in, {}, 0, 0};
  in.read(reinterpret_cast<char*>(src.prefix), sizeof src.prefix);
  src.prefixLen = static_cast<size_t>(in.gcount());
  if (auto header = decodecheck::ReadHeader(f, src.prefix, src.prefixLen); !header.ok())
    return header.error();
  in.clear(in.rdstate() & ~std::ios::failbit);
  const stbi_io_callbacks cb{ReadCb, SkipCb, EofCb};
  ImageConfig cfg;
  if (!stbi_info_from_callbacks(&cb, &src, &cfg.width, &cfg.height, &cfg.channels)) return StbError(f);
  if (auto ok = decodecheck::CheckSize(f, cfg.width, cfg.height); !ok.ok()) return ok.error();
  return cfg;
}

namespace {

base::Result<DecodedImage> DecodeWithStb(Format f, std::istream& in) {
  auto bytes = ReadAllBytes(f, in);
  if (!bytes.ok()) return bytes.error();
  return StbDecode(f, *bytes);
}

}  // namespace

base::Result<DecodedImage> DecodeGIF(std::istream& in) { return DecodeWithStb(Format::GIF, in); }
base::Result<DecodedImage> DecodeBMP(std::istream& in) { return DecodeWithStb(Format::BMP, in); }
base::Result<ImageConfig> DecodeGIFConfig(std::istream& in) { return StbConfig(Format::GIF, in); }
base::Result<ImageConfig> DecodeBMPConfig(std::istream& in) { return StbConfig(Format::BMP, in); }
#if !GREVEL_HAVE_LIBPNG
base::Result<DecodedImage> DecodePNG(std::istream& in) { return DecodeWithStb(Format::PNG, in); }
base::Result<ImageConfig> DecodePNGConfig(std::istream& in) { return StbConfig(Format::PNG, in); }
#endif
#if !GREVEL_HAVE_LIBJPEG
base::Result<DecodedImage> DecodeJPEG(std::istream& in) { return DecodeWithStb(Format::JPEG, in); }
base::Result<ImageConfig> DecodeJPEGConfig(std::istream& in) { return StbConfig(Format::JPEG, in); }
#endif

}  // namespace grevel::render
