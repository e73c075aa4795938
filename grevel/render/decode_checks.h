// The checks every picture decoder makes of its own before it trusts a file: the signature, a
// pixel budget read from the header before anything is allocated, no empty pictures, and a walk
// over a JPEG's segments that refuses damaged Huffman tables before a decoder builds them.
// Used by decode_png.cpp, decode_jpeg.cpp and decode_stb.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "grevel/render/decode.h"

namespace grevel::render::decodecheck {

// Far above any picture of the game (sheets run to a few thousand pixels a side), and far below
// what a damaged or hostile header could ask for.
inline constexpr int kMaxSide = 8192;
inline constexpr int64_t kMaxPixels = int64_t{1} << 24;  // 16,777,216: a 4096 × 4096 atlas fits

enum class Format { PNG, JPEG, GIF, BMP };

const char* Name(Format f);

// Whether the bytes start with the format's signature.
bool HasSignature(Format f, const unsigned char* p, size_t n);
// "<fmt>: invalid format: not a <fmt> file".
base::Error NotThisFormat(Format f);

// "<fmt>: empty picture" for a side of 0 (or less), "<fmt>: picture too large: W × H (...)" past
// the budget, else nothing.
base::Result<void> CheckSize(Format f, int64_t width, int64_t height);

// The size and channel count the first bytes of a PNG (26), GIF (10) or BMP (26) give, checked
// against the budget.
base::Result<ImageConfig> ReadHeader(Format f, const unsigned char* p, size_t n);

// Every chunk of a PNG lies within the file (stb_image would allocate what a chunk's length
// claims before finding out that the file is shorter): "png: chunk cut short"; no IDAT chunk is
// empty (stb_image would copy it from a null pointer): "png: empty IDAT chunk".
base::Result<void> CheckPNGChunks(const unsigned char* p, size_t n);

// A BMP of plain rows holds every row its header promises (stb_image would read the missing
// ones as black, slowly, into a picture of up to the whole budget): "bmp: file cut short".
base::Result<void> CheckBMPData(const unsigned char* p, size_t n);

// What a JPEG's frame header says.
struct JPEGFrame {
  int Width = 0;
  int Height = 0;
  int Components = 0;
};

// Walks a JPEG's segments from the start of image: every DHT must be well formed (table class
// and slot in range, code counts adding up to at most 256 and fitting the segment) —
// "jpeg: bad DHT header" — and every Huffman scan may name only tables defined before it —
// "jpeg: undefined Huffman table". With headerOnly the walk stops at the frame header. Answers
// the frame header, which must come before the first scan.
base::Result<JPEGFrame> ScanJPEG(const unsigned char* p, size_t n, bool headerOnly);

}  // namespace grevel::render::decodecheck
