/*
 * Checks the view codec from both ends: exact bytes where the packet's form matters, and round
 * trips where the values do. Small helpers turn a View into a bare body, put a format byte in
 * front, or deflate it with zlib apart from the codec, so the decoder also meets packets that its
 * own encoder did not make. FullView supplies one richly filled view; one test compares it field
 * by field after a round trip, allowing for rounding, and another pins its bytes. Further tests
 * feed damaged, cut and oversized packets and compare the error text. The views built here point
 * at records the test owns, so those records must outlive the encoding.
 */
#include "internal/network/viewcodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace corv::network {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time and steps over single spaces between pairs, so "88 02" gives the
// bytes 0x88 and 0x02. Each byte needs both its digits: a lone last digit would still be read as a
// whole byte, and text that is not hex makes stoi throw.
Bytes hex(std::string_view s) {
  Bytes out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      i++;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The body without its format byte, so an index into the result counts from the tick. The tests
// that look at one fixed offset rely on this.
Bytes body(const View& v) {
  viewWriter w;
  encodeView(w, v);
  return w.buf;
}

// The vector is made one byte longer and zeroed, so the byte left in front of the copy is format
// 0, a plain body.
Bytes plainPacket(const Bytes& b) {
  Bytes p(b.size() + 1, 0);
  std::copy(b.begin(), b.end(), p.begin() + 1);
  return p;
}

// Raw DEFLATE of b behind the format byte 1, made here with zlib directly.
Bytes packedPacket(const Bytes& b, int level = 1) {
  // Negative window bits ask zlib for a raw stream, without the zlib header and checksum, which is
  // what format 1 carries. The default level and the other settings must go on giving the
  // encoder's own output, because the compression test compares the two byte for byte.
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is the worst-case size for these settings, so one Z_FINISH call has room to end
  // the stream. The format byte in front is not part of total_out, hence the added 1 both here and
  // at the resize.
  Bytes out(1 + deflateBound(&s, b.size()));
  out[0] = 1;
  s.next_in = const_cast<Bytef*>(b.data());
  s.avail_in = static_cast<uInt>(b.size());
  s.next_out = out.data() + 1;
  s.avail_out = static_cast<uInt>(out.size() - 1);
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(1 + s.total_out);
  deflateEnd(&s);
  return out;
}

// Success gives the text "no error" instead of failing here, so a packet that wrongly decodes
// shows up in the caller's string comparison, next to the message that was expected.
std::string decodeError(const Bytes& p) {
  auto got = DecodeView(p);
  if (got.ok()) return "no error";
  return got.error().Message();
}

// Goes through the public entry points, so the packet may be plain or compressed, whichever came
// out shorter. The caller owns the decoded view and must keep it while reading anything it points
// to.
std::unique_ptr<View> roundTrip(const View& v) {
  auto p = EncodeView(v);
  EXPECT_TRUE(p.ok());
  auto got = DecodeView(*p);
  EXPECT_TRUE(got.ok()) << got.error().Message();
  return std::move(*got);
}

TEST(ViewBody, EmptyViewIsTwentyThreeBytes) {
  View v;
  // The three header bytes are tick 0, player 0 and winner -1, which zigzag turns into 1. The 20
  // zeros after them are all the sections of a view that holds nothing.
  Bytes want = hex("00 00 01");
  want.resize(23, 0);
  EXPECT_EQ(body(v), want);

  // An empty upgrade map is still a map: its flag is the 16th byte after the header.
  upgrade::Levels none;
  v.Upgrades = &none;
  // Index 18 is the one byte that changes, and the length stays 23. A null map and an empty map
  // therefore differ on the wire by this flag alone, and the decoder has to keep them apart.
  want[3 + 15] = 1;
  EXPECT_EQ(body(v), want);

  auto back = DecodeView(plainPacket(want));
  ASSERT_TRUE(back.ok()) << back.error().Message();
  ASSERT_NE((*back)->Upgrades, nullptr);
  EXPECT_TRUE((*back)->Upgrades->empty());
  EXPECT_EQ((*back)->WinnerID, -1);
  EXPECT_TRUE((*back)->NodeAmountsOnly());
}

TEST(ViewBody, FloatCodeBytes) {
  struct Case {
    double x;
    const char* bytes;
  };
  // The short form counts quarters, zigzags the count and doubles it, which leaves the low bit 0.
  // For 16.5 that is 66 quarters, then 132, then 264, written as 88 02. 0.1 is no whole number of
  // quarters, and -0.0 would lose its sign as an integer, so both take the byte 1 and the full
  // binary64.
  const Case cases[] = {
      {0, "00"},
      {0.25, "04"},
      {-0.25, "02"},
      {1, "10"},
      {16.5, "88 02"},
      {1000, "80 7d"},
      {0.1, "01 9a 99 99 99 99 99 b9 3f"},
      {-0.0, "01 00 00 00 00 00 00 00 80"},
  };
  for (const Case& c : cases) {
    viewWriter w;
    w.float64(c.x);
    EXPECT_EQ(w.buf, hex(c.bytes)) << c.x;
  }
}

TEST(ViewBody, FloatsComeBackBitForBit) {
  const double big = std::ldexp(1.0, 50);
  // The values sit on both sides of the short form's bounds: 2^50 itself must go raw, while 2^50 -
  // 0.25 is the largest that still fits the varint.
  const double cases[] = {0.1,
                          -0.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          big,
                          -big,
                          big * 4,
                          big - 0.25,
                          -(big - 0.25),
                          123456.75,
                          std::numeric_limits<double>::denorm_min()};
  for (double x : cases) {
    viewWriter w;
    w.float64(x);
    // Says independently of the writer when the raw form is due. The negated comparison also
    // catches NaN, for which every ordering is false, and the sign test catches -0.0, which is not
    // below 0 yet has its sign bit set. Nine bytes identify the raw form, since the longest short
    // form, for 2^50 - 0.25, takes eight.
    const bool raw = !(std::fabs(x) < big) || x != std::trunc(4 * x) / 4 || std::signbit(x) != (x < 0);
    EXPECT_EQ(w.buf.size() == 9, raw) << x;
    viewReader r(w.buf);
    const double y = r.float64();
    EXPECT_FALSE(r.err());
    EXPECT_EQ(r.left(), 0u);
    // Bits are compared because NaN is unequal to itself and -0.0 equals 0.0, so == would fail on
    // the first and miss a lost sign on the second.
    EXPECT_EQ(std::bit_cast<uint64_t>(y), std::bit_cast<uint64_t>(x)) << x;
  }
}

TEST(ViewBody, QuantizeAndTimers) {
  EXPECT_EQ(quantize(100.125, 4), 401);  // half a quarter goes away from zero
  EXPECT_EQ(quantize(-100.125, 4), -401);
  EXPECT_EQ(quantize(std::nan(""), 4), 0);
  // 2^49 × 4 is 2^51, which is clamped to 2^50; the infinity below ends at the same limit on the
  // negative side.
  EXPECT_EQ(quantize(std::ldexp(1.0, 49), 4), kQuantizeLimit);
  EXPECT_EQ(quantize(-INFINITY, 4), -kQuantizeLimit);

  // In twentieths, 0.01 s is 0.2 and the ceiling makes it 1, so a countdown that is still running
  // never shows as finished. Without the ceiling, 0.04 s is 0.8 and drops to 0. 12.75 s is exactly
  // 255, the top of the byte.
  EXPECT_EQ(timer(true, 0.01), 1);
  EXPECT_EQ(timer(false, 0.04), 0);
  EXPECT_EQ(timer(false, 12.75), 255);
  EXPECT_EQ(timer(true, 1e9), 255);
  EXPECT_EQ(timer(true, INFINITY), 255);
  EXPECT_EQ(timer(true, std::nan("")), 0);
  EXPECT_EQ(timer(true, -1), 0);
}

// A view with something in every section, holding its own records.
struct FullView {
  // v holds the addresses of these members, so a FullView has to stay where it was built: the v of
  // a copy would still point into the original.
  std::vector<unit::Unit> units;
  std::vector<building::Building> buildings;
  std::vector<resource::Node> nodes;
  std::vector<command::Command> queue;
  production::Producer producer;
  world::ResearchJob job;
  upgrade::Levels levels;
  View v;

  FullView() {
    v.Tick = 4242;
    v.PlayerID = 1;
    v.WinnerID = -1;
    v.Players = {0, 1, 2};
    v.Exposed = {2};
    v.Resources = resource::PlayerResources{350, 120, 14, 30};
    // The halves are there to show the rounding: -10.5 and 10.5 must move away from zero to -11
    // and 11, and the canopy's 7.25 is 72.5 tenths, which becomes 73.
    v.Strands = {{96, 160, 0, 3.5}, {-10.5, 10.5, 1, 12.75}};
    v.Canopies = {{400, 300, 96, 2, 7.25}};
    v.Effects.emplace();
    (*v.Effects)[7] = {ability::Effect{ability::AbilityType::Slow, 2.5, 0.5}};
    (*v.Effects)[9] = {ability::Effect{ability::AbilityType::Venom, 0.3, 3},
                       ability::Effect{ability::AbilityType::MarkTarget, 4, 0.25}};
    v.Memory.emplace();
    (*v.Memory)[unit::UnitType::Mite] = 3;
    (*v.Memory)[unit::UnitType::Goliath] = 1;

    unit::Unit a = unit::New(7, unit::UnitType::TCell, 1, 100.25, 200.5);
    a.HP = 40;
    a.Alive = true;
    a.Braced = true;
    a.XP = 12;
    a.Revealed = 0.05;
    a.SinceHit = 3.2;
    a.StillFor = 1.5;
    unit::Unit b = unit::New(9, unit::UnitType::TCell, 1, 120, 210);
    b.HP = 45;
    b.Alive = true;
    b.CargoType = resource::ResourceType::Biomass;
    b.CargoAmount = 5;
    unit::Unit c = unit::New(30, unit::UnitType::Widow, 0, 900.75, 20);
    c.HP = 60;
    c.Alive = true;
    c.Cloaked = true;
    c.Replicated = true;
    c.KillBonus = 2;
    c.Gut = unit::Gut{unit::UnitType::Platelet, 1, 0, 2.5, 4};
    // The vector is filled in one step before any address is taken. Adding a unit after the loop
    // below could move the storage and leave the pointers in v.Units dangling; the buildings and
    // nodes follow the same order.
    units = {a, b, c};
    for (const auto& u : units) v.Units.push_back(&u);

    // One building belongs to the viewer, player 1, and the other to player 2. The viewer's own
    // carries a rally point, because rally data of other players does not survive the trip.
    building::Building own = building::New(12, building::BuildingType::BoneMarrow, 1, 64, 64);
    own.Alive = true;
    own.BuiltPercent = 0.5;
    own.RallySet = true;
    own.RallyX = 300.25;
    own.RallyY = 310;
    own.RallyNodeID = 3;
    own.Spread = 128;
    building::Building theirs = building::New(40, building::BuildingType::Foundry, 2, 1600, 1200);
    theirs.Alive = true;
    theirs.BuiltPercent = 1;
    buildings = {own, theirs};
    for (const auto& bl : buildings) v.Buildings.push_back(&bl);

    // The first node has a position on purpose: the round trip expects it to come back as 0, with
    // the ID and amount intact.
    nodes = {{2, resource::ResourceType::Energy, 500, 500, 1500, 0},
             {3, resource::ResourceType::Biomass, 0, 0, 0, 0}};
    for (const auto& n : nodes) v.Nodes.push_back(&n);

    command::Command move;
    move.Type = command::CommandType::Move;
    move.TargetX = 512.5;
    move.TargetY = 96;
    v.Commands[7] = move;
    command::Command gather;
    gather.Type = command::CommandType::Gather;
    gather.TargetID = 2;
    v.Commands[9] = gather;
    command::Command patrol;
    patrol.Type = command::CommandType::Patrol;
    patrol.TargetX = 10;
    patrol.TargetY = 20;
    patrol.OriginX = 30;
    patrol.OriginY = -40.75;
    queue = {patrol, move};
    v.Queued[7] = &queue;

    producer = production::NewProducer(12);
    producer.Queue = {{unit::UnitType::Platelet, 12, 3.5}, {unit::UnitType::TCell, 18, 0}};
    v.Producers[12] = &producer;
    // A null value is a legal entry. Its key must survive with the null, so the decoded map still
    // has two entries; the research map below does the same with 14.
    v.Producers[13] = nullptr;
    job = world::ResearchJob{upgrade::UpgradeType::Neurotoxin, 1, 10.5, 60};
    v.Research[12] = &job;
    v.Research[14] = nullptr;
    levels[upgrade::UpgradeType::Neurotoxin] = upgrade::UpgradeStatus{2, 0};
    v.Upgrades = &levels;
    // 0.001 s lies below the step of a hundredth and is expected back as 0.01, which shows that
    // cooldowns round up instead of vanishing.
    v.Cooldowns = {{7, 4.5}, {9, 0.001}};
    v.CombatEvents = {{7, 30}, {30, 9}};
    v.AbilityCasts = {{ability::AbilityType::WebSnare, 640.5, 320, 80, 0}};
  }
};

// Compares a decoded unit with the one that was sent, applying to the expected side the rounding
// that its field gets on the wire. A field added to the unit record needs a line here, or its loss
// would go unnoticed by the round trip. The fatal checks leave only this helper, not the test that
// called it.
void expectSameUnit(const unit::Unit& got, const unit::Unit& want) {
  EXPECT_EQ(got.ID, want.ID);
  EXPECT_EQ(got.Type, want.Type);
  EXPECT_EQ(got.Race, want.Race);
  EXPECT_EQ(got.OwnerID, want.OwnerID);
  // Positions travel in quarter units, so a sent 100.3 would be expected as 100.25. The test
  // multiplies, rounds and divides the same way, which lets it compare doubles exactly.
  EXPECT_EQ(got.X, std::round(want.X * 4) / 4);
  EXPECT_EQ(got.Y, std::round(want.Y * 4) / 4);
  EXPECT_EQ(got.HP, want.HP);
  EXPECT_EQ(got.MaxHP, want.MaxHP);
  EXPECT_EQ(got.Speed, want.Speed);
  EXPECT_EQ(got.BaseSpeed, want.BaseSpeed);
  EXPECT_EQ(got.Attack, want.Attack);
  EXPECT_EQ(got.Range, want.Range);
  EXPECT_EQ(got.Width, want.Width);
  EXPECT_EQ(got.Height, want.Height);
  EXPECT_EQ(got.MaxCargo, want.MaxCargo);
  EXPECT_EQ(got.CargoType, want.CargoType);
  EXPECT_EQ(got.CargoAmount, want.CargoAmount);
  EXPECT_EQ(got.Sight, want.Sight);
  EXPECT_EQ(got.Alive, want.Alive);
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.Armor, want.Armor);
  EXPECT_EQ(got.Damage, want.Damage);
  EXPECT_EQ(got.Flying, want.Flying);
  EXPECT_EQ(got.TargetsGround, want.TargetsGround);
  EXPECT_EQ(got.TargetsAir, want.TargetsAir);
  EXPECT_EQ(got.Cloaked, want.Cloaked);
  EXPECT_EQ(got.Detects, want.Detects);
  // Revealed rounds up to a twentieth, while SinceHit and StillFor round down. StillFor also gets
  // the byte's cap of 12.75 s here; SinceHit is compared without one.
  EXPECT_EQ(got.Revealed, std::ceil(want.Revealed * 20) / 20);
  EXPECT_EQ(got.KillBonus, want.KillBonus);
  EXPECT_EQ(got.XP, want.XP);
  EXPECT_EQ(got.Replicated, want.Replicated);
  EXPECT_EQ(got.SinceHit, std::floor(want.SinceHit * 20) / 20);
  EXPECT_EQ(got.StillFor, std::min(12.75, std::floor(want.StillFor * 20) / 20));
  EXPECT_EQ(got.Braced, want.Braced);
  EXPECT_EQ(got.DirtyMask, 0);
  // This has to be fatal, since the lines below dereference got.Gut once want.Gut is set.
  ASSERT_EQ(got.Gut.has_value(), want.Gut.has_value());
  if (want.Gut) {
    EXPECT_EQ(got.Gut->Type, want.Gut->Type);
    EXPECT_EQ(got.Gut->Owner, want.Gut->Owner);
    EXPECT_EQ(got.Gut->HP, 0);  // not sent
    EXPECT_EQ(got.Gut->Left, std::round(want.Gut->Left * 10) / 10);
    EXPECT_EQ(got.Gut->Total, std::round(want.Gut->Total * 10) / 10);
  }
}

