/*
 * Turns one frame's input and the match's world into calls on the renderers. The cursor's overlays
 * do their work in follow. The gut, canopy and effects layers use follow to drop the previous
 * frame's flag or casts, fill their buffers in sync and hand them to the renderers in settle, so
 * follow has to come first in a frame. The other world layers pass the world straight to their
 * renderers in sync, and the effects also read the entities those unit and building renderers
 * hold.
 */
#include "internal/scenes/game/layers.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "grevel/render/drawstack.h"
#include "internal/domain/building/building.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::game {

// ---- the cursor's overlays ----

abilityRingLayer::abilityRingLayer(std::shared_ptr<grevel::scene::Context> ctx)
    : ring_(std::make_unique<renderer::AbilityCursor>(std::move(ctx))) {}

void abilityRingLayer::follow(const frameInput& in) {
  if (in.ability) {
    // The ring has a floor of 24: an ability with radius 0 still shows one, and a radius of 90 is
    // used as it is.
    ring_->Show(in.vx, in.vy, in.cursorX, in.cursorY, std::max(in.ability->Ability.Radius, 24.0));
    shown_ = true;
  } else if (shown_) {
    ring_->Hide();
    shown_ = false;
  }
}

placementGhostLayer::placementGhostLayer(std::shared_ptr<grevel::scene::Context> ctx)
    : ghost_(std::make_unique<renderer::GhostRenderer>(std::move(ctx))) {}

void placementGhostLayer::follow(const frameInput& in) {
  if (!in.buildArmed) {
    ghost_->Hide();
    return;
  }
  // The cursor marks the building's centre, while the check gets the corner half a size up and to
  // the left: a width of 96 with the cursor at x 500 asks about x 452. An empty result from
  // CanPlaceFor means the spot is allowed.
  const auto stats = building::StatsFor(in.buildType);
  bool valid = false;
  // A read of its own: the frame's main read comes later.
  in.mt->read([&](const world::World& w) {
    valid =
        !w.CanPlaceFor(in.me, in.buildType, in.cursorX - stats.Width / 2.0, in.cursorY - stats.Height / 2.0)
             .has_value();
  });
  ghost_->Update(in.buildType, in.vx, in.vy, valid, in.cursorX, in.cursorY);
}

dragBoxLayer::dragBoxLayer(std::shared_ptr<grevel::render::DrawStack> stack) : stack_(std::move(stack)) {
  const grevel::render::Pixel fill = renderer::SelectionBoxFill();
  box_ = draw::NewBoxFill(fill.r, fill.g, fill.b, fill.a);
}

void dragBoxLayer::follow(const frameInput& in) {
  const input::Handler::DragRect& drag = in.drag;
  if (drag.ok) {
    // A drag narrower or lower than one pixel changes nothing, as 0.9 truncates to 0: a hidden box
    // stays hidden and a shown one keeps its last place and size.
    const int w = static_cast<int>(std::trunc(drag.maxX - drag.minX));
    const int h = static_cast<int>(std::trunc(drag.maxY - drag.minY));
    if (w > 0 && h > 0) {
      // The box joins the stack once per drag. Ending the drag undraws it and clears the flag, so
      // the next drag has to draw it again.
      if (!shown_) {
        (void)stack_->Draw(box_, {2, 10});
        shown_ = true;
      }
      // Drag corners are world points; subtracting the viewport's top-left gives screen points.
      box_->SetPos(drag.minX - in.vx, drag.minY - in.vy);
      box_->SetDims(w, h);
    }
  } else if (shown_) {
    box_->SetLayer(grevel::render::UndrawLayer);
    shown_ = false;
  }
}

// ---- the world's renderers ----

void unitLayer::sync(const world::World& w, const frameInput& in) {
  r_->SetCloakView(renderer::UnitRenderer::BuildCloakView(&w, in.me));
  r_->SetHover(in.cursorX, in.cursorY);
  r_->SyncInterpolated(in.interp, in.selected, w.Units);
  r_->SyncBraces(w.Units);
  r_->SyncStatus(&w, in.selected);
}

