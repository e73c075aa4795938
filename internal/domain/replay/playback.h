// Playing a replay file without holding every world: one pass finds where each frame line lies,
// and a reader decodes the frames one at a time, best front to back. The viewer keeps a few
// decoded frames around the one shown on top of it.
//
// A frame that cannot be read or decoded (a torn last line after a crash or a full disk, a damaged
// line, a line too long) ends the playable frames at the last good one; past its first frame, a
// file never makes opening it fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "internal/domain/replay/replay.h"
#include "internal/storage/storage.h"

namespace corv::replay {

// Where one frame line lies in the file: its first byte and its length without the line feed.
struct LineSpan {
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

struct FrameIndex {
  Header Head;
  std::vector<LineSpan> Frames;
  // Why the pass stopped before the end of the file (a line too long, a read failure): the frames
  // before it still play.
  std::optional<base::Error> Stop;
};

// Bytes read at a time by the index pass and the frame reader.
inline constexpr size_t kIndexChunk = 1 << 20;
// Frame lines indexed at most: twelve days at one a second. A damaged file of tiny lines must not
// make the index larger than the file.
inline constexpr size_t kMaxFrames = 1 << 20;

// One pass over the file at path. Fails on what leaves nothing to play: OpenFile's errors,
// "empty replay file", ReadHeader's errors.
base::Result<FrameIndex> IndexFile(const std::string& path);

// Reads frame lines of one file, best in ascending order (an earlier line opens the file again).
class FrameReader {
 public:
  explicit FrameReader(std::string path) : path_(std::move(path)) {}
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The bytes of s (without a carriage return at its end) into out.
  base::Result<void> Read(const LineSpan& s, std::string& out);
  // Reads and decodes the frame at s; a frame without a world is an error.
  base::Result<std::shared_ptr<const Frame>> FrameAt(const LineSpan& s);

 private:
  std::string path_;
  std::unique_ptr<storage::Reader> r_;
  uint64_t pos_ = 0;
  std::string scratch_;
  std::string line_;
};

// What opening a replay to play gives: its index and first frame.
struct Opened {
  FrameIndex Index;
  std::shared_ptr<const Frame> First;
};
// Indexes the file at path and decodes its first frame. Fails on IndexFile's errors, "no frames"
// for a file without a frame line, and the decoder's error when the first frame is damaged.
base::Result<Opened> Open(const std::string& path);

}  // namespace corv::replay
