/*
 * Runs scenes one after another until the window quits, the parent context ends or no scene can be
 * found. Each round sets up a context, starts the scene on a task while the transition paints,
 * runs frames until a skip request arrives, then clears the shared engine state and asks the scene
 * for its successor. The result of one scene supplies both the input and the transition of the
 * next.
 */
#include <chrono>
#include <thread>

#include "grevel/dlog/dlog.h"
#include "grevel/event/enter_loop.h"
#include "grevel/grevelerr/errors.h"
#include "grevel/task/pool.h"
#include "grevel/window.h"

namespace grevel {

namespace {
const scene::Result kNoResult{};
}  // namespace

void Window::bindInputTracker() {
  auto track = [this](InputType t) {
    // The exchange yields the previous type, so repeated input from one device triggers no further
    // InputChange.
    if (mostRecentInput.exchange(t) != t) event::TriggerOn(*eventHandler, InputChange, t);
    return event::ResponseKeep;
  };
  event::GlobalBind<key::Event>(*eventHandler, key::AnyDown,
                                [track](key::Event) { return track(InputKeyboard); });
  event::GlobalBind<std::shared_ptr<mouse::Event>>(
      *eventHandler, mouse::Press, [track](std::shared_ptr<mouse::Event>) { return track(InputMouse); });
  event::GlobalBind<Empty>(*eventHandler, JoystickActivity, [track](Empty) { return track(InputJoystick); });
}

void Window::sceneTransition(const scene::Result& result) {
  if (!result.Transition) return;
  auto delay = DrawPeriod(DrawFrameRate);
  for (int64_t frame = 0;; ++frame) {
    // The last frame is published too, even when the transition returns false for it.
    bool more = result.Transition(NextPublishBuffer(), frame);
    publish();
    // A stopped window ends the transition early rather than painting into nothing.
    if (quitCh.WaitFor(delay) || !more) break;
  }
}

void Window::sceneLoop(std::string first, bool trackInputChanges) {
  scene::Result result;
  std::string prevScene;

  SendDrawHandover();
  SendDrawHandover();

  firstScene = std::move(first);
  SceneMap->CurrentScene = kLoadingScene;

  // Ends the wait for a scene change when the window closes or the parent context ends.
  task::Signal stop;
  auto quitSub = quitCh.OnClose([stop] { stop.Close(); });
  auto parentSub = ParentContext.Done().OnClose([stop] { stop.Close(); });

  for (;;) {
    SetViewport({0, 0});
    RemoveViewportBounds();

    dlog::Info(dlog::LogCode::SceneStart, SceneMap->CurrentScene);
    auto sc = SceneMap->GetCurrent();
    if (!sc) {
      dlog::Error(dlog::LogCode::UnknownScene, SceneMap->CurrentScene);
      if (ErrorScene.empty()) {
        exitWithError(grevelerr::ToError(grevelerr::NotFound{"Scene"}));
        return;
      }
      // Stored as the current scene, so the log and the next scene's PreviousScene name the scene
      // that really ran.
      SceneMap->CurrentScene = ErrorScene;
      sc = SceneMap->GetCurrent();
      if (!sc) {
        exitWithError(grevelerr::ToError(grevelerr::NotFound{"ErrorScene"}));
        return;
      }
    }

    // Bound again in every round, because the handler is reset when a scene ends.
    if (trackInputChanges) bindInputTracker();

    auto [ctx, cancel] = task::WithCancel(ParentContext);
    auto sctx = std::make_shared<scene::Context>();
    sctx->Ctx = ctx;
    sctx->PreviousScene = prevScene;
    sctx->SceneInput = result.NextSceneInput;
    sctx->Window = this;
    sctx->CallerMap = CallerMap;
    sctx->Handler = eventHandler;
    sctx->DrawStack = DrawStack;
    sctx->State = &State;
    sctx->MouseTree = MouseTree;
    sctx->CollisionTree = CollisionTree;
    // The task holds its own copies of the start function, context pointer and channel, so it can
    // finish even if this loop has already returned.
    task::Go([start = sc->Start, sctx, ch = transitionCh] {
      start(sctx);
      ch.Send(true);
    });

    sceneTransition(result);

    SendDrawHandover();
    if (!transitionCh.ReceiveUntil(stop)) {
      // Closed while the scene was still setting up: nothing more runs.
      if (!quitCh.IsClosed()) Quit();
      cancel();
      return;
    }
    SendDrawHandover();

    dlog::Info(dlog::LogCode::LoopingScene);
    auto stopFrames = event::EnterLoop(*eventHandler, event::PeriodOf(FrameRate), *frameTime);

    auto next = skipSceneCh.ReceiveUntil(stop);
    if (!next) {
      if (!quitCh.IsClosed()) Quit();
      cancel();
      // The frame loop must not outlive the bus it raises frames on.
      stopFrames();
      return;
    }

    // Cancelled before any clearing, so the scene's tasks can see the end before its state is
    // taken away.
    cancel();
    dlog::Info(dlog::LogCode::SceneEnd, SceneMap->CurrentScene);
    stopFrames();
    prevScene = SceneMap->CurrentScene;
    SendDrawHandover();

    eventHandler->Reset();
    CollisionTree->Clear();
    MouseTree->Clear();
    CallerMap->Clear();
    eventHandler->SetCallerMap(CallerMap);
    for (size_t i = 0; i < DrawStack->Len(); ++i) DrawStack->LayerAt(i)->Clear();
    DrawStack->PreDraw();

    auto [name, res] = sc->End();
    SceneMap->CurrentScene = name;
    // A nonempty skip request overrides the name End chose, but End has still run and its result
    // is still handed on.
    if (!next->empty()) SceneMap->CurrentScene = *next;
    // Without a result the old one is replaced by an empty one, so no input or transition is used
    // twice.
    result = res ? std::move(*res) : kNoResult;
  }
}

}  // namespace grevel
