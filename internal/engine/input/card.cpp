// The command card: what stands in its fifteen slots for the current selection, priced and with
// the reasons a slot cannot be used now; and what running a slot does.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal/domain/production/producer.h"
#include "internal/domain/techtree/techtree.h"
#include "internal/engine/input/handler.h"

namespace corv::input {

namespace {

// Slots count from zero, so the card's fixed tail is 10 to 14. Orders start at kOrderStart on a
// worker's card, while a structure's card puts Sell and Cancel in the last two places.
constexpr size_t kSellSlot = 13;
constexpr size_t kCancelSlot = 14;
constexpr size_t kOrderStart = 10;
// The sale's confirmation window.
constexpr auto kSellWindow = std::chrono::seconds(3);
// How near a right click or rally must be to a node, on both axes.
constexpr double kNodeReach = 16;

ui::RailAction cancelLast() {
  ui::RailAction a;
  a.Kind = ui::RailCancel;
  a.Label = "Cancel last";
  a.Name = "Cancel last";
  a.Hotkey = "Esc";
  a.Blurb = "Takes the last unit off the queue and refunds it.";
  a.FillIcon();
  return a;
}

// Call this after Label is set, because the code goes on its end: "Egg Sac  400E" becomes "Egg Sac
// 400E  [FUNDS]". Assigning Label afterwards would lose the suffix, and a second call would add
// another.
void disable(ui::RailAction& a, const char* code) {
  a.Disabled = true;
  a.Reason = code;
  a.Label += fmt::format("  [{}]", code);
}

// Strips spaces only, not tabs. A string of nothing but spaces gives an empty one, which the early
// return handles before npos could reach substr.
std::string trimSpaces(std::string s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

// A lone energy price ends in E, a lone biomass price in B, and a mixed one reads energy/biomass,
// as in "Neurotoxin  125/75". A price of zero in both falls through to "0E".
std::string pricedLabel(std::string_view name, int energy, int biomass) {
  if (biomass != 0) {
    if (energy != 0) return fmt::format("{}  {}/{}", name, energy, biomass);
    return fmt::format("{}  {}B", name, biomass);
  }
  return fmt::format("{}  {}E", name, energy);
}

// Folds one unit of cooldown c into the list, keeping one entry per ability type at the lowest
// cooldown seen. With units at 9.6 and then 7.3 seconds, the first adds a disabled "10s" entry and
// the second rewrites it to "7s". A unit without an active ability leaves the list as it was.
std::vector<ui::RailAction> mergeAbility(std::vector<ui::RailAction> abilities, const unit::Unit& u,
                                         double c) {
  const auto act = ability::ActiveFor(u.Type);
  if (!act) return abilities;
  std::string label(act->Name);
  // Rounded to whole seconds, so a cooldown of 0.4 shows "0s" while the slot is still disabled.
  if (c > 0) label = fmt::format("{}  {:.0f}s", act->Name, c);
  for (auto& a : abilities) {
    if (a.Kind == ui::RailAbility && a.Ability.Type == act->Type) {
      // Strictly less, so on equal cooldowns the earlier unit's entry stays. Label, Disabled and
      // Cooldown are updated together because all three derive from c.
      if (c < a.Cooldown) {
        a.Label = label;
        a.Disabled = c > 0;
        a.Cooldown = c;
      }
      return abilities;
    }
  }
  ui::RailAction a;
  a.Kind = ui::RailAbility;
  a.Label = label;
  a.Hotkey = std::string(act->Hotkey);
  a.Ability = *act;
  a.Disabled = c > 0;
  a.Unit = u.Type;
  a.Name = std::string(act->Name);
  a.Blurb = std::string(act->Blurb);
  a.Cost = act->Cost;
  a.Cooldown = c;
  a.CooldownMax = act->Cooldown;
  a.FillIcon();
  abilities.push_back(std::move(a));
  return abilities;
}

// Guards calls that must start outside a world read: RailActions opens reads of its own, and send
// hands an order to the sender. It aborts in debug builds; with NDEBUG defined the body is empty.
void Handler::assertNotInRead() const {
#ifndef NDEBUG
  if (readDepth_.load() > 0) {
    std::fprintf(stderr, "input handler: an order or the card inside a world read\n");
    std::abort();
  }
#endif
}

// The orders in this file all leave through here. The meaning of target depends on type: a unit
// type for training, an upgrade for research, a building type for building, or the id of a node or
// building, with 0 for none. Without a sender the order is dropped silently.
void Handler::send(uint8_t type, std::vector<uint16_t> ids, double x, double y, uint16_t target) {
  assertNotInRead();
  if (sender) sender->SendCommand(player->ID, type, std::move(ids), x, y, target);
}

// The window includes its end: a press exactly 3 seconds after arming still confirms, one a
// millisecond later does not. An empty sellArmedAt means no sale is armed.
bool Handler::sellConfirming() const { return sellArmedAt && now() - *sellArmedAt <= kSellWindow; }

// Works in three steps: a first read sorts the selection into structures, workers and other units,
// the layout is then built without touching the world, and a second read fills in prices and
// reasons. The caller must hold the handler's lock. A slot's place on the card is its index in the
// result.
std::vector<ui::RailAction> Handler::RailActions() {
  assertLocked();
  assertNotInRead();
  const auto sel = player->SelectedIDs();
  bool haveStructure = false, workers = false, others = false, room = false;
  building::BuildingType sType = building::BuildingType::EggSac;
  uint64_t sID = 0;
  size_t sQueue = 0;
  std::vector<ui::RailAction> abilities;
  // Only copies leave this lambda. Iterators into the world's maps must not be kept, since the
  // world may change once the read ends.
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto b = w.Buildings.find(id);
      if (b != w.Buildings.end()) {
        if (!b->second.Alive || b->second.OwnerID != player->ID) continue;
        const auto p = w.Producers.find(id);
        // The first living structure of the player, in selection order, decides the card's type,
        // queue and sale value. Later ones can only contribute room.
        if (!haveStructure) {
          haveStructure = true;
          sType = b->second.Type;
          sID = id;
          sQueue = p == w.Producers.end() ? 0 : p->second.Queue.size();
        }
        // One free place in any selected producer is enough, so "QUEUE FULL" appears only when
        // every selected producer is full.
        if (p != w.Producers.end() && static_cast<int>(p->second.Queue.size()) < p->second.MaxQueue)
          room = true;
        continue;
      }
      const auto u = w.Units.find(id);
      if (u == w.Units.end() || !u->second.Alive || u->second.OwnerID != player->ID) continue;
      if (unit::IsWorker(u->second.Type))
        workers = true;
      else
        others = true;
      // No cooldown table, or no entry for this unit, counts as ready.
      double c = 0;
      if (w.Cooldowns) {
        const auto cd = w.Cooldowns->find(id);
        if (cd != w.Cooldowns->end()) c = cd->second;
      }
      abilities = mergeAbility(std::move(abilities), u->second, c);
    }
  });
  // Units win over structures in a mixed selection, so the card then has no training, Sell or
  // Cancel slot.
  if (workers || others) haveStructure = false;

