// Scenes: the menu, the match, the editor and the rest, each registered by name with a start
// function and an end function. The window's scene loop runs them one after the other, gives
// each a fresh Context, and clears everything the scene left behind when it ends.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/key/state.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/image.h"
#include "grevel/task/context.h"
#include "grevel/window/window.h"

namespace grevel::scene {

// Paints the screen between two scenes: gets the buffer the next publish shows and the frame
// number (from 0), and returns whether to go on.
using Transition = std::function<bool(render::Image& buf, int64_t frame)>;

// What an ending scene hands to the next one.
struct Result {
  std::any NextSceneInput;
  scene::Transition Transition;  // may be empty
};

// What a scene reaches the engine through. Made afresh for every scene; everything a handler
// of the scene can still reach after it ended is shared, so it stays alive while that handler
// runs.
struct Context {
  task::Context Ctx = task::Context::Background();  // cancelled when the scene ends
  std::string PreviousScene;
  std::any SceneInput;
  window::Window* Window = nullptr;
  event::CallerMap* CallerMap = nullptr;
  event::Handler* Handler = nullptr;
  std::shared_ptr<render::DrawStack> DrawStack;
  key::State* State = nullptr;
  collision::Tree* MouseTree = nullptr;
  collision::Tree* CollisionTree = nullptr;

  task::Signal Done() const { return Ctx.Done(); }
};

struct Scene {
  std::function<void(std::shared_ptr<Context>)> Start;
  // The next scene's name and what to hand it (may be none).
  std::function<std::pair<std::string, std::optional<Result>>()> End;
};

// An end function that goes to name with no result.
std::function<std::pair<std::string, std::optional<Result>>()> GoTo(std::string name);

class Map {
 public:
  // A missing Start does nothing; a missing End goes back to the same scene. A name already
  // present is refused with ExistingElement and the table stays as it was.
  base::Result<void> AddScene(const std::string& name, Scene s);
  std::optional<Scene> Get(const std::string& name) const;
  std::optional<Scene> GetCurrent() const { return Get(CurrentScene); }

  // The scene that runs or is about to run; only the scene loop touches it.
  std::string CurrentScene;

 private:
  std::map<std::string, Scene> scenes_;
  mutable std::mutex lock_;
};

std::unique_ptr<Map> NewMap();

}  // namespace grevel::scene
