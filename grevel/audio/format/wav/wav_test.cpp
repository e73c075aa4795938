#include "grevel/audio/format/wav/wav.h"

#include <gtest/gtest.h>

#include <sstream>

#include "grevel/audio/format/register.h"
#include "grevel/audio/reader.h"

namespace grevel::audio::format::wav {
namespace {

void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, uint16_t(v & 0xFFFF));
  Put16(s, uint16_t(v >> 16));
}

// A plain 44-byte header; the sizes are whatever the caller claims.
std::string Header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize, uint32_t riffSize = 0,
                   uint32_t fmtSize = 16) {
  std::string h = "RIFF";
  Put32(h, riffSize ? riffSize : 36 + dataSize);
  h += "WAVEfmt ";
  Put32(h, fmtSize);
  Put16(h, 1);
  Put16(h, channels);
  Put32(h, rate);
  Put32(h, rate * channels * (bits / 8));
  Put16(h, uint16_t(channels * (bits / 8)));
  Put16(h, bits);
  h += "data";
  Put32(h, dataSize);
  return h;
}

base::Result<std::unique_ptr<pcm::Reader>> LoadBytes(const std::string& bytes) {
  return Load(std::make_shared<std::istringstream>(bytes));
}

TEST(WavTest, HeaderCases) {
  const std::string good = Header(2, 22050, 16, 8) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  struct Case {
    const char* name;
    std::string bytes;
    std::string wantErr;     // empty when the load succeeds
    pcm::Format wantFormat;  // on success
    size_t wantSamples = 0;  // on success
  };
  const std::vector<Case> cases = {
      {"plain file", good, "", {22050, 2, 16}, 8},
      {"header only: a sound of no bytes", Header(1, 44100, 16, 0), "", {44100, 1, 16}, 0},
      {"empty stream", "", "EOF", {}, 0},
      {"ends between two fields", good.substr(0, 22), "EOF", {}, 0},
      {"ends after the last field but one", good.substr(0, 40), "EOF", {}, 0},
      {"ends inside a field", good.substr(0, 23), "unexpected EOF", {}, 0},
      {"one byte short of the header", good.substr(0, 43), "unexpected EOF", {}, 0},
      // Sizes are never trusted: the sound is what the file holds, whatever they claim.
      {"data size far past the end",
       Header(1, 8000, 8, 0xFFFFFFFFu, 0xFFFFFFFFu) + "abc",
       "",
       {8000, 1, 8},
       3},
      {"data size short of the samples", Header(1, 8000, 8, 1) + "abcd", "", {8000, 1, 8}, 4},
      {"format chunk size absurd", Header(1, 8000, 8, 2, 0, 0xFFFFFFF0u) + "ab", "", {8000, 1, 8}, 2},
      {"garbage ids, zero channels and bits",
       std::string(44, '\xFF').replace(22, 2, "\0\0", 2).replace(34, 2, "\0\0", 2),
       "",
       {0xFFFFFFFFu, 0, 0},
       0},
  };
  for (const Case& c : cases) {
    auto r = LoadBytes(c.bytes);
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().Message(), c.wantErr) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Message();
    EXPECT_EQ((*r)->PCMFormat(), c.wantFormat) << c.name;
    BytesReader all = ReadAll(**r);
    EXPECT_EQ(all.Buffer.size(), c.wantSamples) << c.name;
  }
  auto r = LoadBytes(good);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(ReadAll(**r).Buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(WavTest, ChunksBetweenFormatAndDataAreReadAsSamples) {
  // A LIST chunk of 26 bytes after the format chunk, then the data chunk. The header is fixed at
  // 44 bytes and takes the LIST chunk's own 8-byte header for the data chunk's, so the 26 LIST
  // bytes and the data chunk's 8-byte header come out as the first seventeen 16-bit samples.
  std::string file = Header(1, 44100, 16, 0).substr(0, 36);
  std::string list = "LIST";
  Put32(list, 26);
  list += std::string("INFOISFT\x0e\x00\x00\x00corvalinth sfx\x00\x00", 26);
  ASSERT_EQ(list.size(), 34u);
  std::string data = "data";
  Put32(data, 4);
  data += std::string("\x10\x00\x20\x00", 4);
  file += list + data;
  auto r = LoadBytes(file);
  ASSERT_TRUE(r.ok());
  BytesReader all = ReadAll(**r);
  ASSERT_EQ(all.Buffer.size(), 34u + 4u);
  EXPECT_EQ(std::string(all.Buffer.begin(), all.Buffer.begin() + 34), (list + data).substr(8, 34));
}

TEST(RegisterTest, WavIsRegisteredAndLaterRegistrationsReplace) {
  ASSERT_TRUE(Registered());
  bool found = false;
  Loader wav = LoaderForExtension(".wav", found);
  EXPECT_TRUE(found);
  EXPECT_TRUE(wav != nullptr);
  LoaderForExtension(".WAV", found);
  EXPECT_FALSE(found);  // keys are lower case; callers lower the extension first
  LoaderForExtension(".ogg", found);
  EXPECT_FALSE(found);

  Register(".test", [](std::shared_ptr<std::istream>) -> base::Result<std::unique_ptr<pcm::Reader>> {
    return base::Error("first");
  });
  Register(".test", [](std::shared_ptr<std::istream>) -> base::Result<std::unique_ptr<pcm::Reader>> {
    return base::Error("second");
  });
  Loader l = LoaderForExtension(".test", found);
  ASSERT_TRUE(found);
  EXPECT_EQ(l(nullptr).error().Message(), "second");
}

}  // namespace
}  // namespace grevel::audio::format::wav
