// The SDL2 sound device through SDL's disk driver, which writes everything the device plays
// into a file: what the writers send must appear there, mixed, in order.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "grevel/audio/device.h"
#include "grevel/audio/play.h"
#include "grevel/audio/reader.h"
#include "grevel/dlog/dlog.h"

namespace grevel::audio {
namespace {

using namespace std::chrono_literals;

constexpr pcm::Format kSdlMono16{44100, 1, 16};

std::string DiskFile() { return testing::TempDir() + "corv-sdl-disk-" + std::to_string(getpid()) + ".raw"; }

class SDLDiskTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before the first writer opens the device: SDL picks the driver then.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", DiskFile().c_str(), 1);
    // The device stays open, writing into its file, until the program ends: the file goes then,
    // not after the suite, which may run again in the same program.
    static const bool removeAtExit = std::atexit([] {
                                       std::error_code ec;
                                       std::filesystem::remove(DiskFile(), ec);
                                     }) == 0;
    (void)removeAtExit;
  }

  // The samples the device has written to its file so far.
  static std::vector<int16_t> Output() {
    std::ifstream in(DiskFile(), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }
  // Waits until the file holds at least n samples past `from`. The limit only turns a stuck
  // device into a failure; a loaded machine just takes longer.
  static std::vector<int16_t> OutputUntil(size_t n) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      auto s = Output();
      if (s.size() >= n || std::chrono::steady_clock::now() > limit) return s;
      std::this_thread::sleep_for(10ms);
    }
  }
};

std::vector<int16_t> Tone(double hz, double amp, size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = int16_t(std::lround(amp * std::sin(2 * M_PI * hz * double(i) / 44100)));
  s[0] = int16_t(amp / 2);  // a first sample that is not zero marks where the tone starts
  return s;
}

std::span<const uint8_t> Bytes(const std::vector<int16_t>& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2};
}

// Where the first sample that is not zero lies at or after from; npos when none.
size_t FirstSound(const std::vector<int16_t>& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] != 0) return i;
  }
  return std::string::npos;
}

