/*
 * Builds the commands a window brings to the console and registers them under its scope. Each is a
 * lambda holding a raw pointer to the window, so the window must outlive its commands.
 * mouse-details works in two steps: the command binds a release handler and returns, and
 * MouseDetails runs later, when the event arrives, printing to standard output instead of the
 * console's stream.
 */
#include <fmt/format.h>

#include <iostream>

#include "grevel/collision/space.h"
#include "grevel/collision/tree.h"
#include "grevel/debugstream/commands.h"
#include "grevel/dlog/dlog.h"
#include "grevel/event/caller.h"
#include "grevel/event/default.h"
#include "grevel/grevelerr/errors.h"
#include "grevel/mouse/event.h"

namespace grevel::debugstream {
namespace {

// Reports where the next mouse release in the window lands and what is under it, on the
// process's standard output; answers once.
event::Response MouseDetails(window::Window& w, const mouse::Event& me) {
  auto vp = w.Viewport();
  // The cast drops the fraction: with the viewport at 5, a release at 3.75 gives 8.
  int64_t x = vp.X() + static_cast<int64_t>(me.X());
  int64_t y = vp.Y() + static_cast<int64_t>(me.Y());
  std::cout << fmt::format("Mouse at: {} {} rel: {} {}\n", x, y, me.X(), me.Y()) << std::flush;
  auto sp = collision::NewUnassignedSpace(static_cast<double>(x), static_cast<double>(y), 16, 16);
  auto hits = collision::Hits(sp);
  // The mouse tree is asked only when the collision search finds nothing.
  if (hits.empty()) hits = mouse::SharedTree().Hits(sp);
  if (hits.empty()) return event::ResponseUnbindBinding;
  auto id = hits.front()->CID;
  auto& callers = event::SharedCallerMap();
  if (id > 0 && callers.HasEntity(id)) {
    std::cout << fmt::format("{}\n", callers.HasEntity(id)) << std::flush;
  } else {
    std::cout << fmt::format("No entity  {}\n", id) << std::flush;
  }
  return event::ResponseUnbindBinding;
}

}  // namespace

void ScopedCommands::AddDefaultsForScope(int32_t scope, window::Window& win) {
  window::Window* w = &win;
  std::vector<Command> cmds{
      {"fullscreen", scope,
       [w](const std::vector<std::string>& a) {
         // Only an exact, lower-case "off" leaves full screen; no argument, or "OFF", turns it on.
         bool on = !(a.size() > 0 && a[0] == "off");
         if (auto r = w->SetFullScreen(on); !r) dlog::Error(r.error());
         return std::string();
       },
       "specify off 'fullscreen off' to exit fullscreen", false},
      {"mouse-details", scope,
       [w](const std::vector<std::string>&) {
         auto b =
             event::GlobalBind<mouse::EventPtr>(w->EventHandler(), mouse::Release, [w](mouse::EventPtr me) {
               // A null event keeps the binding, so the next real release is still reported.
               if (me == nullptr) return event::ResponseKeep;
               return MouseDetails(*w, *me);
             });
         // Armed before the answer: the next release is the one reported.
         b.Bound.Wait();
         return std::string();
       },
       "the mext mouse click on the given window will print the cursor's location", false},
      {"quit", scope,
       [w](const std::vector<std::string>&) {
         w->Quit();
         return std::string();
       },
       "close the given window", false},
      {"skip-scene", scope,
       [w](const std::vector<std::string>&) {
         w->NextScene();
         return std::string();
       },
       "", false},
      {"move", scope,
       [w](const std::vector<std::string>& a) {
         if (a.size() != 2 && a.size() != 4) return grevelerr::InsufficientInputs{2, "coordinates"}.Error();
         auto vp = w->Viewport();
         // These fill in a missing size: "move 10 20" on a 640 by 480 window asks for 10, 20, 640,
         // 480.
         auto b = w->Bounds();
         (void)w->MoveWindow(parseTokenAsInt(a, 0, vp.X()), parseTokenAsInt(a, 1, vp.Y()),
                             parseTokenAsInt(a, 2, b.X()), parseTokenAsInt(a, 3, b.Y()));
         return std::string();
       },
       "", false},
  };
  for (auto& c : cmds) {
    // A taken name is logged and the loop goes on, so a second call for a scope keeps the commands
    // of the first window.
    if (auto r = AddCommand(std::move(c)); !r) dlog::Error(r.error());
  }
  // Locked only now, because AddCommand needs the same non-recursive mutex.
  std::scoped_lock lock(mu_);
  if (assumedScope_ == 0) assumedScope_ = scope;
}

}  // namespace grevel::debugstream
