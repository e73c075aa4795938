/*
 * Keeps scenes by name under a lock and fills in missing functions when a scene is added, so
 * callers can run Start and End without testing them.
 */
#include "grevel/grevelerr/errors.h"
#include "grevel/scene/scene.h"

namespace grevel::scene {

std::function<std::pair<std::string, std::optional<Result>>()> GoTo(std::string name) {
  return [name = std::move(name)] {
    return std::pair<std::string, std::optional<Result>>{name, std::nullopt};
  };
}

base::Result<void> Map::AddScene(const std::string& name, Scene s) {
  if (!s.Start) s.Start = [](std::shared_ptr<Context>) {};
  if (!s.End) s.End = GoTo(name);
  std::scoped_lock lock(lock_);
  if (scenes_.contains(name)) {
    return grevelerr::ToError(grevelerr::ExistingElement{name, "scene", false});
  }
  scenes_.emplace(name, std::move(s));
  return base::Ok();
}

std::optional<Scene> Map::Get(const std::string& name) const {
  std::scoped_lock lock(lock_);
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return std::nullopt;
  // Returns a copy, so the caller can run the scene's functions after the lock is released.
  return it->second;
}

std::unique_ptr<Map> NewMap() { return std::make_unique<Map>(); }

}  // namespace grevel::scene
