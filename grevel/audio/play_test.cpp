#include "grevel/audio/play.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "grevel/audio/reader.h"

namespace grevel::audio {
namespace {

using namespace std::chrono_literals;

constexpr pcm::Format kMono16{44100, 1, 16};
constexpr size_t kInc = 4410;  // 50 ms of kMono16

// A manual clock that also counts how often a sleeper parked on it, so a test can wait until
// the playback is waiting for its next tick before it moves the time on.
class ParkingClock : public task::TimeSource {
 public:
  task::TimePoint Now() const override { return manual_.Now(); }
  bool SleepUntil(task::TimePoint t, const task::Signal& wake) const override {
    {
      std::scoped_lock lock(mu_);
      ++parks_;
    }
    cv_.notify_all();
    return manual_.SleepUntil(t, wake);
  }
  void Advance(task::Duration d) { manual_.Advance(d); }
  int Parks() const {
    std::scoped_lock lock(mu_);
    return parks_;
  }
  // Waits until a sleep began after `seen` parks, or until done says the playback is over.
  // The wall-clock limit only turns a hang into a failure.
  bool AwaitPark(int seen, const std::function<bool()>& done) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return parks_ > seen || done(); });
  }
  void Poke() const { cv_.notify_all(); }

 private:
  task::ManualTime manual_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int parks_ = 0;
};

struct Write {
  task::Duration at;  // since the clock's start
  std::vector<uint8_t> bytes;
};

// Keeps every write with the clock's time; fails writes when told to.
class CaptureWriter : public pcm::Writer {
 public:
  CaptureWriter(pcm::Format f, const task::TimeSource& clock) : format_(f), clock_(clock) {}
  base::Result<void> Close() override {
    closed = true;
    return base::Ok();
  }
  pcm::Format PCMFormat() const override { return format_; }
  pcm::IOResult WritePCM(std::span<const uint8_t> b) override {
    std::scoped_lock lock(mu);
    if (failWith) return {0, *failWith};
    writes.push_back({clock_.Now() - task::TimePoint{}, {b.begin(), b.end()}});
    return {int64_t(b.size()), std::nullopt};
  }
  std::vector<Write> Writes() {
    std::scoped_lock lock(mu);
    return writes;
  }

  std::mutex mu;
  std::vector<Write> writes;
  std::optional<base::Error> failWith;
  std::atomic<bool> closed = false;

 private:
  pcm::Format format_;
  const task::TimeSource& clock_;
};

// A reader that fails once its data is gone.
class FailingReader : public pcm::Reader {
 public:
  pcm::Format PCMFormat() const override { return kMono16; }
  pcm::IOResult ReadPCM(std::span<uint8_t> buf) override {
    if (given_) return {0, base::Error("disk on fire")};
    given_ = true;
    std::fill(buf.begin(), buf.end(), uint8_t{1});
    return {int64_t(buf.size()), std::nullopt};
  }

 private:
  bool given_ = false;
};

// Runs Play on a thread of its own and drives its clock in 50 ms steps.
class Player {
 public:
  Player(ParkingClock& clock, std::unique_ptr<pcm::Reader> r, std::shared_ptr<pcm::Writer> dest,
         std::vector<PlayOption> extra = {})
      : clock_(clock), ctx_(task::WithCancel(task::Context::Background())) {
    std::vector<PlayOption> opts = {[dest, c = &clock](PlayOptions& o) {
      o.Destination = dest;
      o.Clock = c;
    }};
    opts.insert(opts.end(), extra.begin(), extra.end());
    thread_ = std::thread([this, r = std::move(r), opts]() mutable {
      auto res = Play(ctx_.first, std::move(r), opts);
      {
        std::scoped_lock lock(mu_);
        result_ = res.ok() ? "" : res.error().Message();
        done_ = true;
      }
      clock_.Poke();
    });
  }
  ~Player() {
    ctx_.second();
    // A test that failed half-way lets the playback run out on its own.
    while (thread_.joinable() && !Done()) clock_.Advance(50ms), std::this_thread::yield();
    if (thread_.joinable()) thread_.join();
  }

