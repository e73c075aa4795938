#include "internal/scenes/replay/frames.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "grevel/task/pool.h"
#include "internal/domain/replay/lines.h"

namespace corv::replayview {

namespace {

void dropCR(std::string& s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
}

}  // namespace

base::Result<frameIndex> indexFile(const std::string& path) {
  auto size = storage::Size(path);
  if (!size.ok()) return size.error();
  if (*size > replay::kMaxLoadBytes) {
    return base::Error(fmt::format("replay file too large: {} bytes (at most {})", *size, replay::kMaxLoadBytes),
                       storage::ErrTooLarge());
  }
  auto file = storage::Open(path);
  if (!file.ok()) return file.error();
  struct Closer {
    storage::Reader& r;
    ~Closer() { (void)r.Close(); }
  } closer{**file};

  frameIndex idx;
  std::string header;
  bool haveHeader = false;
  uint64_t pos = 0;        // file offset of the chunk's first byte
  uint64_t lineStart = 0;  // file offset of the line being scanned
  std::string chunk(kIndexChunk, '\0');
  // Ends the line [lineStart, end): the header first, then one frame per line.
  auto endLine = [&](uint64_t end) -> bool {
    if (!haveHeader) {
      haveHeader = true;
    } else if (end - lineStart > replay::kMaxLoadLine) {
      idx.Stop = base::Wrap(replay::ErrLineTooLong(), fmt::format("frame {}", idx.Frames.size() + 1));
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
      if (!haveHeader) return n.error();
      idx.Stop = n.error();
      break;
    }
    if (*n == 0) {
      if (pos > lineStart) going = endLine(pos);  // a last line without a line feed
      break;
    }
    if (pos + *n > replay::kMaxLoadBytes) {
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
        if (header.size() > replay::kMaxListLine) {
          return base::Wrap(replay::ErrLineTooLong(), "decoding header");
        }
      }
      if (nl == nullptr) break;
      going = endLine(pos + static_cast<uint64_t>(stop - chunk.data()));
      lineStart = pos + static_cast<uint64_t>(stop - chunk.data()) + 1;
      p = stop + 1;
    }
    pos += *n;
  }
  if (!haveHeader) return base::Error("empty replay file");
  dropCR(header);
  auto head = replay::DecodeHeader(header);
  if (!head.ok()) return base::Wrap(head.error(), "decoding header");
  if (head->Version != replay::kVersion) return base::Errorf("unsupported replay version {}", head->Version);
  idx.Head = std::move(*head);
  return idx;
}

lineSource::~lineSource() {
  if (r_ != nullptr) (void)r_->Close();
}

base::Result<void> lineSource::read(const lineSpan& s, std::string& out) {
  if (r_ == nullptr || s.Offset < pos_) {
    if (r_ != nullptr) (void)r_->Close();
    r_.reset();
    pos_ = 0;
    auto f = storage::Open(path_);
    if (!f.ok()) return f.error();
    r_ = std::move(*f);
  }
  scratch_.resize(kIndexChunk);
  while (pos_ < s.Offset) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(scratch_.size(), s.Offset - pos_));
    auto n = r_->Read(scratch_.data(), want);
    if (!n.ok()) return n.error();
    if (*n == 0) return base::Error("replay file ended before a frame");
    pos_ += *n;
  }
  out.resize(static_cast<size_t>(s.Length));
  size_t got = 0;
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

base::Result<std::shared_ptr<const replay::Frame>> lineSource::frame(const lineSpan& s) {
  if (auto r = read(s, line_); !r.ok()) return r.error();
  auto f = replay::DecodeFrame(line_);
  // A frame line is at most a few megabytes: let it go rather than keep its buffer.
  line_.clear();
  line_.shrink_to_fit();
  if (!f.ok()) return base::Wrap(f.error(), "decoding frame");
  if (f->World == nullptr) return base::Error("decoding frame: no world");
  return std::shared_ptr<const replay::Frame>(std::make_shared<replay::Frame>(std::move(*f)));
}

frameCache::frameCache(std::string path, frameIndex idx, std::shared_ptr<const replay::Frame> first, int keep)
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
    lineSpan span;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopped_ || (std::max(next_, want_) < total_ && next_ < want_ + keep_); });
      if (stopped_) break;
      // Frames the shown one has passed already are skipped, not decoded.
      next_ = std::max(next_, want_);
      k = next_;
      span = idx_.Frames[static_cast<size_t>(k)];
    }
    auto f = src_.frame(span);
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

base::Result<opened> openReplay(const std::string& path) {
  auto idx = indexFile(path);
  if (!idx.ok()) return idx.error();
  if (idx->Frames.empty()) {
    if (idx->Stop) return *idx->Stop;
    return base::Error("no frames");
  }
  lineSource src(path);
  auto first = src.frame(idx->Frames[0]);
  if (!first.ok()) return first.error();
  return opened{std::move(*idx), std::move(*first)};
}

}  // namespace corv::replayview
