#include "internal/network/view.h"

#include <gtest/gtest.h>

#include <set>
#include <span>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/network/client.h"
#include "internal/network/server.h"
#include "internal/network/viewcodec.h"

namespace corv::network {
namespace {

using building::BuildingType;
using unit::UnitType;

std::unique_ptr<world::World> twoPlayers() {
  auto w = world::NewSized(3200, 3200);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  return w;
}

// One fog refresh of player p's grid from the given discs (x, y, radius).
void see(world::World& w, int p, std::vector<fog::Sighted> discs) { w.Fog->Update(p, discs); }

std::set<uint64_t> idsOf(const std::vector<const unit::Unit*>& list) {
  std::set<uint64_t> out;
  for (const unit::Unit* u : list) out.insert(u->ID);
  return out;
}

std::set<uint64_t> idsOf(const std::vector<const building::Building*>& list) {
  std::set<uint64_t> out;
  for (const building::Building* b : list) out.insert(b->ID);
  return out;
}

bool sameLevels(const upgrade::Levels& a, const upgrade::Levels& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, st] : a) {
    const auto it = b.find(k);
    if (it == b.end() || it->second.Level != st.Level || it->second.Research != st.Research) return false;
  }
  return true;
}

TEST(BuildingSeen, CentreThenEachCorner) {
  building::Building b;
  b.X = 100;
  b.Y = 200;
  b.Width = 64;
  b.Height = 32;
  struct Case {
    double x, y;
  };
  const Case points[] = {{132, 216}, {100, 200}, {164, 200}, {100, 232}, {164, 232}};
  for (const Case& p : points) {
    std::vector<std::pair<double, double>> asked;
    const bool seen = buildingSeen(b, [&](double x, double y) {
      asked.emplace_back(x, y);
      return x == p.x && y == p.y;
    });
    EXPECT_TRUE(seen) << p.x << "," << p.y;
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), std::make_pair(p.x, p.y));  // stops at the first point that passes
  }
  EXPECT_FALSE(buildingSeen(b, [](double, double) { return false; }));
  EXPECT_FALSE(buildingSeen(b, [](double x, double y) { return x == 132 && y == 200; }));  // an edge midpoint
}

TEST(BuildView, WithoutFogEverythingButConcealedUnitsShows) {
  auto w = twoPlayers();
  w->Fog = nullptr;
  unit::Unit* own = w->SpawnUnit(UnitType::Mite, 0, 100, 100);
  unit::Unit* enemy = w->SpawnUnit(UnitType::Wrenchling, 1, 3000, 3000);
  unit::Unit* hidden = w->SpawnUnit(UnitType::TrapDoor, 1, 2900, 2900);
  hidden->Cloaked = true;  // cloaked, and no detector of player 0 anywhere
  building::Building* far = w->SpawnBuilding(BuildingType::Foundry, 1, 2800, 200);
  w->SpawnNode(resource::ResourceType::Energy, 3100, 100, 900);
  w->Strands = std::vector<world::Strand>{{3000, 3000, 1, 5}};
  w->Canopies = std::vector<world::Canopy>{{2500, 2500, 80, 1, 5}};
  w->AbilityCasts = std::vector<world::AbilityCast>{{ability::AbilityType::Slow, 3000, 100, 50, 1}};
  std::map<uint64_t, int> seen;

  auto v = buildView(*w, 0, &seen);
  EXPECT_EQ(idsOf(v->Units), (std::set<uint64_t>{own->ID, enemy->ID}));
  EXPECT_EQ(idsOf(v->Buildings), std::set<uint64_t>{far->ID});
  EXPECT_EQ(v->Strands.size(), 1u);
  EXPECT_EQ(v->Canopies.size(), 1u);
  EXPECT_EQ(v->AbilityCasts.size(), 1u);
  ASSERT_EQ(v->Nodes.size(), 1u);
  EXPECT_EQ(v->Nodes[0]->Amount, 900);
  EXPECT_FALSE(v->NodeAmountsOnly());
}

// Player 0 sees a disc around (400, 400); player 1's things stand in and out of it.
struct Skirmish {
  std::unique_ptr<world::World> w = twoPlayers();
  unit::Unit* own = nullptr;
  unit::Unit* inSight = nullptr;
  unit::Unit* outOfSight = nullptr;
  unit::Unit* cloaked = nullptr;
  building::Building* ownBase = nullptr;
  building::Building* seenBase = nullptr;
  building::Building* hiddenBase = nullptr;