  bool Done() const {
    std::scoped_lock lock(mu_);
    return done_;
  }
  // Waits until Play parks on its ticker (or ends) after `seen` parks.
  void AwaitPark(int seen) {
    ASSERT_TRUE(clock_.AwaitPark(seen, [this] { return Done(); })) << "Play hangs";
  }
  // One tick: moves the clock 50 ms on and waits until Play parks again or ends.
  void Tick() {
    int seen = clock_.Parks();
    clock_.Advance(50ms);
    AwaitPark(seen);
  }
  // Ticks until Play returns, at most `limit` times; answers its error text ("" for none).
  std::string Finish(int limit = 100) {
    AwaitPark(0);
    for (int i = 0; i < limit && !Done(); ++i) Tick();
    EXPECT_TRUE(Done()) << "Play still running after " << limit << " ticks";
    if (!Done()) return "still running";
    thread_.join();
    return result_;
  }
  void Cancel() { ctx_.second(); }

 private:
  ParkingClock& clock_;
  std::pair<task::Context, task::CancelFunc> ctx_;
  mutable std::mutex mu_;
  bool done_ = false;
  std::string result_;
  std::thread thread_;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(1 + (i * 7) % 250);
  return v;
}

bool AllZero(const std::vector<uint8_t>& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

TEST(PlayTest, PacesIncrementsPadsTheLastAndClearsAfterwards) {
  struct Case {
    const char* name;
    size_t bytes;
    std::vector<int64_t> soundAtMs;  // when each increment of the sound goes out
  };
  const Case cases[] = {
      // two at once, then the short third (1,764 bytes) padded to a whole increment
      {"10584 bytes", 10584, {0, 0, 50}},
      // both in the chase; the first tick finds the end
      {"8820 bytes", 8820, {0, 0}},
      // shorter than one increment: padded in the chase, and still cleared
      {"3000 bytes", 3000, {0}},
      // nothing to play: nothing written, nothing cleared
      {"no bytes", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParkingClock clock;
    auto dest = std::make_shared<CaptureWriter>(kMono16, clock);
    const auto data = Pattern(c.bytes);
    Player p(clock, std::make_unique<BytesReader>(kMono16, data), dest);
    EXPECT_EQ(p.Finish(), "");
    const auto writes = dest->Writes();
    const size_t sound = c.soundAtMs.size();
    ASSERT_EQ(writes.size(), sound == 0 ? 0 : sound + 10);
    std::vector<uint8_t> heard;
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].bytes.size(), kInc) << "write " << i;
      if (i < sound) {
        EXPECT_EQ(writes[i].at, std::chrono::milliseconds(c.soundAtMs[i])) << "write " << i;
        heard.insert(heard.end(), writes[i].bytes.begin(), writes[i].bytes.end());
      } else {
        // half a second of silence, one increment a tick after the sound's end was found
        EXPECT_TRUE(AllZero(writes[i].bytes)) << "write " << i;
        const int64_t firstClear = (sound == 1 ? 50 : 100);
        EXPECT_EQ(writes[i].at, std::chrono::milliseconds(firstClear + 50 * int64_t(i - sound)))
            << "write " << i;
      }
    }
    // The sound whole, then silence to the end of its last increment.
    ASSERT_EQ(heard.size(), sound * kInc);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), heard.begin()));
    EXPECT_TRUE(std::all_of(heard.begin() + data.size(), heard.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(dest->closed) << "a writer the caller gave stays open";
  }
}

// A 16-bit sound at a steady 1000 for ever.
std::unique_ptr<pcm::Reader> LoopOf1000() {
  std::vector<uint8_t> b(kInc * 3);
  for (size_t i = 0; i < b.size(); i += 2) b[i] = 1000 & 0xff, b[i + 1] = 1000 >> 8;
  return LoopReader(std::make_unique<BytesReader>(kMono16, b));
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint16_t(b[2 * i]) | uint16_t(b[2 * i + 1]) << 8);
  return s;
}

