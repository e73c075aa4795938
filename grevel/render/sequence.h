// Animation: a renderable that shows one of its frames and steps to the next one when it is
// drawn after its frame time has passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "grevel/event/events.h"
#include "grevel/render/renderable.h"
#include "grevel/timing/timing.h"

namespace grevel::render {

struct SequenceCycleDonePayload {};

// Raised on the shared bus, for the sequence's caller, each time a sequence arrives at its
// last frame.
extern const event::EventID<SequenceCycleDonePayload> SequenceCycleDone;

// Stepping happens only in Draw, on the draw task: at most one frame per draw, so a sequence
// drawn less often than its frame rate plays slower rather than skipping frames. The frame
// clock restarts at the moment of each step.
class Sequence : public Layered<Modifiable> {
 public:
  // frames must not be empty. clock is where the sequence reads the time (tests pass a fake).
  Sequence(double fps, std::vector<std::shared_ptr<Modifiable>> frames, timing::Clock clock = timing::Now);

  void Draw(Image& buff, double xOff, double yOff) override;
  // Those of the current frame.
  intgeom::Point2 GetDims() const override;
  std::shared_ptr<const Image> GetRGBA() const override;

  // An independent sequence over copies of the frames, at the same frame, position and layer.
  std::shared_ptr<Modifiable> Copy() const override;
  // Every frame's Filter (or Modify) with the same list, in frame order.
  void Filter(const std::vector<mod::Filter>& filters) override;
  Sequence& Modify(const std::vector<mod::Mod>& mods) override;

  // Frame i, or null when there is no such frame.
  std::shared_ptr<Modifiable> Get(int64_t i) const;
  size_t Len() const { return rs_.size(); }
  // The index of the frame shown.
  int64_t SheetPos() const { return sheetPos_.load(std::memory_order_relaxed); }

  // The caller that hears SequenceCycleDone; 0 (the default) means nobody does.
  event::CallerID CID() const { return callerID_.load(std::memory_order_relaxed); }
  void SetCID(event::CallerID id) { callerID_.store(id, std::memory_order_relaxed); }

  // A paused sequence keeps showing its frame.
  void Pause() { playing_.store(false, std::memory_order_relaxed); }
  void Unpause() { playing_.store(true, std::memory_order_relaxed); }
  bool Playing() const { return playing_.load(std::memory_order_relaxed); }

  // Whether the sequence's owner may cut it short; set at creation, never read by the engine.
  std::atomic<bool> Interruptable{true};

 private:
  std::vector<std::shared_ptr<Modifiable>> rs_;
  timing::Clock clock_;
  timing::TimePoint lastChange_;
  std::chrono::nanoseconds frameTime_;
  std::atomic<int64_t> sheetPos_{0};
  std::atomic<event::CallerID> callerID_{0};
  std::atomic<bool> playing_{true};
};

// A sequence at (0, 0), layer 0, playing from frame 0 with frames lasting 1 / fps seconds; an
// fps of 0 never steps. Null when frames is empty.
std::shared_ptr<Sequence> NewSequence(double fps, std::vector<std::shared_ptr<Modifiable>> frames,
                                      timing::Clock clock = timing::Now);

}  // namespace grevel::render