  Skirmish() {
    own = w->SpawnUnit(UnitType::Mite, 0, 390, 390);
    inSight = w->SpawnUnit(UnitType::Wrenchling, 1, 450, 400);
    outOfSight = w->SpawnUnit(UnitType::Wrenchling, 1, 2500, 2500);
    cloaked = w->SpawnUnit(UnitType::TrapDoor, 1, 420, 440);
    cloaked->Cloaked = true;
    ownBase = w->SpawnBuilding(BuildingType::EggSac, 0, 200, 600);
    seenBase = w->SpawnBuilding(BuildingType::Foundry, 1, 600, 300);
    hiddenBase = w->SpawnBuilding(BuildingType::Foundry, 1, 2400, 300);
    see(*w, 0, {{400, 400, 300, false}});

    // Everything private, for both players.
    for (unit::Unit* u : {own, inSight, outOfSight}) {
      command::Command c;
      c.Type = command::CommandType::Move;
      c.TargetX = 1000;
      c.TargetY = 1000;
      c.Path = {{3, 4}};
      w->SetCommand(u->ID, c);
      c.Type = command::CommandType::Patrol;
      w->QueueCommand(u->ID, c);
    }
    w->Cooldowns = std::map<uint64_t, double>{{own->ID, 4}, {inSight->ID, 6}, {outOfSight->ID, 2}};
    for (building::Building* b : {ownBase, seenBase, hiddenBase}) {
      w->CompleteBuilding(b);
      w->Research[b->ID] = world::ResearchJob{upgrade::UpgradeType::BarbedSilk, b->OwnerID, 1, 10};
      b->RallySet = true;
      b->RallyX = 77;
      b->RallyY = 88;
    }
    w->Players[0] = {100, 50, 3, 10};
    w->Players[1] = {999, 888, 7, 20};
    w->Upgrades[0][upgrade::UpgradeType::BarbedSilk] = {1, 0};
    w->Upgrades[1][upgrade::UpgradeType::Neurotoxin] = {3, 0};
    w->Memory = std::map<int, std::map<unit::UnitType, int>>{{0, {{UnitType::Clanker, 2}}},
                                                             {1, {{UnitType::Mite, 9}}}};
  }
};

TEST(BuildView, HiddenInformationStaysWithItsOwner) {
  Skirmish s;
  world::World& w = *s.w;
  w.RestoreEffects({{s.inSight->ID, {ability::Effect{ability::AbilityType::Slow, 2, 0.5}}},
                    {s.outOfSight->ID, {ability::Effect{ability::AbilityType::Venom, 2, 3}}},
                    {s.cloaked->ID, {ability::Effect{ability::AbilityType::Slow, 2, 0.5}}}});
  w.CombatEvents = std::vector<state::CombatEvent>{
      state::MakeCombatEvent(s.outOfSight->ID, s.cloaked->ID),    // hidden on hidden: dropped
      state::MakeCombatEvent(s.outOfSight->ID, s.inSight->ID),    // a shown target: kept
      state::MakeCombatEvent(s.outOfSight->ID, s.seenBase->ID),   // on a building in sight: kept
      state::MakeCombatEvent(s.outOfSight->ID, s.hiddenBase->ID)  // on one out of sight: dropped
  };

  auto v = buildView(w, 0, nullptr);
  EXPECT_EQ(idsOf(v->Units), (std::set<uint64_t>{s.own->ID, s.inSight->ID}));
  EXPECT_EQ(idsOf(v->Buildings), (std::set<uint64_t>{s.ownBase->ID, s.seenBase->ID}));
  ASSERT_TRUE(v->Effects);
  EXPECT_EQ(v->Effects->size(), 1u);  // the enemy in sight shows its slow; hidden units show nothing
  EXPECT_TRUE(v->Effects->contains(s.inSight->ID));
  ASSERT_EQ(v->CombatEvents.size(), 2u);
  EXPECT_EQ(v->CombatEvents[0].TargetID, s.inSight->ID);
  EXPECT_EQ(v->CombatEvents[1].TargetID, s.seenBase->ID);

  // Orders, queues, cooldowns, research, resources, upgrades and memory: the viewer's alone.
  EXPECT_EQ(v->Commands.size(), 1u);
  ASSERT_TRUE(v->Commands.contains(s.own->ID));
  EXPECT_TRUE(v->Commands.at(s.own->ID).Path.empty());
  EXPECT_FALSE(w.Commands.at(s.own->ID).Path.empty());  // the world's order keeps its path
  EXPECT_EQ(v->Queued.size(), 1u);
  EXPECT_TRUE(v->Queued.contains(s.own->ID));
  EXPECT_EQ(v->Cooldowns, (std::map<uint64_t, double>{{s.own->ID, 4}}));
  EXPECT_EQ(v->Research.size(), 1u);
  EXPECT_TRUE(v->Research.contains(s.ownBase->ID));
  for (const auto& [id, p] : v->Producers) EXPECT_EQ(id, s.ownBase->ID);
  EXPECT_EQ(v->Resources, (resource::PlayerResources{100, 50, 3, 10}));
  EXPECT_EQ(v->Upgrades, &w.Upgrades[0]);
  EXPECT_EQ(v->Memory, (std::map<unit::UnitType, int>{{UnitType::Clanker, 2}}));

  // On the wire the enemy's rally point is gone and the viewer's own stays.
  auto packet = EncodeView(*v);
  ASSERT_TRUE(packet.ok());
  auto got = DecodeView(*packet);
  ASSERT_TRUE(got.ok());
  for (const building::Building* b : (*got)->Buildings) {
    const bool own = b->OwnerID == 0;
    EXPECT_EQ(b->RallySet, own);
    EXPECT_EQ(b->RallyX, own ? 77 : 0);
  }
}