// A frame whose read does not run leaves the guts and the canopies as they were.
void gutLayer::follow(const frameInput&) { read_ = false; }

void gutLayer::sync(const world::World& w, const frameInput&) {
  r_->Gather(w.Units);
  read_ = true;
}

void gutLayer::settle(const frameInput&) {
  if (read_) r_->Show();
}

void canopyLayer::follow(const frameInput&) { read_ = false; }

void canopyLayer::sync(const world::World& w, const frameInput&) {
  // A world without canopies empties the copy, so settle still syncs and the old pictures go.
  if (w.Canopies)
    seen_.assign(w.Canopies->begin(), w.Canopies->end());
  else
    seen_.clear();
  read_ = true;
}

void canopyLayer::settle(const frameInput& in) {
  if (read_) r_->Sync(seen_, in.me);
}

void nodeLayer::sync(const world::World& w, const frameInput&) { r_->Sync(w.Nodes); }

void buildingLayer::sync(const world::World& w, const frameInput& in) { r_->Sync(w.Buildings, in.selected); }

void terrainLayer::sync(const world::World& w, const frameInput&) {
  r_->SyncCreep(w.Creep(), w.PowerFields());
}

// Culling needs only the viewport and screen size, so it can wait until the world is released.
void terrainLayer::settle(const frameInput& in) { r_->Cull(in.vx, in.vy, in.sw, in.sh); }

void fogLayer::sync(const world::World& w, const frameInput& in) {
  // The renderer borrows the manager, which the world owns; clearing the pointer keeps it from
  // outliving the read.
  r_->mgr = w.Fog.get();
  r_->Sync(in.vx, in.vy, in.sw, in.sh);
  r_->mgr = nullptr;
}

waypointLayer::waypointLayer(std::shared_ptr<grevel::scene::Context> ctx)
    : r_(std::make_unique<renderer::WaypointRenderer>(std::move(ctx))) {}

void waypointLayer::sync(const world::World& w, const frameInput& in) {
  // The selection as it stands now, inside the read.
  const std::vector<uint64_t> selected = in.mt->player->SelectedIDs();
  r_->Sync(&w, selected, in.me);
}

// ---- the combat effects ----

effectsLayer::effectsLayer(std::shared_ptr<fx::Effects> s, std::unique_ptr<renderer::FXRenderer> f,
                           std::unique_ptr<renderer::DeathWatcher> d, renderer::UnitRenderer& units,
                           renderer::BuildingRenderer& buildings)
    : store(std::move(s)), fxr(std::move(f)), deaths(std::move(d)), units_(units), buildings_(buildings) {}

// A frame whose read does not run casts nothing.
void effectsLayer::follow(const frameInput&) { casts_.clear(); }

void effectsLayer::sync(const world::World& w, const frameInput& in) {
  // The world keeps a step's casts until the next step, and frames come three times as often:
  // each cast is blasted by the first frame that sees its step.
  if (w.AbilityCasts && castsTick_ != w.TickNum)
    casts_.assign(w.AbilityCasts->begin(), w.AbilityCasts->end());
  // Recorded even when the step had no casts. If three frames see step 7, the first copies its
  // casts; the next two find the tick equal and keep the list that follow emptied. The tick starts
  // unset, so a first read at step 0 also takes its casts.
  castsTick_ = w.TickNum;
  deaths->Sync(&w, fxr.get());
  glancing_ = units_.GlancingShots(&w, in.events, std::move(glancing_));
}

void effectsLayer::settle(const frameInput& in) {
  fxr->Update(in.dt);
  // The flags were worked out in the read from the same events, so they are handed over before
  // those events are played.
  fxr->SetGlancing(glancing_);
  fxr->HandleEvents(in.events, units_.GetEntities(), buildings_.GetEntities(), units_.UnitTypes());
  for (const world::AbilityCast& c : casts_) {
    // A cast with a radius below 30 is blasted at 30, so one with radius 0 still shows.
    fxr->Blast(grevel::render::Premultiply(renderer::PlayerColor(c.OwnerID)), c.X, c.Y,
               std::max(c.Radius, 30.0));
  }
}

}  // namespace corv::game
