/*
 * Keeps one process-wide map from names to renderables behind a mutex. Registering, looking up,
 * listing and clearing each hold that lock for their whole body and hand out copies, so callers
 * get no reference into the map.
 */
#include "grevel/debugtools/renderable.h"

#include <map>
#include <mutex>

#include "base/lasting.h"

namespace grevel::debugtools {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, render::RenderablePtr> items;
};

Registry& SharedRenderables() {
  static auto& r = base::Lasting<Registry>();
  return r;
}

}  // namespace

void RegisterDebugRenderable(const std::string& name, render::RenderablePtr r) {
  auto& reg = SharedRenderables();
  std::scoped_lock lock(reg.mu);
  reg.items[name] = std::move(r);
}

std::pair<render::RenderablePtr, bool> GetDebugRenderable(const std::string& name) {
  auto& reg = SharedRenderables();
  std::scoped_lock lock(reg.mu);
  auto it = reg.items.find(name);
  if (it == reg.items.end()) return {nullptr, false};
  // The flag tells a name entered with a null pointer from a name that was never entered.
  return {it->second, true};
}

std::vector<std::string> EnumerateDebugRenderableKeys() {
  auto& reg = SharedRenderables();
  std::scoped_lock lock(reg.mu);
  std::vector<std::string> keys;
  for (const auto& [k, v] : reg.items) keys.push_back(k);
  return keys;
}

void forgetDebugRenderables() {
  auto& reg = SharedRenderables();
  std::scoped_lock lock(reg.mu);
  reg.items.clear();
}

}  // namespace grevel::debugtools
