// What every fuzz harness of the game shares.
//
// A harness is a file <package>/fuzz/<name>_fuzz.cpp that defines
//   - LLVMFuzzerTestOneInput: one input through the code under test; it returns 0, or calls
//     Fail when the code broke one of its own promises (a decoder that accepted bytes whose
//     output does not read back, an error without its prefix, ...). Crashes and sanitizer
//     reports need no check of their own.
//   - corv::fuzz::Seeds(): a few small valid inputs made by the game's own writers.
//
// The same file is linked twice: into <name>_fuzz with libFuzzer's main (make fuzz, clang), and
// into an ordinary unit test (tools/fuzz/regression_main.cpp) that runs every file kept under
// the folder's regression/ directory and every seed through the harness, so a finding, once
// kept, is checked by make test for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace corv::fuzz {

struct Seed {
  std::string Name;  // file name in the seed folder
  std::string Bytes;
};

// Defined by each harness.
std::vector<Seed> Seeds();

// A broken promise: says what and stops the process, which the fuzzer records as a finding
// and the regression test as a failure.
[[noreturn]] inline void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz harness: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, std::string_view what) {
  if (!ok) Fail(what);
}

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace corv::fuzz
