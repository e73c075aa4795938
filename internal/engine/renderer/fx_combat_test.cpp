/*
 * Checks the combat effects by driving an FXRenderer inside a test scene and reading back its
 * shots, rings, markers, sounds and queued particles. Time moves only through Update or
 * advanceImpacts, so flights and lifetimes can be checked against exact sums. Where the number of
 * particles in an effect is not fixed here, a second effects store receives the same calls and its
 * count is compared. Steps stay within 0.25 seconds when they go through Update, because a longer
 * one would count as a single 1/60 frame.
 */
#include "internal/engine/renderer/fx_combat.h"

#include <gtest/gtest.h>

#include <cmath>

#include "grevel/render/sequence.h"

#include "grevel/event/bus.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/combatscene_test.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {
namespace {

using building::BuildingType;
using combatscene::entityAt;
using unit::Race;
using unit::UnitType;
namespace gr = grevel::render;

// ---- styles -----------------------------------------------------------------------------------------

TEST(WeaponStyles, EveryUnitAndStructureHasItsKind) {
  // Indexed by the numeric value of UnitType, so the rows must follow the enum's order, and a new
  // unit type needs its own entry.
  const weaponKind units[33] = {
      weaponContact, weaponContact, weaponBolt,    weaponContact, weaponContact,  // Mite..Trap Door
      weaponLob,     weaponLob,     weaponContact, weaponContact, weaponContact,  // Daddy..Tardigrade
      weaponContact, weaponContact, weaponBolt,    weaponContact, weaponBolt,     // Platelet..Neutrophil
      weaponContact, weaponContact, weaponContact, weaponContact, weaponLob,      // Dendritic..Mast Cell
      weaponContact, weaponContact, weaponBeam,    weaponArc,     weaponContact,  // Wrenchling..Bugbot
      weaponLob,     weaponContact, weaponLob,     weaponContact, weaponLob,      // CAD..Selfwright
      weaponLob,     weaponContact, weaponLob};                                   // the capitals
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<UnitType>(i);
    const beamStyle s = styleForAttacker(t);
    EXPECT_EQ(s.kind, units[i]) << unit::String(t);
    // Only the kind may differ between units of one race; the colour, thickness and sound must
    // come through from styleForRace unchanged.
    const beamStyle race = styleForRace(unit::RaceFor(t));
    EXPECT_EQ(s.core, race.core) << unit::String(t);
    EXPECT_EQ(s.thickness, race.thickness);
    EXPECT_EQ(s.sfx, race.sfx);
    EXPECT_EQ(s.race, unit::RaceFor(t));
  }
  for (int i = 0; i < building::NumBuildingTypes; ++i) {
    const auto t = static_cast<BuildingType>(i);
    const beamStyle s = styleForStructure(t);
    // Relies on the enum's order: the building types from 16 up are expected to arc, and the
    // earlier ones to fire bolts except for the two lobbing structures named below.
    weaponKind want = i >= 16 ? weaponArc : weaponBolt;
    if (t == BuildingType::WebTrap || t == BuildingType::SpitterNest) want = weaponLob;
    EXPECT_EQ(s.kind, want) << building::String(t);
    EXPECT_EQ(s.race, building::StatsFor(t).Race);
  }
  struct row {
    Race race;
    Pixel core;
    int thickness;
    audio::SFX sfx;
  };
  // The last row casts 7, which is no named race here, to reach the default branch; it must match
  // the Vavuzoviv row.
  for (const row& r : {row{Race::Rivuziva, {220, 105, 22, 220}, 1, audio::SFXAttackBite},
                       row{Race::RirudiViruzezo, {207, 184, 77, 220}, 3, audio::SFXAttackBite},
                       row{Race::Vavuzoviv, {85, 218, 230, 230}, 2, audio::SFXAttackLaser},
                       row{static_cast<Race>(7), {85, 218, 230, 230}, 2, audio::SFXAttackLaser}}) {
    const beamStyle s = styleForRace(r.race);
    EXPECT_EQ(s.core, r.core);
    EXPECT_EQ(s.thickness, r.thickness);
    EXPECT_EQ(s.sfx, r.sfx);
    EXPECT_EQ(s.kind, weaponContact);
  }
}

