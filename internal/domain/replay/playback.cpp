/*
 * Plays a replay from disk by byte offsets. IndexFile walks the file once, keeping the header text
 * and one span per frame line, and FrameReader later fetches and decodes the lines at those spans.
 * Open joins the two and drops its reader once the first frame is decoded. A read failure after
 * the header line is kept in Stop beside the frames already found, provided the header itself
 * decodes.
 */
#include "internal/domain/replay/playback.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "internal/domain/replay/lines.h"

namespace corv::replay {

namespace {

// Spans include the carriage return of a CRLF line, so it is cut off only after the text has been
// read.
void dropCR(std::string& s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
}

}  // namespace

base::Result<FrameIndex> IndexFile(const std::string& path) {
  auto file = OpenFile(path);
  if (!file.ok()) return file.error();
  // Closes the reader on every way out; being declared after file, it runs before file destroys
  // the reader.
  struct Closer {
    storage::Reader& r;
    ~Closer() { (void)r.Close(); }
  } closer{**file};

  FrameIndex idx;
  std::string header;
  bool haveHeader = false;
  uint64_t pos = 0;        // file offset of the chunk's first byte
  uint64_t lineStart = 0;  // file offset of the line being scanned
  std::string chunk(kIndexChunk, '\0');
  // Ends the line [lineStart, end): the header first, then one frame per line.
  auto endLine = [&](uint64_t end) -> bool {
    if (!haveHeader) {
      haveHeader = true;
    } else if (end - lineStart > kMaxLoadLine) {
      // Frames are counted from 1 here: with three indexed, the message names frame 4.
      idx.Stop = base::Wrap(ErrLineTooLong(), fmt::format("frame {}", idx.Frames.size() + 1));
      return false;
    } else if (idx.Frames.size() >= kMaxFrames) {
      idx.Stop = base::Errorf("more than {} frames", kMaxFrames);
      return false;
    } else {
      idx.Frames.push_back({lineStart, end - lineStart});
    }
    return true;
  };
  bool going = true;
  while (going) {
    auto n = (*file)->Read(chunk.data(), chunk.size());
    if (!n.ok()) {
      // Without a complete header there is nothing to play, so the read error itself is the
      // result.
      if (!haveHeader) return n.error();
      idx.Stop = n.error();
      break;
    }
    if (*n == 0) {
      // After a final line feed pos equals lineStart, and no empty frame is added.
      if (pos > lineStart) going = endLine(pos);  // a last line without a line feed
      break;
    }
    if (pos + *n > kMaxLoadBytes) {
      // The file grew past the limit while being read.
      idx.Stop = base::Error("replay file too large", storage::ErrTooLarge());
      break;
    }
    const char* p = chunk.data();
    const char* end = p + *n;
    while (going && p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      const char* stop = nl != nullptr ? static_cast<const char*>(nl) : end;
      if (!haveHeader) {
        header.append(p, stop);
        // Checked after each piece, so an endless first line cannot pile up beyond the limit plus
        // one chunk. Frame lines are not stored at all.
        if (header.size() > kMaxListLine) {
          return base::Wrap(ErrLineTooLong(), "decoding header");
        }
      }
      // The line goes on in the next chunk; lineStart stays put, so a span may cross chunks.
      if (nl == nullptr) break;
      going = endLine(pos + static_cast<uint64_t>(stop - chunk.data()));
      lineStart = pos + static_cast<uint64_t>(stop - chunk.data()) + 1;
      p = stop + 1;
    }
    pos += *n;
  }
  if (!haveHeader) return base::Error("empty replay file");
  dropCR(header);
  auto head = ReadHeader(header);
  if (!head.ok()) return head.error();
  idx.Head = std::move(*head);
  return idx;
}

FrameReader::~FrameReader() {
  if (r_ != nullptr) (void)r_->Close();
}

base::Result<void> FrameReader::Read(const LineSpan& s, std::string& out) {
  // The stream only moves forward, and pos_ is its offset in the file. After a span at 51 of
  // length 29 it stands at 80, and a next span at 81 skips just the line feed. An earlier offset
  // needs a fresh start from 0.
  if (r_ == nullptr || s.Offset < pos_) {
    if (r_ != nullptr) (void)r_->Close();
    r_.reset();
    pos_ = 0;
    auto f = OpenFile(path_);
    if (!f.ok()) return f.error();
    r_ = std::move(*f);
  }
  scratch_.resize(kIndexChunk);
  while (pos_ < s.Offset) {
    // Asks for no more than the gap, since bytes read past s.Offset would be missing from the
    // frame.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(scratch_.size(), s.Offset - pos_));
    auto n = r_->Read(scratch_.data(), want);
    if (!n.ok()) return n.error();
    if (*n == 0) return base::Error("replay file ended before a frame");
    pos_ += *n;
  }
  out.resize(static_cast<size_t>(s.Length));
  size_t got = 0;
  // A read may give fewer bytes than asked for, so it repeats until the span is full.
  while (got < out.size()) {
    auto n = r_->Read(out.data() + got, out.size() - got);
    if (!n.ok()) return n.error();
    if (*n == 0) return base::Error("replay file ended inside a frame");
    got += *n;
    pos_ += *n;
  }
  dropCR(out);
  return base::Ok();
}

base::Result<std::shared_ptr<const Frame>> FrameReader::FrameAt(const LineSpan& s) {
  if (auto r = Read(s, line_); !r.ok()) return r.error();
  auto f = DecodeFrame(line_);
  // A frame line is at most a few megabytes: let it go rather than keep its buffer.
  line_.clear();
  line_.shrink_to_fit();
  if (!f.ok()) return base::Wrap(f.error(), "decoding frame");
  if (f->World == nullptr) return base::Error("decoding frame: no world");
  return std::shared_ptr<const Frame>(std::make_shared<Frame>(std::move(*f)));
}

base::Result<Opened> Open(const std::string& path) {
  auto idx = IndexFile(path);
  if (!idx.ok()) return idx.error();
  if (idx->Frames.empty()) {
    // When the very first frame line stopped the pass, its reason says more than "no frames".
    if (idx->Stop) return *idx->Stop;
    return base::Error("no frames");
  }
  FrameReader src(path);
  auto first = src.FrameAt(idx->Frames[0]);
  if (!first.ok()) return first.error();
  return Opened{std::move(*idx), std::move(*first)};
}

}  // namespace corv::replay