TEST(BuildView, EnemyBuildingsByKeyPointOrExposure) {
  auto w = twoPlayers();
  w->EnsurePlayer(2);
  // A disc around (400, 400) of radius 200: a building to its lower right shows only its top-left
  // corner, one far off none of its points.
  building::Building* corner = w->SpawnBuilding(BuildingType::Foundry, 1, 530, 530);
  building::Building* remembered = w->SpawnBuilding(BuildingType::Foundry, 1, 1400, 400);
  building::Building* exposedFar = w->SpawnBuilding(BuildingType::EggSac, 2, 2800, 2800);
  see(*w, 0, {{1500, 500, 400, false}});
  see(*w, 0, {{400, 400, 200, false}});  // the first disc is now explored, not visible
  const fog::Grid& g = w->Fog->Grid(0);
  const double x1 = corner->X + corner->Width, y1 = corner->Y + corner->Height;
  ASSERT_TRUE(g.IsVisible(corner->X, corner->Y));
  ASSERT_FALSE(g.IsVisible(corner->CenterX(), corner->CenterY()) || g.IsVisible(x1, corner->Y) ||
               g.IsVisible(corner->X, y1) || g.IsVisible(x1, y1));
  ASSERT_EQ(w->Fog->Grid(0).GetState(remembered->CenterX(), remembered->CenterY()), fog::State::Explored);

  auto v = buildView(*w, 0, nullptr);
  EXPECT_EQ(idsOf(v->Buildings), std::set<uint64_t>{corner->ID});

  w->Exposed = std::map<int, bool>{{2, true}};
  v = buildView(*w, 0, nullptr);
  EXPECT_EQ(idsOf(v->Buildings), (std::set<uint64_t>{corner->ID, exposedFar->ID}));
  EXPECT_EQ(v->Exposed, std::vector<int>{2});
  EXPECT_EQ(v->Players, (std::vector<int>{0, 1, 2}));
}

TEST(BuildView, NodeAmountsAreRememberedOutOfSight) {
  auto w = twoPlayers();
  resource::Node* near = w->SpawnNode(resource::ResourceType::Energy, 400, 400, 1500);
  resource::Node* far = w->SpawnNode(resource::ResourceType::Biomass, 2400, 2400, 1200);
  see(*w, 0, {{400, 400, 200, false}});
  std::map<uint64_t, int> seen;

  // The first view sends every node as it is, out of sight or not, and remembers it.
  auto v = buildView(*w, 0, &seen);
  EXPECT_EQ(v->Nodes[1], far);
  EXPECT_EQ(seen, (std::map<uint64_t, int>{{near->ID, 1500}, {far->ID, 1200}}));

  near->Amount = 1400;
  far->Amount = 700;  // mined where the viewer cannot see
  v = buildView(*w, 0, &seen);
  EXPECT_EQ(v->Nodes[0]->Amount, 1400);
  EXPECT_EQ(v->Nodes[1]->Amount, 1200);
  EXPECT_EQ(far->Amount, 700);  // the view holds a copy; the world's node is untouched

  see(*w, 0, {{2400, 2400, 200, false}});
  v = buildView(*w, 0, &seen);
  EXPECT_EQ(v->Nodes[1]->Amount, 700);
  EXPECT_EQ(v->Nodes[0]->Amount, 1400);  // now out of sight: the last amount it was shown
  EXPECT_EQ(seen.at(far->ID), 700);
}