TEST(WeaponStyles, FlashColourUndoesPremultiplication) {
  struct row {
    Pixel in;
    Color out;
  };
  for (const row& r :
       {row{{0, 0, 0, 0}, {0, 0, 0, 0}}, row{{9, 9, 9, 0}, {0, 0, 0, 0}},
        row{{220, 105, 22, 220}, {255, 121, 25, 150}}, row{{50, 100, 0, 100}, {127, 255, 0, 150}},
        row{{255, 255, 255, 255}, {255, 255, 255, 150}}})
    EXPECT_EQ(flashColor(r.in), r.out);
}

// ---- events -------------------------------------------------------------------------------------------

struct EventsFixture : ::testing::Test {
  combatscene::Scene s;
  FXRenderer::EntityMap units, buildings;
  FXRenderer::TypeMap types;

  // Fills both maps, as for a unit with a known type. A test that wants an untyped attacker writes
  // to units alone.
  void unitAt(uint64_t id, UnitType t, double x, double y, double w = 20, double h = 20) {
    units[id] = entityAt(x, y, w, h);
    types[id] = t;
  }
};

TEST_F(EventsFixture, MissingEntitiesShowNothingAndFlagsStayByPosition) {
  unitAt(1, UnitType::Spinnerette, 0, 0);
  unitAt(2, UnitType::Mite, 300, 0);
  // The first event lacks its attacker and the second its target, so they show nothing while still
  // taking up positions 0 and 1 in the flag list.
  const state::CombatEvent events[] = {{9, 2}, {1, 9}, {1, 2}, {1, 2}};
  // One flag fewer than there are events: the missing fourth must read as false.
  s.fxr->SetGlancing({true, false, true});
  s.fxr->HandleEvents(events, units, buildings, types);
  // Only the last two show: one sound each, one bolt each; the third keeps its own flag, the
  // fourth is past the list.
  EXPECT_EQ(s.played, (std::vector<audio::SFX>{audio::SFXAttackBite, audio::SFXAttackBite}));
  ASSERT_EQ(s.fxr->shots().size(), 2u);
  // This shot comes from the event at index 2. If skipped events did not count, it would take the
  // flag at index 0 and the next shot the false at index 1, so the third flag would go unused.
  EXPECT_TRUE(s.fxr->shots()[0]->glance);
  EXPECT_FALSE(s.fxr->shots()[1]->glance);
  EXPECT_TRUE(s.fxr->glancing().empty());
  // Every target counts as recently attacked, shown or not.
  EXPECT_TRUE(s.fxr->TargetedWithin(9, 0.1));
  // The event named target 2; the longer ID reduces to the same key.
  EXPECT_TRUE(s.fxr->TargetedWithin(0x10002, 0.1));  // by its wire ID
  // Unit 1 attacked but was not attacked, so even a long window finds nothing.
  EXPECT_FALSE(s.fxr->TargetedWithin(1, 10));
  // Two steps of 0.25 add up to 0.5 seconds; one step of 0.5 would be taken as 1/60. The event is
  // then too old for a window of 0.4 but within 0.6.
  s.fxr->Update(0.25);
  s.fxr->Update(0.25);
  EXPECT_FALSE(s.fxr->TargetedWithin(9, 0.4));
  EXPECT_TRUE(s.fxr->TargetedWithin(9, 0.6));
}

