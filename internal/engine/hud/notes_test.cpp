/*
 * Pins down the short notes a unit's card shows and how they are laid out in pixels. The first
 * group of tests puts units into a small world, changes one condition at a time and compares what
 * unitNotes returns, both text and colour. The second group hands ready-made notes to paintNotes
 * and compares the whole picture with one built from single hudart::Text calls. Expected positions
 * come from measuring the same font face, so no glyph width is written down.
 */
#include "internal/engine/hud/notes.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/domain/ability/ability.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {
namespace {

using ability::AbilityType;
using ability::Effect;
using hudart::Image;
using unit::UnitType;

// Each test gets a fresh world with players 0 and 1 already in it, so units can be spawned for
// either side. Nothing advances the world's time here: health, time since the last hit and effects
// are set by hand and read back at once.
class UnitNotes : public testing::Test {
 protected:
  void SetUp() override {
    w = world::NewSized(3000, 3000);
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
  }
  // A unit of owner whose centre is (cx, cy).
  unit::Unit* unitAt(UnitType t, int owner, double cx, double cy) {
    // The spawn position is the corner with the smaller coordinates, so half the size is taken off
    // each axis to put the centre on (cx, cy).
    const unit::Stats s = unit::StatsFor(t);
    return w->SpawnUnit(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
  }
  // Drops the colours for tests that care only about wording and order. The viewer is player 0
  // unless a test names another, which matters for notes that depend on who is looking.
  std::vector<std::string> texts(const unit::Unit& u, int viewer = 0) {
    std::vector<std::string> out;
    for (const cardNote& n : unitNotes(*w, viewer, u)) out.push_back(n.text);
    return out;
  }

  std::unique_ptr<world::World> w;
};

// The seconds left are rounded up, so 2.2 reads as 3s and 0.01 still reads as 1s, while an effect
// with 0 left gives no note. The share becomes a percentage: 0.35 reads as 35%. Venom and Repair
// give no note even with time left.
TEST_F(UnitNotes, TimedEffects) {
  unit::Unit* u = unitAt(UnitType::Clanker, 0, 500, 500);
  struct {
    Effect e;
    std::vector<cardNote> want;
  } cases[] = {
      {{AbilityType::Slow, 2.2, 0.35}, {{"Webbed: 35% slower, 3s", kNoteWebbed}}},
      {{AbilityType::Slow, 0, 0.35}, {}},
      {{AbilityType::Venom, 4, 0.5}, {}},
      {{AbilityType::MarkTarget, 5, 0.25}, {{"Marked: takes 25% more damage, 5s", kNoteMarked}}},
      {{AbilityType::Overclock, 0.01, 0.5}, {{"Overclocked: fires 50% faster, 1s", kNoteOverclocked}}},
      // %.0f rounds a half to even.
      {{AbilityType::MarkTarget, 1, 0.125}, {{"Marked: takes 12% more damage, 1s", kNoteMarked}}},
      {{AbilityType::Repair, 3, 1}, {}},
  };
  for (const auto& c : cases) {
    // Restoring replaces what the unit carried before. The second case depends on this: it expects
    // no note right after a case that left the unit webbed.
    w->RestoreEffects({{u->ID, {c.e}}});
    EXPECT_EQ(unitNotes(*w, 0, *u), c.want) << static_cast<int>(c.e.Type) << " " << c.e.Remaining;
  }
  // Several effects keep their stored order.
  w->RestoreEffects({{u->ID, {{AbilityType::Overclock, 2, 0.3}, {AbilityType::Slow, 1.5, 0.2}}}});
  EXPECT_EQ(texts(*u),
            (std::vector<std::string>{"Overclocked: fires 30% faster, 2s", "Webbed: 20% slower, 2s"}));
}

// The two mending notes exclude each other, and the oxygen one wins: this unit is 150 from the
// Erythrocyte and also long unhit, yet only one note appears.
TEST_F(UnitNotes, Mending) {
  unit::Unit* ery = unitAt(UnitType::Erythrocyte, 0, 500, 500);
  unit::Unit* near = unitAt(UnitType::Phagocyte, 0, 650, 500);
  near->HP = near->MaxHP - 10;
  near->SinceHit = 10;
  EXPECT_EQ(unitNotes(*w, 0, *near), (std::vector<cardNote>{{"Oxygenated: mending fast", kNoteOxygenated}}));

  // At 1000 from the Erythrocyte only the slower mending is left. It needs 4 s without a hit, the
  // limit included: 4 passes and 3.9 does not.
  unit::Unit* far = unitAt(UnitType::Phagocyte, 0, 1500, 500);
  far->HP = far->MaxHP - 10;
  far->SinceHit = 4;
  EXPECT_EQ(unitNotes(*w, 0, *far),
            (std::vector<cardNote>{{"Recovering: mending while unhit", kNoteRecovering}}));
  far->SinceHit = 3.9;
  EXPECT_TRUE(texts(*far).empty()) << "hit less than 4 s ago";

  // Another faction's hurt unit beside the Erythrocyte mends neither way; nor does an enemy's
  // Erythrocyte oxygenate, nor one at full health, nor the Erythrocyte itself.
  unit::Unit* bot = unitAt(UnitType::Clanker, 0, 500, 650);
  bot->HP = bot->MaxHP - 10;
  // Ten seconds unhit would satisfy the waiting time, so the empty result below can only come from
  // the unit's faction.
  bot->SinceHit = 10;
  EXPECT_TRUE(texts(*bot).empty());
  unit::Unit* foe = unitAt(UnitType::Phagocyte, 1, 500, 350);
  foe->HP = foe->MaxHP - 10;
  // One second since the last hit rules out the recovering note, which leaves oxygen as the only
  // note that could appear.
  foe->SinceHit = 1;
  EXPECT_TRUE(texts(*foe, 1).empty());
  near->HP = near->MaxHP;
  EXPECT_TRUE(texts(*near).empty());
  ery->HP = ery->MaxHP - 50;
  // A fresh hit rules out recovering again, so an empty list shows that the Erythrocyte does not
  // count itself as a source.
  ery->SinceHit = 0;
  EXPECT_TRUE(texts(*ery).empty());
  ery->Alive = false;
  // The unit still has its 10 s unhit from the start of the test, so losing the oxygen source
  // makes it fall back to the recovering note.
  near->HP = near->MaxHP - 10;
  EXPECT_EQ(texts(*near), (std::vector<std::string>{"Recovering: mending while unhit"}))
      << "a dead Erythrocyte";
}

// The plateau is a square from 800 to 1200 on both axes. One unit stands at its centre and the
// other well outside, with the same type and owner, so position alone decides.
TEST_F(UnitNotes, HighGround) {
  w->SetPlateaus({world::Plateau{{{800, 800}, {1200, 800}, {1200, 1200}, {800, 1200}}}});
  unit::Unit* up = unitAt(UnitType::Clanker, 0, 1000, 1000);
  unit::Unit* down = unitAt(UnitType::Clanker, 0, 300, 300);
  EXPECT_EQ(unitNotes(*w, 0, *up),
            (std::vector<cardNote>{{"High ground: takes 30% less from below", kNoteHighGround}}));
  EXPECT_TRUE(texts(*down).empty());
}

// Each remembered kill is worth 3%, up to 30%: 4 kills give 12%, 10 give 30%, and 12 would give
// 36% but are held at 30%. The line lists the three largest and counts the rest, so the single
// Brood Mother kill, worth 3%, becomes "+1 more". Daddy Long Legs comes before Tick Rider despite
// fewer kills, so equal percentages are not ordered by kill count.
TEST_F(UnitNotes, CellularMemory) {
  w->Memory = std::map<int, std::map<UnitType, int>>{
      {0,
       {{UnitType::Spiderling, 4},
        {UnitType::DaddyLongLegs, 10},
        {UnitType::BroodMother, 1},
        {UnitType::TickRider, 12}}},
  };
  const std::string line = "Memory +30% Daddy Long Legs · +30% Tick Rider · +12% Spiderling · +1 more";
  EXPECT_EQ(memoryLine(*w, 0), line);

  unit::Unit* cell = unitAt(UnitType::TCell, 0, 500, 500);
  EXPECT_EQ(unitNotes(*w, 0, *cell), (std::vector<cardNote>{{line, kNoteMemory}}));
  unit::Unit* bot = unitAt(UnitType::Clanker, 0, 700, 500);
  EXPECT_TRUE(texts(*bot).empty()) << "not a Rirudi Viruzezo unit";
  unit::Unit* tick = unitAt(UnitType::TickRider, 1, 900, 500);
  // On an enemy's card the note speaks of that one type, from the viewer's memory rather than the
  // owner's: player 0 has 12 Tick Rider kills, hence the capped 30%.
  EXPECT_EQ(unitNotes(*w, 0, *tick),
            (std::vector<cardNote>{{"Your cells remember it: +30% damage", kNoteMemory}}));
  unit::Unit* widow = unitAt(UnitType::Widow, 1, 1100, 500);
  EXPECT_TRUE(texts(*widow).empty()) << "never killed one";
  EXPECT_TRUE(texts(*tick, 1).empty()) << "its own owner remembers nothing";

  // Exactly three entries: no count; a player with no kills: nothing.
  w->Memory = std::map<int, std::map<UnitType, int>>{
      {0, {{UnitType::Spiderling, 1}, {UnitType::Widow, 2}, {UnitType::Fangboi, 2}, {UnitType::Mite, 0}}},
      {1, {}},
  };
  // The Mite entry with zero kills is left out and does not add to a "more" count either.
  EXPECT_EQ(memoryLine(*w, 0), "Memory +6% Fangboi · +6% Widow · +3% Spiderling");
  EXPECT_EQ(memoryLine(*w, 1), "");
  // Player 2 has no entry at all, unlike player 1 with an empty one; both must read as no memory.
  EXPECT_EQ(memoryLine(*w, 2), "");
  w->Memory.reset();
  EXPECT_EQ(memoryLine(*w, 0), "");
  EXPECT_TRUE(texts(*cell).empty()) << "no kills remembered";
}

// One unit meets all four conditions at once, which fixes the order: timed effects, mending, high
// ground, memory. Missing a single health point is enough to count as hurt, and 5 kills at 3% give
// the 15%.
TEST_F(UnitNotes, Order) {
  w->SetPlateaus({world::Plateau{{{800, 800}, {1200, 800}, {1200, 1200}, {800, 1200}}}});
  w->Memory = std::map<int, std::map<UnitType, int>>{{0, {{UnitType::Clanker, 5}}}};
  unit::Unit* u = unitAt(UnitType::TCell, 0, 1000, 1000);
  u->HP = u->MaxHP - 1;
  u->SinceHit = 5;
  w->RestoreEffects({{u->ID, {{AbilityType::MarkTarget, 3, 0.2}}}});
  EXPECT_EQ(texts(*u),
            (std::vector<std::string>{"Marked: takes 20% more damage, 3s", "Recovering: mending while unhit",
                                      "High ground: takes 30% less from below", "Memory +15% Clanker"}));
}

// paintNotes places each note exactly where hudart::Text would draw it alone.
TEST(PaintNotes, FlowsAndWraps) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, 13);
  const std::vector<cardNote> notes = {
      {"Webbed: 35% slower, 3s", kNoteWebbed},
      {"High ground: takes 30% less from below", kNoteHighGround},
      {"Memory +30% Tick Rider", kNoteMemory},
  };
  const int w0 = hudart::Measure(face, notes[0].text), w1 = hudart::Measure(face, notes[1].text);
  // The line has room for two notes and the 14-pixel gap between them, plus 5 to spare. A third
  // would need another gap before it, which is already more than 5, so it must wrap.
  const int x0 = 10, y = 20, width = w0 + 14 + w1 + 5;

