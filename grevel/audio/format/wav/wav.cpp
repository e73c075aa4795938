#include "grevel/audio/format/wav/wav.h"

#include <array>
#include <cstring>

#include "grevel/audio/format/register.h"

namespace grevel::audio::format::wav {
namespace {

// Reads one header field of N bytes. Nothing read means the stream ended between fields; a
// part of the field means it ended inside one.
template <size_t N>
base::Result<std::array<uint8_t, N>> Field(std::istream& in) {
  std::array<uint8_t, N> b{};
  in.read(reinterpret_cast<char*>(b.data()), N);
  const auto got = in.gcount();
  if (got == static_cast<std::streamsize>(N)) return b;
  if (in.bad()) return base::Error("read: input/output error");
  if (got == 0) return pcm::ErrEOF();
  return pcm::ErrUnexpectedEOF();
}

uint16_t LE16(const std::array<uint8_t, 2>& b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

uint32_t LE32(const std::array<uint8_t, 4>& b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

[[maybe_unused]] const bool registeredAtStart = Registered();

}  // namespace

base::Result<std::unique_ptr<pcm::Reader>> Load(std::shared_ptr<std::istream> stream) {
  if (!stream) return base::Error("wav: no stream to read");
  std::istream& in = *stream;
  pcm::Format f;
  // RIFF id, RIFF size, form type, format chunk id, format chunk size, audio format: read past.
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<2>(in); !r.ok()) return r.error();
  auto channels = Field<2>(in);
  if (!channels.ok()) return channels.error();
  f.Channels = LE16(*channels);
  auto rate = Field<4>(in);
  if (!rate.ok()) return rate.error();
  f.SampleRate = LE32(*rate);
  // Byte rate and block align: read past.
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<2>(in); !r.ok()) return r.error();
  auto bits = Field<2>(in);
  if (!bits.ok()) return bits.error();
  f.Bits = LE16(*bits);
  // Data chunk id and size: read past; the samples run to the end of the stream.
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  if (auto r = Field<4>(in); !r.ok()) return r.error();
  return std::unique_ptr<pcm::Reader>(std::make_unique<pcm::IOReader>(f, std::move(stream)));
}

bool Registered() {
  static const bool done = (Register(".wav", Load), true);
  return done;
}

}  // namespace grevel::audio::format::wav
