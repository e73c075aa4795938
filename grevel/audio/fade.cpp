#include "grevel/audio/fade.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace grevel::audio {
namespace {

class fadeOutReader : public pcm::Reader {
 public:
  fadeOutReader(std::unique_ptr<pcm::Reader> source, int64_t length)
      : Reader(std::move(source)), toFadeOut(length), totaltoFadeOut(length) {}

  pcm::Format PCMFormat() const override { return Reader->PCMFormat(); }

  pcm::IOResult ReadPCM(std::span<uint8_t> buf) override {
    if (totaltoFadeOut == 0) return Reader->ReadPCM(buf);
    pcm::IOResult res = Reader->ReadPCM(buf);
    // Bytes delivered together with an error (the last bytes of a sound come with its end) are
    // played like any others, so they fade too: left alone, a sound that ends inside or after
    // the fade would jump back to full volume for its last read.
    const auto n = static_cast<size_t>(std::clamp<int64_t>(res.N, 0, static_cast<int64_t>(buf.size())));
    switch (Reader->PCMFormat().Bits) {
      case 8:
        Scale<int8_t>(buf.first(n));
        break;
      case 16:
        Scale<int16_t>(buf.first(n));
        break;
      case 32:
        Scale<int32_t>(buf.first(n));
        break;
      default:
        break;
    }
    return res;
  }

 private:
  // Scales every whole sample of bytes (signed, little-endian) by what is left of the fade,
  // one sample after another; a trailing part of a sample is left alone.
  template <typename S>
  void Scale(std::span<uint8_t> bytes) {
    using U = std::make_unsigned_t<S>;
    constexpr size_t w = sizeof(S);
    for (size_t i = 0; i + w <= bytes.size(); i += w) {
      U u = 0;
      for (size_t k = 0; k < w; k++) u = static_cast<U>(u | (U(bytes[i + k]) << (8 * k)));
      const S sample = static_cast<S>(u);
      double factor = double(toFadeOut) / double(totaltoFadeOut);
      if (factor <= 0) factor = 0;
      const S faded = static_cast<S>(double(sample) * factor);
      const U out = static_cast<U>(faded);
      for (size_t k = 0; k < w; k++) bytes[i + k] = static_cast<uint8_t>(out >> (8 * k));
      toFadeOut -= static_cast<int64_t>(w);
    }
  }

  std::unique_ptr<pcm::Reader> Reader;
  int64_t toFadeOut;       // bytes still to fade; below zero once the fade is over
  int64_t totaltoFadeOut;  // the fade's length in bytes
};

}  // namespace

std::unique_ptr<pcm::Reader> FadeOut(std::chrono::nanoseconds duration, std::unique_ptr<pcm::Reader> source) {
  int64_t length = 0;
  if (duration.count() > 0) {
    const int64_t ms = duration.count() / 1'000'000;
    const int64_t perMs = source->PCMFormat().BytesPerSecond() / 1000;
    // A fade longer than any sound simply never ends.
    if (__builtin_mul_overflow(ms, perMs, &length)) length = std::numeric_limits<int64_t>::max();
  }
  return std::make_unique<fadeOutReader>(std::move(source), length);
}

}  // namespace grevel::audio