TEST_F(SDLDiskTest, TonesReachTheDeviceMixedAndOnTime) {
  auto made = NewWriter(kSdlMono16);
  ASSERT_TRUE(made.ok()) << made.error().Message();
  auto w = *made;
  EXPECT_EQ(DeviceVoices(), 1u);

  // The device's file may start with a little silence written before it started pulling from
  // the mixer; that offset is the same for every sound.
  struct Sent {
    uint64_t before, after;  // the mixer's position around the write
    size_t inFile;           // where the sound appeared in the file
  };
  std::vector<Sent> sent;

  // One tone of 0.2 s: it must come out sample for sample, followed by silence once its
  // voice runs dry.
  // An earlier test of this program may have played into the file already: the tone is looked
  // for past what the file held before it was written.
  const auto tone = Tone(1000, 8000, 8820);
  const size_t start = Output().size();
  uint64_t p = DeviceSamplesMixed();
  ASSERT_TRUE(w->WritePCM(Bytes(tone)).ok());
  uint64_t q = DeviceSamplesMixed();
  auto out = OutputUntil(size_t(q) + 30000);
  size_t at = FirstSound(out, start);
  ASSERT_NE(at, std::string::npos) << "the tone never reached the device";
  ASSERT_GE(out.size(), at + tone.size() + 4410);
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), out.begin() + long(at)));
  EXPECT_TRUE(std::all_of(out.begin() + long(at + tone.size()), out.begin() + long(at + tone.size() + 4410),
                          [](int16_t s) { return s == 0; }))
      << "a dry voice must add silence";
  sent.push_back({p, q, at});

  // Two overlapping voices: 0.4 s at 10000 and, on another voice, 0.2 s at 10000 then 0.2 s at
  // 30000. Where they overlap they add (20000) and saturate (40000 -> 32767).
  auto second = NewWriter(kSdlMono16);
  ASSERT_TRUE(second.ok());
  auto w2 = *second;
  EXPECT_EQ(DeviceVoices(), 2u);
  std::vector<int16_t> a(17640, 10000), b(17640, 10000);
  std::fill(b.begin() + 8820, b.end(), int16_t(30000));
  const size_t from = Output().size();
  p = DeviceSamplesMixed();
  ASSERT_TRUE(w->WritePCM(Bytes(a)).ok());
  ASSERT_TRUE(w2->WritePCM(Bytes(b)).ok());
  q = DeviceSamplesMixed();
  out = OutputUntil(size_t(q) + 60000);
  at = FirstSound(out, std::max(from, sent[0].inFile + tone.size()));
  ASSERT_NE(at, std::string::npos) << "the overlapping tones never reached the device";
  sent.push_back({p, q, at});
  std::map<int16_t, size_t> counts;
  size_t end = at;
  for (size_t i = at; i < out.size() && i < at + 44100; ++i) {
    if (out[i] != 0) counts[out[i]]++, end = i + 1;
  }
  for (const auto& [v, n] : counts) {
    EXPECT_TRUE(v == 10000 || v == 20000 || v == 30000 || v == 32767) << v << " appears " << n << " times";
  }
  EXPECT_GT(counts[20000], 0u) << "the voices were not summed";
  EXPECT_GT(counts[32767], 0u) << "the sum was not saturated";
  // Every sample of both voices is accounted for: single samples once, sums twice.
  EXPECT_EQ(counts[10000] + counts[30000] + 2 * (counts[20000] + counts[32767]), a.size() + b.size());
  EXPECT_LE(end - at, a.size() + b.size());

  // A sound is heard from the period after its write: with the file's fixed lead of silence,
  // every sound lands between the mixer's positions before and after it was written.
  int64_t lo = INT64_MIN, hi = INT64_MAX;
  for (const auto& s : sent) {
    lo = std::max(lo, int64_t(s.inFile) - int64_t(s.after));
    hi = std::min(hi, int64_t(s.inFile) - int64_t(s.before));
  }
  EXPECT_LE(lo, hi) << "a sound came later than the next device period";
  EXPECT_GE(hi, 0);

  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(w2->Close().ok());
  EXPECT_EQ(DeviceVoices(), 0u);
  EXPECT_FALSE(w->WritePCM(Bytes(tone)).ok());
}

TEST_F(SDLDiskTest, PlayMakesAndClosesItsOwnWriterInAnyFormat) {
  // 8-bit stereo at 22,050 Hz goes through SDL's converter to the device.
  const pcm::Format f{22050, 2, 8};
  std::vector<uint8_t> sound(2205 * 2, 0x40);
  const size_t from = Output().size();
  auto res = Play(task::Context::Background(), std::make_unique<BytesReader>(f, sound));
  EXPECT_TRUE(res.ok()) << res.error().Message();
  EXPECT_EQ(DeviceVoices(), 0u) << "Play closes the writer it made";
  auto out = OutputUntil(size_t(DeviceSamplesMixed()) + 4410);
  const size_t at = FirstSound(out, from);
  ASSERT_NE(at, std::string::npos);
  // 0x40 as a signed 8-bit sample is a quarter of full scale.
  EXPECT_NEAR(out[at + 2000], 0x4000, 0x400);
}

TEST(SDLNoDeviceTest, LogsOnceAndFailsWithNotFound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no device opened yet
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        struct Lines : dlog::Writer {
          std::vector<std::string> lines;
          void Write(std::string_view l) override { lines.emplace_back(l); }
        };
        auto lines = std::make_shared<Lines>();
        dlog::SharedLogger().SetOutput(lines);
        auto a = NewWriter(kSdlMono16);
        auto b = NewWriter(kSdlMono16);
        const bool ok = !a.ok() && !b.ok() && a.error().Message() == "audioDevice was not found" &&
                        lines->lines.size() == 1 &&
                        lines->lines[0].find("ERROR: No default audio device available") != std::string::npos;
        if (!ok) {
          std::fprintf(stderr, "lines %zu: %s\n", lines->lines.size(),
                       lines->lines.empty() ? "" : lines->lines[0].c_str());
        }
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace grevel::audio

#endif  // _WIN32