TEST(PlayTest, CancelFadesOutThenSilenceThenClears) {
  ParkingClock clock;
  auto dest = std::make_shared<CaptureWriter>(kMono16, clock);
  Player p(clock, LoopOf1000(), dest);
  p.AwaitPark(0);
  for (int i = 0; i < 3; ++i) p.Tick();  // 2 chase + 3 paced increments at full volume
  ASSERT_EQ(dest->Writes().size(), 5u);
  const int seen = clock.Parks();
  p.Cancel();  // at 150 ms
  p.AwaitPark(seen);
  EXPECT_EQ(p.Finish(), "");

  const auto writes = dest->Writes();
  ASSERT_EQ(writes.size(), 5u + 2 + 10);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Samples(writes[i].bytes).front(), 1000);
  // 200 and 250 ms: the fade, 75 ms of falling samples (6,600 bytes), then silence until
  // the stop at 300 ms, twice the fade after the cancel.
  std::vector<int16_t> tail = Samples(writes[5].bytes);
  const auto more = Samples(writes[6].bytes);
  tail.insert(tail.end(), more.begin(), more.end());
  EXPECT_EQ(writes[5].at, 200ms);
  EXPECT_EQ(writes[6].at, 250ms);
  EXPECT_GE(tail.front(), 990);
  EXPECT_TRUE(std::is_sorted(tail.rbegin(), tail.rend())) << "the fade only falls";
  EXPECT_GT(tail[3000], 0);
  EXPECT_EQ(tail[3300], 0);
  EXPECT_EQ(tail.back(), 0);
  // Then half a second of zero increments, from the first tick after the stop.
  for (size_t i = 7; i < writes.size(); ++i) {
    EXPECT_TRUE(AllZero(writes[i].bytes)) << "write " << i;
    EXPECT_EQ(writes[i].at, std::chrono::milliseconds(350 + 50 * int64_t(i - 7))) << "write " << i;
  }
}

TEST(PlayTest, FailuresEndThePlayback) {
  struct Case {
    const char* name;
    pcm::Format destFormat;
    bool allowMismatch;
    bool failWrites;
    bool failingReader;
    std::string want;
    size_t soundWrites;
  };
  const Case cases[] = {
      {"other rate",
       {22050, 1, 16},
       false,
       false,
       false,
       "source and destination have differing PCM formats",
       0},
      {"other channels",
       {44100, 2, 16},
       false,
       false,
       false,
       "source and destination have differing PCM formats",
       0},
      {"other bits",
       {44100, 1, 8},
       false,
       false,
       false,
       "source and destination have differing PCM formats",
       0},
      {"mismatch allowed", {44100, 1, 8}, true, false, false, "", 2},  // increments of 2,205 bytes
      {"writer fails", kMono16, false, true, false, "failed to write: device unplugged", 0},
      {"reader fails", kMono16, false, false, true, "failed to read: disk on fire", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParkingClock clock;
    auto dest = std::make_shared<CaptureWriter>(c.destFormat, clock);
    if (c.failWrites) dest->failWith = base::Error("device unplugged");
    std::unique_ptr<pcm::Reader> r;
    if (c.failingReader) {
      r = std::make_unique<FailingReader>();
    } else {
      r = std::make_unique<BytesReader>(kMono16, Pattern(3000));
    }
    std::vector<PlayOption> extra;
    if (c.allowMismatch) extra.push_back([](PlayOptions& o) { o.AllowMismatchedFormats = true; });
    Player p(clock, std::move(r), dest, extra);
    EXPECT_EQ(p.Finish(), c.want);
    const auto writes = dest->Writes();
    const size_t sound =
        std::count_if(writes.begin(), writes.end(), [](const Write& w) { return !AllZero(w.bytes); });
    EXPECT_EQ(sound, c.soundWrites);
  }
}

TEST(PlayTest, ErrorsWrapTheirCause) {
  ParkingClock clock;
  auto dest = std::make_shared<CaptureWriter>(kMono16, clock);
  const base::Error cause("device unplugged");
  dest->failWith = cause;
  auto res = Play(task::Context::Background(), std::make_unique<BytesReader>(kMono16, Pattern(100)),
                  {[&](PlayOptions& o) {
                    o.Destination = dest;
                    o.Clock = &clock;
                  }});
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().Is(cause));
}

}  // namespace
}  // namespace grevel::audio
