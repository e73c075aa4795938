#include "internal/scenes/replay/frames.h"

#include <algorithm>

#include "grevel/task/pool.h"

namespace corv::replayview {

frameCache::frameCache(std::string path, replay::FrameIndex idx, std::shared_ptr<const replay::Frame> first,
                       int keep)
    : src_(std::move(path)), idx_(std::move(idx)), keep_(std::max(keep, 2)) {
  total_ = static_cast<int>(idx_.Frames.size());
  if (first != nullptr && total_ > 0) frames_[0] = std::move(first);
  // A pass that stopped early (a line too long, a read failure) ends the frames there.
  if (idx_.Stop) markDamagedLocked(total_, *idx_.Stop);
}

void frameCache::start() {
  std::scoped_lock l(mu_);
  if (started_ || stopped_) return;
  started_ = true;
  grevel::task::Go([self = shared_from_this()] { self->loop(); });
}

void frameCache::stop() {
  std::scoped_lock l(mu_);
  stopped_ = true;
  cv_.notify_all();
}

void frameCache::markDamagedLocked(int k, base::Error why) {
  damaged_ = k;
  total_ = std::min(total_, k);
  why_ = std::move(why);
  for (auto it = frames_.lower_bound(k); it != frames_.end();) it = frames_.erase(it);
}

void frameCache::loop() {
  // The task waits most of its life: it must not hold one of the pool's workers back.
  grevel::task::BlockingScope blocking;
  for (;;) {
    int k = 0;
    replay::LineSpan span;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopped_ || (std::max(next_, want_) < total_ && next_ < want_ + keep_); });
      if (stopped_) break;
      // Frames the shown one has passed already are skipped, not decoded.
      next_ = std::max(next_, want_);
      k = next_;
      span = idx_.Frames[static_cast<size_t>(k)];
    }
    auto f = src_.FrameAt(span);
    std::scoped_lock l(mu_);
    if (!f.ok()) {
      markDamagedLocked(k, f.error());
      cv_.notify_all();
      break;
    }
    if (k >= want_) frames_[k] = std::move(*f);
    next_ = k + 1;
    cv_.notify_all();
  }
  std::scoped_lock l(mu_);
  // Nothing more is decoded: waiters learn it.
  stopped_ = true;
  cv_.notify_all();
}

std::shared_ptr<const replay::Frame> frameCache::at(int k) {
  std::scoped_lock l(mu_);
  if (k < 0) return nullptr;
  if (k != want_) {
    want_ = std::max(want_, k);
    for (auto it = frames_.begin(); it != frames_.end() && it->first < want_;) it = frames_.erase(it);
    cv_.notify_all();
  }
  auto it = frames_.find(k);
  return it == frames_.end() ? nullptr : it->second;
}

int frameCache::playable() const {
  std::scoped_lock l(mu_);
  return total_;
}

int frameCache::damagedAfter() const {
  std::scoped_lock l(mu_);
  return damaged_;
}

int frameCache::held() const {
  std::scoped_lock l(mu_);
  return static_cast<int>(frames_.size());
}

std::optional<base::Error> frameCache::damage() const {
  std::scoped_lock l(mu_);
  return why_;
}

void frameCache::waitFor(int k) {
  std::unique_lock l(mu_);
  cv_.wait(l, [&] { return frames_.count(k) != 0 || k >= total_ || k < want_ || stopped_; });
}

}  // namespace corv::replayview
