#include "grevel/audio/reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>

#include "grevel/audio/fade.h"

namespace grevel::audio {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

// Delivers data at most `chunk` bytes per read, then ends with `end` (ErrEOF unless given).
class ChunkReader : public pcm::Reader {
 public:
  ChunkReader(std::vector<uint8_t> data, size_t chunk, std::optional<base::Error> end = std::nullopt)
      : data_(std::move(data)), chunk_(chunk), end_(end ? *end : pcm::ErrEOF()) {}
  pcm::Format PCMFormat() const override { return {8000, 1, 8}; }
  pcm::IOResult ReadPCM(std::span<uint8_t> buf) override {
    const size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    if (n > 0) std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    if (n == 0 && !buf.empty()) return {0, end_};
    return {int64_t(n), std::nullopt};
  }

 private:
  std::vector<uint8_t> data_;
  size_t chunk_;
  size_t pos_ = 0;
  base::Error end_;
};

struct Step {
  int64_t n;
  bool eof;
  std::vector<uint8_t> bytes;
};

void ExpectReads(pcm::Reader& r, size_t bufSize, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); i++) {
    std::vector<uint8_t> buf(bufSize, 0xEE);
    pcm::IOResult res = r.ReadPCM(buf);
    EXPECT_EQ(res.N, steps[i].n) << "read " << i;
    EXPECT_EQ(res.AtEOF(), steps[i].eof) << "read " << i;
    if (!steps[i].eof) {
      EXPECT_TRUE(res.ok()) << "read " << i << ": " << res.Err->Message();
    }
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + res.N), steps[i].bytes) << "read " << i;
  }
}

TEST(BytesReaderTest, ReportsTheEndWithTheLastBytesAndCopiesReadApart) {
  BytesReader r({44100, 1, 16}, Iota(10));
  BytesReader copy = r.Copy();
  ExpectReads(r, 4, {{4, false, {0, 1, 2, 3}}, {4, false, {4, 5, 6, 7}}, {2, true, {8, 9}}, {0, true, {}}});
  EXPECT_EQ(r.Offset, 10);
  // The copy has its own position and its own bytes.
  ExpectReads(copy, 16, {{10, true, Iota(10)}});
  copy.Buffer[0] = 99;
  EXPECT_EQ(r.Buffer[0], 0);
  // An empty buffer moves nothing, also over an empty sound.
  BytesReader again({44100, 1, 16}, Iota(3));
  ExpectReads(again, 0, {{0, false, {}}});
  BytesReader none({44100, 1, 16}, {});
  ExpectReads(none, 0, {{0, true, {}}});
  // A buffer exactly as long as what is left also gets the end with the bytes.
  BytesReader exact({44100, 1, 16}, Iota(4));
  ExpectReads(exact, 4, {{4, true, {0, 1, 2, 3}}});
}

TEST(LoopingReaderTest, PlaysThroughThenReplaysWithAShortReadAtTheSeam) {
  auto loop = LoopReader(std::make_unique<BytesReader>(pcm::Format{44100, 1, 16}, Iota(10)));
  EXPECT_EQ(loop->PCMFormat(), (pcm::Format{44100, 1, 16}));
  const Step a{4, false, {0, 1, 2, 3}}, b{4, false, {4, 5, 6, 7}}, c{2, false, {8, 9}};
  ExpectReads(*loop, 4, {a, b, c, a, b, c, a, b, c, a});
  // A bigger buffer still stops at the seam.
  ExpectReads(*loop, 16, {{6, false, {4, 5, 6, 7, 8, 9}}, {10, false, Iota(10)}});
}

TEST(LoopingReaderTest, EdgesOfTheSource) {
  // A source that delivers its last bytes and the end together is recorded whole.
  auto loop = LoopReader(std::make_unique<BytesReader>(pcm::Format{8000, 1, 8}, Iota(3)));
  ExpectReads(*loop, 8, {{3, false, {0, 1, 2}}, {3, false, {0, 1, 2}}});

  // An empty source has nothing to loop: it reports the end instead of spinning on empty reads.
  auto empty = LoopReader(std::make_unique<BytesReader>(pcm::Format{8000, 1, 8}, std::vector<uint8_t>{}));
  ExpectReads(*empty, 4, {{0, true, {}}, {0, true, {}}});
  std::vector<uint8_t> buf(4);
  EXPECT_TRUE(ReadFull(*empty, buf).AtEOF());

  // Other errors of the source come through, and what came with them is still recorded.
  auto failing = LoopReader(std::make_unique<ChunkReader>(Iota(5), 3, base::Error("disk gone")));
  ExpectReads(*failing, 4, {{3, false, {0, 1, 2}}, {2, false, {3, 4}}});
  pcm::IOResult res = failing->ReadPCM(buf);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Err->Message(), "disk gone");
}

