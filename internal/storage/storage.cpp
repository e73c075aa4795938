/*
 * Carries the storage calls to the operating system through POSIX descriptors. The free functions
 * at the end forward to whatever `fsys` points at, which is `osInstance` until someone swaps it.
 * Whole-file calls open, use and close a descriptor themselves, while Create, CreateExclusive and
 * Open hand theirs to a writer or reader object that owns it from then on. System call failures go
 * through PathError, which turns the errno value into a message and gives two of them an identity
 * callers can test. WriteFile builds a new file and renames it into place; Create empties and
 * writes the target directly.
 */
#include "internal/storage/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace corv::storage {

namespace {

// Constant initialisation means `fsys` already points at a usable object when initialisers in
// other source files run.
constinit osFS osInstance;

// The operating system's text for an errno value, in the lower case our error chains use
// ("open /x/settings.json: no such file or directory").
std::string ErrnoText(int err) {
  std::string s = std::error_code(err, std::generic_category()).message();
  // The second letter is checked too, so "No such file" becomes "no such file" while a text that
  // starts with an acronym keeps its capitals.
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'a' && s[1] <= 'z')
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Takes the errno value as an argument because cleanup calls such as close can overwrite errno
// before the error is built. ENOENT and EEXIST get an identity for IsNotExist and IsExist; other
// values are told apart by their text alone.
base::Error PathError(std::string_view op, std::string_view path, int err) {
  std::string msg = fmt::format("{} {}: {}", op, path, ErrnoText(err));
  if (err == ENOENT) return base::Error(std::move(msg), ErrNotExist());
  if (err == EEXIST) return base::Error(std::move(msg), ErrExist());
  return base::Error(std::move(msg));
}

// The folder part of a path: "" when the path has none (the working directory).
std::string ParentDir(const std::string& path) {
  // "saves/a.json" gives "saves", "saves//a.json" also gives "saves" because repeated slashes are
  // skipped, "/a.json" gives "/" and "a.json" gives "".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return path.substr(0, end);
}

bool IsDir(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `dir` and every missing parent folder.
base::Result<void> MkdirAll(const std::string& dir) {
  // The recursion climbs until it meets a folder that exists, then creates the missing ones on the
  // way back down. An empty name is the working directory and ends the climb for relative paths.
  if (dir.empty()) return base::Ok();
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", dir, ENOTDIR);
  }
  const std::string parent = ParentDir(dir);
  // The parent of "/" is "/" again, so the comparison stops endless recursion there.
  if (!parent.empty() && parent != dir) {
    if (auto r = MkdirAll(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), kDirMode) != 0) {
    // Saved first, because the stat inside IsDir may change errno.
    const int err = errno;
    // Someone else may have made it in the meantime.
    if (IsDir(dir)) return base::Ok();
    return PathError("mkdir", dir, err);
  }
  return base::Ok();
}

// Returns 0 or the errno value. A single write may take just part of the data, so the loop drops
// what was accepted and offers the rest; a signal that interrupts the call before any byte is
// written just means another try.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// A name for the temporary file beside `base`: hidden, and ending in "tmp-" and hex digits, so
// it never matches a listing that looks for ".json" or ".jsonl".
std::string TempName(std::string_view base) {
  static std::atomic<uint64_t> counter{0};
  // The counter separates calls within one process, and the process id separates processes.
  // Relaxed order is enough because the number guards no other data. The exclusive open in
  // WriteFile still catches a name that is taken.
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Keep the name within the usual 255-byte limit even for very long file names.
  if (base.size() > 200) base = base.substr(0, 200);
  // With base "a.json", process id 255, masked clock value 16 and counter 0, the name is
  // ".a.json.tmp-ff100".
  return fmt::format(".{}.tmp-{:x}{:x}{:x}", base, static_cast<unsigned>(::getpid()), now & 0xffffff, n);
}

// Sole owner of the descriptor. A negative `fd_` means closed: Write and Close then return errors
// and the destructor does nothing.
class fdWriter final : public Writer {
 public:
  fdWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~fdWriter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  base::Result<void> Write(std::string_view data) override {
    if (fd_ < 0) return base::Errorf("write {}: file already closed", path_);
    if (const int err = WriteAll(fd_, data); err != 0) return PathError("write", path_, err);
    return base::Ok();
  }
  base::Result<void> Close() override {
    if (fd_ < 0) return base::Errorf("close {}: file already closed", path_);
    const int rc = ::close(fd_);
    // Cleared even when close failed. The number may already belong to another file, so closing it
    // a second time could hit that one.
    fd_ = -1;
    if (rc != 0) return PathError("close", path_, errno);
    return base::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

// Owns its descriptor under the same rule as fdWriter. One Read may return fewer bytes than asked
// before the end of the file, so callers loop until they get 0.
class fdReader final : public Reader {
 public:
  fdReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~fdReader() override {
    if (fd_ >= 0) ::close(fd_);
  }
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (fd_ < 0) return base::Errorf("read {}: file already closed", path_);
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return PathError("read", path_, errno);
    }
  }
  base::Result<void> Close() override {
    if (fd_ < 0) return base::Errorf("close {}: file already closed", path_);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return PathError("close", path_, errno);
    return base::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

// The free functions load this pointer on each call, so a swap takes effect from the next call. It
// is a plain pointer without locking: swap it while no other thread is using the seam.
fileSystem* fsys = &osInstance;

const base::Error& ErrNotExist() {
  // A static inside the function is built on first use, even during program start-up, and every
  // caller gets a reference to the same object.
  static const base::Error err("file does not exist");
  return err;
}

bool IsNotExist(const base::Error& err) { return err.Is(ErrNotExist()); }

const base::Error& ErrExist() {
  static const base::Error err("file already exists");
  return err;
}

bool IsExist(const base::Error& err) { return err.Is(ErrExist()); }

const base::Error& ErrTooLarge() {
  static const base::Error err("file too large");
  return err;
}

base::Result<std::string> osFS::ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string out;
  struct stat st;
  // The size is a hint that saves reallocations. The loop below reads until end of file, so a file
  // that grows or reports size 0 is still read in full.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

base::Result<void> osFS::WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  if (auto r = MkdirAll(ParentDir(path)); !r) return r;

  const size_t slash = path.rfind('/');
  // The prefix keeps its slash: "saves/a.json" splits into "saves/" and "a.json". Putting the
  // temporary file there keeps both names in one folder, as rename cannot cross file systems.
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string_view base = std::string_view(path).substr(prefix.size());
  // A path that ends in a slash names no file.
  if (base.empty()) return PathError("open", path, EISDIR);

  std::string tmp;
  int fd = -1;
  // Another name is tried just when the last one was taken; any other open error ends the call at
  // once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = prefix + TempName(base);
    // O_EXCL guarantees a new file, so the write never lands in something that already stood under
    // the temporary name.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return PathError("open", path, errno);
  }
  if (fd < 0) return PathError("open", path, EEXIST);

