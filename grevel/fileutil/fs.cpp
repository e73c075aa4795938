/*
 * Implements two read-only trees with the same path rules and the same error wording: one over a
 * disk folder, one over a sorted array in memory. Each public read first checks the path, then
 * looks it up, and reports a missing file through an error that carries the shared not-exist
 * identity. The memory tree has no folder records, so it finds files by binary search and works
 * out a folder's entries from the paths that begin with its name.
 */
#include "grevel/fileutil/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>

#include "base/lasting.h"

namespace grevel::fileutil {

const base::Error& ErrNotExist() {
  static const auto& err = base::Lasting<const base::Error>("file does not exist");
  return err;
}

bool ValidPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  // Each turn checks one element and cuts it off with its slash. For "a/" the second turn sees an
  // empty rest and refuses it, which is how trailing, leading and doubled slashes are all caught
  // by the one empty test.
  for (;;) {
    size_t slash = path.find('/');
    std::string_view elem = path.substr(0, slash);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

namespace {

base::Error NotExist(std::string_view op, std::string_view path) {
  return base::Error(fmt::format("{} {}: {}", op, path, ErrNotExist().Message()), ErrNotExist());
}

base::Error Invalid(std::string_view op, std::string_view path) {
  return base::Errorf("{} {}: invalid argument", op, path);
}

base::Error FromErrno(std::string_view op, std::string_view path, int err) {
  // ENOTDIR arises when a path runs through a file, as in "a.txt/b", so there too nothing of that
  // name exists.
  if (err == ENOENT || err == ENOTDIR) return NotExist(op, path);
  return base::Errorf("{} {}: {}", op, path, std::strerror(err));
}

// A read-only stream over bytes that outlive it.
class MemoryBuf : public std::streambuf {
 public:
  explicit MemoryBuf(std::string_view data) {
    char* p = const_cast<char*>(data.data());  // never written: no put area is set
    // The whole span is the get area from the start. No underflow override is needed: the
    // inherited one reports the end of the data once the area is used up.
    setg(p, p, p + data.size());
  }

 protected:
  // Without this override the base class refuses every seek. A target from 0 up to and including
  // the size is accepted: over 10 bytes, -2 from the end lands on 8, and 10 is the end itself,
  // while 11 fails and leaves the position as it was.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = dir == std::ios_base::beg   ? 0
                    : dir == std::ios_base::cur ? gptr() - eback()
                                                : egptr() - eback();
    off_type pos = base + off;
    if (pos < 0 || pos > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + pos, egptr());
    return pos_type(pos);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

class MemoryStream : public std::istream {
 public:
  // The istream base is built before buf_, so it starts with no buffer, which sets badbit.
  // Attaching the buffer in the body, once it exists, also clears that state.
  explicit MemoryStream(std::string_view data) : std::istream(nullptr), buf_(data) { rdbuf(&buf_); }

 private:
  MemoryBuf buf_;
};

}  // namespace

// ---- DirFS

base::Result<std::unique_ptr<std::istream>> DirFS::Open(std::string_view path) const {
  if (!ValidPath(path)) return Invalid("open", path);
  std::filesystem::path full = std::filesystem::path(root_) / std::string(path);
  std::error_code ec;
  // On some systems a folder opens for reading without complaint and fails only at the first read,
  // so it is turned away here. A failed check counts as "not a folder" and leaves the error to the
  // open below.
  if (std::filesystem::is_directory(full, ec)) return base::Errorf("open {}: is a directory", path);
  auto in = std::make_unique<std::ifstream>(full, std::ios::binary);
  if (!in->is_open()) return FromErrno("open", path, errno);
  return std::unique_ptr<std::istream>(std::move(in));
}

base::Result<std::string> DirFS::ReadFile(std::string_view path) const {
  if (!ValidPath(path)) return Invalid("open", path);
  auto in = Open(path);
  if (!in.ok()) return in.error();
  std::ostringstream out;
  // An empty file sets failbit on out because nothing was inserted; out's state is not consulted,
  // and the result is an empty string.
  out << (*in)->rdbuf();
  if ((*in)->bad()) return base::Errorf("read {}: input/output error", path);
  return std::move(out).str();
}

base::Result<std::vector<DirEntry>> DirFS::ReadDir(std::string_view path) const {
  if (!ValidPath(path)) return Invalid("open", path);
  std::filesystem::path full = std::filesystem::path(root_) / std::string(path);
  std::error_code ec;
  std::vector<DirEntry> entries;
  std::filesystem::directory_iterator it(full, ec);
  if (ec) return FromErrno("open", path, ec.value());
  for (const auto& e : it) {
    std::error_code dirEc;
    // The error-code form does not throw: an entry whose type cannot be determined is listed as a
    // file.
    entries.push_back({e.path().filename().string(), e.is_directory(dirEc)});
  }
  // The directory iterator promises no order, so the name order has to be made here.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

// ---- EmbeddedFS

const EmbeddedFile* EmbeddedFS::Find(std::string_view path) const {
  // The search gives the first path not less than the one asked for, which may be a different file
  // or the end, hence both tests. It relies on files_ being sorted by path.
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

base::Result<std::unique_ptr<std::istream>> EmbeddedFS::Open(std::string_view path) const {
  if (!ValidPath(path)) return Invalid("open", path);
  const EmbeddedFile* f = Find(path);
  if (f == nullptr) return NotExist("open", path);
  return std::unique_ptr<std::istream>(std::make_unique<MemoryStream>(f->data));
}

base::Result<std::string> EmbeddedFS::ReadFile(std::string_view path) const {
  if (!ValidPath(path)) return Invalid("open", path);
  const EmbeddedFile* f = Find(path);
  if (f == nullptr) return NotExist("open", path);
  return std::string(f->data);
}

base::Result<std::vector<DirEntry>> EmbeddedFS::ReadDir(std::string_view path) const {
  if (!ValidPath(path)) return Invalid("open", path);
  // The slash keeps siblings out: "assets/b" becomes "assets/b/", which "assets/b.txt" does not
  // begin with. The root's empty prefix matches every file.
  std::string prefix = path == "." ? "" : std::string(path) + "/";
  // Every file below the folder sorts into one run starting at the prefix.
  auto it = std::lower_bound(files_.begin(), files_.end(), std::string_view(prefix),
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  std::vector<DirEntry> entries;
  bool any = false;
  for (; it != files_.end() && it->path.substr(0, prefix.size()) == prefix; ++it) {
    any = true;
    std::string_view rest = it->path.substr(prefix.size());
    size_t slash = rest.find('/');
    // Under "assets/", the file "assets/audio/sfx/sfx_click.wav" leaves "audio/sfx/sfx_click.wav",
    // which yields the folder "audio"; "assets/a.txt" leaves no slash and yields a file.
    DirEntry e{std::string(rest.substr(0, slash)), slash != std::string_view::npos};
    // The files of one subfolder sort next to each other, so a repeat is always the last
    // entry taken.
    if (entries.empty() || !(entries.back() == e)) entries.push_back(std::move(e));
  }
  if (!any) {
    if (path == ".") return entries;  // an empty tree still has its root
    // Nothing lies below this path, so it is either a file itself or absent, and the two get
    // different errors.
    if (Find(path) != nullptr) return base::Errorf("readdir {}: not a directory", path);
    return NotExist("open", path);
  }
  // Path order is not name order: "b-c.txt" and "b.txt" sort before the files of "b/"
  // ('-' and '.' come before '/'), while the folder "b" comes first by name.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

}  // namespace grevel::fileutil