  Image got(600, 80);
  // The pen and the line start are separate arguments. They are equal here, so the first note
  // begins at the left edge and the third returns to it, 18 pixels lower.
  paintNotes(l, got, x0, x0, y, width, notes);
  Image want(600, 80);
  hudart::Text(want, face, x0, y, notes[0].text, notes[0].c);
  hudart::Text(want, face, x0 + w0 + 14, y, notes[1].text, notes[1].c);
  hudart::Text(want, face, x0, y + 18, notes[2].text, notes[2].c);
  EXPECT_EQ(got, want);
}

TEST(PaintNotes, CutsAWideNoteAndStartsItOnANewLine) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, 13);
  const std::vector<cardNote> notes = {
      {"Memory +30% Daddy Long Legs · +30% Tick Rider · +12% Spiderling · +1 more", kNoteMemory},
  };
  const int width = 150;
  const std::string cut = hudart::Fit(face, notes[0].text, width);
  // These three checks guard the setup: the text must really be shortened, end in the ellipsis and
  // fit a full line. The ellipsis takes three bytes in UTF-8, hence the last three bytes.
  ASSERT_LT(cut.size(), notes[0].text.size());
  ASSERT_EQ(cut.substr(cut.size() - 3), "…");
  ASSERT_LE(hudart::Measure(face, cut), width);

  // The pen after a trait chip: the note does not fit the rest of the line.
  Image got(400, 80);
  paintNotes(l, got, 60, 10, 20, width, notes);
  Image want(400, 80);
  hudart::Text(want, face, 10, 38, cut, kNoteMemory);
  EXPECT_EQ(got, want);

  // At the line start it stays on the line.
  Image got2(400, 80);
  // A note too wide even for an empty line must not wrap from the line start, as a new line would
  // offer no more room.
  paintNotes(l, got2, 10, 10, 20, width, notes);
  Image want2(400, 80);
  hudart::Text(want2, face, 10, 20, cut, kNoteMemory);
  EXPECT_EQ(got2, want2);
}

