// The viewer's frames without holding every world: the file opened and indexed by the replay
// package (replay::Open), a task decodes the frames a little ahead of the one shown, keeping only
// a few decoded worlds. Playback only moves forward, so the task reads the file front to back.
//
// A frame that cannot be read or decoded (a torn last line after a crash or a full disk, a damaged
// line, a line too long) ends the playable frames at the last good one; the file never makes the
// viewer fail past its first frame.
//
// Threads: the cache's lock guards its frames and counters; the decoding task takes it only to
// publish a frame or to wait, never while reading or decoding.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "internal/domain/replay/playback.h"

namespace corv::replayview {

// The decoded frames around the one shown.
class frameCache : public std::enable_shared_from_this<frameCache> {
 public:
  // first is frame 0, already decoded; keep is how many decoded frames are held at most (at
  // least 2: the one shown and the next).
  frameCache(std::string path, replay::FrameIndex idx, std::shared_ptr<const replay::Frame> first,
             int keep = 4);

  // Starts the decoding task; it holds the cache until stop.
  void start();
  // Ends the task after the frame it is decoding; harmless twice.
  void stop();

  // Frame k is about to be shown: frames before it are dropped and the task decodes up to keep
  // frames from k on. Frame k when it is decoded, else none (the task has not caught up).
  std::shared_ptr<const replay::Frame> at(int k);
  // The frames that play: every indexed frame until one turns out damaged, then those before it.
  int playable() const;
  // The number of good frames before the first damaged one; -1 while none is known.
  int damagedAfter() const;
  // The decoded frames held now.
  int held() const;
  // Why the first damaged frame failed, once known.
  std::optional<base::Error> damage() const;

  // For tests and the benchmark: waits until frame k is decoded or known not to play.
  void waitFor(int k);

 private:
  void loop();
  void markDamagedLocked(int k, base::Error why);

  replay::FrameReader src_;
  replay::FrameIndex idx_;
  const int keep_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, std::shared_ptr<const replay::Frame>> frames_;
  int want_ = 0;   // the frame shown
  int next_ = 1;   // the next frame the task decodes
  int total_ = 0;  // frames that play as far as known
  int damaged_ = -1;
  std::optional<base::Error> why_;
  bool stopped_ = false;
  bool started_ = false;
};

}  // namespace corv::replayview