TEST_F(EventsFixture, FlagsAreConsumedByAnEmptyFrame) {
  unitAt(1, UnitType::Spinnerette, 0, 0);
  unitAt(2, UnitType::Mite, 300, 0);
  s.fxr->SetGlancing({true});
  // No events at all, yet the flag must be gone afterwards, or the attack in the next call would
  // wrongly glance.
  s.fxr->HandleEvents({}, units, buildings, types);
  EXPECT_TRUE(s.fxr->glancing().empty());
  const state::CombatEvent ev[] = {{1, 2}};
  s.fxr->HandleEvents(ev, units, buildings, types);
  ASSERT_EQ(s.fxr->shots().size(), 1u);
  EXPECT_FALSE(s.fxr->shots()[0]->glance);
}

TEST_F(EventsFixture, LaunchPointTargetAndAttackNote) {
  // The attacker's size differs in width and height, so mixing up the two would move the launch
  // point: x is 100 + 28 / 2 = 114 and y is 100 + 0.45 * 40 = 118.
  unitAt(1, UnitType::Spinnerette, 100, 100, 28, 40);
  unitAt(2, UnitType::Mite, 400, 100, 16, 16);
  const state::CombatEvent ev[] = {{1, 2}};
  s.fxr->HandleEvents(ev, units, buildings, types);
  ASSERT_EQ(s.fxr->shots().size(), 1u);
  const shot& sh = *s.fxr->shots()[0];
  // Launched from the attacker's centre line, 0.45 of its height down, 10 px towards the target.
  const double lx = 114, ly = 118, tx = 408, ty = 108, d = std::hypot(tx - lx, ty - ly);
  // The distance is about 294, and 0.3 of that is above 10, so the muzzle offset is at its limit.
  EXPECT_NEAR(sh.x0, lx + (tx - lx) / d * 10, 1e-9);
  EXPECT_NEAR(sh.y0, ly + (ty - ly) / d * 10, 1e-9);
  EXPECT_EQ(sh.x1, tx);
  EXPECT_EQ(sh.y1, ty);
  EXPECT_EQ(sh.tsize, 16);
  EXPECT_EQ(sh.arc, 0);
  // HandleEvents leaves this note for the unit renderer; it must hold the target's centre, not its
  // corner.
  const attackNote n = takeAttack(1);
  EXPECT_TRUE(n.fresh);
  EXPECT_EQ(n.x, tx);
  EXPECT_EQ(n.y, ty);
}

TEST_F(EventsFixture, AnAttackerWithoutATypeFiresTheDefaultBeam) {
  units[5] = entityAt(0, 0, 20, 20);  // no type known
  unitAt(2, UnitType::Mite, 100, 0);
  const state::CombatEvent ev[] = {{5, 2}};
  takeAttack(5);  // the notes are the process's: drop one an earlier test of this binary left for unit 5
  // Read before the event, so that only growth is checked and whatever the scene already holds
  // does not matter.
  const size_t lines = s.store().lines.size();
  s.fxr->HandleEvents(ev, units, buildings, types);
  EXPECT_EQ(s.played, std::vector<audio::SFX>{audio::SFXAttackLaser});
  // A beam strikes at once, so nothing is left in flight.
  EXPECT_TRUE(s.fxr->shots().empty());
  EXPECT_GT(s.store().lines.size(), lines);  // the beam
  // Without a known type no note is left, so the attacker is not told to turn.
  EXPECT_FALSE(takeAttack(5).fresh);
}

TEST(EventsAfterAScene, AStructureRendererTakesItsEntityTypesWithIt) {
  combatscene::Scene s;
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  s.ctx->CallerMap = callers.get();
  s.ctx->Handler = bus.get();
  // The count is compared with this starting value rather than zero, so entries left by other
  // tests do not upset it.
  const size_t before = entityBuildingTypeCount();
  {
    // Lives in a scope of its own so that its destructor runs before the final count, which must
    // have lost the entry that Sync added.
    BuildingRenderer r(s.ctx);
    std::map<uint64_t, building::Building> m;
    building::Building b = building::New(7, BuildingType::Firewall, 2, 100, 100);
    b.Alive = true;
    b.BuiltPercent = 1;
    m.emplace(7, b);
    r.Sync(m, {});
    ASSERT_EQ(entityBuildingTypeCount(), before + 1);
    ASSERT_EQ(entityBuildingType(r.GetEntities().at(7).get()), BuildingType::Firewall);
  }
  EXPECT_EQ(entityBuildingTypeCount(), before);
}

