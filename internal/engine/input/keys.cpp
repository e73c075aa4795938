// The keyboard commands of the match and the ten control groups.
#include "internal/engine/input/handler.h"

namespace corv::input {

namespace {

// The length test keeps names such as "F2" from being read as a digit or a letter.
bool isDigit(const std::string& n) { return n.size() == 1 && n[0] >= '0' && n[0] <= '9'; }
bool isLetter(const std::string& n) { return n.size() == 1 && n[0] >= 'A' && n[0] <= 'Z'; }

}  // namespace

// The first match wins: digits go to the control groups, letters and Delete are then offered to
// the card, and a key the card does not take falls through to the fixed bindings below. A card
// slot can thus take Q or B before its fixed meaning is reached.
void Handler::handleKey(const std::string& name) {
  assertLocked();
  if (suspended) return;
  if (isDigit(name)) {
    const int n = name[0] - '0';
    // Ctrl is tested first, so a digit with both Ctrl and Shift held assigns the group.
    if (ctrlHeld())
      assignControlGroup(n);
    else if (shiftHeld())
      addControlGroupToSelection(n);
    else
      recallControlGroup(n);
    return;
  }
  if ((isLetter(name) || name == "Delete") && railHotkey(name)) return;
  const auto loadout = ui::LoadoutFor(player->Race);
  if (name == ".") {
    cycleIdleWorkers(shiftHeld());
  } else if (name == "A" || name == "M" || name == "P") {
    // Returning before clearPending leaves an already armed mode in place when no units are
    // selected.
    if (selectedUnitIDs().empty()) return;
    clearPending();
    if (name == "A")
      pendingAttackMove = true;
    else if (name == "M")
      pendingMove = true;
    else
      pendingPatrol = true;
  } else if (name == "S" || name == "H") {
    auto ids = selectedUnitIDs();
    if (ids.empty()) return;
    clearPending();
    // The queue flag is not added, even with Shift held.
    send(name == "S" ? MsgStop : MsgHoldPosition, std::move(ids), 0, 0, 0);
  } else if (name == "Q") {
    trainWorker(loadout.Worker);
  } else if (name == "B" || name == "V") {
    if (!firstSelectedWorkerID().second) {
      const auto [cx, cy] = CursorWorld();
      pushFeedback(CommandFeedback{cx, cy, CommandBuild, true, ""});
      return;
    }
    armBuild(name == "B" ? loadout.Supply : loadout.Barracks);
  } else if (name == "F2") {
    selectArmy();
  } else if (name == "Space") {
    if (hasAlert) centerCameraOn(alertX, alertY);
  } else if (name == "Backspace") {
    cycleBases();
  }
}

std::vector<uint64_t> Handler::aliveOwnedFromGroup(int n) const {
  const auto members = player->GroupIDs(n);
  std::vector<uint64_t> out;
  read([&](const world::World& w) {
    for (uint64_t id : members)
      if (aliveOwnedEntity(w, id)) out.push_back(id);
  });
  return out;
}

void Handler::assignControlGroup(int n) {
  assertLocked();
  // Forgetting the last recall keeps the next one from counting as the second half of a double
  // press.
  lastGroupTime.reset();
  const auto sel = player->SelectedIDs();
  std::vector<uint64_t> keep;
  read([&](const world::World& w) {
    for (uint64_t id : sel)
      if (aliveOwnedEntity(w, id)) keep.push_back(id);
  });
  // When no selected entity is alive and owned, the group keeps its old members.
  if (!keep.empty()) player->AssignGroup(n, keep);
}

void Handler::addControlGroupToSelection(int n) {
  assertLocked();
  lastGroupTime.reset();
  const auto members = aliveOwnedFromGroup(n);
  if (members.empty()) return;
  clearPending();
  player->AddManyToSelection(members);
}

void Handler::recallControlGroup(int n) {
  assertLocked();
  const auto members = aliveOwnedFromGroup(n);
  // An empty group leaves the selection alone but breaks the pair, so 5, an empty 7, 5 does not
  // centre.
  if (members.empty()) {
    lastGroupTime.reset();
    return;
  }
  clearPending();
  player->Select(members);
  const auto t = now();
  // The time is refreshed after each recall, so a third quick press centres again.
  if (n == lastGroupSlot && lastGroupTime && t - *lastGroupTime <= DoubleClickWindow) {
    double sx = 0, sy = 0;
    int count = 0;
    read([&](const world::World& w) {
      for (uint64_t id : members) {
        if (const auto u = w.Units.find(id); u != w.Units.end()) {
          if (!u->second.Alive) continue;
          sx += u->second.X + u->second.Width / 2;
          sy += u->second.Y + u->second.Height / 2;
          ++count;
        } else if (const auto b = w.Buildings.find(id); b != w.Buildings.end() && b->second.Alive) {
          sx += b->second.CenterX();
          sy += b->second.CenterY();
          ++count;
        }
      }
    });
    // The members were looked up afresh in a second read, so the count may be zero and must not be
    // divided by.
    if (count > 0) centerCameraOn(sx / count, sy / count);
  }
  lastGroupTime = t;
  lastGroupSlot = n;
}

}  // namespace corv::input