TEST(BuildView, MakesTheViewersFogGrid) {
  auto w = twoPlayers();
  ASSERT_EQ(w->Fog->Lookup(5), nullptr);
  auto v = buildView(*w, 5, nullptr);
  EXPECT_NE(w->Fog->Lookup(5), nullptr);
  EXPECT_FALSE(v->Resources);  // player 5 has none
  EXPECT_EQ(v->Upgrades, nullptr);
}

// ---- the mirror ----

// A view for player 0 holding the given records.
View viewOf(int tick, std::vector<const unit::Unit*> units,
            std::vector<const building::Building*> buildings) {
  View v;
  v.Tick = static_cast<uint32_t>(tick);
  v.PlayerID = 0;
  v.Players = {0, 1};
  v.Units = std::move(units);
  v.Buildings = std::move(buildings);
  return v;
}

unit::Unit scout(uint64_t id, double x, double y) {
  unit::Unit u = unit::New(id, UnitType::Mite, 0, x, y);
  u.Alive = true;
  u.HP = u.MaxHP;
  return u;
}

building::Building structure(uint64_t id, int owner, double x, double y) {
  building::Building b = building::New(id, BuildingType::Foundry, owner, x, y);
  b.BuiltPercent = 1;
  return b;
}

TEST(ApplyView, EnemyBuildingsAreRememberedUntilTheirPlaceIsSeen) {
  auto mirror = twoPlayers();
  const fog::Manager* fogBefore = mirror->Fog.get();
  unit::Unit eye = scout(1, 1000, 1000);
  const building::Building enemy = structure(2, 1, 1050, 1000);

  // Seen once, next to the scout.
  ApplyView(*mirror, viewOf(1, {&eye}, {&enemy}));
  ASSERT_TRUE(mirror->Buildings.contains(2));
  EXPECT_TRUE(mirror->Grid.IsStructure(static_cast<int>(1060 / 16), static_cast<int>(1010 / 16)));

  // The scout walks away: the building drops out of the view but stays in memory, and since the
  // building set did not change the grid is not rebuilt (a marker cell survives).
  eye = scout(1, 200, 200);
  mirror->Grid.SetCollidable(0, 0, true);
  ApplyView(*mirror, viewOf(2, {&eye}, {}));
  ASSERT_TRUE(mirror->Buildings.contains(2));
  EXPECT_TRUE(mirror->Grid.IsCollidable(0, 0));

  // Back in sight of its empty place: forgotten, the grid rebuilt, the explored fog kept.
  eye = scout(1, 1000, 1000);
  ApplyView(*mirror, viewOf(3, {&eye}, {}));
  EXPECT_FALSE(mirror->Buildings.contains(2));
  EXPECT_FALSE(mirror->Grid.IsCollidable(0, 0));
  EXPECT_FALSE(mirror->Grid.IsStructure(static_cast<int>(1060 / 16), static_cast<int>(1010 / 16)));
  EXPECT_EQ(mirror->Fog.get(), fogBefore);
  EXPECT_EQ(mirror->Fog->Grid(0).GetState(216, 216), fog::State::Explored);
}

TEST(ApplyView, NewBuildingRebuildsTheGridAndKeepsTheFog) {
  auto mirror = twoPlayers();
  const fog::Manager* fogBefore = mirror->Fog.get();
  unit::Unit eye = scout(1, 500, 500);
  ApplyView(*mirror, viewOf(1, {&eye}, {}));
  mirror->Grid.SetCollidable(0, 0, true);
  const building::Building own = structure(3, 0, 600, 600);
  ApplyView(*mirror, viewOf(2, {&eye}, {&own}));
  EXPECT_FALSE(mirror->Grid.IsCollidable(0, 0));
  EXPECT_TRUE(mirror->Grid.IsStructure(static_cast<int>(620 / 16), static_cast<int>(620 / 16)));
  EXPECT_EQ(mirror->Fog.get(), fogBefore);
  EXPECT_TRUE(mirror->Fog->Grid(0).IsVisible(510, 510));
}