// ---- flight -----------------------------------------------------------------------------------------

TEST(Shots, FlightTimesAndPeaks) {
  combatscene::Scene s;
  // The style does not set the speed here: launch picks it from the arc alone, so one bolt style
  // serves the rows with an arc of 1 as well.
  const beamStyle bolt = styleForAttacker(UnitType::TCell);
  struct row {
    double d, arc, dur;
  };
  // The rows sit on and around both limits. Straight: 45 / 900 = 0.05 and 540 / 900 = 0.6. Arced:
  // 27 / 540 = 0.05 and 324 / 540 = 0.6. Shorter flights are held at 0.05 and longer ones at 0.6.
  for (const row& r :
       {row{0, 0, 0.05}, row{20, 0, 0.05}, row{45, 0, 0.05}, row{270, 0, 0.3}, row{540, 0, 0.6},
        row{2000, 0, 0.6}, row{27, 1, 0.05}, row{162, 1, 0.3}, row{324, 1, 0.6}, row{1000, 1, 0.6}}) {
    const shot& sh = s.fxr->launch(bolt, 0, 0, r.d, 0, 10, 0, r.arc, 3.5);
    EXPECT_NEAR(sh.dur, r.dur, 1e-12) << r.d << " arc " << r.arc;
  }
  // A shell peaks at min(120, 0.3 d + 30) above the line between the points fired from and at.
  const beamStyle lob = styleForAttacker(UnitType::Widow);
  // The middle row is exactly where 0.3 * 300 + 30 meets the limit of 120; the last shows that
  // even a tiny distance keeps a peak above 30.
  for (const auto& [d, peak] : {std::pair{100.0, 60.0}, std::pair{300.0, 120.0}, std::pair{0.5, 30.15}}) {
    s.fxr->fire(lob, 0, 0, d, 0, 10, 0, false);
    EXPECT_NEAR(s.fxr->shots().back()->arc, peak, 1e-12) << d;
  }
  // Attacker and target on one point: no muzzle offset.
  s.fxr->fire(lob, 50, 60, 50.5, 60, 10, 0, false);
  EXPECT_EQ(s.fxr->shots().back()->x0, 50);
  EXPECT_EQ(s.fxr->shots().back()->y0, 60);
}

TEST(Shots, ContactOnOnePointHitsTheCentre) {
  combatscene::Scene s;
  // A separate store given the same hit, to learn how many particles it queues without writing
  // that number into the test.
  fx::Effects ref;
  ref.Hit(Race::Rivuziva, 40, 40, 20);
  const size_t hit = ref.pending.size();
  s.fxr->fire(styleForRace(Race::Rivuziva), 40, 40, 40, 40, 20, 0, false);
  std::scoped_lock lock(s.store().mu);
  ASSERT_EQ(s.store().pending.size(), hit);  // nothing lost to a division by zero
  for (const fx::Particle& p : s.store().pending) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
}

// Tells heads from other particles by their exact life of 0.045, the value advanceImpacts sets;
// trail puffs have 0.28. Changing that life means changing it here too. Takes the store's lock, so
// the caller must not hold it.
size_t heads(fx::Effects& e) {
  std::scoped_lock lock(e.mu);
  size_t n = 0;
  for (const fx::Particle& p : e.pending) n += p.Life == 0.045f;
  return n;
}

TEST(Shots, FramesOfNoTimeOrTooLongCountAsOne) {
  combatscene::Scene s;
  s.fxr->launch(styleForAttacker(UnitType::TCell), 0, 0, 270, 0, 10, 0, 0, 3.5);
  // Zero, negative, too long and NaN: each must advance the shot by 1/60, together well short of
  // its 0.3 second flight.
  for (double dt : {0.0, -1.0, 0.3, std::nan("")}) s.fxr->Update(dt);
  ASSERT_EQ(s.fxr->shots().size(), 1u);
  EXPECT_NEAR(s.fxr->shots()[0]->t, 4.0 / 60, 1e-12);
}

