#include "grevel/audio/mixer.h"

#include <gtest/gtest.h>

#include <thread>

namespace grevel::audio {
namespace {

using namespace std::chrono_literals;

std::vector<int16_t> Mix(Mixer& m, size_t n) {
  std::vector<int16_t> out(n, 12345);
  m.Mix(out);
  return out;
}

TEST(MixerTest, VoicesAreSummedSaturatedAndSilentWhenDry) {
  Mixer m(8);
  auto a = m.Add();
  auto b = m.Add();
  ASSERT_TRUE(m.Write(*a, std::vector<int16_t>{100, 30000, -30000, 7}).ok());
  ASSERT_TRUE(m.Write(*b, std::vector<int16_t>{-1, 10000, -10000}).ok());
  // What was written is heard in the very next period; voices add, clamp at 16 bits, and a
  // voice that ran dry adds nothing (never its old samples).
  EXPECT_EQ(Mix(m, 6), (std::vector<int16_t>{99, 32767, -32768, 7, 0, 0}));
  EXPECT_EQ(Mix(m, 3), (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(m.Mixed(), 9u);

  // The ring wraps: its old samples never come back.
  ASSERT_TRUE(m.Write(*a, std::vector<int16_t>{1, 2, 3, 4, 5, 6}).ok());
  EXPECT_EQ(Mix(m, 7), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 0}));

  m.Remove(b);
  EXPECT_EQ(m.Voices(), 1u);
  EXPECT_FALSE(m.Write(*b, std::vector<int16_t>{1}).ok());
}

TEST(MixerTest, AWriteWaitsForRoomInsteadOfOverwriting) {
  Mixer m(4, 20ms);
  auto v = m.Add();
  // No device pulling: a write that does not fit gives up after its patience, keeping what
  // fitted.
  auto res = m.Write(*v, std::vector<int16_t>{1, 2, 3, 4, 5});
  EXPECT_FALSE(res.ok());
  EXPECT_EQ(Mix(m, 5), (std::vector<int16_t>{1, 2, 3, 4, 0}));

  // With the device pulling, a write of three rings' worth goes through whole and in order.
  Mixer slow(4, 30s);
  auto w = slow.Add();
  std::vector<int16_t> sound(12);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t(i + 1);
  std::thread writer([&] { EXPECT_TRUE(slow.Write(*w, sound).ok()); });
  std::vector<int16_t> heard;
  while (heard.size() < sound.size()) {
    auto got = Mix(slow, 2);
    for (int16_t s : got) {
      if (s != 0) heard.push_back(s);
    }
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(heard, sound);
}

TEST(MixerTest, RemovingAVoiceReleasesAWaitingWrite) {
  Mixer m(2, 30s);
  auto v = m.Add();
  std::atomic<bool> returned = false;
  std::thread writer([&] {
    EXPECT_FALSE(m.Write(*v, std::vector<int16_t>{1, 2, 3}).ok());
    returned = true;
  });
  // Usually the write has parked with a full ring by now; either way it must fail, not hang.
  std::this_thread::sleep_for(1ms);
  m.Remove(v);
  writer.join();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace grevel::audio
