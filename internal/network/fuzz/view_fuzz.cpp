// Fuzz target of the view packet decoder: any bytes either decode or fail with an error, never
// crash, and a view that decodes encodes again into a packet that decodes.
//
//   make fuzz
//   mkdir -p build-fuzz/corpus
//   build-fuzz/view_fuzz build-fuzz/corpus internal/network/fuzz/corpus -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "internal/network/viewcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv::network;
  auto v = DecodeView(std::span<const uint8_t>(data, size));
  if (!v.ok()) {
    if (v.error().Message().rfind("decode view: ", 0) != 0) std::abort();
    return 0;
  }
  auto again = EncodeView(**v);
  if (!again.ok()) std::abort();
  if (!DecodeView(*again).ok()) std::abort();
  return 0;
}