TEST(Shots, AFrameLongerThanTheFlightLandsWithoutAHead) {
  combatscene::Scene s;
  s.fxr->launch(styleForAttacker(UnitType::TCell), 0, 0, 270, 0, 10, 0, 0, 3.5);  // 0.3 s
  s.fxr->Update(0.1);
  EXPECT_EQ(heads(s.store()), 1u);
  ASSERT_EQ(s.fxr->shots().size(), 1u);
  // The shot is at 0.35 of 0.3 seconds, so it lands. The head count staying at 1 shows that the
  // landing frame queued none.
  s.fxr->Update(0.25);
  EXPECT_EQ(heads(s.store()), 1u);
  EXPECT_TRUE(s.fxr->shots().empty());
}

TEST(Shots, HeadsFollowTheParabolaAndRirudiShotsAreGlobs) {
  combatscene::Scene s;
  // 324 pixels at the arced speed of 540 a second takes 0.6 seconds, so each step of 0.15 below is
  // a quarter of the flight.
  s.fxr->launch(styleForAttacker(UnitType::MastCell), 0, 0, 324, 0, 10, 0, 100, 5.5);  // 0.6 s
  s.fxr->Update(0.15);
  s.fxr->Update(0.15);
  std::scoped_lock lock(s.store().mu);
  const auto& p = s.store().pending;
  ASSERT_EQ(p.size(), 5u);  // the muzzle glint, then a head and a trail puff each frame
  // At a quarter of the way: 324 * 0.25 = 81 and 4 * 100 * 0.25 * 0.75 = 75. The next head is
  // halfway, at 162 and the full height of 100.
  EXPECT_FLOAT_EQ(p[1].X, 81);
  EXPECT_FLOAT_EQ(p[1].Z, 75);
  // Index 3 because each frame queues its head before its trail puff, after the glint at index 0.
  const fx::Particle& head = p[3];
  EXPECT_FLOAT_EQ(head.X, 162);
  EXPECT_FLOAT_EQ(head.Z, 100);
  EXPECT_EQ(head.Shape, fx::ShapeBlob);
  EXPECT_EQ(head.Blend, fx::BlendOver);
  EXPECT_LT(head.Seed, 8);
  EXPECT_EQ(p[4].Blend, fx::BlendOver);
  EXPECT_FLOAT_EQ(p[4].Alpha0, 0.5f);
}

// What an impact queues beyond the hit itself, and whether it rings.
TEST(Shots, ImpactsByWeaponAndSplash) {
  struct row {
    UnitType t;
    double splash;
    bool debris, ring;
  };
  // Debris needs splash or an arc, a ring needs splash: a plain bolt has neither, a shell without
  // splash only debris, and the last two rows both.
  for (const row& r :
       {row{UnitType::Spinnerette, 0, false, false}, row{UnitType::Widow, 0, true, false},
        row{UnitType::DaddyLongLegs, 22, true, true}, row{UnitType::Spinnerette, 30, true, true}}) {
    combatscene::Scene s;
    const beamStyle st = styleForAttacker(r.t);
    // The target width of 0 also keeps impact from adding its rectangle flash.
    s.fxr->launch(st, 0, 0, 20, 0, 0, r.splash, st.kind == weaponLob ? 40 : 0, 4);
    fx::Effects ref;
    // Stands for the glint that launch queues. Only the count is compared, so its size and colour
    // do not matter.
    ref.Glint(0, 0, 1, 1, {});
    ref.Hit(st.race, 20, 0, 0);
    const size_t plain = ref.pending.size();
    // Called directly because Update would cut a step of one second to 1/60. It exceeds the
    // longest flight, so the shot lands without queuing a head or trail.
    s.fxr->advanceImpacts(1);
    const size_t got = s.pending();
    if (r.debris)
      EXPECT_GT(got, plain) << unit::String(r.t);
    else
      EXPECT_EQ(got, plain) << unit::String(r.t);
    // A ring shows up as one entry in active_, added by Blast.
    EXPECT_EQ(s.fxr->active().size(), r.ring ? 1u : 0u) << unit::String(r.t);
  }
}

