/*
 * Runs the replay viewer: a frame handler advances a playback clock, asks the frame cache for the
 * world that clock points at, and hands it to the renderers and the status line. start() opens the
 * file, starts the cache's decoding task, draws the scene and binds the handlers last. Handlers
 * and getters share the run's state under mu_, while the name of the next scene has a lock of its
 * own, shared with SceneDef. Where both locks are needed, mu_ is taken first.
 */
#include "internal/scenes/replay/viewer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "grevel/key/events.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"
#include "internal/scenes/handover/handover.h"

namespace corv::replayview {

namespace gr = grevel::render;

namespace {

// Writes by length, so the text is not read as a format, and flushes so the line appears at once
// even when stdout is buffered.
void logLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Integer division makes a frame last 60 counts: 59 gives 0, 60 gives 1. The result stops at n -
// 1, so the counter may run on past the end; with no frames it is 0.
int playback::shown(int n) const {
  if (n <= 0) return 0;
  const int64_t f = counter / kTicksPerFrame;
  return static_cast<int>(std::min<int64_t>(f, n - 1));
}

std::string statusText(uint32_t tick, int shown, int total, int speed, bool paused, int damagedAfter) {
  std::string s = fmt::format("t={}s   frame {}/{}   x{}{}", tick / 20, shown + 1, total, speed,
                              paused ? "   [PAUSED]" : "");
  if (damagedAfter >= 0) s += fmt::format("   [damaged after frame {}]", damagedAfter);
  return s;
}

// The cache may also have been stopped by onEnd_ when the scene ended, so stop() has to tolerate a
// second call.
run::~run() {
  if (cache_ != nullptr) cache_->stop();
}

void run::leave() {
  {
    // Released before NextScene, since the scene's End takes the same lock to read the name.
    std::scoped_lock l(*nextMu_);
    *next_ = "menu";
  }
  if (ctx_->Window != nullptr) ctx_->Window->NextScene();
}

// Keeps mu_ through the whole switch, leave() included, so a key never changes the speed or pause
// halfway through a frame.
void run::key(uint32_t code) {
  std::scoped_lock l(mu_);
  switch (code) {
    case 41:  // Esc
      leave();
      break;
    case 44:  // space bar
      play_.togglePause();
      break;
    case 79:  // right arrow
      play_.faster();
      break;
    case 80:  // left arrow
      play_.slower();
      break;
    default:
      break;
  }
}

void run::frame() {
  std::scoped_lock l(mu_);
  const double t = now ? now() : steadyNow();
  // A negative last_ marks the first call, which gives a step of 0 instead of the clock's whole
  // value. A clock that goes back also gives 0.
  const double dt = last_ < 0 ? 0 : std::max(0.0, t - last_);
  last_ = t;
  if (cam_ != nullptr) cam_->Update(*ctx_, dt);
  if (terrain_ != nullptr && ctx_->Window != nullptr) {
    const auto vp = ctx_->Window->Viewport();
    const auto size = ctx_->Window->Bounds();
    terrain_->Cull(static_cast<int>(vp.X()), static_cast<int>(vp.Y()), static_cast<int>(size.X()),
                   static_cast<int>(size.Y()));
  }
  // The clock moves before the frame is picked, so at speed 1 the 60th call already shows the
  // second frame. It also moves while decoding lags, so playback may then skip frames to catch up.
  play_.tick();
  const int total = cache_->playable();
  const int want = play_.shown(total);
  // The decoding task normally runs well ahead; when it has not caught up the last world stays.
  if (auto f = cache_->at(want); f != nullptr) {
    // The world and its number change together, so the status never pairs one frame's tick with
    // another's number.
    current_ = std::move(f);
    shown_ = want;
  }
  if (current_ != nullptr && current_->World != nullptr) {
    const world::World& w = *current_->World;
    if (nodes_ != nullptr) nodes_->Sync(w.Nodes);
    if (units_ != nullptr) units_->Sync(w.Units, {});
    if (buildings_ != nullptr) buildings_->Sync(w.Buildings, {});
  }
  // The total is kept at least as large as the shown frame's number, so a smaller playable count
  // cannot give "frame 5/4".
  status_ = statusText(current_ != nullptr ? current_->Tick : 0, shown_, std::max(total, shown_ + 1),
                       play_.speed, play_.paused, cache_->damagedAfter());
  if (statusLine_ != nullptr) statusLine_->SetString(status_);
}

std::string run::status() const {
  std::scoped_lock l(mu_);
  return status_;
}

std::string run::nextScene() const {
  std::scoped_lock l(*nextMu_);
  return *next_;
}

playback run::state() const {
  std::scoped_lock l(mu_);
  return play_;
}

int run::shownFrame() const {
  std::scoped_lock l(mu_);
  return shown_;
}

void run::waitBound() const {
  for (const auto& b : bindings_) b.Bound.Wait();
}

// Ticks a copy of the clock to learn what the next frame() will want, leaving the real one as it
// is. The wait happens after mu_ is released, so the handlers are not held up by decoding.
void run::settle() {
  int want = 0;
  {
    std::scoped_lock l(mu_);
    playback p = play_;
    p.tick();
    want = p.shown(cache_->playable());
  }
  cache_->waitFor(want);
}

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, const std::string& path,
                           std::shared_ptr<std::string> next, std::shared_ptr<std::mutex> nextMu) {
  {
    std::scoped_lock l(*nextMu);
    *next = "menu";
  }
  auto leaveNow = [&] {
    if (ctx->Window != nullptr) ctx->Window->NextScene();
  };
  if (path.empty()) {
    leaveNow();
    return nullptr;
  }
  auto rep = replay::Open(path);
  if (!rep.ok()) {
    logLine("replay load failed: " + rep.error().Message() + "\n");
    leaveNow();
    return nullptr;
  }
  auto r = std::make_shared<run>();
  r->ctx_ = ctx;
  r->next_ = std::move(next);
  r->nextMu_ = std::move(nextMu);
  const world::World& first = *rep->First->World;
  // Only the index is moved out; First is still needed below as the world shown until frame()
  // replaces it.
  r->cache_ = std::make_shared<frameCache>(path, std::move(rep->Index), rep->First, kKeepFrames);
  r->current_ = rep->First;
  r->cache_->start();
  // The decoding task ends with the scene.
  r->onEnd_ = ctx->Done().OnClose([c = r->cache_] { c->stop(); });

  // The camera reaches the whole recorded map.
  r->cam_ = camera::New(std::max(first.WorldW, 1), std::max(first.WorldH, 1));
  r->cam_->Init(ctx);
  r->terrain_ = renderer::DrawTerrain(ctx, first, 0, 0);
  r->nodes_ = renderer::NewNodeRenderer(ctx);
  r->units_ = renderer::NewUnitRenderer(ctx);
  r->buildings_ = renderer::NewBuildingRenderer(ctx);

  auto stack = ctx->DrawStack != nullptr ? ctx->DrawStack : gr::MainDrawStack();
  auto box = gr::NewColorBoxM(380, 48, {0, 0, 0, 180});
  box->SetPos(20, 20);
  (void)stack->Draw(box, {2, 0});
  if (auto font = gr::DefaultFont(); font != nullptr) {
    (void)stack->Draw(font->NewText("REPLAY", 36, 52), {2, 10});
    r->statusLine_ = font->NewText("", 110, 52);
    (void)stack->Draw(r->statusLine_, {2, 10});
  }

  // Bound after the cache, camera and renderers are set, because a handler may run as soon as it
  // is bound.
  if (ctx->Handler != nullptr) {
    auto& h = *ctx->Handler;
    // Key handlers hold the run weakly and do nothing once it is gone. The codes bound here must
    // match the cases in key().
    std::weak_ptr<run> weak = r;
    for (uint32_t code : {41u, 44u, 79u, 80u}) {
      r->bindings_.push_back(grevel::event::GlobalBind<grevel::key::Event>(
          h, grevel::key::Down(code), [weak, code](grevel::key::Event) {
            if (auto rr = weak.lock()) rr->key(code);
            return grevel::event::ResponseKeep;
          }));
    }
    // The frame binding holds the run for as long as the scene lasts.
    r->bindings_.push_back(grevel::event::GlobalBind<grevel::event::EnterPayload>(
        h, grevel::event::Enter, [r](grevel::event::EnterPayload) {
          r->frame();
          return grevel::event::ResponseKeep;
        }));
  }
  r->waitBound();
  return r;
}

grevel::scene::Scene SceneDef() {
  auto next = std::make_shared<std::string>("menu");
  auto mu = std::make_shared<std::mutex>();
  grevel::scene::Scene s;
  // The returned run is dropped here; the copy captured by the frame binding keeps it alive.
  s.Start = [next, mu](std::shared_ptr<grevel::scene::Context> ctx) {
    (void)start(std::move(ctx), handover::ReplayPath(), next, mu);
  };
  s.End = [next, mu]() -> std::pair<std::string, std::optional<grevel::scene::Result>> {
    handover::SetReplayPath("");
    std::scoped_lock l(*mu);
    return {*next, std::nullopt};
  };
  return s;
}

}  // namespace corv::replayview