  std::vector<ui::RailAction> rail;
  if (haveStructure) {
    rail = ui::RailActions(player->Race, sType, true);
    // Sell must land on index 13. A structure with no actions gets 13 empty slots and then Sell,
    // 14 entries in all; a list already longer than 13 goes without it.
    if (rail.size() <= kSellSlot) {
      rail = ui::PadTo(std::move(rail), kSellSlot);
      rail.push_back(ui::SellAction());
    }
    // Depends on the first structure's queue alone. After Sell the list already holds 14 entries,
    // so the padding adds nothing and Cancel takes index 14.
    if (sQueue > 0 && rail.size() <= kCancelSlot) {
      rail = ui::PadTo(std::move(rail), kCancelSlot);
      rail.push_back(cancelLast());
    }
  } else if (workers) {
    for (auto& a : ui::RailActions(player->Race, sType, false))
      if (a.Kind != ui::RailTrain) rail.push_back(std::move(a));
    // Builds and abilities share the ten slots before the orders. Eight builds and one ability
    // leave one empty slot; eight builds and three abilities make 11, and then both the abilities
    // and the orders are left out.
    if (rail.size() + abilities.size() <= kOrderStart) {
      for (auto& a : abilities) rail.push_back(std::move(a));
      rail = ui::PadTo(std::move(rail), kOrderStart);
      for (auto& a : ui::CommandCard()) rail.push_back(std::move(a));
    }
  } else if (others) {
    rail = ui::CommandCard();
    for (auto& a : abilities) rail.push_back(std::move(a));
    // This card returns before the pricing step, so the hotkey prefix that the other cards get at
    // the end is added here.
    for (auto& a : rail) a.Label = "[" + a.Hotkey + "] " + a.Label;
    return rail;
  } else {
    return rail;
  }

