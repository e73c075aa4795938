/*
 * Keeps loaded sounds in memory by name and hands out readers that share the stored bytes, each
 * with its own position. The free functions forward to one shared cache; Get looks up under a
 * shared lock, and setLoaded stores under an exclusive one.
 */
#include "grevel/audio/file_cache.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/lasting.h"
#include "grevel/grevelerr/errors.h"

namespace grevel::audio {

std::unique_ptr<Cache> NewCache() { return std::make_unique<Cache>(); }

Cache& SharedCache() {
  static auto& cache = base::Lasting<Cache>();
  return cache;
}

base::Result<std::unique_ptr<pcm::Reader>> Load(const std::string& file) { return SharedCache().Load(file); }

base::Result<std::unique_ptr<pcm::Reader>> Get(const std::string& file) { return SharedCache().Get(file); }

namespace {

// A reader of a stored sound, reading it where it lies: stored sounds are never written again,
// so any number of readers share one without copying it (effects start often, in battles many
// times a second). It reads exactly as a BytesReader over a copy would.
class storedReader : public pcm::Reader {
 public:
  explicit storedReader(std::shared_ptr<const BytesReader> sound)
      : sound_(std::move(sound)), offset_(sound_->Offset) {}

  pcm::Format PCMFormat() const override { return sound_->Format; }

  pcm::IOResult ReadPCM(std::span<uint8_t> buf) override {
    const auto size = static_cast<int64_t>(sound_->Buffer.size());
    if (offset_ < 0 || offset_ > size) offset_ = size;
    const int64_t r = size - offset_;
    const auto want = static_cast<int64_t>(buf.size());
    // Strictly less, so a read that drains the sound returns its last bytes together with the end:
    // with 10 bytes left, a buffer of 4 gets 4 and no error, one of 10 gets 10 and ErrEOF.
    if (want < r) {
      if (want > 0) std::memcpy(buf.data(), sound_->Buffer.data() + offset_, static_cast<size_t>(want));
      offset_ += want;
      return {want, std::nullopt};
    }
    if (r > 0) std::memcpy(buf.data(), sound_->Buffer.data() + offset_, static_cast<size_t>(r));
    offset_ = size;
    return {r, pcm::ErrEOF()};
  }

 private:
  // Must stay declared before offset_, whose initialiser reads through this pointer.
  std::shared_ptr<const BytesReader> sound_;
  int64_t offset_;
};

}  // namespace

base::Result<std::unique_ptr<pcm::Reader>> Cache::Get(const std::string& file) const {
  std::shared_ptr<const BytesReader> stored;
  {
    std::shared_lock lock(lock_);
    auto it = data_.find(file);
    if (it == data_.end()) return grevelerr::ToError(grevelerr::NotFound{file});
    // The copied pointer keeps the sound alive after the lock is released, even if setLoaded
    // replaces the entry.
    stored = it->second;
  }
  return std::unique_ptr<pcm::Reader>(std::make_unique<storedReader>(std::move(stored)));
}

void Cache::setLoaded(const std::string& file, BytesReader sound) {
  auto stored = std::make_shared<const BytesReader>(std::move(sound));
  std::scoped_lock lock(lock_);
  // Both names share one object; a later sound with the same base name takes over the short key.
  data_[file] = stored;
  data_[BaseName(file)] = stored;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& path) {
  // Directories are cut off first, so a dot in one is not taken for an extension: "v1.2/Song.OGG"
  // gives ".ogg", "v1.2/song" gives the empty text.
  const std::string base = BaseName(path);
  const auto dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = base.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace grevel::audio