TEST(ApplyView, BuildingsUnderConstructionSeeByTheirProgress) {
  // Sight 300 at 50 %: a point 100 away is lit, one 220 away is not; at 0 % nothing.
  for (double built : {0.0, 0.5, 1.0}) {
    auto mirror = twoPlayers();
    building::Building b = structure(4, 0, 1000, 1000);
    b.Sight = 300;
    b.BuiltPercent = built;
    ApplyView(*mirror, viewOf(1, {}, {&b}));
    const fog::Grid& g = mirror->Fog->Grid(0);
    const double cx = b.CenterX(), cy = b.CenterY();
    EXPECT_EQ(g.IsVisible(cx, cy), built > 0) << built;
    EXPECT_EQ(g.IsVisible(cx + 100, cy), built > 0) << built;
    EXPECT_EQ(g.IsVisible(cx + 220, cy), built == 1) << built;
  }
}

TEST(ApplyView, ReplacesTheViewersStateAndKeepsTheRest) {
  auto mirror = twoPlayers();
  mirror->Players[0] = {1, 2, 3, 4};
  mirror->Players[1] = {5, 6, 7, 8};
  const resource::Node* node = mirror->SpawnNode(resource::ResourceType::Energy, 100, 100, 1500);
  mirror->Upgrades[1][upgrade::UpgradeType::Neurotoxin] = {2, 0};
  mirror->Memory = std::map<int, std::map<unit::UnitType, int>>{{1, {{UnitType::Mite, 1}}}};

  // A decoded view: its node list carries an ID the mirror lacks, and no resources.
  View src = viewOf(7, {}, {});
  src.Players = {0, 1, 3};
  src.Exposed = {1};
  resource::Node known{node->ID, resource::ResourceType::Energy, 0, 0, 1200, 0};
  resource::Node stranger{99, resource::ResourceType::Energy, 0, 0, 50, 0};
  src.Nodes = {&known, &stranger};
  upgrade::Levels mine{{upgrade::UpgradeType::BarbedSilk, {1, 0}}};
  src.Upgrades = &mine;
  src.Memory = std::map<unit::UnitType, int>{{UnitType::Clanker, 4}};
  src.Cooldowns = {{1, 2.5}};
  src.WinnerID = 1;
  auto packet = EncodeView(src);
  ASSERT_TRUE(packet.ok());
  auto v = DecodeView(*packet);
  ASSERT_TRUE(v.ok());

  ApplyView(*mirror, **v);
  EXPECT_EQ(mirror->TickNum, 7u);
  EXPECT_EQ(mirror->WinnerID, 1);
  EXPECT_TRUE(mirror->IsExposed(1));
  EXPECT_TRUE(mirror->Players.contains(3));
  EXPECT_EQ(mirror->Players[0], (resource::PlayerResources{1, 2, 3, 4}));  // no resources in the view
  EXPECT_EQ(mirror->Players[1], (resource::PlayerResources{5, 6, 7, 8}));
  EXPECT_EQ(mirror->Nodes.size(), 1u);  // the unknown node is not added
  EXPECT_EQ(mirror->Nodes.at(node->ID).Amount, 1200);
  EXPECT_EQ(mirror->Nodes.at(node->ID).X, 100);  // only the amount is taken
  EXPECT_TRUE(sameLevels(mirror->Upgrades[0], mine));
  EXPECT_EQ(mirror->Upgrades[1].at(upgrade::UpgradeType::Neurotoxin).Level, 2);  // others' levels stay
  EXPECT_EQ(*mirror->Memory, (std::map<int, std::map<unit::UnitType, int>>{{0, {{UnitType::Clanker, 4}}}}));
  EXPECT_EQ(mirror->Cooldowns, (std::map<uint64_t, double>{{1, 2.5}}));

  // A view with resources sets the viewer's; one without an upgrade map drops the viewer's.
  View next = viewOf(8, {}, {});
  next.Resources = resource::PlayerResources{10, 20, 30, 40};
  ApplyView(*mirror, next);
  EXPECT_EQ(mirror->Players[0], (resource::PlayerResources{10, 20, 30, 40}));
  EXPECT_FALSE(mirror->Upgrades.contains(0));
  EXPECT_FALSE(mirror->IsExposed(1));
  EXPECT_TRUE(mirror->Memory->empty());
}

