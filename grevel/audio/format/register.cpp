#include "grevel/audio/format/register.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/lasting.h"
#include "grevel/task/rwlock.h"

namespace grevel::audio::format {
namespace {

struct Registry {
  task::RWLock lock;
  std::map<std::string, Loader> loaders;
};

// Built on first use, so loaders that register while the program starts find it ready.
Registry& TheRegistry() {
  static auto& registry = base::Lasting<Registry>();
  return registry;
}

}  // namespace

void Register(const std::string& ext, Loader loader) {
  Registry& r = TheRegistry();
  std::scoped_lock lock(r.lock);
  r.loaders[ext] = std::move(loader);
}

Loader LoaderForExtension(const std::string& ext, bool& found) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.lock);
  auto it = r.loaders.find(ext);
  found = it != r.loaders.end();
  return found ? it->second : Loader();
}

}  // namespace grevel::audio::format
