// Writing PNG files. This is the one place in the program that compiles the PNG encoder; anything
// that needs to write a PNG calls WritePNG rather than including the encoder itself.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace base {

// Writes a w x h picture of straight (not premultiplied) 8-bit RGBA pixels to `path` as a PNG.
// Rows are `stride` bytes apart; 0 means tightly packed (4·w). Fails without writing anything
// useful when the size is not positive or the file cannot be written.
Result<void> WritePNG(const std::string& path, int w, int h, const uint8_t* rgba, int stride = 0);

// The bytes WritePNG would write, in memory.
Result<std::string> EncodePNG(int w, int h, const uint8_t* rgba, int stride = 0);

}  // namespace base
