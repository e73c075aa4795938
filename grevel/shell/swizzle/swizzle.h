// Swapping the red and blue bytes of 4-byte pixels in place: RGBA <-> BGRA, the same step in
// both directions. The Windows shell runs it around every upload of a buffer, since GDI reads
// 32-bit bitmaps as blue, green, red, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace grevel::shell::swizzle {

// Swaps bytes 0 and 2 of every 4 bytes, with a 16-byte shuffle when the processor has SSSE3
// (tested once). A length that is not a multiple of 4 stops the program with
// "input slice length is not a multiple of 4".
void BGRA(std::span<uint8_t> p);

// The two ways, for tests and benchmarks. BGRASSSE3 needs a processor with SSSE3.
void BGRAScalar(std::span<uint8_t> p);
void BGRASSSE3(std::span<uint8_t> p);
bool HaveSSSE3();

}  // namespace grevel::shell::swizzle
