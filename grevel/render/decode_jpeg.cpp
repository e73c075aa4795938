// The JPEG decoder, over libjpeg-turbo (builds without it use stb_image: decode_stb.cpp).
//
// Before libjpeg sees a file, our own walk over its segments checks the Huffman tables and the
// frame's size against the picture budget (decode_checks.h). libjpeg reports errors by calling
// exit() unless told otherwise: its error manager here longjmps back into a function that is
// plain C in style, with no C++ object alive across the jump. Warnings (damaged data that
// libjpeg can step over) are not printed; the picture decodes as far as it can.
#if GREVEL_HAVE_LIBJPEG

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "grevel/render/decode.h"
#include "grevel/render/decode_checks.h"
#include "grevel/render/decode_stb.h"

namespace grevel::render {

namespace {

using decodecheck::Format;

// Progressive files may hold any number of scans, each a pass over the whole picture; real ones
// have about ten.
constexpr int kMaxScans = 256;

struct JpegErrors {
  jpeg_error_mgr pub;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 32];
};

struct JpegOutcome {
  int width;
  int height;
  unsigned char* pixels;  // malloc'd, width × height × 4, or null on failure
  char message[JMSG_LENGTH_MAX + 32];
};

extern "C" void JpegFail(j_common_ptr cinfo) {
  auto* errs = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errs->message);
  std::longjmp(errs->jump, 1);
}

extern "C" void JpegQuiet(j_common_ptr) {}

extern "C" void JpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor == 0) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* errs = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errs->message, sizeof errs->message, "more than %d scans", kMaxScans);
    std::longjmp(errs->jump, 1);
  }
}

// Fills outcome; true when it holds pixels.
bool DecodeJpegRaw(const unsigned char* data, size_t size, JpegOutcome* outcome) {
  jpeg_decompress_struct cinfo;
  JpegErrors errs;
  outcome->width = outcome->height = 0;
  outcome->pixels = nullptr;
  outcome->message[0] = '\0';
  errs.message[0] = '\0';
  cinfo.err = jpeg_std_error(&errs.pub);
  errs.pub.error_exit = JpegFail;
  errs.pub.output_message = JpegQuiet;
  unsigned char* volatile pixels = nullptr;
  if (setjmp(errs.jump)) {
    std::free(pixels);
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(outcome->message, sizeof outcome->message, "%s", errs.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  errs.progress.progress_monitor = JpegProgress;
  cinfo.progress = &errs.progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
  if (w == 0 || h == 0 || w > decodecheck::kMaxSide || h > decodecheck::kMaxSide ||
      int64_t{w} * int64_t{h} > decodecheck::kMaxPixels) {
    std::snprintf(errs.message, sizeof errs.message, "picture too large");
    std::longjmp(errs.jump, 1);
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != w || cinfo.output_height != h || cinfo.output_components != 4) {
    std::snprintf(errs.message, sizeof errs.message, "unexpected output layout");
    std::longjmp(errs.jump, 1);
  }
  pixels = static_cast<unsigned char*>(std::malloc(size_t{w} * size_t{h} * 4));
  if (pixels == nullptr) {
    std::snprintf(errs.message, sizeof errs.message, "out of memory");
    std::longjmp(errs.jump, 1);
  }
  while (cinfo.output_scanline < h) {
    JSAMPROW row = pixels + size_t{cinfo.output_scanline} * w * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  outcome->width = static_cast<int>(w);
  outcome->height = static_cast<int>(h);
  outcome->pixels = pixels;
  return true;
}

}  // namespace

base::Result<DecodedImage> DecodeJPEG(std::istream& in) {
  auto bytes = ReadAllBytes(Format::JPEG, in);
  if (!bytes.ok()) return bytes.error();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  auto frame = decodecheck::ScanJPEG(data, bytes->size(), false);
  if (!frame.ok()) return frame.error();
  JpegOutcome outcome;
  if (!DecodeJpegRaw(data, bytes->size(), &outcome)) return base::Errorf("jpeg: {}", outcome.message);
  DecodedImage out;
  out.width = outcome.width;
  out.height = outcome.height;
  out.rgba.assign(outcome.pixels, outcome.pixels + size_t(outcome.width) * size_t(outcome.height) * 4);
  std::free(outcome.pixels);
  return out;
}

base::Result<ImageConfig> DecodeJPEGConfig(std::istream& in) {
  return StbConfig(Format::JPEG, in);  // our own segment walk; stb_image is not asked
}

}  // namespace grevel::render

#endif  // GREVEL_HAVE_LIBJPEG