  // Pricing, in a second read: the world may have stepped in between.
  const bool confirming = sellConfirming();
  // sellIDs holds 16-bit ids as they are sent, so the 64-bit id is narrowed the same way before it
  // is looked up.
  const bool sellArmedHere =
      confirming && std::find(sellIDs.begin(), sellIDs.end(), static_cast<uint16_t>(sID)) != sellIDs.end();
  read([&](const world::World& w) {
    const auto have = w.GetActiveBuildings(player->ID);
    const auto resIt = w.Players.find(player->ID);
    const resource::PlayerResources* res = resIt == w.Players.end() ? nullptr : &resIt->second;
    // A player without a resource entry can afford nothing, so priced slots show "FUNDS" unless an
    // earlier reason applies.
    auto afford = [&](const resource::Cost& c) { return res != nullptr && res->CanAfford(c); };
    const bool researching = haveStructure && w.Research.contains(sID);
    for (auto& a : rail) {
      switch (a.Kind) {
        case ui::RailBuild: {
          a.Name = std::string(building::String(a.Building));
          a.Cost = building::CostFor(a.Building);
          a.Time = building::StatsFor(a.Building).BuildTime;
          a.Label = pricedLabel(a.Name, a.Cost.Energy, a.Cost.Biomass);
          // A slot carries one reason, the first that applies. A missing tech building therefore
          // hides a lack of funds, here and in the cases below.
          if (!techtree::CanBuild(a.Building, have))
            disable(a, "TECH");
          else if (!afford(a.Cost))
            disable(a, "FUNDS");
          break;
        }
        case ui::RailTrain: {
          const auto st = unit::StatsFor(a.Unit);
          a.Name = std::string(unit::String(a.Unit));
          a.Cost = resource::Cost{st.CostEnergy, st.CostBiomass};
          a.Time = st.BuildTime;
          a.Supply = st.Supply;
          a.Label = pricedLabel(a.Name, a.Cost.Energy, a.Cost.Biomass);
          if (!techtree::CanTrain(techtree::GetTechReqs(a.Unit), have))
            disable(a, "TECH");
          else if (!room)
            disable(a, "QUEUE FULL");
          else if (!afford(a.Cost))
            disable(a, "FUNDS");
          else if (res == nullptr || !res->HasSupply(a.Supply))
            disable(a, "SUPPLY");
          break;
        }
        case ui::RailResearch: {
          const auto def = upgrade::DefinitionFor(a.Upgrade);
          if (!def) {
            disable(a, "TECH");
            break;
          }
          a.Level = 0;
          if (const auto lv = w.Upgrades.find(player->ID); lv != w.Upgrades.end())
            a.Level = upgrade::level(lv->second, a.Upgrade);
          a.MaxLevel = def->MaxLevel;
          // The price is that of the next level, held within 1 and MaxLevel. At level 0, n is 1
          // and CostAt(0) is read; at level 1, n is 2 and CostAt(1) is read. At the top level n
          // stays at MaxLevel, so the index never runs past the last one.
          const int n = std::max(1, std::min(a.Level + 1, a.MaxLevel));
          a.Name = std::string(def->Name);
          a.Cost = def->CostAt(n - 1);
          a.Time = def->TimeAt(n - 1);
          a.Label = pricedLabel(a.Name, a.Cost.Energy, a.Cost.Biomass);
          // The building needed for the second level. It is checked only from level 1 on, and an
          // empty value asks for nothing.
          const auto tier2 = def->RequiresAt(1);
          if (researching)
            disable(a, "BUSY");
          else if (a.Level >= a.MaxLevel)
            disable(a, "DONE");
          else if (a.Level >= 1 && tier2 && std::find(have.begin(), have.end(), *tier2) == have.end())
            disable(a, "TECH");
          else if (!afford(a.Cost))
            disable(a, "FUNDS");
          break;
        }
        case ui::RailSell: {
          const auto [e, b] = w.SellValue(sID);
          a.Label = pricedLabel("Sell", e, b);
          // With an empty name pricedLabel yields "  200E", hence the trim before the text becomes
          // "Returns 200E. " followed by the existing blurb.
          a.Blurb = "Returns " + trimSpaces(pricedLabel("", e, b)) + ". " + a.Blurb;
          if (sellArmedHere) {
            a.Name = "Confirm sell";
            a.Label = pricedLabel("Confirm sell", e, b);
          }
          break;
        }
        default:
          break;
      }
    }
  });
  // The prefix goes on last, after assignments and reason codes, giving "[C] Egg Sac  400E
  // [FUNDS]". Empty slots stay without one.
  for (auto& a : rail)
    if (a.Kind != ui::RailEmpty) a.Label = "[" + a.Hotkey + "] " + a.Label;
  return rail;
}