// ---- blasts -------------------------------------------------------------------------------------------

TEST(Blasts, NothingAtAllWithoutARadius) {
  combatscene::Scene s;
  // Each of these must return before adding a ring or a light; NaN gets through a plain r <= 0
  // test, so it has its own case.
  for (double r : {0.0, -5.0, std::nan("")}) s.fxr->Blast({200, 10, 10, 255}, 10, 10, r);
  EXPECT_TRUE(s.fxr->active().empty());
  EXPECT_EQ(s.flashes(), 0u);
  s.fxr->Blast({200, 10, 10, 255}, 100, 80, 30);
  ASSERT_EQ(s.fxr->active().size(), 1u);
  EXPECT_EQ(s.flashes(), 1u);
  const auto& seq = s.fxr->active()[0].renderable;
  // The ring is centred on the blast: its canvas is 60 wide, so the corner is at 100 - 30 = 70 and
  // 80 - 30 = 50.
  EXPECT_EQ(seq->X(), 70);
  EXPECT_EQ(seq->Y(), 50);
  EXPECT_EQ(seq->GetLayer(), 23);
  // Two steps reach 0.30 seconds, short of the 0.34 lifetime; the extra 0.05 goes past it.
  s.fxr->Update(0.15);
  s.fxr->Update(0.15);
  EXPECT_EQ(s.fxr->active().size(), 1u);
  s.fxr->Update(0.05);
  EXPECT_TRUE(s.fxr->active().empty());
  EXPECT_EQ(seq->GetLayer(), gr::UndrawLayer);
}

TEST(Blasts, ATransparentFlashAddsNoLight) {
  fx::lightBuffer lb;
  lb.reset(64, 64, 0, 0);
  fx::Light l;
  l.X = l.Y = 32;
  l.Radius = 20;
  // Intensity and radius are those of a visible light, so the colour alone has to make it dark.
  l.Color = flashColor({0, 0, 0, 0});
  l.Intensity = 0.9;
  lb.addRadial(l);
  Image img(64, 64);
  img.Fill({40, 40, 40, 255});
  const Image before = img;
  lb.bloom();
  // The whole light pass runs over a plain grey picture, and no pixel may change.
  lb.composite(img, 0, 0);
  EXPECT_EQ(img, before);
}

TEST(Blasts, RingFramesAreCachedPerWholeRadiusAndColourAndCentred) {
  const Pixel c{120, 60, 30, 200};
  // The radius 30.2 is asked for first, so the shared frames are built with its fraction, which
  // the expected ring radii below use.
  const ringFrameSet a = ringFrames(c, 30.2), b = ringFrames(c, 30.9);
  // Compares pointers: both requests must return the very same sprites, not equal copies.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(a[i], b[i]);
  EXPECT_NE(ringFrames(c, 31)[0], a[0]);
  EXPECT_NE(ringFrames({120, 60, 30, 201}, 30.2)[0], a[0]);
  // Frame i: radius (0.35 + 0.13 i) r on a 60 px canvas, symmetric about its centre, its
  // alpha (1 − i/6) of the colour's.
  for (size_t i = 0; i < 6; ++i) {
    const Image& img = *a[i]->GetRGBA();
    ASSERT_EQ(img.width, 60);
    ASSERT_EQ(img.height, 60);
    int left = -1, right = -1;
    // Walks the row through the centre to find the outermost painted pixels, which lie on the
    // ring's left and right edges.
    for (int x = 0; x < 60; ++x)
      if (img.At(x, 30).a != 0) {
        if (left < 0) left = x;
        right = x;
      }
    const double ri = (0.35 + 0.65 * i / 5.0) * 30.2;
    EXPECT_NEAR(30 - left, ri, 1.5) << i;
    // The right pixel's outer edge is at right + 1, which makes this distance comparable with the
    // left one; 1.5 pixels allow for rounding and line width.
    EXPECT_NEAR(right + 1 - 30, ri, 1.5) << i;
    const int alpha = static_cast<int>((1 - i / 6.0) * 200);
    EXPECT_EQ(img.At(left, 30).a, alpha) << i;
    // Repeats the integer steps of withAlpha so the match is exact: frame 1 has alpha 166 and red
    // 166 * 120 / 200 = 99.
    EXPECT_EQ(img.At(left, 30).r, alpha * 120 / 200) << i;
  }
  // A fully transparent colour rings nothing.
  for (const auto& f : ringFrames({0, 0, 0, 0}, 20))
    for (size_t k = 3; k < f->GetRGBA()->pix.size(); k += 4) ASSERT_EQ(f->GetRGBA()->pix[k], 0);
}

