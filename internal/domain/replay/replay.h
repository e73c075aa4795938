// Replay files: JSON Lines holding a header and then the whole world at regular steps. The match
// records one per match, the replay list reads only the headers of a folder, and the viewer plays a
// file a frame at a time (playback.h). Files are reached only through the storage seam.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "internal/domain/save/timestamp.h"
#include "internal/domain/world/world.h"
#include "internal/storage/storage.h"

namespace corv::replay {

// The only format version there is.
inline constexpr int kVersion = 1;
// Steps between frames when the caller asks for 0.
inline constexpr uint32_t kDefaultEveryTicks = 20;
// Size of the recorder's write buffer.
inline constexpr size_t kWriteBuffer = 4096;
// Reading a whole replay: bytes read at a time, and the longest line (one world) accepted.
inline constexpr size_t kLoadChunk = 1 << 20;
inline constexpr size_t kMaxLoadLine = 256u << 20;
// The most a whole replay may hold (8 GiB), checked before reading and while reading. The
// busiest four-player match, 700 units marching across the map, records frames of 1.8 MB; an
// hour of those (3600 frames, one a second) is 6.5 GB.
inline constexpr uint64_t kMaxLoadBytes = uint64_t{8} << 30;
// Reading only a header for the list.
inline constexpr size_t kListChunk = 64 << 10;
inline constexpr size_t kMaxListLine = 1 << 20;

// Line 1: "version", "recordedAt", "label".
struct Header {
  int Version = 0;
  save::Timestamp RecordedAt;
  std::string Label;
};

// Every further line: "tick", then "world".
struct Frame {
  uint32_t Tick = 0;
  std::unique_ptr<world::World> World;  // as decoded: not restored
};

// The note of a listed replay whose file does not end at the end of a line: it was cut short
// (a full disk, a crash) and plays up to its last whole frame.
inline constexpr std::string_view kCutShortNote = "last frame cut short";

// One entry of a replay list.
struct Info {
  std::string Path;            // folder joined with the file name
  std::string Name;            // the file name without ".jsonl"
  save::Timestamp RecordedAt;  // zero when the header could not be read
  std::string Label;
  std::string Note;  // kCutShortNote, or empty for a file that ends as its recorder ends it
};

// A whole replay file.
struct Replay {
  Header Head;
  std::vector<Frame> Frames;
  // Why the file's last line was dropped: set when the file was cut inside a frame line, whose
  // whole frames before it are all in Frames.
  std::optional<base::Error> Tail;
};

// Writes one replay file. Used from one thread at a time; the match feeds it under the world
// owner's lock.
class Recorder {
 public:
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  uint32_t EveryTicks = kDefaultEveryTicks;  // a frame on steps that are multiples of it
  int FramesWrote = 0;                       // frames attempted so far

  // Takes a frame when the world's step number is a multiple of EveryTicks. Write errors are
  // not reported here (the count still rises); Close reports them. Nothing once closed.
  void Snap(const world::World& w);
  // Flushes what is buffered and closes the file: the flush error if flushing failed, else the
  // close error. Nothing happens, and nothing fails, once closed.
  base::Result<void> Close();
  const std::string& Path() const { return path_; }
  bool Closed() const { return closed_; }

 private:
  friend base::Result<std::unique_ptr<Recorder>> startRecorder(base::Result<std::unique_ptr<storage::Writer>>,
                                                               const std::string&, std::string_view,
                                                               uint32_t);
  Recorder(std::unique_ptr<storage::Writer> file, std::string path);

  // Buffered writing: small writes collect in the buffer, which goes to the file when full; a
  // write larger than the buffer goes straight through once the buffer is empty. The first
  // failure sticks and every later write and flush reports it.
  base::Result<void> write(std::string_view data);
  base::Result<void> flush();

  std::unique_ptr<storage::Writer> file_;
  std::string path_;
  std::string buf_;
  std::optional<base::Error> err_;
  bool closed_ = false;
};

// Creates (or empties) the file at path, making missing folders, and writes the header with the
// current time. everyTicks 0 means every 20 steps.
base::Result<std::unique_ptr<Recorder>> NewRecorder(const std::string& path, std::string_view label,
                                                    uint32_t everyTicks);

// As NewRecorder, but only when nothing is at path yet: a taken path is an error that
// storage::IsExist recognises, and the file there is left as it was.
base::Result<std::unique_ptr<Recorder>> NewRecorderExclusive(const std::string& path, std::string_view label,
                                                             uint32_t everyTicks);
// Starts a recorder on a file that was just created (or the error of creating it): writes the
// header, closing the file again when that fails.
base::Result<std::unique_ptr<Recorder>> startRecorder(base::Result<std::unique_ptr<storage::Writer>> file,
                                                      const std::string& path, std::string_view label,
                                                      uint32_t everyTicks);

// One header line: an object with "version", "recordedAt" and "label" (a JSON null decodes as the
// zero header). The version is not checked here.
base::Result<Header> DecodeHeader(std::string_view line);
// One frame line: an object with "tick" and "world".
base::Result<Frame> DecodeFrame(std::string_view line);

// Opens the replay file at path to play it, the one way the game does (a whole Load, or the
// viewer's pass and frame reads, playback.h): the storage error of a missing or unreadable file, or
// "replay file too large: N bytes (at most M)", an error that Is(storage::ErrTooLarge()), for a
// file larger than kMaxLoadBytes, which is not opened.
base::Result<std::unique_ptr<storage::Reader>> OpenFile(const std::string& path);
// The header line of a file to play: DecodeHeader's error wrapped in "decoding header", or
// "unsupported replay version N".
base::Result<Header> ReadHeader(std::string_view line);

// Reads a whole replay: "empty replay file" without a first line, "decoding header: ...",
// "unsupported replay version N", "decoding frame: ..." for the first bad frame line, or the
// storage or line reader's own error. A file larger than kMaxLoadBytes is refused before it is
// read. A last frame line that fails to decode and has no line feed after it is the end of a
// recording that was cut short: the frames before it are returned, with its error in Tail.
base::Result<Replay> Load(const std::string& path);

// "<home>/.corvalinth/replays", or ".corvalinth-replays" in the working directory without a home.
std::string DefaultDir();
base::Result<std::vector<Info>> List();
// The "*.jsonl" files of dir with a first line, latest first. Files that cannot be opened or have
// no first line are left out; a header that cannot be read lists with a zero time and no label.
// A file whose last byte is not a line feed lists with kCutShortNote.
base::Result<std::vector<Info>> ListIn(const std::string& dir);

}  // namespace corv::replay
