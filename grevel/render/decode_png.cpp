// The PNG decoder, over libpng (builds without it use stb_image: decode_stb.cpp).
//
// Every kind of PNG becomes straight RGBA8 exactly as the stb_image path made it, so pictures
// keep their bytes: 16-bit samples keep their high byte, grey is copied into red, green and
// blue, palettes are looked up, a tRNS chunk becomes alpha (compared at the file's own depth),
// low bit depths are scaled to 0..255, and gamma chunks are ignored.
//
// libpng reports errors by longjmp: the function that calls setjmp is plain C in style, with no
// C++ object alive across the jump, and hands back a malloc'd buffer and a message.
#if GREVEL_HAVE_LIBPNG

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grevel/render/decode.h"
#include "grevel/render/decode_checks.h"
#include "grevel/render/decode_stb.h"

namespace grevel::render {

namespace {

using decodecheck::Format;

struct PngSource {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

struct PngOutcome {
  int width;
  int height;
  unsigned char* pixels;  // the caller's room for width × height × 4 bytes, as the header gave them
  bool mismatch;          // libpng read another size than our own header check did
  char message[200];
};

extern "C" void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

extern "C" void PngFail(png_structp png, png_const_charp message) {
  auto* outcome = static_cast<PngOutcome*>(png_get_error_ptr(png));
  std::snprintf(outcome->message, sizeof outcome->message, "%s",
                message != nullptr ? message : "cannot decode");
  png_longjmp(png, 1);
}

extern "C" void PngWarn(png_structp, png_const_charp) {}

// Decodes into outcome->pixels, which has room for the size that outcome->width and height say
// (read from the header before); true when the picture filled it.
bool DecodePngRaw(const unsigned char* data, size_t size, PngOutcome* outcome) {
  PngSource src{data, size, 0};
  outcome->mismatch = false;
  outcome->message[0] = '\0';
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, outcome, PngFail, PngWarn);
  if (png == nullptr) {
    std::snprintf(outcome->message, sizeof outcome->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(outcome->message, sizeof outcome->message, "out of memory");
    return false;
  }
  png_bytepp volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, PngRead);
  // Every chunk's CRC-32 is still checked; the zlib stream's own Adler-32 over the same bytes
  // costs a tenth of the decoding time and adds nothing to it.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  if (w == 0 || h == 0 || w > decodecheck::kMaxSide || h > decodecheck::kMaxSide ||
      int64_t{w} * int64_t{h} > decodecheck::kMaxPixels || w != png_uint_32(outcome->width) ||
      h != png_uint_32(outcome->height)) {
    outcome->mismatch = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{w} * 4) png_error(png, "unexpected row layout");
  rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * h));
  if (rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = outcome->pixels + size_t{y} * w * 4;
  png_read_image(png, rows);
  std::free(rows);
  rows = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

constexpr size_t kHeaderBytes = 26;

}  // namespace

base::Result<DecodedImage> DecodePNG(std::istream& in) {
  auto bytes = ReadAllBytes(Format::PNG, in);
  if (!bytes.ok()) return bytes.error();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  auto header = decodecheck::ReadHeader(Format::PNG, data, bytes->size());
  if (!header.ok()) return header.error();
  // The pixels go straight into the picture's own buffer, sized from the checked header.
  DecodedImage out;
  out.width = header->width;
  out.height = header->height;
  out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
  PngOutcome outcome;
  outcome.width = out.width;
  outcome.height = out.height;
  outcome.pixels = out.rgba.data();
  if (!DecodePngRaw(data, bytes->size(), &outcome)) {
    if (outcome.mismatch) return base::Error("png: bad IHDR");
    return base::Errorf("png: {}", outcome.message);
  }
  return out;
}

base::Result<ImageConfig> DecodePNGConfig(std::istream& in) {
  unsigned char head[kHeaderBytes];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return decodecheck::ReadHeader(Format::PNG, head, static_cast<size_t>(in.gcount()));
}

}  // namespace grevel::render

#endif  // GREVEL_HAVE_LIBPNG