TEST(Blasts, TheSequencePlaysItsSixFramesOnItsClock) {
  combatscene::Scene s;
  auto t = grevel::timing::TimePoint{};
  // Set before the blast, because Blast hands the clock to the sequence when it creates it.
  s.fxr->ringClock = [&t] { return t; };
  s.fxr->Blast({200, 10, 10, 255}, 100, 100, 40);
  auto seq = std::dynamic_pointer_cast<gr::Sequence>(s.fxr->active()[0].renderable);
  ASSERT_TRUE(seq);
  EXPECT_EQ(seq->Len(), 6u);
  Image img(200, 200);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(seq->SheetPos(), f);
    // One frame lasts 17 / 300 seconds, about 56.7 milliseconds, so 57 is just enough to bring the
    // next picture at the following draw.
    t += std::chrono::milliseconds(57);
    seq->Draw(img, 0, 0);
  }
}

// ---- markers ------------------------------------------------------------------------------------------

TEST(Markers, ShrinkInFourStepsAndGoAfter045Seconds) {
  combatscene::Scene s;
  s.fxr->ShowCommand(command::CommandType::Move, false, 200, 100);
  ASSERT_EQ(s.fxr->markers().size(), 1u);
  // Keeps its own pointer to the first ring, so its layer can still be read after the marker has
  // replaced it.
  const auto ring0 = s.fxr->markers()[0]->ring;
  // The first half width is 22: the corner is at 200 - 22 = 178, and the reported size is 2 * 22 +
  // 3 = 47.
  EXPECT_EQ(ring0->X(), 178);
  EXPECT_EQ(ring0->GetDims().X(), 47);
  EXPECT_EQ(ring0->GetLayer(), 30);
  struct row {
    double dt;
    int half;
  };
  // Time runs to 0.1, 0.12, 0.2325, 0.345 and 0.445 seconds. The first row shows the ring
  // unchanged within its step, and the last shows the smallest size held until the marker ends.
  for (const row& r : {row{0.1, 22}, row{0.02, 18}, row{0.1125, 13}, row{0.1125, 8}, row{0.1, 8}}) {
    s.fxr->Update(r.dt);
    ASSERT_EQ(s.fxr->markers().size(), 1u);
    EXPECT_EQ(s.fxr->markers()[0]->ring->X(), 200 - r.half) << s.fxr->markers()[0]->elapsed;
  }
  // The old ring must have been undrawn when the smaller one took its place, or both would be
  // visible.
  EXPECT_EQ(ring0->GetLayer(), gr::UndrawLayer);
  const auto last = s.fxr->markers()[0]->ring;
  // Takes the marker just past its 0.45 seconds, which must remove it and undraw its last ring.
  s.fxr->Update(0.006);  // 0.4505 s
  EXPECT_TRUE(s.fxr->markers().empty());
  EXPECT_EQ(last->GetLayer(), gr::UndrawLayer);
}

}  // namespace
}  // namespace corv::renderer
