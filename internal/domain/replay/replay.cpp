/*
 * Writes, loads and lists recordings stored as one JSON document per line: a header, then one line
 * per captured world. On the writing side startRecorder sends the header through the same buffer
 * that Snap feeds later, and the first write error stays in err_ until Close returns it. Load is
 * strict and runs OpenFile, ReadHeader and DecodeFrame over one LineReader, while ListIn reads a
 * single line per file and forgives what does not decode. Load and ListIn both take a missing
 * final line feed as the sign of a recording that was cut.
 */
#include "internal/domain/replay/replay.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "internal/domain/replay/lines.h"
#include "internal/domain/save/save.h"
#include "internal/domain/world/json.h"

namespace corv::replay {

namespace {

// Compares from the last dot on, so "a.b.jsonl" matches ".jsonl" but "a.jsonl.bak" does not. Case
// matters.
bool hasExtension(std::string_view name, std::string_view ext) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot) == ext;
}

base::Result<void> readTime(const nlohmann::json& j, std::string_view key, save::Timestamp& out) {
  std::string text;
  if (auto r = world::ReadMember(j, key, text); !r.ok()) return r;
  // An empty text counts as no time: out keeps its value, which is the zero Timestamp in a fresh
  // Header.
  if (text.empty()) return base::Ok();
  auto t = save::ParseRFC3339(text);
  if (!t.ok()) return base::Wrap(t.error(), key);
  out = *t;
  return base::Ok();
}

}  // namespace

base::Result<Header> DecodeHeader(std::string_view line) {
  auto doc = world::ParseJSON(line);
  if (!doc.ok()) return doc.error();
  Header h;
  // Version stays 0 here, so ReadHeader then refuses a null line as an unsupported version.
  if (doc->is_null()) return h;
  if (!doc->is_object()) return base::Error("expected a header object");
  if (auto r = world::ReadMember(*doc, "version", h.Version); !r.ok()) return r.error();
  if (auto r = readTime(*doc, "recordedAt", h.RecordedAt); !r.ok()) return r.error();
  if (auto r = world::ReadMember(*doc, "label", h.Label); !r.ok()) return r.error();
  return h;
}

namespace {

// What a list can read of a header line: every member that decodes, zero for the rest.
Header lenientHeader(std::string_view line) {
  // Each member is read on its own and its error dropped, so a bad recordedAt does not cost the
  // label, as it would in DecodeHeader.
  Header h;
  auto doc = world::ParseJSON(line);
  if (!doc.ok() || !doc->is_object()) return h;
  (void)world::ReadMember(*doc, "version", h.Version);
  (void)readTime(*doc, "recordedAt", h.RecordedAt);
  (void)world::ReadMember(*doc, "label", h.Label);
  return h;
}

}  // namespace

base::Result<Frame> DecodeFrame(std::string_view line) {
  auto doc = world::ParseJSON(line);
  if (!doc.ok()) return doc.error();
  Frame f;
  if (doc->is_null()) return f;
  if (!doc->is_object()) return base::Error("expected a frame object");
  if (auto r = world::ReadMember(*doc, "tick", f.Tick); !r.ok()) return r.error();
  // A frame without "world", like a null line, is accepted with World left null, so check the
  // pointer before using it.
  if (const auto it = doc->find("world"); it != doc->end()) {
    auto w = world::DecodeWorld(*it);
    if (!w.ok()) return base::Wrap(w.error(), "world");
    f.World = std::move(*w);
  }
  return f;
}

