/*
 * Routes each asset read to the current tree with backslashes converted, and for files retries a
 * failure on disk with the caller's original text. When the retry also fails, its error is the one
 * returned and the tree's is dropped. The tree pointer and both switches are shared by the whole
 * process.
 */
#include "grevel/fileutil/open.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/lasting.h"

namespace grevel::fileutil {

bool ConvertBackslashes = true;
bool FallBackToOS = true;

namespace {

// Null means that no tree was set and the working directory serves.
std::atomic<const FS*> assetFS{nullptr};

std::string Converted(std::string_view path) {
  std::string p(path);
  if (ConvertBackslashes) std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

base::Error OSError(std::string_view path, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    return base::Error(fmt::format("open {}: {}", path, ErrNotExist().Message()), ErrNotExist());
  }
  return base::Errorf("open {}: {}", path, std::strerror(err));
}

base::Result<std::unique_ptr<std::istream>> OpenOS(std::string_view path) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(std::string(path)), ec)) {
    return base::Errorf("open {}: is a directory", path);
  }
  // Clearing errno first keeps an older failure from being reported as this one; if the open fails
  // without setting it, the file counts as missing.
  errno = 0;
  auto in = std::make_unique<std::ifstream>(std::string(path), std::ios::binary);
  if (!in->is_open()) return OSError(path, errno != 0 ? errno : ENOENT);
  return std::unique_ptr<std::istream>(std::move(in));
}

}  // namespace

const FS& AssetFS() {
  static const auto& workingDirectory = base::Lasting<const DirFS>(".");
  const FS* fs = assetFS.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : workingDirectory;
}

// The release store pairs with the acquire load in AssetFS, so a task that sees the pointer also
// sees the tree fully built.
void SetAssetFS(const FS* fs) { assetFS.store(fs, std::memory_order_release); }

base::Result<std::unique_ptr<std::istream>> Open(std::string_view path) {
  auto in = AssetFS().Open(Converted(path));
  // Any failure leads to the disk, not just a missing file: an absolute path is invalid in a tree
  // yet may open there.
  if (in.ok() || !FallBackToOS) return in;
  return OpenOS(path);
}

base::Result<std::string> ReadFile(std::string_view path) {
  auto data = AssetFS().ReadFile(Converted(path));
  if (data.ok() || !FallBackToOS) return data;
  auto in = OpenOS(path);
  if (!in.ok()) return in.error();
  std::ostringstream out;
  out << (*in)->rdbuf();
  if ((*in)->bad()) return base::Errorf("read {}: input/output error", path);
  return std::move(out).str();
}

base::Result<std::vector<DirEntry>> ReadDir(std::string_view path) {
  return AssetFS().ReadDir(Converted(path));
}

}  // namespace grevel::fileutil