// Sends nothing: it only records the mode and the type, which placeBuild reads once a point is
// chosen.
void Handler::armBuild(building::BuildingType t) {
  pendingBuild = true;
  pendingBuildType = t;
  pendingAttackMove = false;
  pendingPatrol = false;
}

// Does what a slot stands for. A disabled slot is ignored without feedback, so a caller that wants
// to show the reason must do so first, as railHotkey does.
void Handler::invokeRail(const ui::RailAction& a) {
  assertLocked();
  if (a.Disabled) return;
  switch (a.Kind) {
    case ui::RailBuild:
      armBuild(a.Building);
      break;
    case ui::RailTrain:
      trainWorker(a.Unit);
      break;
    case ui::RailResearch:
      researchUpgrade(a.Upgrade);
      break;
    case ui::RailOrder:
      switch (a.Order) {
        case ui::OrderAttack:
          // Going through handleKey keeps the card and the keyboard on one path for this order.
          handleKey("A");
          break;
        case ui::OrderMove:
          // Clear first, then set, so that no other pending mode survives beside the move.
          clearPending();
          pendingMove = true;
          break;
        case ui::OrderStop:
          handleKey("S");
          break;
        case ui::OrderHold:
          handleKey("H");
          break;
        case ui::OrderPatrol:
          handleKey("P");
          break;
      }
      break;
    case ui::RailCancel:
      CancelProduction();
      break;
    case ui::RailAbility:
      if (a.Ability.NeedsTarget()) {
        pendingBuild = pendingAttackMove = pendingPatrol = pendingMove = false;
        // A targeted ability waits for a point. The whole action is copied, because the card it
        // came from is a temporary list and castAbility later needs its Unit.
        pendingAbility = a;
      } else {
        castAbility(0, 0, a);
      }
      break;
    case ui::RailSell:
      sell();
      break;
    default:
      break;
  }
}

// Runs the first slot whose hotkey matches. Order slots are passed over, since invokeRail hands
// most of them back to handleKey. The result is true even for a disabled slot: the key was used,
// and the reason is shown at the cursor.
bool Handler::railHotkey(const std::string& key) {
  assertLocked();
  const auto rail = RailActions();
  for (const auto& a : rail) {
    if (a.Kind == ui::RailOrder || a.Hotkey != key) continue;
    if (a.Disabled) {
      const auto [cx, cy] = CursorWorld();
      pushFeedback(CommandFeedback{cx, cy, CommandNone, true, ui::DisabledReason(a)});
    } else {
      invokeRail(a);
    }
    return true;
  }
  return false;
}