// ---- the client's mirror ----

std::vector<uint8_t> viewPacket(const View& v) {
  auto p = EncodeView(v);
  EXPECT_TRUE(p.ok());
  return *p;
}

TEST(ClientMirror, StartsFromTheMatchMapAndTakesOnlyNewerViewsForItsSlot) {
  const MatchStart start{mapgen::ForPlayers(2), 77, {unit::Race::Rivuziva, unit::Race::Vavuzoviv}, 1};
  auto client = NewGameClient();
  View v = viewOf(5, {}, {});
  v.PlayerID = 1;
  client->handleView(viewPacket(v));  // before the mirror: dropped
  EXPECT_EQ(client->SinceLastView().count(), 0);

  client->StartMirror(start);
  const world::World* first = nullptr;
  client->ReadWorld([&](const world::World* mirror) { first = mirror; });
  ASSERT_NE(first, nullptr);
  client->StartMirror(start);  // a second start keeps the mirror
  client->ReadWorld([&](const world::World* mirror) { EXPECT_EQ(mirror, first); });
  // The same map and seed give the server's node IDs.
  auto server = mapgen::NewMatch(mapgen::Build(start.Map, start.Seed), start.Seed, start.Races);
  client->ReadWorld([&](const world::World* mirror) {
    EXPECT_EQ(world::sortedIDs(mirror->Nodes), world::sortedIDs(server->Nodes));
  });

  auto tick = [&](uint32_t t, int slot, int winner) {
    View next = viewOf(static_cast<int>(t), {}, {});
    next.PlayerID = slot;
    next.WinnerID = winner;
    client->handleView(viewPacket(next));
    std::pair<uint32_t, int> got;
    client->ReadWorld([&](const world::World* mirror) { got = {mirror->TickNum, mirror->WinnerID}; });
    return got;
  };
  EXPECT_EQ(tick(12, 1, -1), std::make_pair(12u, -1));
  EXPECT_GT(client->SinceLastView().count(), 0);
  EXPECT_EQ(tick(10, 1, 0), std::make_pair(12u, -1));  // older
  EXPECT_EQ(tick(12, 1, 0), std::make_pair(12u, -1));  // repeated
  EXPECT_EQ(tick(13, 0, 0), std::make_pair(12u, -1));  // another slot's
  client->handleView(std::vector<uint8_t>{0, 0});      // undecodable
  EXPECT_EQ(tick(14, 1, 1), std::make_pair(14u, 1));
}

TEST(ServerViews, EachRemoteSlotGetsItsOwnViewAndNodeMemory) {
  Skirmish s;
  NodeMemory memory;
  s.w->SpawnNode(resource::ResourceType::Energy, 2500, 2500, 1000);
  auto packet = viewPacketFor(*s.w, 1, memory);
  ASSERT_TRUE(packet.ok());
  auto v = DecodeView(*packet);
  ASSERT_TRUE(v.ok()) << v.error().Message();
  EXPECT_EQ((*v)->PlayerID, 1);
  EXPECT_EQ((*v)->Resources, (resource::PlayerResources{999, 888, 7, 20}));
  EXPECT_EQ(memory.size(), 1u);
}

// ---- no leaks over a match ----