TEST(PaintNotes, ScalesWithTheLayout) {
  // At s = 2 the face is font(13) = 26 px, the gap 28 and the line step 36.
  const hudLayout l = computeHUDLayoutAt(3840, 2160, 1);
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, 26);
  const std::vector<cardNote> notes = {{"Webbed: 35% slower, 3s", kNoteWebbed}, {"Marked", kNoteMarked}};
  const int w0 = hudart::Measure(face, notes[0].text);
  Image got(900, 120);
  // Ten pixels after the first note cannot hold the gap of 28, so the second goes to 30 + 36 = 66.
  paintNotes(l, got, 0, 0, 30, w0 + 10, notes);
  Image want(900, 120);
  hudart::Text(want, face, 0, 30, notes[0].text, kNoteWebbed);
  hudart::Text(want, face, 0, 66, notes[1].text, kNoteMarked);
  EXPECT_EQ(got, want);
  Image wide(900, 120);
  paintNotes(l, wide, 0, 0, 30, 800, notes);
  Image want2(900, 120);
  hudart::Text(want2, face, 0, 30, notes[0].text, kNoteWebbed);
  hudart::Text(want2, face, w0 + 28, 30, notes[1].text, kNoteMarked);
  EXPECT_EQ(wide, want2);
}

}  // namespace
}  // namespace corv::hud
