/*
 * Shows a loading scene while assets are read, then moves on to the first real scene. The scene's
 * Start hands the work to a task and returns at once; that task runs loadAssets if batch loading
 * is on and then asks for the scene change. End supplies the name and input of the scene that
 * follows.
 */
#include <future>

#include "grevel/audio/file_load.h"
#include "grevel/dlog/dlog.h"
#include "grevel/render/cache.h"
#include "grevel/task/pool.h"
#include "grevel/window.h"

namespace grevel {

void Window::loadAssets() {
  // Pictures and sounds load side by side; a failure of either is logged and the game starts
  // all the same, showing blanks where assets are missing.
  std::promise<base::Result<void>> images, sounds;
  auto imagesDone = images.get_future();
  auto soundsDone = sounds.get_future();
  // The tasks hold references to promises on this stack frame, so the function must not return
  // before both results are in.
  task::Go([this, &images] {
    auto r = render::BlankBatchLoad(config.Assets.ImagePath, config.BatchLoadOptions.MaxImageFileSize);
    if (r) dlog::Verb("Done Loading Images");
    images.set_value(r);
  });
  task::Go([this, &sounds] {
    auto r = config.BatchLoadOptions.BlankOutAudio ? audio::BlankBatchLoad(config.Assets.AudioPath)
                                                   : audio::BatchLoad(config.Assets.AudioPath);
    dlog::Verb("Done Loading Audio");
    sounds.set_value(r);
  });
  task::BlockingScope blocked;
  auto ri = imagesDone.get();
  auto rs = soundsDone.get();
  if (!ri) {
    dlog::Error(ri.error());
  } else if (!rs) {
    dlog::Error(rs.error());
  }
}

scene::Scene Window::loadingScene() {
  scene::Scene s;
  s.Start = [this](std::shared_ptr<scene::Context>) {
    task::Go([this] {
      if (config.BatchLoad) loadAssets();
      dlog::Verb("Done Loading");
      GoToScene("");
    });
  };
  s.End = [this] {
    scene::Result r;
    // firstScene and its input are read when the loading scene ends, not when it is built.
    r.NextSceneInput = FirstSceneInput;
    return std::pair<std::string, std::optional<scene::Result>>{firstScene, r};
  };
  return s;
}

}  // namespace grevel