TEST(ReadAllTest, KeepsEveryByteThroughGrowthAndStopsAtAnyError) {
  auto data = Iota(2000);  // well past the first room of 512 bytes, in odd-sized reads
  ChunkReader src(data, 7);
  BytesReader all = ReadAll(src);
  EXPECT_EQ(all.Buffer, data);
  EXPECT_EQ(all.Offset, 0);
  EXPECT_EQ(all.Format, (pcm::Format{8000, 1, 8}));

  // A failure mid-way ends the sound early; the bytes before it are kept.
  ChunkReader failing(Iota(600), 100, base::Error("truncated"));
  EXPECT_EQ(ReadAll(failing).Buffer, Iota(600));

  // The bytes delivered together with the end are kept.
  BytesReader whole({8000, 1, 8}, Iota(513));
  EXPECT_EQ(ReadAll(whole).Buffer, Iota(513));
}

TEST(ReadAtLeastTest, Cases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t chunk;
    std::optional<base::Error> end;
    size_t bufSize;
    int64_t min;
    int64_t wantN;
    std::string wantErr;  // empty for none
  };
  const base::Error broken("broken pipe");
  const std::vector<Case> cases = {
      {"buffer shorter than min", Iota(10), 10, {}, 4, 5, 0, "short buffer"},
      {"min reached over several reads", Iota(10), 3, {}, 8, 8, 8, ""},
      {"more than min in one read", Iota(10), 10, {}, 8, 2, 8, ""},
      {"nothing at all", {}, 3, {}, 8, 8, 0, "EOF"},
      {"ends part-way", Iota(5), 3, {}, 8, 8, 5, "unexpected EOF"},
      {"other error part-way", Iota(5), 3, broken, 8, 8, 5, "broken pipe"},
      {"min of zero reads nothing", Iota(5), 3, {}, 8, 0, 0, ""},
  };
  for (const Case& c : cases) {
    ChunkReader src(c.data, c.chunk, c.end);
    std::vector<uint8_t> buf(c.bufSize);
    pcm::IOResult res = ReadAtLeast(src, buf, c.min);
    EXPECT_EQ(res.N, c.wantN) << c.name;
    EXPECT_EQ(res.ok() ? "" : res.Err->Message(), c.wantErr) << c.name;
  }
  // The end reported together with enough bytes is no error.
  BytesReader last({8000, 1, 8}, Iota(4));
  std::vector<uint8_t> buf(4);
  EXPECT_TRUE(ReadFull(last, buf).ok());
  EXPECT_TRUE(ReadFull(last, buf).Err->Is(pcm::ErrEOF()));
}

std::vector<uint8_t> Samples16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> out;
  for (int16_t v : s) {
    out.push_back(uint8_t(uint16_t(v) & 0xFF));
    out.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return out;
}

int16_t At16(const std::vector<uint8_t>& b, size_t i) {
  return int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
}

