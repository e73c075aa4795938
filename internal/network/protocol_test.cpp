/*
 * Tests the byte layout of command frames, the gate's acceptance rules and the effect of each
 * order type on a world. The frame tests compare exact bytes, round trips and error texts, while
 * the gate test feeds a single gate a series of frames whose sequence numbers build on each other.
 * The order tests each build a fresh Field, hand a ClientCommand directly to applyCommand and then
 * inspect commands, queues, buildings or the world's JSON. No simulation step is run, so what they
 * see is the immediate effect of the order. Many literal IDs depend on the spawn order in Field's
 * constructor.
 */
#include "internal/network/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "internal/domain/pathfinding/formation.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/domain/world/test_access.h"

namespace corv::network {
namespace {

using building::BuildingType;
using command::Command;
using command::CommandType;
using unit::UnitType;
using Bytes = std::vector<uint8_t>;

// A failed serialization is recorded here and yields an empty frame, so the calling test carries
// on and fails at its own checks as well.
Bytes frame(uint32_t seq, uint8_t type, std::vector<uint16_t> ids, double x, double y, uint16_t target) {
  auto r = SerializeCommand(seq, type, ids, x, y, target);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : Bytes{};
}

// ---- the frame ----

TEST(CommandFrame, GoldenBytes) {
  // A ping: no IDs, every field 0: 27 bytes, payload length 20.
  const Bytes ping = frame(0, MsgPing, {}, 0, 0, 0);
  // Only two bytes are not zero: type 6 at offset 4 and the low byte of the payload length, 20, at
  // offset 5.
  EXPECT_EQ(ping, (Bytes{0, 0, 0, 0, 6, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A queued move of three units: 33 bytes, payload length 26, everything little-endian.
  const Bytes move = frame(0x01020304, MsgMove | MsgQueuedFlag, {9, 4, 0x0107}, 100.5, -2, 0xBEEF);
  // The length 26 is 2 for the count, 6 for the IDs, 16 for the point and 2 for the target, and
  // the type is 128 + 1 = 0x81. As a double 100.5 is 0x4059200000000000, so its zero bytes come
  // first and 0x40 last.
  EXPECT_EQ(move, (Bytes{
                      0x04, 0x03, 0x02, 0x01,                          // sequence
                      0x81,                                            // queued move
                      26,   0,                                         // payload length
                      3,    0,                                         // three IDs
                      9,    0,    4,    0,    0x07, 0x01,              // in the sender's order
                      0,    0,    0,    0,    0,    0x20, 0x59, 0x40,  // x = 100.5
                      0,    0,    0,    0,    0,    0,    0,    0xC0,  // y = -2
                      0xEF, 0xBE,                                      // target
                  }));
}

TEST(CommandFrame, TooManyIDsIsAnErrorNotAWrappedLength) {
  const std::vector<uint16_t> most(kMaxCommandIDs, 1);
  auto ok = SerializeCommand(1, MsgMove, most, 0, 0, 0);
  ASSERT_TRUE(ok.ok());
  // The payload at the limit is 20 + 2 * 32757 = 65534 bytes, behind a 7-byte header.
  EXPECT_EQ(ok->size(), 7u + 65534u);
  const std::vector<uint16_t> over(kMaxCommandIDs + 1, 1);
  EXPECT_FALSE(SerializeCommand(1, MsgMove, over, 0, 0, 0).ok());
}

TEST(CommandFrame, DecodeReadsWhatSerializeWrote) {
  // The values show what decoding leaves alone: a repeated ID, the highest ID, a negative
  // coordinate and one far outside any world. Clamping is the gate's task. The doubles can be
  // compared exactly because their bits are copied.
  const Bytes b = frame(77, MsgPatrol, {3, 65535, 3}, -12.25, 1e300, 42);
  auto f = DecodeCommand(b);
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ(f->Sequence, 77u);
  EXPECT_EQ(f->MsgType, MsgPatrol);
  EXPECT_EQ(f->IDs, (std::vector<uint16_t>{3, 65535, 3}));
  EXPECT_EQ(f->X, -12.25);
  EXPECT_EQ(f->Y, 1e300);
  EXPECT_EQ(f->TargetID, 42);
}

TEST(CommandFrame, DecodeRefusesMalformedFrames) {
  // Two IDs give a payload of 24 and a frame of 31 bytes, the numbers the expected messages below
  // are built on.
  const Bytes good = frame(5, MsgMove, {1, 2}, 10, 20, 0);
  // Changes only the length field, leaving the frame's real size as it was, so the length check is
  // the one that fails.
  auto withLength = [&](uint16_t l) {
    Bytes b = good;
    b[5] = static_cast<uint8_t>(l);
    b[6] = static_cast<uint8_t>(l >> 8);
    return b;
  };
  // Changes only the count. Length and size still agree, so the frame gets past the length check
  // and fails on the ID count.
  auto withCount = [&](uint16_t n) {
    Bytes b = good;
    b[7] = static_cast<uint8_t>(n);
    b[8] = static_cast<uint8_t>(n >> 8);
    return b;
  };
  struct Case {
    std::string name;
    Bytes data;
    // A part of the expected message, which ties each case to the check that must refuse it rather
    // than to any failure.
    std::string want;
  };
  Bytes trailing = good;
  trailing.push_back(0);
  // The cases follow the order of the checks in DecodeCommand: minimum size, payload length, ID
  // count, finite point. "header only" keeps 9 bytes, the 7 of the header and the count. The huge
  // count would need 20 + 2 * 65535 = 131090 bytes, which must not wrap to a small number.
  const std::vector<Case> cases = {
      {"empty", {}, "fewer than the 27"},
      {"header only", Bytes(good.begin(), good.begin() + 9), "fewer than the 27"},
      {"cut short", Bytes(good.begin(), good.end() - 1), "payload length 24 but 23"},
      {"a byte too many", trailing, "payload length 24 but 25"},
      {"length says more", withLength(26), "payload length 26 but 24"},
      {"more IDs than the payload holds", withCount(3), "3 IDs need a payload of 26 bytes, not 24"},
      {"fewer IDs than the payload holds", withCount(1), "1 IDs need a payload of 22 bytes, not 24"},
      {"huge count", withCount(65535), "65535 IDs need"},
      {"NaN x", frame(5, MsgMove, {1}, std::nan(""), 0, 0), "not finite"},
      {"infinite y", frame(5, MsgMove, {1}, 0, -std::numeric_limits<double>::infinity(), 0), "not finite"},
  };
  for (const Case& c : cases) {
    auto f = DecodeCommand(c.data);
    // Has to be an ASSERT, since the lines below read the error, which a successful result does
    // not have.
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_NE(f.error().Message().find("decode command: "), std::string::npos) << c.name;
    EXPECT_NE(f.error().Message().find(c.want), std::string::npos) << c.name << ": " << f.error().Message();
  }
}

TEST(CommandGate, ChecksNumbersAndClampsTheTargetIntoTheWorld) {
  // Sets the world size and lastSeq and leaves the bucket at its default of 60. The six frames of
  // this test cannot exhaust it, so each refusal below comes from the frame itself.
  commandGate g{1000, 600, 0};
  auto c = g.admit(3, frame(1, MsgMove, {7, 8}, -50, 9000, 0));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->PlayerID, 3) << "the slot comes from the link";
  EXPECT_EQ(c->Sequence, 1u);
  EXPECT_EQ(c->UnitIDs, (std::vector<uint16_t>{7, 8}));
  // -50 is raised to 0 and 9000 is lowered to the world height of 600.
  EXPECT_EQ(c->TargetX, 0);
  EXPECT_EQ(c->TargetY, 600);

  EXPECT_FALSE(g.admit(3, frame(1, MsgStop, {7}, 0, 0, 0))) << "a repeated number";
  // This frame would be refused for its number 0 as well as for its type.
  EXPECT_FALSE(g.admit(3, frame(0, MsgPong, {}, 0, 0, 0))) << "link traffic is not an order";
  // Number 4 is newer than the last one taken, so only the NaN can cause the refusal.
  EXPECT_FALSE(g.admit(3, frame(4, MsgMove, {7}, std::nan(""), 0, 0))) << "malformed";
  EXPECT_EQ(g.lastSeq, 1u) << "refused frames take no number";
  // Number 3 is accepted after the refused 4, which it could not be if the malformed frame had
  // moved lastSeq.
  auto later = g.admit(3, frame(3, MsgAttack, {7}, 500.5, 300, 12));
  ASSERT_TRUE(later.has_value()) << "numbers may skip (a refused send gives its number back)";
  EXPECT_EQ(later->TargetX, 500.5);
  EXPECT_EQ(later->TargetID, 12);

  // Only the sequence number is reset; the tokens already spent stay spent.
  g.resetSequence();
  EXPECT_TRUE(g.admit(3, frame(1, MsgStop, {7}, 0, 0, 0))) << "a new connection starts at 1";
}

// ---- applying orders ----

// Player 0 owns units 1-9 (Spiderlings in a row), player 1 owns unit 10, unit 11 is player 0's
// but dead, 12 is a biomass node.
struct Field {
  std::unique_ptr<world::World> w = world::NewSized(2000, 2000);

  // Units and the node draw from one ID counter, so the order of these calls fixes the numbers
  // used throughout the tests. A spawn inserted before the end would shift them.
  Field() {
    for (int i = 0; i < 9; ++i) w->SpawnUnit(UnitType::Spiderling, 0, 100 + 40 * i, 100);
    w->SpawnUnit(UnitType::Spiderling, 1, 100, 500);
    // The unit is marked dead but stays in the world's map, so orders to it test the Alive check
    // and not a failed lookup.
    w->SpawnUnit(UnitType::Spiderling, 0, 100, 300)->Alive = false;
    w->SpawnNode(resource::ResourceType::Biomass, 900, 900, 1000);
    for (int p = 0; p < 2; ++p) {
      resource::PlayerResources& r = w->EnsurePlayer(p);
      // Ample stock and supply, so that training, building and research are not turned down for
      // lack of means.
      r.Energy = r.Biomass = 10000;
      r.MaxSupply = 200;
    }
  }

  // Goes around the gate: the target is not clamped, the type is not filtered and the sequence
  // number stays 0. This lets tests send codes the gate would refuse.
  void apply(uint8_t type, std::vector<uint16_t> ids, double x = 0, double y = 0, uint16_t target = 0,
             int player = 0) {
    ClientCommand c;
    c.PlayerID = player;
    c.MsgType = type;
    c.UnitIDs = std::move(ids);
    c.TargetX = x;
    c.TargetY = y;
    c.TargetID = target;
    applyCommand(*w, c);
  }
  // Returns a copy of the unit's current order, or nothing when it has none. Queued orders are not
  // included.
  std::optional<Command> order(uint64_t id) const {
    const auto it = w->Commands.find(id);
    if (it == w->Commands.end()) return std::nullopt;
    return it->second;
  }
  std::string json() const { return world::ToJSON(*w).value(); }
  // Completes the building at once, so it can train, research or be sold without running any
  // steps.
  building::Building* finished(BuildingType t, int owner, double x, double y) {
    building::Building* b = w->SpawnBuilding(t, owner, x, y);
    w->CompleteBuilding(b);
    return b;
  }
};

std::vector<std::pair<double, double>> targets(const Field& f, std::vector<uint64_t> ids) {
  std::vector<std::pair<double, double>> out;
  for (const uint64_t id : ids) {
    const auto o = f.order(id);
    // A unit without an order yields NaN, which equals nothing, so a missing order can never pass
    // for a match.
    out.emplace_back(o ? o->TargetX : NAN, o ? o->TargetY : NAN);
  }
  return out;
}

TEST(ApplyCommand, GroupMovesTakeFormationSlotsInAscendingIDOrder) {
  for (const uint8_t type : {MsgMove, MsgAttackMove, MsgPatrol}) {
    Field f;
    // The selection is out of order on purpose: the slots must go to 4, 7 and 9 in that sequence.
    f.apply(type, {9, 4, 7}, 1000, 800);
    const std::vector<const unit::Unit*> group = {&f.w->Units.at(4), &f.w->Units.at(7), &f.w->Units.at(9)};
    // The expected slots come from the same functions the order code uses, so this checks which
    // unit gets which slot, not the shape of the formation.
    const auto slots = pathfinding::FormationOffsets(3, world::FormationSpacing(group));
    ASSERT_EQ(slots.size(), 3u);
    std::vector<std::pair<double, double>> want;
    for (const auto& [dx, dy] : slots) want.emplace_back(1000 + dx, 800 + dy);
    EXPECT_EQ(targets(f, {4, 7, 9}), want) << int(type);
    // If all slots were the same point, the comparison above would pass for any order of units.
    EXPECT_NE(want[0], want[1]);
  }
}

TEST(ApplyCommand, WhatEachUnitOrderCarries) {
  struct Case {
    uint8_t type;
    CommandType want;
    bool spread;  // formation slots for a group
    bool origin;  // each unit's own position as the origin
  };
  const std::vector<Case> cases = {
      {MsgMove, CommandType::Move, true, false},
      {MsgAttack, CommandType::Attack, false, false},
      {MsgStop, CommandType::Stop, false, false},
      {MsgGather, CommandType::Gather, false, false},
      {MsgBuild, CommandType::Build, false, false},
      {MsgAttackMove, CommandType::AttackMove, true, true},
      {MsgHoldPosition, CommandType::HoldPosition, false, false},
      {MsgPatrol, CommandType::Patrol, true, true},
  };
  for (const Case& c : cases) {
    Field f;
    // Target 12 is the node in Field, so the entity target resolves to 12 and the build type,
    // taken as sent, is 12 too.
    f.apply(c.type, {2, 3}, 640, 480, 12);
    for (const uint64_t id : {2, 3}) {
      const auto o = f.order(id);
      ASSERT_TRUE(o.has_value()) << int(c.type);
      EXPECT_EQ(o->Type, c.want) << int(c.type);
      EXPECT_EQ(o->TargetID, 12u) << int(c.type);
      EXPECT_EQ(o->BuildType, 12) << int(c.type);
      EXPECT_TRUE(o->Path.empty());
      const unit::Unit& u = f.w->Units.at(id);
      // Orders other than attack-move and patrol leave the origin at its default of 0.
      EXPECT_EQ(o->OriginX, c.origin ? u.X : 0) << int(c.type);
      EXPECT_EQ(o->OriginY, c.origin ? u.Y : 0) << int(c.type);
      if (!c.spread) {
        EXPECT_EQ(o->TargetX, 640) << int(c.type);
        EXPECT_EQ(o->TargetY, 480) << int(c.type);
      }
    }
    if (c.spread) {
      EXPECT_NE(f.order(2)->TargetX, f.order(3)->TargetX) << int(c.type);
    }

    // A lone unit goes to the point itself.
    Field one;
    // Even the spreading types add no offset for a single unit.
    one.apply(c.type, {5}, 640, 480, 12);
    EXPECT_EQ(one.order(5)->TargetX, 640) << int(c.type);
    EXPECT_EQ(one.order(5)->TargetY, 480) << int(c.type);
  }
}

TEST(ApplyCommand, OnlyThePlayersLivingUnitsObey) {
  Field f;
  // 10 belongs to player 1, 11 is dead, 99 names no entity and 0 means none, which leaves only
  // unit 3. Were the others counted in the group, it would get a formation offset.
  f.apply(MsgMove, {10, 11, 99, 0, 3}, 700, 700);
  EXPECT_FALSE(f.order(10).has_value()) << "another player's";
  EXPECT_FALSE(f.order(11).has_value()) << "dead";
  ASSERT_TRUE(f.order(3).has_value());
  EXPECT_EQ(f.order(3)->TargetX, 700) << "the only unit kept goes to the point itself";

  // Player 1 cannot order player 0's units either.
  Field g;
  // Comparing the whole JSON also catches side effects outside the units' orders.
  const std::string before = g.json();
  g.apply(MsgStop, {1, 2, 3}, 0, 0, 0, 1);
  EXPECT_EQ(g.json(), before);
}

TEST(ApplyCommand, QueuedOrders) {
  Field f;
  // Without a current order a queued one becomes the current one.
  f.apply(MsgMove | MsgQueuedFlag, {1}, 500, 100);
  ASSERT_TRUE(f.order(1).has_value());
  EXPECT_EQ(f.order(1)->TargetX, 500);
  EXPECT_TRUE(f.w->QueuedCommands(1).empty());

  // Behind a current order they wait, at most 16; the current order stays.
  for (int i = 0; i < 17; ++i) f.apply(MsgPatrol | MsgQueuedFlag, {1}, 600 + i, 100);
  EXPECT_EQ(f.order(1)->TargetX, 500);
  const auto q = f.w->QueuedCommands(1);
  ASSERT_EQ(q.size(), 16u);
  EXPECT_EQ(q.front().TargetX, 600);
  EXPECT_EQ(q.back().TargetX, 615) << "the seventeenth was dropped";
  // A queued patrol already carries its origin, which equals the unit's position because nothing
  // has moved.
  EXPECT_EQ(q.front().OriginX, f.w->Units.at(1).X);

  // Code 131 queues a Stop.
  f.apply(MsgStop | MsgQueuedFlag, {2}, 0, 0);  // current: Stop
  // The first Stop became the current order, so both entries of this one go into the queue.
  f.apply(MsgStop | MsgQueuedFlag, {2, 2}, 0, 0);
  EXPECT_EQ(f.w->QueuedCommands(2).size(), 2u) << "an ID listed twice is ordered twice";

  // A plain order replaces the current one and clears the queue.
  f.apply(MsgHoldPosition, {1});
  EXPECT_EQ(f.order(1)->Type, CommandType::HoldPosition);
  EXPECT_TRUE(f.w->QueuedCommands(1).empty());
}

TEST(ApplyCommand, AGatheringWorkerSentToBuildRemembersItsNode) {
  Field f;
  // The worker is spawned after Field's twelve entities, so its ID is taken from the result
  // instead of written out.
  const uint64_t worker = f.w->SpawnUnit(UnitType::Platelet, 0, 800, 800)->ID;
  f.apply(MsgGather, {static_cast<uint16_t>(worker)}, 0, 0, 12);
  // For a build order the target field holds the building type, not an entity ID.
  f.apply(MsgBuild, {static_cast<uint16_t>(worker)}, 640, 640,
          static_cast<uint16_t>(BuildingType::StemCellCluster));
  EXPECT_EQ(f.order(worker)->Type, CommandType::Build);
  EXPECT_EQ(f.order(worker)->BuildType, static_cast<int>(BuildingType::StemCellCluster));
  ASSERT_TRUE(f.w->ResumeNode.contains(worker));
  EXPECT_EQ(f.w->ResumeNode.at(worker), 12u);
  // A plain move gives up the node, so the worker no longer has one to return to.
  f.apply(MsgMove, {static_cast<uint16_t>(worker)}, 100, 100);
  EXPECT_FALSE(f.w->ResumeNode.contains(worker));
}

TEST(ApplyCommand, IgnoredCodesChangeNothing) {
  Field f;
  const building::Building* hq = f.finished(BuildingType::BoneMarrow, 0, 400, 400);
  // The building is listed beside unit 1 below, so both a unit order and a building order would
  // find someone to act on.
  const auto b = static_cast<uint16_t>(hq->ID);
  f.apply(MsgMove, {1}, 300, 300);  // a current order that must survive
  const std::string before = f.json();
  // Link traffic, codes outside the table, and production orders with the queue bit.
  for (const int code : {0, 6, 7, 17, 100, 127, 128, 134, 135, 139, 140, 141, 142, 143, 144, 145, 255}) {
    // Removing bit 7 from 134 and 135 leaves ping and pong, 139 to 144 become the building,
    // research, ability and sale types, and 128, 145 and 255 become 0, 17 and 127. The snapshot is
    // taken once, so a change made by an earlier code would show up too.
    f.apply(static_cast<uint8_t>(code), {1, b}, 50, 50, 1);
    EXPECT_EQ(f.json(), before) << code;
  }
}

TEST(ApplyCommand, RallyOnANodeOrFallBackToThePoint) {
  Field f;
  building::Building* hq = f.finished(BuildingType::BoneMarrow, 0, 400, 400);
  building::Building* theirs = f.finished(BuildingType::BoneMarrow, 1, 1200, 400);
  const auto b = static_cast<uint16_t>(hq->ID);

  f.apply(MsgRally, {b}, 55, 66, 12);  // node 12 exists
  EXPECT_TRUE(hq->RallySet);
  EXPECT_EQ(hq->RallyNodeID, 12u);
  // The rally point takes the node's position, 900, and not the 55 sent with the order.
  EXPECT_EQ(hq->RallyX, 900);

  f.apply(MsgRally, {b}, 55, 66, 3);  // 3 is a unit, not a node
  // Falling back to the point must also clear the node set by the previous order.
  EXPECT_EQ(hq->RallyNodeID, 0u);
  EXPECT_EQ(hq->RallyX, 55);
  EXPECT_EQ(hq->RallyY, 66);

  f.apply(MsgRally, {b}, 77, 88, 0);
  EXPECT_EQ(hq->RallyX, 77);
  // An ID that resolves to nothing is kept as 999, which is not a node, so the point is used.
  f.apply(MsgRally, {b}, 1, 2, 999);  // no such entity
  EXPECT_EQ(hq->RallyX, 1);
  EXPECT_EQ(hq->RallyNodeID, 0u);

  // The foreign building comes first, which shows that skipping it does not end the loop before
  // the player's own is reached.
  f.apply(MsgRally, {static_cast<uint16_t>(theirs->ID), b}, 5, 6, 12);
  EXPECT_FALSE(theirs->RallySet) << "another player's building is skipped";
  EXPECT_EQ(hq->RallyNodeID, 12u);
}

TEST(ApplyCommand, ResearchStartsAtTheFirstBuildingThatAccepts) {
  Field f;
  const upgrade::UpgradeType k = upgrade::UpgradeType::MembraneHardening;
  // The building type is read from the upgrade's definition, so the test follows that table if it
  // changes.
  const BuildingType lab = upgrade::DefinitionFor(k)->ResearchedAt;
  building::Building* theirs = f.finished(lab, 1, 400, 400);
  building::Building* first = f.finished(lab, 0, 800, 400);
  building::Building* second = f.finished(lab, 0, 1200, 400);
  const int energy = f.w->Players[0].Energy;
  // The first listed building refuses because it is player 1's, the second accepts, and the third
  // must not be asked.
  f.apply(MsgResearch,
          {static_cast<uint16_t>(theirs->ID), static_cast<uint16_t>(first->ID),
           static_cast<uint16_t>(second->ID)},
          0, 0, static_cast<uint16_t>(k));
  EXPECT_FALSE(f.w->Research.contains(theirs->ID));
  EXPECT_TRUE(f.w->Research.contains(first->ID));
  EXPECT_FALSE(f.w->Research.contains(second->ID));
  // The cost is taken exactly once, although two of the listed buildings could have accepted.
  EXPECT_EQ(f.w->Players[0].Energy, energy - upgrade::DefinitionFor(k)->Cost.Energy);
}

TEST(ApplyCommand, TrainCancelAndSellAtEveryListedBuilding) {
  Field f;
  building::Building* a = f.finished(BuildingType::BoneMarrow, 0, 400, 400);
  building::Building* b = f.finished(BuildingType::BoneMarrow, 0, 800, 400);
  building::Building* theirs = f.finished(BuildingType::BoneMarrow, 1, 1200, 400);
  const std::vector<uint16_t> all = {static_cast<uint16_t>(a->ID), static_cast<uint16_t>(b->ID),
                                     static_cast<uint16_t>(theirs->ID)};
  const auto platelet = static_cast<uint16_t>(UnitType::Platelet);
  // One order queues a unit at both of player 0's buildings, and the foreign one in the same list
  // stays empty.
  f.apply(MsgTrain, all, 0, 0, platelet);
  EXPECT_EQ(f.w->Producers.at(a->ID).Queue.size(), 1u);
  EXPECT_EQ(f.w->Producers.at(b->ID).Queue.size(), 1u);
  EXPECT_EQ(f.w->Producers.at(theirs->ID).Queue.size(), 0u);
  f.apply(MsgTrain, all, 0, 0, 9999);  // no such unit type
  // The count is still 1 from the valid order before, so the unknown type added nothing and
  // removed nothing.
  EXPECT_EQ(f.w->Producers.at(a->ID).Queue.size(), 1u);

  // Only the first building is listed, so the other one's queue must keep its unit.
  f.apply(MsgCancelProduction, {all[0]});
  EXPECT_EQ(f.w->Producers.at(a->ID).Queue.size(), 0u);
  EXPECT_EQ(f.w->Producers.at(b->ID).Queue.size(), 1u);

  f.apply(MsgSell, all);
  EXPECT_TRUE(world::WorldTestAccess(*f.w).sold.contains(a->ID));
  EXPECT_TRUE(world::WorldTestAccess(*f.w).sold.contains(b->ID));
  EXPECT_FALSE(world::WorldTestAccess(*f.w).sold.contains(theirs->ID));
}

TEST(ApplyCommand, AbilityOrdersCastForEveryListedUnit) {
  Field f;
  const auto mine1 = static_cast<uint16_t>(f.w->SpawnUnit(UnitType::Overclocked, 0, 500, 500)->ID);
  const auto mine2 = static_cast<uint16_t>(f.w->SpawnUnit(UnitType::Overclocked, 0, 600, 500)->ID);
  const auto theirs = static_cast<uint16_t>(f.w->SpawnUnit(UnitType::Overclocked, 1, 700, 500)->ID);
  // The foreign unit stands between the two own ones, so its refusal must not keep the last unit
  // from casting.
  f.apply(MsgAbility, {mine1, theirs, mine2}, 900, 900);
  // A running cooldown is the sign that the cast was accepted.
  EXPECT_GT(f.w->AbilityReady(mine1).Cooldown, 0);
  EXPECT_GT(f.w->AbilityReady(mine2).Cooldown, 0);
  EXPECT_EQ(f.w->AbilityReady(theirs).Cooldown, 0) << "not the player's unit";
  ASSERT_TRUE(f.w->AbilityCasts.has_value());
  EXPECT_EQ(f.w->AbilityCasts->size(), 2u);
}

// Past 2^16 a wire ID still names exactly one entity, the one that has those low bits now.
TEST(ApplyCommand, WireIDsPastTheSixteenBitLimit) {
  Field f;
  f.w->NextID = 65535;
  // 65536 is wire 0 and 65537-65548 clash with entities 1-12, so the next unit is 65549.
  const uint64_t late = f.w->SpawnUnit(UnitType::Spiderling, 0, 1500, 1500)->ID;
  ASSERT_EQ(late, 65549u);
  const uint64_t enemy = f.w->SpawnUnit(UnitType::Spiderling, 1, 1600, 1500)->ID;
  ASSERT_EQ(enemy, 65550u);
  // Wire IDs 13 and 14 are 65549 - 65536 and 65550 - 65536. The list mixes a late unit with unit
  // 1, whose wire ID and full ID are the same.
  f.apply(MsgAttack, {13, 1}, 0, 0, 14);
  ASSERT_TRUE(f.order(late).has_value());
  // The order holds the full ID. With the bare 14 it would name no entity.
  EXPECT_EQ(f.order(late)->TargetID, enemy);
  EXPECT_EQ(f.order(1)->TargetID, enemy);

  // Unit 1 dies and leaves; a later unit takes its low bits, and wire ID 1 now names that one.
  f.w->RemoveUnit(1);
  // 131072 is twice 65536, so the next ID is 131073, whose low 16 bits are 1. Unit 1 has to be
  // removed first, or those bits would still be taken and the ID skipped.
  f.w->NextID = 131072;
  const uint64_t heir = f.w->SpawnUnit(UnitType::Spiderling, 0, 1700, 1500)->ID;
  ASSERT_EQ(heir, 131073u);
  f.apply(MsgStop, {1});
  ASSERT_TRUE(f.order(heir).has_value());
  EXPECT_EQ(f.order(heir)->Type, CommandType::Stop);
}

}  // namespace
}  // namespace corv::network
