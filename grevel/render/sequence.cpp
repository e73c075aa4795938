/*
 * Steps an animation from inside Draw and passes the picture operations on to its frames. A draw
 * first decides whether the frame time has passed, then moves the index, and last draws the frame
 * at that index, so a step shows in the same draw. GetDims and GetRGBA follow that index too.
 */
#include "grevel/render/sequence.h"

#include "grevel/event/default.h"

namespace grevel::render {

const event::EventID<SequenceCycleDonePayload> SequenceCycleDone =
    event::RegisterEvent<SequenceCycleDonePayload>();

// Members initialise in declaration order, so clock_ must stay declared before lastChange_, which
// calls it. The parameter has already been moved from by then.
Sequence::Sequence(double fps, std::vector<std::shared_ptr<Modifiable>> frames, timing::Clock clock)
    : Layered<Modifiable>(0, 0, 0),
      rs_(std::move(frames)),
      clock_(std::move(clock)),
      lastChange_(clock_()),
      frameTime_(timing::FPSToNano(fps)) {}

void Sequence::Draw(Image& buff, double xOff, double yOff) {
  if (rs_.empty()) return;
  if (Playing()) {
    timing::TimePoint now = clock_();
    if (now - lastChange_ > frameTime_) {
      lastChange_ = now;
      int64_t next = (SheetPos() + 1) % static_cast<int64_t>(rs_.size());
      sheetPos_.store(next, std::memory_order_relaxed);
      event::CallerID cid = CID();
      // With a single frame, next is 0 and also the last index, so every step signals. The id is
      // read once, so a concurrent SetCID cannot change it between test and trigger.
      if (next == static_cast<int64_t>(rs_.size()) - 1 && cid != 0) {
        // Not awaited: the draw task never waits for the game's handlers.
        event::TriggerForCallerOn(event::SharedBus(), cid, SequenceCycleDone, SequenceCycleDonePayload{});
      }
    }
  }
  rs_[static_cast<size_t>(SheetPos())]->Draw(buff, xOff + X(), yOff + Y());
}

intgeom::Point2 Sequence::GetDims() const {
  if (rs_.empty()) return LayeredPoint::GetDims();
  return rs_[static_cast<size_t>(SheetPos())]->GetDims();
}

std::shared_ptr<const Image> Sequence::GetRGBA() const {
  if (rs_.empty()) return nullptr;
  return rs_[static_cast<size_t>(SheetPos())]->GetRGBA();
}

std::shared_ptr<Modifiable> Sequence::Copy() const {
  std::vector<std::shared_ptr<Modifiable>> frames;
  frames.reserve(rs_.size());
  for (const auto& r : rs_) frames.push_back(r->Copy());
  // The rate 0 is a placeholder: frameTime_ is copied below, as the fps itself is not kept.
  auto s = std::make_shared<Sequence>(0, std::move(frames), clock_);
  s->lp_ = lp_.Copy();
  s->lastChange_ = lastChange_;
  s->frameTime_ = frameTime_;
  s->sheetPos_.store(SheetPos());
  s->callerID_.store(CID());
  s->playing_.store(Playing());
  s->Interruptable.store(Interruptable.load());
  return s;
}

void Sequence::Filter(const std::vector<mod::Filter>& filters) {
  // A frame held at two indices is filtered twice.
  for (const auto& r : rs_) r->Filter(filters);
}

Sequence& Sequence::Modify(const std::vector<mod::Mod>& mods) {
  for (const auto& r : rs_) r->Modify(mods);
  return *this;
}

std::shared_ptr<Modifiable> Sequence::Get(int64_t i) const {
  // The range check comes before the cast, which would turn a negative index into a huge one.
  if (i < 0 || i >= static_cast<int64_t>(rs_.size())) return nullptr;
  return rs_[static_cast<size_t>(i)];
}

std::shared_ptr<Sequence> NewSequence(double fps, std::vector<std::shared_ptr<Modifiable>> frames,
                                      timing::Clock clock) {
  if (frames.empty()) return nullptr;
  return std::make_shared<Sequence>(fps, std::move(frames), std::move(clock));
}

}  // namespace grevel::render