// A scripted skirmish: two armies cross the map toward each other, one with a cloaked ambusher,
// both with bases, queues, research and orders. At every step, every player's view (as built and
// as it arrives over the wire) shows no enemy unit outside that player's sight and no private
// field of another player.
TEST(ViewLeaks, NoPlayerLearnsWhatItCannotSee) {
  auto w = twoPlayers();
  w->Players[0] = {500, 500, 0, 50};
  w->Players[1] = {700, 300, 0, 50};
  building::Building* base0 = w->SpawnBuilding(BuildingType::EggSac, 0, 200, 200);
  building::Building* base1 = w->SpawnBuilding(BuildingType::Foundry, 1, 2800, 2800);
  w->CompleteBuilding(base0);
  w->CompleteBuilding(base1);
  w->SetRallyPoint(0, base0->ID, 600, 600);
  w->SetRallyPoint(1, base1->ID, 2500, 2500);
  w->QueueUnit(0, base0->ID, UnitType::Mite);
  w->QueueUnit(1, base1->ID, UnitType::Wrenchling);
  w->Research[base1->ID] = world::ResearchJob{upgrade::UpgradeType::BarbedSilk, 1, 0, 100};
  w->Upgrades[1][upgrade::UpgradeType::Neurotoxin] = {1, 0};
  w->SpawnNode(resource::ResourceType::Energy, 1600, 1600, 1500);
  w->SpawnNode(resource::ResourceType::Biomass, 400, 2800, 900);

  std::vector<uint64_t> army;
  for (int i = 0; i < 6; i++) {
    army.push_back(w->SpawnUnit(UnitType::Spiderling, 0, 300 + i * 30, 400)->ID);
    army.push_back(w->SpawnUnit(UnitType::Clanker, 1, 2700 - i * 30, 2600)->ID);
  }
  unit::Unit* ambusher = w->SpawnUnit(UnitType::TrapDoor, 1, 1500, 1500);
  ambusher->Cloaked = true;
  for (uint64_t id : army) {
    const unit::Unit& u = w->Units.at(id);
    command::Command c;
    c.Type = command::CommandType::Move;
    c.TargetX = u.OwnerID == 0 ? 2600 : 300;
    c.TargetY = u.OwnerID == 0 ? 2600 : 300;
    w->SetCommand(id, c);
    c.Type = command::CommandType::Patrol;
    w->QueueCommand(id, c);
  }
  w->Cooldowns = std::map<uint64_t, double>{{army[0], 30}, {army[1], 30}};

  std::map<int, std::map<uint64_t, int>> seen;
  int enemiesShown = 0;
  for (int step = 0; step < 400; step++) {
    w->Tick(world::kStepSeconds);
    for (int p : {0, 1}) {
      auto v = buildView(*w, p, &seen[p]);
      const fog::Grid* g = w->Fog->Lookup(p);
      ASSERT_NE(g, nullptr);
      auto check = [&](const View& view, bool wire) {
        SCOPED_TRACE(testing::Message()
                     << "step " << step << " player " << p << (wire ? " decoded" : " built"));
        for (const unit::Unit* u : view.Units) {
          if (u->OwnerID == p) continue;
          const unit::Unit& real = w->Units.at(u->ID);
          const auto [cx, cy] = real.Center();
          EXPECT_TRUE(g->IsVisible(cx, cy)) << "unit " << u->ID;
          EXPECT_TRUE(w->VisibleTo(p, real)) << "unit " << u->ID;
          if (!wire) enemiesShown++;
        }
        for (const auto& [id, c] : view.Commands) EXPECT_EQ(w->Units.at(id).OwnerID, p);
        for (const auto& [id, q] : view.Queued) EXPECT_EQ(w->Units.at(id).OwnerID, p);
        for (const auto& [id, s] : view.Cooldowns) EXPECT_EQ(w->Units.at(id).OwnerID, p);
        for (const auto& [id, q] : view.Producers) EXPECT_EQ(w->Buildings.at(id).OwnerID, p);
        for (const auto& [id, r] : view.Research) EXPECT_EQ(w->Buildings.at(id).OwnerID, p);
        if (view.Resources) {
          EXPECT_EQ(*view.Resources, w->Players.at(p));
        }
        if (view.Upgrades) {
          EXPECT_TRUE(sameLevels(*view.Upgrades, w->Upgrades.at(p)));
        }
        if (wire) {
          for (const building::Building* b : view.Buildings) {
            if (b->OwnerID == p) continue;
            EXPECT_FALSE(b->RallySet);
            EXPECT_EQ(b->RallyX, 0);
            EXPECT_EQ(b->RallyY, 0);
            EXPECT_EQ(b->RallyNodeID, 0u);
          }
        }
      };
      check(*v, false);
      auto packet = EncodeView(*v);
      ASSERT_TRUE(packet.ok());
      auto back = DecodeView(*packet);
      ASSERT_TRUE(back.ok());
      check(**back, true);
    }
  }
  EXPECT_GT(enemiesShown, 0);  // the armies did meet
}

}  // namespace
}  // namespace corv::network
