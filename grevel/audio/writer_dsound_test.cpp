/*
 * Checks the ring writer against a buffer in memory, so no sound device is needed. The fake
 * appends its calls to a log that the test owns, which lets a test compare the order of calls as
 * well as the bytes left in the ring. The writer owns the fake and destroys it on closing, so a
 * test's raw pointer to it is good only until then.
 */
#include "grevel/audio/writer_dsound.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace grevel::audio {
namespace {

// A ring in memory that records what the writer asks of it.
class FakeBuffer : public SoundBuffer {
 public:
  explicit FakeBuffer(uint32_t size, std::vector<std::string>* log) : ring(size), log_(log) {}
  base::Result<Regions> Lock(uint32_t offset, uint32_t count) override {
    log_->push_back("lock " + std::to_string(offset) + " " + std::to_string(count));
    if (failLock) return base::Error("DSERR_INVALIDPARAM");
    if (count > ring.size()) return base::Error("DSERR_INVALIDPARAM");
    // What fits before the end goes in the first region and the rest starts again at 0: offset 6
    // and count 6 in a ring of 10 give 4 and 2 bytes.
    const uint32_t first = std::min<uint32_t>(count, static_cast<uint32_t>(ring.size()) - offset);
    return Regions{{ring.data() + offset, first}, {ring.data(), count - first}};
  }
  base::Result<void> Unlock(const Regions&) override {
    log_->push_back("unlock");
    return base::Ok();
  }
  base::Result<void> PlayLooping() override {
    log_->push_back("play");
    if (failPlay) return base::Error("DSERR_BUFFERLOST");
    return base::Ok();
  }
  base::Result<void> Stop() override {
    log_->push_back("stop");
    return base::Ok();
  }
  void Release() override { log_->push_back("release"); }
  std::vector<uint8_t> ring;
  bool failLock = false, failPlay = false;

 private:
  // Not owned: it must outlive the writer, whose destructor may still log a stop and a release.
  std::vector<std::string>* log_;
};

const pcm::Format kDsMono16{44100, 1, 16};

TEST(DirectSoundWriter, BufferLengthAndWaveFormat) {
  EXPECT_EQ(DirectSoundBufferLength(kDsMono16), 44100u);
  EXPECT_EQ(DirectSoundBufferLength({22050, 2, 8}), 22050u);
  EXPECT_EQ(DirectSoundBufferLength({44101, 1, 16}), 44101u);
  EXPECT_EQ(DirectSoundBufferLength({11025, 1, 8}), 5512u);  // truncated
  auto w = WaveFormatBytes({48000, 2, 16});
  // Multi-byte fields are little-endian: 0xBB80 is 48000 Hz and 0x02EE00 is 192000 bytes per
  // second, from blocks of 4 bytes.
  std::array<uint8_t, 18> want{1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 0, 0};
  EXPECT_EQ(w, want);
}

// Writes go round the ring, wrapping into the second region; the buffer starts playing at the
// first write and is stopped and released once.
TEST(DirectSoundWriter, RingWrapsAndPlaysOnce) {
  std::vector<std::string> log;
  auto buf = std::make_unique<FakeBuffer>(10, &log);
  FakeBuffer* ring = buf.get();
  directSoundWriter w(kDsMono16, std::move(buf), 10);
  std::vector<uint8_t> a(6), b(6);
  std::iota(a.begin(), a.end(), uint8_t{1});
  std::iota(b.begin(), b.end(), uint8_t{11});
  auto r = w.WritePCM(a);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.N, 6);
  EXPECT_EQ(w.LockedOffset(), 6u);
  r = w.WritePCM(b);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(w.LockedOffset(), 2u);
  // 11 to 14 fill positions 6 to 9, then 15 and 16 replace the 1 and 2 of the first write.
  EXPECT_EQ(ring->ring, (std::vector<uint8_t>{15, 16, 3, 4, 5, 6, 11, 12, 13, 14}));
  EXPECT_TRUE(w.Close().ok());
  EXPECT_TRUE(w.Close().ok());
  EXPECT_EQ(
      log, (std::vector<std::string>{"lock 0 6", "unlock", "play", "lock 6 6", "unlock", "stop", "release"}));
  // A write after closing fails before it reaches any buffer.
  EXPECT_FALSE(w.WritePCM(a).ok());
}

TEST(DirectSoundWriter, Failures) {
  std::vector<std::string> log;
  auto buf = std::make_unique<FakeBuffer>(10, &log);
  FakeBuffer* ring = buf.get();
  directSoundWriter w(kDsMono16, std::move(buf), 10);
  ring->failLock = true;
  auto r = w.WritePCM(std::vector<uint8_t>(4));
  ASSERT_FALSE(r.ok());
  // A failed lock returns before anything is copied or the offset moves, so no bytes are reported.
  EXPECT_EQ(r.N, 0);
  EXPECT_EQ(r.Err->Message(), "failed to lock bytes: DSERR_INVALIDPARAM");
  ring->failLock = false;
  ring->failPlay = true;
  r = w.WritePCM(std::vector<uint8_t>(4));
  ASSERT_FALSE(r.ok());
  // Copying and unlocking come before the start of playback, so all 4 bytes count although the
  // write reports an error.
  EXPECT_EQ(r.N, 4);
  EXPECT_EQ(r.Err->Message(), "failed to play: DSERR_BUFFERLOST");
  // Drops the calls of the two writes, leaving only what closing does.
  log.clear();
  EXPECT_TRUE(w.Close().ok());  // never played: released without a stop
  EXPECT_EQ(log, (std::vector<std::string>{"release"}));
}

}  // namespace
}  // namespace grevel::audio
