// WAV files: any bytes load or fail, never crash; a loaded sound reads to its end, and a looping
// reader over it keeps delivering (or reports the end at once when it is silent).
#include <sstream>

#include "grevel/audio/format/wav/wav.h"
#include "grevel/audio/reader.h"
#include "tools/fuzz/fuzz.h"

namespace {

std::string Wav(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples) {
  std::string h;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    h.push_back(static_cast<char>(v & 0xFF));
    h.push_back(static_cast<char>(v >> 8));
  };
  const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
  h += "RIFF";
  u32(static_cast<uint32_t>(36 + samples.size()));
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  h += "data";
  u32(static_cast<uint32_t>(samples.size()));
  return h + samples;
}

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  std::string ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back(static_cast<char>(i * 4));
  return {{"mono8", Wav(1, 8000, 8, ramp)},
          {"stereo16", Wav(2, 44100, 16, ramp)},
          {"mono24", Wav(1, 22050, 24, ramp.substr(0, 48))},
          {"silent", Wav(2, 48000, 16, "")}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace grevel::audio;
  using corv::fuzz::Check;
  auto stream = std::make_shared<std::istringstream>(std::string(corv::fuzz::Text(data, size)));
  auto r = format::wav::Load(stream);
  if (!r.ok()) return 0;
  const pcm::Format f = (*r)->PCMFormat();
  BytesReader all = ReadAll(**r);
  Check(all.PCMFormat() == f, "the read sound changed its format");
  Check(all.Buffer.size() == size - static_cast<size_t>(format::wav::kHeaderSize),
        "the samples are not every byte after the header");

  // The same bytes again, through a looping reader: it never ends unless there is nothing.
  auto again =
      format::wav::Load(std::make_shared<std::istringstream>(std::string(corv::fuzz::Text(data, size))));
  Check(again.ok(), "a WAV file loads once but not twice");
  auto loop = LoopReader(std::move(*again));
  std::vector<uint8_t> buf(4096);
  const bool silent = size <= static_cast<size_t>(format::wav::kHeaderSize);
  for (int i = 0; i < 4; ++i) {
    pcm::IOResult got = loop->ReadPCM(buf);
    if (silent) {
      Check(got.N == 0 && got.AtEOF(), "a silent loop delivered bytes or no end");
    } else {
      Check(got.ok() && got.N > 0, "a looping sound stopped");
    }
  }
  return 0;
}