// Handles any unit type, not just workers. The order goes to the one producer with the shortest
// queue, so repeated calls spread units across the selected structures.
void Handler::trainWorker(unit::UnitType u) {
  assertLocked();
  const auto sel = player->SelectedIDs();
  if (sel.empty()) return;
  uint64_t best = 0;
  size_t bestQueue = 0;
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto p = w.Producers.find(id);
      const auto b = w.Buildings.find(id);
      if (p == w.Producers.end() || b == w.Buildings.end()) continue;
      if (!b->second.Alive || b->second.OwnerID != player->ID || !building::CanProduce(b->second.Type, u))
        continue;
      // Zero in best means none found yet. The strict comparison gives ties to the earlier
      // structure: queues of 3, 1 and 1 pick the second.
      if (best == 0 || p->second.Queue.size() < bestQueue) {
        best = id;
        bestQueue = p->second.Queue.size();
      }
    }
  });
  std::vector<uint16_t> ids;
  if (best != 0) {
    ids.push_back(static_cast<uint16_t>(best));
  } else {
    // When no selected structure can produce u, the order still goes out, carrying the whole
    // selection.
    for (uint64_t id : sel) ids.push_back(static_cast<uint16_t>(id));
  }
  send(MsgTrain, std::move(ids), 0, 0, static_cast<uint16_t>(u));
}

void Handler::researchUpgrade(upgrade::UpgradeType k) {
  assertLocked();
  const auto sel = player->SelectedIDs();
  std::vector<uint16_t> ids;
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto b = w.Buildings.find(id);
      if (b != w.Buildings.end() && b->second.Alive && b->second.OwnerID == player->ID)
        ids.push_back(static_cast<uint16_t>(id));
    }
  });
  if (!ids.empty()) send(MsgResearch, std::move(ids), 0, 0, static_cast<uint16_t>(k));
}

// True means at least one selected structure had something queued and the order was passed to
// send. A selection with units returns false at once. Each of the player's selected producers with
// a non-empty queue is included, not just the first.
bool Handler::CancelProduction() {
  assertLocked();
  if (!selectedUnitIDs().empty()) return false;
  const auto sel = player->SelectedIDs();
  std::vector<uint16_t> ids;
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto b = w.Buildings.find(id);
      const auto p = w.Producers.find(id);
      if (b == w.Buildings.end() || p == w.Producers.end()) continue;
      if (b->second.OwnerID == player->ID && !p->second.Queue.empty())
        ids.push_back(static_cast<uint16_t>(id));
    }
  });
  if (ids.empty()) return false;
  send(MsgCancelProduction, std::move(ids), 0, 0, 0);
  return true;
}

// Only units of the type stored in the action take part, so other units in a mixed selection get
// no order.
void Handler::castAbility(double x, double y, const ui::RailAction& a) {
  assertLocked();
  const auto sel = player->SelectedIDs();
  std::vector<uint16_t> ids;
  uint16_t target = 0;
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto u = w.Units.find(id);
      if (u != w.Units.end() && u->second.Alive && u->second.OwnerID == player->ID &&
          u->second.Type == a.Unit)
        ids.push_back(static_cast<uint16_t>(id));
    }
    // Looks for one of the player's own living buildings under the point, edges included. A target
    // of 0 means there is none, and the order then carries just the position.
    for (const auto& [id, b] : w.Buildings) {
      if (b.Alive && b.OwnerID == player->ID && x >= b.X && x <= b.X + b.Width && y >= b.Y &&
          y <= b.Y + b.Height) {
        target = static_cast<uint16_t>(id);
        break;
      }
    }
  });
  if (ids.empty()) return;
  send(MsgAbility, std::move(ids), x, y, target);
  pushFeedback(CommandFeedback{x, y, CommandAttack, false, ""});
}

void Handler::issueRally(double x, double y) {
  assertLocked();
  const auto sel = player->SelectedIDs();
  std::vector<uint16_t> ids;
  uint16_t node = 0;
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto b = w.Buildings.find(id);
      if (b != w.Buildings.end() && b->second.Alive && b->second.OwnerID == player->ID)
        ids.push_back(static_cast<uint16_t>(id));
    }
    // This return leaves only the lambda; the same test after the read is what stops the order.
    if (ids.empty()) return;
    for (const auto& [id, n] : w.Nodes) {
      // The reach is a square, not a circle: for a node at (900, 300), a point at (916, 284) hits
      // and (917, 300) misses. With several in reach the first in map order is taken, not the
      // nearest.
      if (std::fabs(x - n.X) <= kNodeReach && std::fabs(y - n.Y) <= kNodeReach) {
        node = static_cast<uint16_t>(id);
        break;
      }
    }
  });
  if (ids.empty()) return;
  send(MsgRally, std::move(ids), x, y, node);
  pushFeedback(CommandFeedback{x, y, CommandMove, false, ""});
}