Recorder::Recorder(std::unique_ptr<storage::Writer> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {
  buf_.reserve(kWriteBuffer);
}

Recorder::~Recorder() {
  // Frames still in the buffer reach the file even when the owner forgot to close.
  (void)Close();
}

base::Result<void> Recorder::flush() {
  // A failed flush leaves its bytes in buf_, but they are not sent again because every later call
  // stops here.
  if (err_) return *err_;
  if (buf_.empty()) return base::Ok();
  if (auto r = file_->Write(buf_); !r.ok()) {
    err_ = r.error();
    return r;
  }
  buf_.clear();
  return base::Ok();
}

base::Result<void> Recorder::write(std::string_view data) {
  // With 4000 bytes buffered and 5000 coming in, 96 fill the buffer and are flushed, and the other
  // 4904 go straight to the file. Testing err_ also ends the loop after a failed flush, where the
  // buffer stays full and n would be 0 for ever.
  while (!err_ && data.size() > kWriteBuffer - buf_.size()) {
    if (buf_.empty()) {
      // Too large for the buffer: straight to the file.
      if (auto r = file_->Write(data); !r.ok()) err_ = r.error();
      // Emptied so that the append after the loop adds nothing.
      data = {};
      break;
    }
    const size_t n = kWriteBuffer - buf_.size();
    buf_.append(data.substr(0, n));
    data.remove_prefix(n);
    (void)flush();
  }
  if (err_) return *err_;
  buf_.append(data);
  return base::Ok();
}

void Recorder::Snap(const world::World& w) {
  // EveryTicks is public and may be set to 0, which must be caught before the remainder is taken.
  // Step 0 is a multiple of everything and does give a frame.
  if (closed_ || EveryTicks == 0 || w.TickNum % EveryTicks != 0) return;
  base::JsonWriter j;
  // A size estimate: 100 units and 10 buildings give 65,536 + 90,000 + 4,000 = 159,536 bytes.
  j.Reserve(64 * 1024 + w.Units.size() * 900 + w.Buildings.size() * 400);
  j.BeginObject().Key("tick").Uint(w.TickNum).Key("world");
  world::WriteJSON(j, w);
  j.EndObject();
  auto text = std::move(j).Finish();
  // The line is built whole before anything is written, so a world that fails to serialise leaves
  // no partial line, though it is still counted.
  if (text.ok()) {
    text->push_back('\n');
    (void)write(*text);
  }
  ++FramesWrote;
}

base::Result<void> Recorder::Close() {
  if (closed_) return base::Ok();
  // Set before the flush, so a Close that fails is not repeated by the destructor.
  closed_ = true;
  auto flushed = flush();
  // The file is closed even when the flush failed.
  auto closed = file_->Close();
  if (!flushed.ok()) return flushed;
  return closed;
}

base::Result<std::unique_ptr<Recorder>> NewRecorder(const std::string& path, std::string_view label,
                                                    uint32_t everyTicks) {
  return startRecorder(storage::Create(path), path, label, everyTicks);
}

base::Result<std::unique_ptr<Recorder>> NewRecorderExclusive(const std::string& path, std::string_view label,
                                                             uint32_t everyTicks) {
  return startRecorder(storage::CreateExclusive(path), path, label, everyTicks);
}

base::Result<std::unique_ptr<Recorder>> startRecorder(base::Result<std::unique_ptr<storage::Writer>> file,
                                                      const std::string& path, std::string_view label,
                                                      uint32_t everyTicks) {
  if (!file.ok()) return file.error();
  // The constructor is private and open to this friend function but not to std::make_unique.
  std::unique_ptr<Recorder> rec(new Recorder(std::move(*file), path));
  auto when = save::FormatRFC3339(save::Now());
  base::Result<void> wrote = when.ok() ? base::Ok() : base::Result<void>(when.error());
  if (wrote.ok()) {
    base::JsonWriter j;
    j.BeginObject()
        .Key("version")
        .Int(kVersion)
        .Key("recordedAt")
        .String(*when)
        .Key("label")
        .String(label)
        .EndObject();
    auto text = std::move(j).Finish();
    wrote = text.ok() ? rec->write(*text + "\n") : base::Result<void>(text.error());
  }
  if (!wrote.ok()) {
    // Marked closed first, so the destructor neither flushes a leftover header nor closes the file
    // twice.
    rec->closed_ = true;
    (void)rec->file_->Close();
    return wrote.error();
  }
  // Snap records nothing at 0, so the default has to be filled in here.
  rec->EveryTicks = everyTicks == 0 ? kDefaultEveryTicks : everyTicks;
  return rec;
}

base::Result<std::unique_ptr<storage::Reader>> OpenFile(const std::string& path) {
  auto size = storage::Size(path);
  if (!size.ok()) return size.error();
  if (*size > kMaxLoadBytes) {
    return base::Error(fmt::format("replay file too large: {} bytes (at most {})", *size, kMaxLoadBytes),
                       storage::ErrTooLarge());
  }
  return storage::Open(path);
}

base::Result<Header> ReadHeader(std::string_view line) {
  auto head = DecodeHeader(line);
  if (!head.ok()) return base::Wrap(head.error(), "decoding header");
  if (head->Version != kVersion) return base::Errorf("unsupported replay version {}", head->Version);
  return head;
}

base::Result<Replay> Load(const std::string& path) {
  auto file = OpenFile(path);
  if (!file.ok()) return file.error();
  // Closes the file on every way out of Load.
  struct Closer {
    storage::Reader& r;
    ~Closer() { (void)r.Close(); }
  } closer{**file};
  LineReader lines(**file, kLoadChunk, kMaxLoadLine, kMaxLoadBytes);
  std::string_view line;
  // A first line longer than kMaxLoadLine ends here too, with the same message as an empty file.
  if (!lines.Next(line)) return base::Error("empty replay file");
  auto head = ReadHeader(line);
  if (!head.ok()) return head.error();
  Replay rep;
  rep.Head = std::move(*head);
  while (lines.Next(line)) {
    auto frame = DecodeFrame(line);
    if (!frame.ok()) {
      auto err = base::Wrap(frame.error(), "decoding frame");
      // The recorder ends every line it writes: a broken line without a line feed is where the
      // writing stopped (a full disk, a crash), and the whole frames before it still play.
      if (lines.Unterminated()) {
        rep.Tail = std::move(err);
        break;
      }
      return err;
    }
    rep.Frames.push_back(std::move(*frame));
  }
  // Next returns false both at the end of the file and on an error, so the two are told apart
  // here. An error discards the frames already read.
  if (lines.Err()) return *lines.Err();
  return rep;
}

std::string DefaultDir() {
  const auto home = save::HomeDir();
  if (!home) return ".corvalinth-replays";
  return save::JoinPath(save::JoinPath(*home, ".corvalinth"), "replays");
}

base::Result<std::vector<Info>> List() { return ListIn(DefaultDir()); }

base::Result<std::vector<Info>> ListIn(const std::string& dir) {
  auto names = storage::ReadDir(dir);
  if (!names.ok()) {
    // A folder that does not exist yet is an empty list.
    if (storage::IsNotExist(names.error())) return std::vector<Info>{};
    return names.error();
  }
  std::vector<Info> out;
  for (const std::string& name : *names) {
    if (!hasExtension(name, ".jsonl")) continue;
    const std::string path = save::JoinPath(dir, name);
    // Only regular files: opening a pipe would wait for a writer.
    if (!storage::Size(path).ok()) continue;
    auto file = storage::Open(path);
    if (!file.ok()) continue;
    LineReader lines(**file, kListChunk, kMaxListLine);
    std::string_view line;
    const bool any = lines.Next(line);
    Header h;
    if (any) h = lenientHeader(line);
    (void)(*file)->Close();
    if (!any) continue;
    // 6 is the length of ".jsonl", which hasExtension has already matched: "a.jsonl" becomes "a".
    Info info{path, name.substr(0, name.size() - 6), h.RecordedAt, std::move(h.Label), ""};
    // One byte from the end is enough to spot a cut file without reading its frames. If that read
    // fails, the file is listed without a note.
    if (auto end = storage::ReadEnd(path, 1); end.ok() && !end->empty() && end->back() != '\n') {
      info.Note = kCutShortNote;
    }
    out.push_back(std::move(info));
  }
  // The swapped operands put the latest first and zero times last; equal times keep the order of
  // ReadDir.
  std::stable_sort(out.begin(), out.end(),
                   [](const Info& a, const Info& b) { return b.RecordedAt < a.RecordedAt; });
  return out;
}

}  // namespace corv::replay
