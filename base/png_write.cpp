/*
 * Checks a picture's size, pixels and row stride, then has stb_image_write, compiled into this
 * translation unit, turn it into a PNG file or a string of bytes. Both functions make the same
 * checks in the same order and report a refusal as an error.
 */
#include "base/png_write.h"

#include "base/quote.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace base {

Result<void> WritePNG(const std::string& path, int w, int h, const uint8_t* rgba, int stride) {
  if (w <= 0 || h <= 0) return Errorf("write png {}: empty picture {}x{}", Quote(path), w, h);
  if (rgba == nullptr) return Errorf("write png {}: no pixels", Quote(path));
  if (stride == 0) stride = 4 * w;
  // With a shorter stride, rows would overlap: a width of 2 needs at least 8 bytes.
  if (stride < 4 * w) return Errorf("write png {}: row stride {} is shorter than a row", Quote(path), stride);
  if (stbi_write_png(path.c_str(), w, h, 4, rgba, stride) == 0) {
    return Errorf("write png {}: cannot write the file", Quote(path));
  }
  return Ok();
}

Result<std::string> EncodePNG(int w, int h, const uint8_t* rgba, int stride) {
  if (w <= 0 || h <= 0) return Errorf("encode png: empty picture {}x{}", w, h);
  if (rgba == nullptr) return Error("encode png: no pixels");
  if (stride == 0) stride = 4 * w;
  if (stride < 4 * w) return Errorf("encode png: row stride {} is shorter than a row", stride);
  int len = 0;
  unsigned char* png = stbi_write_png_to_mem(rgba, stride, w, h, 4, &len);
  if (png == nullptr) return Error("encode png: out of memory");
  // Copied by length, since PNG data contains zero bytes.
  std::string out(reinterpret_cast<const char*>(png), static_cast<size_t>(len));
  // The encoder allocated this buffer, so it is released with the library's matching macro.
  STBIW_FREE(png);
  return out;
}

}  // namespace base