// ---- placement and selling ----

std::string placementReason(const base::Error& err) {
  // Only these three errors have a text of their own; any other refusal gets the general one at
  // the end.
  if (err.Is(world::ErrNoDeposit)) return "Extractors must be built on a deposit";
  if (err.Is(world::ErrNoSilk)) return "Rivuziva must build on their silk";
  if (err.Is(world::ErrNoPower)) return "Needs power: build near your Foundry or a Battery Bank";
  return "Can't build there";
}

// The flag says whether a worker was found, so callers need not treat id 0 as special.
std::pair<uint16_t, bool> Handler::firstSelectedWorkerID() const {
  const auto sel = player->SelectedIDs();
  std::pair<uint16_t, bool> out{0, false};
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto u = w.Units.find(id);
      if (u != w.Units.end() && u->second.Alive && u->second.OwnerID == player->ID &&
          unit::IsWorker(u->second.Type)) {
        out = {static_cast<uint16_t>(id), true};
        return;
      }
    }
  });
  return out;
}

// The point is the building's centre. Without a worker, build mode ends; a refused place keeps it
// on so another can be tried; an accepted one ends it unless shift is held.
void Handler::placeBuild(double x, double y) {
  assertLocked();
  const auto [worker, ok] = firstSelectedWorkerID();
  if (!ok) {
    pushFeedback(CommandFeedback{x, y, CommandBuild, true, ""});
    pendingBuild = false;
    return;
  }
  const auto st = building::StatsFor(pendingBuildType);
  // The world takes the top-left corner. Dividing by 2.0 keeps halves: a width of 75 centred on x
  // 300 gives 262.5.
  const double left = x - st.Width / 2.0, top = y - st.Height / 2.0;
  std::optional<base::Error> refused;
  read([&](const world::World& w) { refused = w.CanPlaceFor(player->ID, pendingBuildType, left, top); });
  if (refused) {
    pushFeedback(CommandFeedback{x, y, CommandBuild, true, placementReason(*refused)});
    return;
  }
  // Shift is read once, so the queued flag in the order and the choice to stay in build mode
  // cannot disagree.
  const bool shift = shiftHeld();
  send(static_cast<uint8_t>(MsgBuild | (shift ? MsgQueuedFlag : 0)), {worker}, left, top,
       static_cast<uint16_t>(pendingBuildType));
  pushFeedback(CommandFeedback{x, y, CommandBuild, false, ""});
  if (!shift) pendingBuild = false;
}

// Takes two calls: the first arms the sale and shows a notice, and the second, within the window,
// sends it.
void Handler::sell() {
  assertLocked();
  const auto sel = player->SelectedIDs();
  std::vector<uint16_t> ids;
  std::string firstName;
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto b = w.Buildings.find(id);
      if (b == w.Buildings.end() || !b->second.Alive || b->second.OwnerID != player->ID) continue;
      if (ids.empty()) firstName = std::string(building::String(b->second.Type));
      ids.push_back(static_cast<uint16_t>(id));
    }
  });
  if (ids.empty()) return;
  const std::string what = ids.size() > 1 ? fmt::format("{} structures", ids.size()) : firstName;
  // The ids must match in full and in order. A changed selection or a late press falls through and
  // arms again with a fresh window.
  if (sellConfirming() && ids == sellIDs) {
    // Disarm before sending, so a further press has to start the confirmation over.
    sellArmedAt.reset();
    sellIDs.clear();
    send(MsgSell, std::move(ids), 0, 0, 0);
    return;
  }
  sellArmedAt = now();
  sellIDs = ids;
  pushNotice("Press Delete again to sell " + what);
}

}  // namespace corv::input
