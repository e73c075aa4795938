// The viewer's access to a replay file without holding every world: one pass finds where each
// frame line lies, and a task decodes the frames a little ahead of the one shown, keeping only a
// few decoded worlds. Playback only moves forward, so the task reads the file front to back.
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
#include "internal/domain/replay/replay.h"
#include "internal/storage/storage.h"

namespace corv::replayview {

// Where one frame line lies in the file: its first byte and its length without the line feed.
struct lineSpan {
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

struct frameIndex {
  replay::Header Head;
  std::vector<lineSpan> Frames;
  // Why the pass stopped before the end of the file (a line too long, a read failure): the frames
  // before it still play.
  std::optional<base::Error> Stop;
};

// Bytes read at a time by the index pass and the frame reader.
inline constexpr size_t kIndexChunk = 1 << 20;
// Frame lines indexed at most: twelve days at one a second. A damaged file of tiny lines must not
// make the index larger than the file.
inline constexpr size_t kMaxFrames = 1 << 20;

// One pass over the file at path. Fails on what leaves nothing to play: the file cannot be opened
// or is larger than the replay format allows, "empty replay file", "decoding header: ...",
// "unsupported replay version N".
base::Result<frameIndex> indexFile(const std::string& path);

// Reads frame lines of one file, best in ascending order (an earlier line opens the file again).
class lineSource {
 public:
  explicit lineSource(std::string path) : path_(std::move(path)) {}
  ~lineSource();
  lineSource(const lineSource&) = delete;
  lineSource& operator=(const lineSource&) = delete;

  // The bytes of s (without a carriage return at its end) into out.
  base::Result<void> read(const lineSpan& s, std::string& out);
  // Reads and decodes the frame at s; a frame without a world is an error.
  base::Result<std::shared_ptr<const replay::Frame>> frame(const lineSpan& s);

 private:
  std::string path_;
  std::unique_ptr<storage::Reader> r_;
  uint64_t pos_ = 0;
  std::string scratch_;
  std::string line_;
};

// The decoded frames around the one shown.
class frameCache : public std::enable_shared_from_this<frameCache> {
 public:
  // first is frame 0, already decoded; keep is how many decoded frames are held at most (at
  // least 2: the one shown and the next).
  frameCache(std::string path, frameIndex idx, std::shared_ptr<const replay::Frame> first, int keep = 4);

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

  lineSource src_;
  frameIndex idx_;
  const int keep_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, std::shared_ptr<const replay::Frame>> frames_;
  int want_ = 0;    // the frame shown
  int next_ = 1;    // the next frame the task decodes
  int total_ = 0;   // frames that play as far as known
  int damaged_ = -1;
  std::optional<base::Error> why_;
  bool stopped_ = false;
  bool started_ = false;
};

// What opening a replay gives: its index and first frame, or why nothing plays ("no frames" for a
// file without a frame line; the decoder's error when the first frame is damaged).
struct opened {
  frameIndex Index;
  std::shared_ptr<const replay::Frame> First;
};
base::Result<opened> openReplay(const std::string& path);

}  // namespace corv::replayview
