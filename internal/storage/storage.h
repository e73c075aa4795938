// The one door to the files the game keeps in its own folder: settings, saves, replays,
// exported replays and editor maps. Everything goes through `fsys`, so the storage back end
// can be swapped in one place. Paths are complete paths built by the callers; the seam passes
// them to the operating system unchanged (a relative path starts at the working directory).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corv::storage {

// The identity of every "no such file or directory" error the seam returns. Test with
// err.Is(ErrNotExist()) or IsNotExist(err); the message still names the path and the step.
const base::Error& ErrNotExist();
bool IsNotExist(const base::Error& err);
// The identity of the error of CreateExclusive when the file is already there. Test with
// err.Is(ErrExist()) or IsExist(err).
const base::Error& ErrExist();
bool IsExist(const base::Error& err);
// The identity of the error of a file larger than its reader allows (ReadFileAtMost, and the
// budgets of the save and replay readers).
const base::Error& ErrTooLarge();

// Permission bits of files written by WriteFile unless the caller asks for others.
inline constexpr mode_t kFileMode = 0644;
// Permission bits of folders the seam creates.
inline constexpr mode_t kDirMode = 0755;
// Permission bits of files made by Create.
inline constexpr mode_t kCreateMode = 0666;

// A file opened for writing. Close it when done; the destructor closes a writer that was
// not closed but cannot report a failure.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data`, or fails.
  virtual base::Result<void> Write(std::string_view data) = 0;
  virtual base::Result<void> Close() = 0;
};

// A file opened for reading. Close it when done; the destructor closes it too.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` bytes into `buf`; 0 means the end of the file.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
  virtual base::Result<void> Close() = 0;
};

class fileSystem {
 public:
  virtual ~fileSystem() = default;
  virtual base::Result<std::unique_ptr<Writer>> Create(const std::string& path) = 0;
  virtual base::Result<std::unique_ptr<Reader>> Open(const std::string& path) = 0;
  virtual base::Result<std::vector<std::string>> ReadDir(const std::string& path) = 0;
  virtual base::Result<std::string> ReadFile(const std::string& path) = 0;
  virtual base::Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) = 0;
  virtual base::Result<void> Chmod(const std::string& path, mode_t mode) = 0;
  // The size in bytes of a regular file; anything else (a folder, a pipe, a device) is an error.
  virtual base::Result<uint64_t> Size(const std::string& path) = 0;
  // Up to the last n bytes of a regular file (all of it when it is shorter).
  virtual base::Result<std::string> ReadEnd(const std::string& path, size_t n) = 0;
  // Deletes a file (never a folder). A missing file gives an error that IsNotExist recognises.
  virtual base::Result<void> Remove(const std::string& path) = 0;
  // Like Create, but only when nothing is at the path yet: a name that is taken gives an error
  // that IsExist recognises and leaves that file alone. A back end that cannot tell refuses
  // every call.
  virtual base::Result<std::unique_ptr<Writer>> CreateExclusive(const std::string& path);
};

// The operating system's files.
//
// WriteFile replaces the file atomically: the bytes go to a hidden temporary file in the same
// folder (created with `mode` from the start, its name never ending in ".json" or ".jsonl", so
// listings never pick it up), which is flushed to disk and then renamed over the old file. A
// failure or a crash half way leaves the old file as it was, and the temporary file is removed
// on failure. The new file gets `mode` (narrowed by the umask) whatever the old one had.
class osFS final : public fileSystem {
 public:
  constexpr osFS() = default;
  base::Result<std::unique_ptr<Writer>> Create(const std::string& path) override;
  base::Result<std::unique_ptr<Reader>> Open(const std::string& path) override;
  base::Result<std::vector<std::string>> ReadDir(const std::string& path) override;
  base::Result<std::string> ReadFile(const std::string& path) override;
  base::Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) override;
  base::Result<void> Chmod(const std::string& path, mode_t mode) override;
  base::Result<uint64_t> Size(const std::string& path) override;
  base::Result<std::string> ReadEnd(const std::string& path, size_t n) override;
  base::Result<void> Remove(const std::string& path) override;
  base::Result<std::unique_ptr<Writer>> CreateExclusive(const std::string& path) override;
};

// The process-wide file system; an osFS from program start.
extern fileSystem* fsys;

// The whole file. A missing file gives an error that IsNotExist recognises.
base::Result<std::string> ReadFile(const std::string& path);
// The whole file, refused without reading it when it is not a regular file or holds more than
// `limit` bytes (an error that Is(ErrTooLarge()) for the latter). A file that grows past the
// limit while it is read is refused too.
base::Result<std::string> ReadFileAtMost(const std::string& path, uint64_t limit);
// Makes the file's folder and every missing parent (0755), then replaces the file's content
// with `data` (see osFS). `mode` is the new file's permission bits.
base::Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode = kFileMode);
// Makes the file's folders as WriteFile does, then opens the file for writing, created (0666)
// or emptied.
base::Result<std::unique_ptr<Writer>> Create(const std::string& path);
// Makes the file's folders as Create does, then creates the file (0666) only when nothing is
// at the path: a taken name is an error that IsExist recognises, and that file is untouched.
// Two callers racing for one name never both get it.
base::Result<std::unique_ptr<Writer>> CreateExclusive(const std::string& path);
// Opens an existing file for reading.
base::Result<std::unique_ptr<Reader>> Open(const std::string& path);
// The names of the folder's entries that are not folders, in ascending byte order. A missing
// folder is an error that IsNotExist recognises.
base::Result<std::vector<std::string>> ReadDir(const std::string& path);
// Sets the permission bits of an existing file (used to narrow a file that holds a secret).
base::Result<void> Chmod(const std::string& path, mode_t mode);
// The size of a regular file (see fileSystem::Size).
base::Result<uint64_t> Size(const std::string& path);
// Up to the last n bytes of a regular file.
base::Result<std::string> ReadEnd(const std::string& path, size_t n);
// Deletes a file; a folder is refused and left alone. A missing file is an error that
// IsNotExist recognises.
base::Result<void> Remove(const std::string& path);

}  // namespace corv::storage
