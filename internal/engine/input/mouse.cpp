// The mouse handlers of the match: every left press, pointer motion, left release and right press
// goes first to the HUD, then to what is armed, and finally to the world.
#include <cmath>

#include "internal/engine/input/handler.h"

namespace corv::input {

namespace {

// A release farther than this from its press (squared world units) ends a box, not a click.
constexpr double kClickSlack2 = 100;

}  // namespace

// The order of the tests decides who gets the press: group strip, portraits, card, idle button,
// minimap, other chrome, then the armed mode, and last the start of a box. The first taker
// returns, so one press has one effect.
void Handler::handleLeftPress(double x, double y) {
  assertLocked();
  if (suspended) return;
  if (hud) {
    if (auto* g = dynamic_cast<groupHit*>(hud.get())) {
      int n = 0;
      if (g->ControlGroupAt(x, y, n) && n >= 0 && n <= 9) {
        // Running the digit key gives the slot the same modifiers as the keyboard: Ctrl and a
        // click assigns the group. The range check matters because handleKey takes only
        // one-character digits.
        handleKey(std::to_string(n));
        return;
      }
    }
    if (auto* s = dynamic_cast<selectionHit*>(hud.get())) {
      uint64_t id = 0;
      if (s->SelectionUnitAt(x, y, id)) {
        selectPortrait(id);
        return;
      }
    }
    // A press anywhere in the grid ends here, even in a gap or on a slot without an action, so it
    // cannot reach the world behind the card.
    if (card.contains(x, y)) {
      int slot = 0;
      if (card.slotAt(x, y, slot)) {
        const auto rail = RailActions();
        if (slot >= 0 && static_cast<size_t>(slot) < rail.size()) invokeRail(rail[static_cast<size_t>(slot)]);
      }
      return;
    }
    if (hud->IdleWorkersAt(x, y)) {
      cycleIdleWorkers(false);
      return;
    }
  }
  if (minimap) {
    double wx = 0, wy = 0;
    if (minimap->MinimapWorldAt(x, y, wx, wy)) {
      // Only the armed attack-move, patrol and move are tried here. An armed building or ability
      // stays armed while the press moves the camera.
      if (issueArmedOrder(false, wx, wy)) return;
      centerCameraOn(wx, wy);
      scrubbing = true;
      return;
    }
  }
  if (hud && hud->ConsumesClick(x, y)) return;
  const auto [wx, wy] = screenToWorld(x, y);
  if (pendingBuild) {
    placeBuild(wx, wy);
    return;
  }
  if (issueArmedOrder(true, wx, wy)) return;
  if (pendingAbility) {
    // The action is copied because the reset destroys the stored one, and the ability is disarmed
    // before the cast runs.
    const ui::RailAction a = *pendingAbility;
    pendingAbility.reset();
    castAbility(wx, wy, a);
    return;
  }
  // Both corners start at the press, and selection waits for the release, which tells a click from
  // a box.
  dragStartX = currentX = wx;
  dragStartY = currentY = wy;
  dragScreenX = x;
  dragScreenY = y;
  dragging = true;
}

// There is no suspended check, so a scrub or box that began earlier goes on through a suspension.
void Handler::handleDrag(double x, double y) {
  assertLocked();
  if (scrubbing) {
    double wx = 0, wy = 0;
    // Off the minimap the camera stays put, but the scrub is still on and resumes when the pointer
    // returns.
    if (minimap && minimap->MinimapWorldAt(x, y, wx, wy)) centerCameraOn(wx, wy);
    return;
  }
  if (dragging) {
    dragScreenX = x;
    dragScreenY = y;
    // The start corner stays fixed in world units while this end is converted afresh on each
    // motion.
    const auto [wx, wy] = screenToWorld(x, y);
    currentX = wx;
    currentY = wy;
  }
}

void Handler::handleLeftRelease(double x, double y) {
  assertLocked();
  if (scrubbing) {
    // The last position must be applied before the flag is cleared, since handleDrag scrubs only
    // while it is set.
    handleDrag(x, y);
    scrubbing = false;
    return;
  }
  if (!dragging) return;
  dragging = false;
  const auto [ex, ey] = screenToWorld(x, y);
  const bool shift = shiftHeld();
  const double dx = ex - dragStartX, dy = ey - dragStartY;
  // The limit is 10 world units: a move of (6, 8) gives 100 and is still a click, while (7, 8)
  // gives 113 and boxes.
  if (dx * dx + dy * dy > kClickSlack2)
    boxSelect(shift, dragStartX, dragStartY, ex, ey);
  else
    clickSelect(shift, ex, ey);
}

void Handler::handleRightPress(double x, double y) {
  assertLocked();
  if (suspended) return;
  // Disarming comes before the minimap and HUD tests, so it works wherever the pointer is and
  // sends no order.
  if (anyPending()) {
    clearPending();
    return;
  }
  if (minimap) {
    double wx = 0, wy = 0;
    if (minimap->MinimapWorldAt(x, y, wx, wy)) {
      issueRightClick(true, wx, wy);
      return;
    }
  }
  if (hud && hud->ConsumesClick(x, y)) return;
  const auto [wx, wy] = screenToWorld(x, y);
  issueRightClick(false, wx, wy);
}

void Handler::issueRightClick(bool fromMinimap, double x, double y) {
  auto ids = selectedUnitIDs();
  const uint8_t q = queueFlag();
  if (ids.empty()) {
    issueRally(x, y);
    return;
  }
  // A minimap press is a plain move: no target is looked up under the point and no feedback is
  // pushed.
  if (fromMinimap) {
    send(MsgMove | q, std::move(ids), x, y, 0);
    return;
  }
  const orderTarget t = targetAt(x, y);
  if (t.attack) {
    send(MsgAttack | q, std::move(ids), 0, 0, t.attackID);
    pushFeedback(CommandFeedback{t.x, t.y, CommandAttack, false, ""});
  } else if (t.gather) {
    // One press can send two messages: carriers gather, the others move to the node, and a single
    // acknowledgement covers both.
    auto [carriers, rest] = splitCarriers(ids);
    if (!carriers.empty()) send(MsgGather | q, std::move(carriers), 0, 0, t.nodeID);
    if (!rest.empty()) send(MsgMove | q, std::move(rest), t.x, t.y, 0);
    pushFeedback(CommandFeedback{t.x, t.y, CommandGather, false, ""});
  } else {
    send(MsgMove | q, std::move(ids), x, y, 0);
    pushFeedback(CommandFeedback{x, y, CommandMove, false, ""});
  }
}

// Foreign units win over foreign buildings, and buildings over nodes. The returned point is the
// target's centre, or the given point when nothing is hit.
Handler::orderTarget Handler::targetAt(double x, double y) const {
  orderTarget t;
  t.x = x;
  t.y = y;
  const int me = player->ID;
  read([&](const world::World& w) {
    const unit::Unit* best = nullptr;
    double bestD2 = 0;
    // The 48-unit square only gathers candidates; drawnHit decides which are hit, and the smallest
    // distance wins, with a tie going to the one met first.
    for (const unit::Unit* u : unitsInRect(w, x - 24, y - 24, x + 24, y + 24)) {
      if (u->OwnerID == me || !w.VisibleTo(me, *u)) continue;
      const auto [hit, d2] = drawnHit(*u, x, y);
      if (!hit) continue;
      if (best == nullptr || d2 < bestD2) {
        best = u;
        bestD2 = d2;
      }
    }
    if (best != nullptr) {
      t.attack = true;
      t.attackID = static_cast<uint16_t>(best->ID);
      t.x = best->X + best->Width / 2;
      t.y = best->Y + best->Height / 2;
      return;
    }
    for (const auto& [id, b] : w.Buildings) {
      if (b.OwnerID == me || !b.Alive || !w.VisibleTo(me, b)) continue;
      if (x >= b.X && x <= b.X + b.Width && y >= b.Y && y <= b.Y + b.Height) {
        t.attack = true;
        t.attackID = static_cast<uint16_t>(id);
        t.x = b.CenterX();
        t.y = b.CenterY();
        return;
      }
    }
    for (const auto& [id, n] : w.Nodes) {
      // The limit is inclusive on each axis: a node at x 800 takes clicks from 784 to 816.
      if (std::fabs(x - n.X) <= 16 && std::fabs(y - n.Y) <= 16) {
        t.gather = true;
        t.nodeID = static_cast<uint16_t>(id);
        t.x = n.X;
        t.y = n.Y;
        return;
      }
    }
  });
  return t;
}

std::pair<std::vector<uint16_t>, std::vector<uint16_t>> Handler::splitCarriers(
    const std::vector<uint16_t>& ids) const {
  std::pair<std::vector<uint16_t>, std::vector<uint16_t>> out;
  read([&](const world::World& w) {
    const std::vector<uint64_t> resolved = w.ResolveWireIDs(ids);
    // The resolved list is read by the same index as ids. An ID that resolves to 0 or to no unit
    // joins the second list, so no ID is dropped.
    for (size_t i = 0; i < ids.size(); ++i) {
      const auto u = w.Units.find(resolved[i]);
      if (resolved[i] != 0 && u != w.Units.end() && u->second.MaxCargo > 0)
        out.first.push_back(ids[i]);
      else
        out.second.push_back(ids[i]);
    }
  });
  return out;
}

// Returns true whenever a mode was armed, even if no units were left to order, so the caller does
// nothing more with the press. Holding Shift keeps the mode armed for the next one.
bool Handler::issueArmedOrder(bool fromWorld, double x, double y) {
  if (pendingAttackMove) {
    issueAttackMove(fromWorld, x, y);
    pendingAttackMove = shiftHeld();
    return true;
  }
  if (pendingPatrol) {
    issuePatrol(x, y);
    pendingPatrol = shiftHeld();
    return true;
  }
  if (pendingMove) {
    auto ids = selectedUnitIDs();
    if (!ids.empty()) {
      send(MsgMove | queueFlag(), std::move(ids), x, y, 0);
      pushFeedback(CommandFeedback{x, y, CommandMove, false, ""});
    }
    pendingMove = shiftHeld();
    return true;
  }
  return false;
}

void Handler::issueAttackMove(bool fromWorld, double x, double y) {
  auto ids = selectedUnitIDs();
  if (ids.empty()) return;
  // A press from the minimap skips the target search and so stays an attack-move even over an
  // enemy.
  if (fromWorld) {
    const orderTarget t = targetAt(x, y);
    if (t.attack) {
      send(MsgAttack | queueFlag(), std::move(ids), 0, 0, t.attackID);
      pushFeedback(CommandFeedback{t.x, t.y, CommandAttack, false, ""});
      return;
    }
  }
  send(MsgAttackMove | queueFlag(), std::move(ids), x, y, 0);
  pushFeedback(CommandFeedback{x, y, CommandAttackMove, false, ""});
}

void Handler::issuePatrol(double x, double y) {
  auto ids = selectedUnitIDs();
  if (ids.empty()) return;
  send(MsgPatrol | queueFlag(), std::move(ids), x, y, 0);
  pushFeedback(CommandFeedback{x, y, CommandPatrol, false, ""});
}

}  // namespace corv::input