// Coordinates are compared exactly. That works because the fixture's targets and origins are
// multiples of a quarter, such as -40.75.
bool sameCommand(const command::Command& a, const command::Command& b) {
  return a.Type == b.Type && a.TargetX == b.TargetX && a.TargetY == b.TargetY && a.TargetID == b.TargetID &&
         a.BuildType == b.BuildType && a.OriginX == b.OriginX && a.OriginY == b.OriginY && b.Path.empty();
}

TEST(ViewPacket, RoundTripKeepsEverySectionUpToItsQuantisation) {
  FullView f;
  // v.Units points at these units, so changing them after construction also changes what f.v
  // encodes.
  f.units[0].Revealed = 0.01;  // a ceiling timer: comes back as one twentieth
  f.units[0].SinceHit = 0.04;  // a floor timer: comes back as 0
  f.units[2].StillFor = 99;    // capped at 12.75
  const std::unique_ptr<View> got = roundTrip(f.v);
  const View& v = *got;

  EXPECT_EQ(v.Tick, 4242u);
  EXPECT_EQ(v.PlayerID, 1);
  EXPECT_EQ(v.WinnerID, -1);
  EXPECT_EQ(v.Players, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(v.Exposed, (std::vector<int>{2}));
  EXPECT_EQ(v.Resources, f.v.Resources);
  // Strands travel as whole units and twentieths, canopies as whole units and tenths.
  EXPECT_EQ(v.Strands, (std::vector<world::Strand>{{96, 160, 0, 3.5}, {-11, 11, 1, 12.75}}));
  EXPECT_EQ(v.Canopies, (std::vector<world::Canopy>{{400, 300, 96, 2, 7.3}}));
  ASSERT_TRUE(v.Effects);
  ASSERT_EQ(v.Effects->size(), 2u);
  EXPECT_EQ(v.Effects->at(7)[0].Type, ability::AbilityType::Slow);
  EXPECT_EQ(v.Effects->at(7)[0].Remaining, 2.5);
  EXPECT_EQ(v.Effects->at(7)[0].Power, 0.5);
  ASSERT_EQ(v.Effects->at(9).size(), 2u);
  EXPECT_EQ(v.Effects->at(9)[0].Remaining, 0.3);
  EXPECT_EQ(v.Effects->at(9)[1].Type, ability::AbilityType::MarkTarget);
  EXPECT_EQ(v.Memory, f.v.Memory);

  ASSERT_EQ(v.Units.size(), 3u);
  for (size_t i = 0; i < 3; i++) expectSameUnit(*v.Units[i], f.units[i]);
  EXPECT_EQ(v.Units[0]->Revealed, 0.05);
  EXPECT_EQ(v.Units[0]->SinceHit, 0);
  EXPECT_EQ(v.Units[2]->StillFor, 12.75);
  EXPECT_EQ(v.Units[0]->X, 100.25);

  ASSERT_EQ(v.Buildings.size(), 2u);
  const building::Building& own = *v.Buildings[0];
  EXPECT_EQ(own.ID, 12u);
  EXPECT_EQ(own.Type, building::BuildingType::BoneMarrow);
  EXPECT_EQ(own.BuiltPercent, 0.5);
  EXPECT_EQ(own.HP, f.buildings[0].HP);
  EXPECT_EQ(own.Width, f.buildings[0].Width);
  EXPECT_EQ(own.BuildTime, f.buildings[0].BuildTime);
  EXPECT_EQ(own.Sight, f.buildings[0].Sight);
  EXPECT_TRUE(own.RallySet);
  EXPECT_EQ(own.RallyX, 300.25);
  EXPECT_EQ(own.RallyY, 310);
  EXPECT_EQ(own.RallyNodeID, 3u);
  EXPECT_EQ(own.Spread, 128);
  EXPECT_EQ(v.Buildings[1]->OwnerID, 2);
  EXPECT_EQ(v.Buildings[1]->X, 1600);

  ASSERT_EQ(v.Nodes.size(), 2u);
  EXPECT_EQ(v.Nodes[0]->ID, 2u);
  EXPECT_EQ(v.Nodes[0]->Amount, 1500);
  EXPECT_EQ(v.Nodes[0]->X, 0);  // only ID and amount travel
  EXPECT_EQ(v.Nodes[1]->ID, 3u);
  EXPECT_TRUE(v.NodeAmountsOnly());

  ASSERT_EQ(v.Commands.size(), 2u);
  EXPECT_TRUE(sameCommand(v.Commands.at(7), f.v.Commands.at(7)));
  EXPECT_TRUE(sameCommand(v.Commands.at(9), f.v.Commands.at(9)));
  ASSERT_EQ(v.Queued.size(), 1u);
  ASSERT_EQ(v.Queued.at(7)->size(), 2u);
  EXPECT_TRUE(sameCommand((*v.Queued.at(7))[0], f.queue[0]));
  EXPECT_TRUE(sameCommand((*v.Queued.at(7))[1], f.queue[1]));

  ASSERT_EQ(v.Producers.size(), 2u);
  EXPECT_EQ(*v.Producers.at(12), f.producer);
  // The lookup with at() matters: it throws if the key was dropped, so a missing entry cannot pass
  // for a null one.
  EXPECT_EQ(v.Producers.at(13), nullptr);
  ASSERT_EQ(v.Research.size(), 2u);
  EXPECT_EQ(*v.Research.at(12), f.job);
  EXPECT_EQ(v.Research.at(14), nullptr);
  ASSERT_NE(v.Upgrades, nullptr);
  EXPECT_EQ(v.Upgrades->at(upgrade::UpgradeType::Neurotoxin).Level, 2);
  EXPECT_EQ(v.Cooldowns, (std::map<uint64_t, double>{{7, 4.5}, {9, 0.01}}));
  ASSERT_EQ(v.CombatEvents.size(), 2u);
  EXPECT_EQ(v.CombatEvents[1].AttackerID, 30);
  EXPECT_EQ(v.CombatEvents[1].TargetID, 9);
  EXPECT_EQ(v.AbilityCasts, f.v.AbilityCasts);
}

// The encoder and the decoder both follow the field lists, so a round trip cannot see the packet's
// form drift when a list changes: the bytes of the full view are pinned here.
TEST(ViewPacket, FullViewBodyIsPinned) {
  FullView f;
  std::string got;
  for (uint8_t b : body(f.v)) {
    got += "0123456789abcdef"[b >> 4];
    got += "0123456789abcdef"[b & 15];
  }
  // The start can be read by hand: 92 21 is tick 4242 (18 + 33 × 128), 02 is player 1, 01 is
  // winner -1, then 03 counts the players 0, 1 and 2, zigzagged to 00 02 04. A deliberate change
  // to the packet's form has to change this string as well.
  EXPECT_EQ(got,
            "9221020103000204010402c001c0020046151602ff01a006d804c00104920102070102190809020003300a2804020006"
            "3c0201bc05f0011c3c021802028002c00cc00c14a00bc003c00300800f020002060c0000c601c007c0071cc007c004c0"
            "0400c00c02020406030e00a206c40c5009000000180001401e04009e014c5a01020a0000000000002a01e630ef0b7807"
            "000004000114023250000000020c10020280088008b009b00980108010089008c0160101c425e0260380102820040480"
            "c801809601e807e8078010801010c007c0160100000000000204b8170200020702842080060000000002060000020000"
            "000107020e50a0010000f001c502028420800600000000020c010c0a0214c0013818a002000d00020c010202a801c007"
            "0e0001010204000207c203090102071e1e09010488508028800a00");
}

TEST(ViewPacket, SmallFieldsRoundTheirOwnWay) {
  FullView f;
  // Cutting the vector to one unit destroys the others, so v.Units must be rebuilt straight after
  // it, before anything reads the old pointers.
  f.units = {f.units[0]};
  f.v.Units = {&f.units[0]};
  // 2^49 units are 2^51 quarters, clamped to 2^50, which reads back as 2^48 units. -1e300 ends at
  // the same bound on the negative side.
  f.units[0].X = std::ldexp(1.0, 49);  // beyond 2^48 world units: clamped
  f.units[0].Y = -1e300;
  f.v.Cooldowns = {{7, -3}, {9, 0.001}, {11, std::nan("")}};
  f.v.Strands = {{10.5, -10.5, 0, std::nan("")}};
  const auto v = roundTrip(f.v);
  EXPECT_EQ(v->Units[0]->X, std::ldexp(1.0, 48));
  EXPECT_EQ(v->Units[0]->Y, -std::ldexp(1.0, 48));
  EXPECT_EQ(v->Cooldowns, (std::map<uint64_t, double>{{7, 0}, {9, 0.01}, {11, 0}}));
  EXPECT_EQ(v->Strands, (std::vector<world::Strand>{{11, -11, 0, 0}}));
}

TEST(ViewPacket, AlikeUnitsShareOneProfile) {
  // The profile count is the first byte of the units section, after ten bytes of empty header.
  auto profiles = [](std::vector<unit::Unit> units) {
    // The units are a by-value parameter, so their addresses hold until body returns. Index 10 is
    // the whole count as long as it stays below 128, where a varint takes one byte.
    View v;
    for (const auto& u : units) v.Units.push_back(&u);
    return body(v)[10];
  };
  unit::Unit a = unit::New(1, unit::UnitType::Spiderling, 0, 0, 0);
  unit::Unit b = unit::New(2, unit::UnitType::Spiderling, 0, 50, 50);
  b.HP = 1;  // hit points, position and state are the unit's own
  EXPECT_EQ(profiles({a, b}), 1);
  unit::Unit slowed = b;
  slowed.Speed = a.Speed / 2;
  EXPECT_EQ(profiles({a, slowed}), 2);
  unit::Unit enemy = b;
  enemy.OwnerID = 1;
  // Units a and b are alike but stand apart in the list with an enemy between them. The answer 2,
  // not 3, shows that a profile is found again anywhere in the list, not just from the unit
  // before.
  EXPECT_EQ(profiles({a, enemy, b}), 2);
}

TEST(ViewPacket, OtherPlayersRallyPointsAreZeroed) {
  building::Building b = building::New(5, building::BuildingType::Foundry, 2, 100, 100);
  b.RallySet = true;
  b.RallyX = 333;
  b.RallyY = 444;
  b.RallyNodeID = 17;
  View v;
  // The viewer is player 1 and the building belongs to player 2, so the rally fields must come
  // back empty. Changing nothing but the viewer to 2 below brings them back, which ties the rule
  // to ownership and not to the building.
  v.PlayerID = 1;
  v.Buildings = {&b};
  auto got = roundTrip(v);
  const building::Building& seen = *got->Buildings[0];
  EXPECT_FALSE(seen.RallySet);
  EXPECT_EQ(seen.RallyX, 0);
  EXPECT_EQ(seen.RallyY, 0);
  EXPECT_EQ(seen.RallyNodeID, 0u);

  v.PlayerID = 2;
  got = roundTrip(v);
  EXPECT_TRUE(got->Buildings[0]->RallySet);
  EXPECT_EQ(got->Buildings[0]->RallyNodeID, 17u);
}

// Errors of the packet and of each kind of damaged body.
TEST(ViewPacket, DecodeErrors) {
  const Bytes empty = [] {
    Bytes b = hex("00 00 01");
    b.resize(23, 0);
    return b;
  }();
  auto withBody = [&](std::string_view h) { return plainPacket(hex(h)); };
  Bytes trailing = plainPacket(empty);
  trailing.push_back(7);
  trailing.push_back(7);
  Bytes hugeCount = plainPacket(hex("00 00 01 05 00 00"));  // five players, two bytes left
  // Three header bytes and seven empty sections lead up to the units. The 20 zeros added at the
  // end keep the reader from running out of bytes first, which would report "truncated" instead of
  // the bad index.
  Bytes badProfile = plainPacket(hex("00 00 01 00 00 00 00 00 00 00"));
  badProfile.push_back(0);  // no profiles
  badProfile.push_back(1);  // one unit
  badProfile.push_back(0);  // ID delta
  badProfile.push_back(0);  // profile index 0 of 0
  badProfile.resize(badProfile.size() + 20, 0);
  Bytes damaged = packedPacket(empty);
  // DEFLATE reads a block's header from the low bits: 0xff sets the final-block bit and block type
  // 3, which the format reserves.
  damaged[1] = 0xff;  // a reserved block type
  Bytes cut = packedPacket(empty);
  cut.resize(cut.size() - 2);

  struct Case {
    const char* name;
    Bytes packet;
    std::string want;
  };
  // Nine ff bytes carry 63 bits, so the tenth may add just one more and 02 overflows 64 bits. In
  // the player ID case the last byte is 0x20 << 28 = 2^33, which unzigzags to 2^32 and does not
  // fit an int32. A packet of one byte counts as empty because it has a format and no body.
  const Case cases[] = {
      {"no bytes", {}, "decode view: empty"},
      {"one byte", hex("00"), "decode view: empty"},
      {"unknown format", hex("02 00 00"), "decode view: unknown format 2"},
      {"viewer missing after the tick", hex("00 00"), "decode view: truncated"},
      {"varint with an eleventh byte", withBody("ff ff ff ff ff ff ff ff ff 02"), "decode view: truncated"},
      {"player ID wider than 32 bits", withBody("00 80 80 80 80 20"), "decode view: truncated"},
      {"count beyond the packet", hugeCount, "decode view: count 5 exceeds packet"},
      {"profile index out of range", badProfile, "decode view: unit profile 0 of 0"},
      {"trailing bytes", trailing, "decode view: 2 trailing bytes"},
      {"damaged stream", damaged, "decode view: invalid block type"},
      {"stream cut short", cut, "decode view: unexpected EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeError(c.packet), c.want) << c.name;

  // The reader's failure stays wrapped, so callers can test for it.
  auto got = DecodeView(hex("00 00"));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(errTruncated));
}

TEST(ViewPacket, EveryCutOfAPacketFailsCleanly) {
  FullView f;
  viewWriter w;
  w.byte1(0);
  encodeView(w, f.v);
  ASSERT_TRUE(DecodeView(w.buf).ok());
  // Starts at 2 because shorter packets give "empty". Either message may come first: a cut can
  // fall inside a field, or leave a count that promises more than the bytes that remain.
  for (size_t n = 2; n < w.buf.size(); n++) {
    const Bytes cut(w.buf.begin(), w.buf.begin() + static_cast<ptrdiff_t>(n));
    const std::string err = decodeError(cut);
    EXPECT_TRUE(err == "decode view: truncated" || err.find("exceeds packet") != std::string::npos)
        << n << ": " << err;
  }
}

// A valid body of exactly n bytes: an empty view whose player list pads it out.
Bytes paddedBody(size_t n) {
  // n must be large enough for a three-byte count and small enough not to need four: players from
  // 16384 to 2097151. At 1 MiB it is 1048576 - 25 = 1048551. Each player is ID 0, a single zero
  // byte, so the body grows by one byte per player.
  const size_t players = n - 3 - 3 - 19;  // header, a three-byte count, the other sections
  viewWriter w;
  w.uvarint(0);
  w.varint(0);
  w.varint(-1);
  w.count(players);
  w.buf.resize(w.buf.size() + players, 0);
  w.buf.resize(w.buf.size() + 19, 0);
  return w.buf;
}

TEST(ViewPacket, UnpackedBodyIsLimitedToOneMebibyte) {
  const Bytes atLimit = paddedBody(kMaxViewBody);
  ASSERT_EQ(atLimit.size(), 1048576u);
  auto got = DecodeView(packedPacket(atLimit));
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ((*got)->Players.size(), 1048576u - 25);

  EXPECT_EQ(decodeError(packedPacket(paddedBody(kMaxViewBody + 1))), "decode view: too large");
  // A stream that would unpack far beyond the limit stops at it.
  Bytes zeros(64 << 20, 0);
  // Level 9 just keeps the input packet small. The zeros need not form a valid body, as the size
  // limit is expected to answer before the contents do.
  EXPECT_EQ(decodeError(packedPacket(zeros, 9)), "decode view: too large");
}

TEST(ViewPacket, CompressionIsKeptOnlyWhenStrictlyShorter) {
  // Random bytes followed by a run of zeros: as the run grows, compression goes from costing
  // bytes to saving them, passing through a tie on the way.
  uint64_t seed = 12345;
  // A fixed seed makes the bytes the same on each run. The top byte of the state is used because
  // the low bits of such a generator repeat after short periods.
  Bytes noise(100);
  for (uint8_t& b : noise) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<uint8_t>(seed >> 56);
  }
  bool sawTie = false, sawShorter = false, sawLonger = false;
  for (size_t zeros = 0; zeros < 64; zeros++) {
    Bytes b = noise;
    b.resize(noise.size() + zeros, 0);
    const Bytes plain = plainPacket(b);
    const Bytes packed = packedPacket(b);
    auto got = packetOf(plain);
    ASSERT_TRUE(got.ok());
    if (packed.size() < plain.size()) {
      sawShorter = true;
      EXPECT_EQ(*got, packed) << zeros;
    } else {
      // A tie must give the plain packet, since compressing would cost the receiver work and save
      // nothing. The three flags prove afterwards that the loop really met a shorter, an equal and
      // a longer result, so no branch passes by never running.
      sawTie = sawTie || packed.size() == plain.size();
      sawLonger = sawLonger || packed.size() > plain.size();
      EXPECT_EQ(*got, plain) << zeros;
    }
  }
  EXPECT_TRUE(sawTie);
  EXPECT_TRUE(sawShorter);
  EXPECT_TRUE(sawLonger);

  // A whole view goes the same way: the empty view's body shrinks.
  auto p = EncodeView(View{});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)[0], 1);
  // The plain packet would be 24 bytes, the format byte and the 23 of the empty body.
  EXPECT_LT(p->size(), 24u);
}

}  // namespace
}  // namespace corv::network
