#include "grevel/render/sequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "grevel/event/default.h"
#include "grevel/render/sprite.h"

namespace grevel::render {
namespace {

using std::chrono::milliseconds;

// A clock that moves only when told.
struct FakeClock {
  std::shared_ptr<timing::TimePoint> now = std::make_shared<timing::TimePoint>();
  timing::Clock Fn() const {
    return [now = now] { return *now; };
  }
  void Advance(milliseconds d) const { *now += d; }
};

// A caller on the shared bus that counts SequenceCycleDone.
struct CycleCounter : event::Caller {
  event::CallerID id = 0;
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  event::CallerID CID() const override { return id; }

  CycleCounter() {
    id = event::SharedCallerMap().Register(this);
    auto b =
        event::SharedBus().UnsafeBind(SequenceCycleDone.UnsafeEventID, id,
                                      [count = count](event::CallerID, event::Handler&, const std::any&) {
                                        count->fetch_add(1);
                                        return event::ResponseKeep;
                                      });
    b.Bound.Wait();
  }
  // The count once every delivery the draws asked for has been handled.
  int Settled() const {
    event::SharedBus().WaitIdle();
    return count->load();
  }
};

std::vector<std::shared_ptr<Modifiable>> Frames(int n) {
  std::vector<std::shared_ptr<Modifiable>> out;
  for (int i = 0; i < n; ++i) out.push_back(NewColorBox(i + 1, i + 1, Color{uint8_t(10 * i), 0, 0, 255}));
  return out;
}

TEST(SequenceTest, StepsOneFrameAfterItsFrameTimeAndSignalsTheLastFrame) {
  FakeClock clock;
  CycleCounter counter;
  auto seq = NewSequence(10, Frames(3), clock.Fn());
  seq->SetCID(counter.id);
  Image buff(8, 8);
  // Drawn every 16 ms: the first draw more than 100 ms after creation, at 112 ms, steps.
  std::vector<int64_t> shown;
  for (int i = 0; i < 30; ++i) {
    clock.Advance(milliseconds(16));
    seq->Draw(buff, 0, 0);
    shown.push_back(seq->SheetPos());
  }
  EXPECT_EQ(shown[5], 0);   // 96 ms
  EXPECT_EQ(shown[6], 1);   // 112 ms
  EXPECT_EQ(shown[12], 1);  // 208 ms: 96 ms after the step
  EXPECT_EQ(shown[13], 2);  // 224 ms: the clock restarted at the step, not at 200 ms
  EXPECT_EQ(shown[20], 0);  // 336 ms: back to the start, which raises nothing
  EXPECT_EQ(shown[27], 1);
  // Frame 2 was reached once.
  EXPECT_EQ(counter.Settled(), 1);
  EXPECT_EQ(seq->GetDims(), (intgeom::Point2{2, 2}));
}

TEST(SequenceTest, OneFrameSignalsAtEveryStep) {
  FakeClock clock;
  CycleCounter counter;
  auto seq = NewSequence(10, Frames(1), clock.Fn());
  seq->SetCID(counter.id);
  Image buff(4, 4);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(milliseconds(101));
    seq->Draw(buff, 0, 0);
  }
  EXPECT_EQ(counter.Settled(), 3);
}

TEST(SequenceTest, WithoutCallerOrRateNothingHappens) {
  FakeClock clock;
  CycleCounter counter;  // bound, but no sequence names it
  Image buff(4, 4);
  auto silent = NewSequence(10, Frames(2), clock.Fn());
  auto frozen = NewSequence(0, Frames(2), clock.Fn());
  frozen->SetCID(counter.id);
  auto paused = NewSequence(10, Frames(2), clock.Fn());
  paused->Pause();
  for (int i = 0; i < 10; ++i) {
    clock.Advance(std::chrono::hours(1000));
    silent->Draw(buff, 0, 0);
    frozen->Draw(buff, 0, 0);
    paused->Draw(buff, 0, 0);
    EXPECT_EQ(frozen->SheetPos(), 0);
    EXPECT_EQ(paused->SheetPos(), 0);
  }
  EXPECT_EQ(silent->SheetPos(), 0);  // ten steps over two frames
  EXPECT_EQ(counter.Settled(), 0);
  EXPECT_EQ(NewSequence(10, {}), nullptr);
}

TEST(SequenceTest, DrawsTheCurrentFrameAtItsPosition) {
  FakeClock clock;
  auto seq = NewSequence(10, Frames(2), clock.Fn());
  seq->SetPos(3, 2);
  Image buff(8, 8);
  seq->Draw(buff, 1, 1);
  EXPECT_EQ(buff.At(4, 3), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(buff.At(5, 3), Pixel{});
  auto copy = std::static_pointer_cast<Sequence>(seq->Copy());
  clock.Advance(milliseconds(150));
  copy->Draw(buff, 0, 0);
  EXPECT_EQ(copy->SheetPos(), 1);
  EXPECT_EQ(seq->SheetPos(), 0);  // the copy steps on its own
  EXPECT_NE(copy->Get(0), seq->Get(0));
  EXPECT_EQ(seq->Get(2), nullptr);
}

}  // namespace
}  // namespace grevel::render