  // Callers pass errno by value, so it is read before the close and unlink here can change it.
  auto fail = [&](std::string_view op, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return base::Result<void>(PathError(op, path, err));
  };
  if (const int err = WriteAll(fd, data); err != 0) return fail("write", err);
  // The bytes must be on disk before the rename makes them the file, or a crash could leave
  // an empty file where the old one stood.
  if (::fsync(fd) != 0) return fail("sync", errno);
  const int rc = ::close(fd);
  // Tells `fail` that the descriptor is gone, so a failed close or rename does not close it again.
  fd = -1;
  if (rc != 0) return fail("close", errno);
  // Anyone opening the path sees either the old content or the new, never a mixture. A folder at
  // the path makes the rename fail, and the temporary file is then removed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return base::Ok();
}

base::Result<std::unique_ptr<Writer>> osFS::Create(const std::string& path) {
  if (auto r = MkdirAll(ParentDir(path)); !r) return r.error();
  // The mode counts just when the file is created; an existing file keeps its permission bits and
  // loses its content at this point, before any Write.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode);
  if (fd < 0) return PathError("open", path, errno);
  return std::unique_ptr<Writer>(std::make_unique<fdWriter>(fd, path));
}

base::Result<std::unique_ptr<Writer>> osFS::CreateExclusive(const std::string& path) {
  if (auto r = MkdirAll(ParentDir(path)); !r) return r.error();
  // O_EXCL also refuses a symbolic link at the path, dangling or not.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
  if (fd < 0) return PathError("open", path, errno);
  return std::unique_ptr<Writer>(std::make_unique<fdWriter>(fd, path));
}

base::Result<std::unique_ptr<Writer>> fileSystem::CreateExclusive(const std::string& path) {
  return base::Errorf("create {}: this file system cannot create a file exclusively", path);
}

base::Result<std::unique_ptr<Reader>> osFS::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  return std::unique_ptr<Reader>(std::make_unique<fdReader>(fd, path));
}

