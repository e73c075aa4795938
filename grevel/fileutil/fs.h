// Read-only file trees for assets. Paths inside a tree are slash-separated and relative to
// its root: no leading or trailing slash, no empty, "." or ".." element ("." alone names
// the root). A path that breaks these rules names nothing in any tree.
#pragma once

#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace grevel::fileutil {

// The identity of every "file does not exist" error; test with err.Is(ErrNotExist()).
const base::Error& ErrNotExist();

// Whether path follows the tree rules above.
bool ValidPath(std::string_view path);

struct DirEntry {
  std::string Name;
  bool IsDir = false;
  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

class FS {
 public:
  virtual ~FS() = default;
  virtual base::Result<std::unique_ptr<std::istream>> Open(std::string_view path) const = 0;
  virtual base::Result<std::string> ReadFile(std::string_view path) const = 0;
  // The folder's entries in name order.
  virtual base::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const = 0;
};

// A folder of the operating system's file system seen as a tree.
class DirFS final : public FS {
 public:
  explicit DirFS(std::string root) : root_(std::move(root)) {}
  base::Result<std::unique_ptr<std::istream>> Open(std::string_view path) const override;
  base::Result<std::string> ReadFile(std::string_view path) const override;
  base::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override;

 private:
  std::string root_;
};

// One file of a tree carried inside the program.
struct EmbeddedFile {
  std::string_view path;  // tree path, e.g. "assets/audio/sfx/sfx_click.wav"
  std::string_view data;
};

// A tree over files held in memory, given sorted by path without duplicates (the build's
// asset embedder writes them so). Folders are implied by the paths. Safe for concurrent
// reads; the bytes are never copied except by ReadFile.
class EmbeddedFS final : public FS {
 public:
  explicit EmbeddedFS(std::span<const EmbeddedFile> sortedFiles) : files_(sortedFiles) {}
  base::Result<std::unique_ptr<std::istream>> Open(std::string_view path) const override;
  base::Result<std::string> ReadFile(std::string_view path) const override;
  base::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override;

 private:
  const EmbeddedFile* Find(std::string_view path) const;
  std::span<const EmbeddedFile> files_;
};

}  // namespace grevel::fileutil