TEST(FadeOutTest, FallsLinearlyToSilenceOverWholeMilliseconds) {
  // 75 ms of 16-bit mono at 44,100 Hz: 88 bytes per millisecond, so 6,600 bytes (3,300 samples).
  const int16_t v = -20000;
  auto fade = FadeOut(75ms, std::make_unique<BytesReader>(pcm::Format{44100, 1, 16},
                                                          Samples16(std::vector<int16_t>(4000, v))));
  EXPECT_EQ(fade->PCMFormat(), (pcm::Format{44100, 1, 16}));
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(334);  // reads that are not a divisor of the sound's length
  for (;;) {
    pcm::IOResult res = fade->ReadPCM(buf);
    out.insert(out.end(), buf.begin(), buf.begin() + res.N);
    if (!res.ok()) break;
  }
  ASSERT_EQ(out.size(), 8000u);
  EXPECT_EQ(At16(out, 0), v);                               // factor 1
  EXPECT_EQ(At16(out, 1), int16_t(v * (6598.0 / 6600.0)));  // truncated toward zero
  EXPECT_EQ(At16(out, 1650), int16_t(v * (3300.0 / 6600.0)));
  EXPECT_EQ(At16(out, 3299), int16_t(v * (2.0 / 6600.0)));
  for (size_t i = 3300; i < 4000; i++) ASSERT_EQ(At16(out, i), 0) << i;
  // The fade never gets louder.
  for (size_t i = 1; i < 4000; i++) ASSERT_GE(At16(out, i), At16(out, i - 1)) << i;
}

TEST(FadeOutTest, SampleWidths) {
  struct Case {
    const char* name;
    pcm::Format format;
    std::vector<uint8_t> in, want;
  };
  // 8-bit at 2,000 Hz: 2 bytes per millisecond, so 2 ms fade over 4 samples.
  // 32-bit at 1,000 Hz: 4 bytes per millisecond, so 2 ms fade over 2 samples.
  const std::vector<Case> cases = {
      {"8-bit signed", {2000, 1, 8}, {0x80, 0x80, 100, 0x9C, 0x7F}, {0x80, 0xA0, 50, 0xE7, 0}},
      {"32-bit signed",
       {1000, 1, 32},
       {0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 9, 9},
       {0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x3F, 9, 9}},
      {"24-bit untouched", {1000, 1, 24}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"no bytes per millisecond", {999, 1, 8}, {100, 100}, {100, 100}},
  };
  for (const Case& c : cases) {
    auto fade = FadeOut(2ms, std::make_unique<BytesReader>(c.format, c.in));
    std::vector<uint8_t> buf(c.in.size() + 4);
    pcm::IOResult res = fade->ReadPCM(buf);
    EXPECT_TRUE(res.AtEOF()) << c.name;
    ASSERT_EQ(res.N, int64_t(c.in.size())) << c.name;
    buf.resize(res.N);
    EXPECT_EQ(buf, c.want) << c.name;
  }
}

TEST(FadeOutTest, FadesTheLastBytesAndNothingWithoutALength) {
  // The read that reports the end delivers sound too: it fades like every other read, so a
  // sound ending during or after the fade does not end in a burst at full volume.
  for (int64_t len : {4, 8}) {
    std::vector<uint8_t> in = {100, 100, 100, 100, 100, 100, 100, 100};
    // 4 bytes per millisecond at 8 bits: a 1 ms fade.
    auto fade = FadeOut(1ms, std::make_unique<BytesReader>(pcm::Format{4000, 1, 8}, in));
    std::vector<uint8_t> buf(len);
    std::vector<uint8_t> out;
    pcm::IOResult res;
    do {
      res = fade->ReadPCM(buf);
      out.insert(out.end(), buf.begin(), buf.begin() + res.N);
    } while (res.ok());
    EXPECT_TRUE(res.AtEOF());
    EXPECT_EQ(out, (std::vector<uint8_t>{100, 75, 50, 25, 0, 0, 0, 0})) << "reads of " << len;
  }

  for (std::chrono::nanoseconds d : {0ns, 999'999ns, -75'000'000ns}) {
    auto fade =
        FadeOut(d, std::make_unique<BytesReader>(pcm::Format{8000, 1, 8}, std::vector<uint8_t>{50, 50, 7}));
    std::vector<uint8_t> got(3);
    EXPECT_EQ(ReadFull(*fade, got).N, 3);
    EXPECT_EQ(got, (std::vector<uint8_t>{50, 50, 7})) << d.count();
  }
  // A fade far longer than any sound does not overflow: it barely starts.
  auto longFade =
      FadeOut(std::chrono::nanoseconds::max(),
              std::make_unique<BytesReader>(pcm::Format{0xFFFFFFFFu, 2, 32}, Samples16({1000, 1000})));
  std::vector<uint8_t> got(4);
  EXPECT_EQ(ReadFull(*longFade, got).N, 4);
}

}  // namespace
}  // namespace grevel::audio