base::Result<std::vector<std::string>> osFS::ReadDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return PathError("open", path, errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and errno alone tells them apart, so it
    // must be zero before each call.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      const int err = errno;
      if (err != 0) {
        ::closedir(d);
        return PathError("readdirent", path, err);
      }
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool dir = e->d_type == DT_DIR;
    // Some file systems do not fill in the entry type, so it is looked up. Links are not followed,
    // which matches the entry type: a link to a folder is listed as a non-folder either way. If
    // the lookup fails, the name is listed.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!dir) names.emplace_back(name);
  }
  ::closedir(d);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

base::Result<void> osFS::Chmod(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return PathError("chmod", path, errno);
  return base::Ok();
}

base::Result<uint64_t> osFS::Size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return PathError("stat", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return base::Errorf("stat {}: not a regular file", path);
  return static_cast<uint64_t>(st.st_size);
}

base::Result<std::string> osFS::ReadEnd(const std::string& path, size_t n) {
  // Non-blocking, so that opening a pipe does not wait for a writer before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return PathError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return PathError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Errorf("read {}: not a regular file", path);
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  // Bounded by the file size, so a huge n does not allocate more than the file holds.
  const uint64_t want = std::min<uint64_t>(n, size);
  std::string out(static_cast<size_t>(want), '\0');
  size_t got = 0;
  while (got < out.size()) {
    // With size 6 and n = 4, reading starts at offset 2; if 1 byte arrives, the next call asks for
    // 3 bytes at offset 3.
    const ssize_t k = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(size - want + got));
    if (k == 0) break;  // the file shrank meanwhile
    if (k < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    got += static_cast<size_t>(k);
  }
  ::close(fd);
  // Drops the zero bytes left over when the file turned out shorter than its stated size.
  out.resize(got);
  return out;
}

base::Result<void> osFS::Remove(const std::string& path) {
  // unlink refuses a folder (EISDIR on Linux), so a file's name that has become a folder is
  // never emptied or removed here.
  if (::unlink(path.c_str()) != 0) return PathError("remove", path, errno);
  return base::Ok();
}

base::Result<std::string> ReadFile(const std::string& path) { return fsys->ReadFile(path); }
base::Result<std::string> ReadFileAtMost(const std::string& path, uint64_t limit) {
  // Asking for the size first also turns away folders and pipes, so on osFS the later open does
  // not wait on a pipe without a writer.
  auto size = fsys->Size(path);
  if (!size.ok()) return size.error();
  auto tooLarge = [&](uint64_t n) {
    return base::Error(fmt::format("read {}: file too large ({} bytes, at most {})", path, n, limit),
                       ErrTooLarge());
  };
  // The limit is inclusive: 6 bytes pass with a limit of 6 and fail with 5.
  if (*size > limit) return tooLarge(*size);
  auto data = fsys->ReadFile(path);
  if (!data.ok()) return data.error();
  // Checks the bytes actually read, since the first check saw the size at an earlier moment.
  if (data->size() > limit) return tooLarge(data->size());
  return data;
}
base::Result<uint64_t> Size(const std::string& path) { return fsys->Size(path); }
base::Result<std::string> ReadEnd(const std::string& path, size_t n) { return fsys->ReadEnd(path, n); }
base::Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  return fsys->WriteFile(path, data, mode);
}
base::Result<std::unique_ptr<Writer>> Create(const std::string& path) { return fsys->Create(path); }
base::Result<std::unique_ptr<Writer>> CreateExclusive(const std::string& path) {
  return fsys->CreateExclusive(path);
}
base::Result<std::unique_ptr<Reader>> Open(const std::string& path) { return fsys->Open(path); }
base::Result<std::vector<std::string>> ReadDir(const std::string& path) { return fsys->ReadDir(path); }
base::Result<void> Chmod(const std::string& path, mode_t mode) { return fsys->Chmod(path, mode); }
base::Result<void> Remove(const std::string& path) { return fsys->Remove(path); }

}  // namespace corv::storage
