#include "grevel/audio/file_cache.h"

#include <cctype>
#include <mutex>
#include <shared_mutex>

#include "grevel/grevelerr/errors.h"

namespace grevel::audio {

std::unique_ptr<Cache> NewCache() {
  return std::make_unique<Cache>();
}

Cache& SharedCache() {
  static Cache* cache = new Cache();  // never destroyed: playback tasks may outlive main
  return *cache;
}

base::Result<std::unique_ptr<pcm::Reader>> Load(const std::string& file) {
  return SharedCache().Load(file);
}

base::Result<std::unique_ptr<pcm::Reader>> Get(const std::string& file) {
  return SharedCache().Get(file);
}

base::Result<std::unique_ptr<pcm::Reader>> Cache::Get(const std::string& file) const {
  std::shared_ptr<const BytesReader> stored;
  {
    std::shared_lock lock(lock_);
    auto it = data_.find(file);
    if (it == data_.end()) return grevelerr::ToError(grevelerr::NotFound{file});
    stored = it->second;
  }
  // The copy of the samples is made outside the lock: stored sounds are never written again.
  return std::unique_ptr<pcm::Reader>(std::make_unique<BytesReader>(stored->Copy()));
}

void Cache::setLoaded(const std::string& file, BytesReader sound) {
  auto stored = std::make_shared<const BytesReader>(std::move(sound));
  std::scoped_lock lock(lock_);
  data_[file] = stored;
  data_[BaseName(file)] = stored;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const auto dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = base.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace grevel::audio
