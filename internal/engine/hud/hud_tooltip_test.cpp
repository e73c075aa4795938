// The command-card tooltips' texts, the size and wrapping every tooltip shares, its painting's
// fixed parts and the framed background cached per size.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "internal/domain/ability/ability.h"
#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/hud/selection_test.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {
namespace {

using unit::UnitType;

// An action with only its kind set; whatever a test doesn't fill in keeps the default, so an empty
// Name or Label in a case is deliberate.
ui::RailAction slot(ui::RailKind k) {
  ui::RailAction a;
  a.Kind = k;
  return a;
}

// The expected stats line, built from the unit's current stats rather than from literals, so a
// change of balance needs no edit here. Only the wording, the order and the range without decimals
// are fixed.
std::string statsOf(UnitType u) {
  const unit::Stats s = unit::StatsFor(u);
  return fmt::format("{} HP · {} armour · {} {} · range {:.0f}", s.MaxHP, s.Armor, s.Attack,
                     damageName(s.Damage), s.AttackRange);
}

// Runs one action per kind of slot through forAction and compares the whole record. Most actions
// are copies of an earlier one with a few fields changed, so the order of the set-up matters: a
// field set after a copy is made doesn't reach the copy.
TEST(CardTooltip, TextsBySlot) {
  contest::bench b(unit::Race::Vavuzoviv);
  contest::probe& h = *b.hud;

  ui::RailAction build = slot(ui::RailBuild);
  build.Building = building::BuildingType::AssemblyLine;
  build.Name = "Assembly Line";
  build.Label = "[A] Assembly Line  150E";
  build.Hotkey = "A";

  ui::RailAction train = slot(ui::RailTrain);
  train.Unit = UnitType::Clanker;
  train.Name = "Clanker";

  ui::RailAction noRole = slot(ui::RailTrain);
  // A value for which no role text is expected. With no Name or Label either, the title must come
  // out empty and the first line must be the stats rather than a blank entry.
  noRole.Unit = static_cast<UnitType>(99);

  ui::RailAction lvl = slot(ui::RailResearch);
  lvl.Upgrade = upgrade::UpgradeType::HardenedAlloy;
  lvl.Level = 1;
  lvl.MaxLevel = 3;
  // Shares the kind with lvl but has a single level, where "Level 0 of 1" would tell the player
  // nothing and must be left out.
  ui::RailAction once = lvl;
  once.Upgrade = upgrade::UpgradeType::TurboFirmware;
  once.Level = 0;
  once.MaxLevel = 1;

  ui::RailAction ab = slot(ui::RailAbility);
  ab.Unit = UnitType::Zapper;
  ab.Name = "Overcharge";
  ab.Blurb = "shocks every machine nearby.";
  // Not a whole number on purpose: the 3.2 seconds left must read 4s, since rounding to nearest
  // would give 3s. The full cooldown of 20 goes into the facts line instead.
  ab.Cooldown = 3.2;
  ab.CooldownMax = 20;
  ab.Ability.CastRange = 300;
  // This half and the 2.5 below are exact in binary, so the result doesn't hang on representation
  // error: the expected texts are 80 and 2, not 81 and 3.
  ab.Ability.Radius = 80.5;
  ab.Ability.Duration = 2.5;
  // Sets up two competing warnings, a lock reason and a running cooldown; the expected text shows
  // that the cooldown wins.
  ab.Disabled = true;
  ab.Reason = "TECH";
  ui::RailAction bare = ab;  // nothing but its owner and a cooldown of 0
  bare.Blurb.clear();
  bare.Cooldown = bare.CooldownMax = 0;
  bare.Ability = {};
  // The copied Reason is still "TECH", so the empty warning expected for this slot also shows that
  // a reason counts only while the slot is disabled.
  bare.Disabled = false;

  ui::RailAction sell = slot(ui::RailSell);
  sell.Label = "Sell";
  sell.Blurb = "returns half.";
  sell.Disabled = true;
  sell.Reason = "FUNDS";

  // Copied from train after its unit and name are set, so the title and lines must match the
  // enabled slot's and only the warning differs.
  ui::RailAction supply = train;
  supply.Disabled = true;
  supply.Reason = "SUPPLY";

  const std::string zapper(unit::String(UnitType::Zapper));
  // Shared by the enabled and the disabled train slot. The traits line is added only when the unit
  // has traits, as an empty entry would make the lists differ in length.
  const std::vector<std::string> trainLines = [&] {
    std::vector<std::string> l{std::string(unit::Role(UnitType::Clanker)), statsOf(UnitType::Clanker),
                               unitMatchup(UnitType::Clanker)};
    const auto traits = unitTraits(UnitType::Clanker);
    if (!traits.empty()) l.push_back(fmt::format("{}", fmt::join(traits, " · ")));
    return l;
  }();

  struct {
    const char* name;
    ui::RailAction a;
    std::string title;
    std::vector<std::string> lines;
    std::string warn;
  } cases[] = {
      {"build: the structure's role",
       build,
       "Assembly Line",
       {buildingRole(build.Building, unit::Race::Vavuzoviv)},
       ""},
      {"train: role, stats, matchup, traits", train, "Clanker", trainLines, ""},
      {"train without a role starts with its stats",
       noRole,
       "",
       {statsOf(noRole.Unit), unitMatchup(noRole.Unit)},
       ""},
      {"research: effect and level", lvl, "", {researchText(lvl.Upgrade), "Level 1 of 3"}, ""},
      {"research of one level: no level line", once, "", {researchText(once.Upgrade)}, ""},
      {"a recharging ability warns in whole seconds up, even when disabled",
       ab,
       "Overcharge",
       {zapper + " ability: the selected " + zapper + "s cast it", "Shocks every machine nearby.",
        "Cooldown 20s · range 300 · radius 80 · lasts 2s"},
       "Recharging — 4s"},
      {"an ability without blurb or facts",
       bare,
       "Overcharge",
       {zapper + " ability: the selected " + zapper + "s cast it"},
       ""},
      {"no name: the label is the title; a capitalised blurb; the lock reason",
       sell,
       "Sell",
       {"Returns half."},
       "Not enough resources"},
      {"a disabled train slot", supply, "Clanker", trainLines, lockReason(unit::Race::Vavuzoviv, supply)},
  };
  // The hotkey and the cost are compared with the action itself, not with a column of the table:
  // forAction has to carry them over unchanged.
  for (const auto& c : cases) {
    const tooltip t = h.tipPanel().forAction(c.a);
    EXPECT_EQ(t.title, c.title) << c.name;
    EXPECT_EQ(t.hotkey, c.a.Hotkey) << c.name;
    EXPECT_EQ(t.lines, c.lines) << c.name;
    EXPECT_EQ(t.warn, c.warn) << c.name;
    EXPECT_EQ(t.cost.Cost.Energy, c.a.Cost.Energy) << c.name;
    EXPECT_EQ(t.cost.Kind, c.a.Kind) << c.name;
  }
  // The table compares this warning with lockReason's own result, which would pass whatever the
  // words were. This pins the first 15 characters, the trailing space included.
  EXPECT_EQ(h.tipPanel().forAction(supply).warn.substr(0, 15), "Supply blocked ");
}

// Checks the height against a sum worked out by hand: 22 of padding and 30 for the title, then 24
// for a cost row, 19 per wrapped line and 22 for a warning, rounded up to a multiple of 20, all
// scaled.
TEST(CardTooltip, SizeInStepsOfS20) {
  // The fractional scale matters because px gives whole pixels: the terms must be scaled one by
  // one and then added, which can differ from scaling their sum.
  for (double scale : {1.0, 1.5}) {
    contest::bench b(unit::Race::Rivuziva);
    contest::probe& h = *b.hud;
    h.SetUIScale(scale);
    const hudLayout& l = h.Layout();
    ui::RailAction priced;
    // A supply cost alone is enough to bring in the cost row.
    priced.Supply = 2;
    // Short enough to stay on one line at this width, so the number of entries equals the number
    // of lines counted in natural.
    auto lines = [](int n) { return std::vector<std::string>(static_cast<size_t>(n), "Short."); };
    struct {
      const char* name;
      tooltip t;
      int natural;  // before rounding up
    } cases[] = {
        {"title only", tooltip{"T", "", {}, {}, ""}, l.px(22) + l.px(30)},
        {"a cost row and a warning", tooltip{"T", "", priced, lines(2), "W"},
         l.px(22) + l.px(30) + l.px(24) + 2 * l.px(19) + l.px(22)},
        {"eleven lines", tooltip{"T", "", {}, lines(11), ""}, l.px(22) + l.px(30) + 11 * l.px(19)},
        {"twelve lines", tooltip{"T", "", {}, lines(12), ""}, l.px(22) + l.px(30) + 12 * l.px(19)},
        {"an empty entry takes no room", tooltip{"T", "", {}, {"", "Short.", ""}, ""},
         l.px(22) + l.px(30) + l.px(19)},
    };
    for (const auto& c : cases) {
      const auto s = h.tipPanel().sizeOf(c.t);
      const int step = l.px(20);
      EXPECT_EQ(s.w, l.px(400)) << c.name;
      // Integer rounding up to the next step. At scale 1 the cost row case is 22 + 30 + 24 + 38 +
      // 22 = 136, and (136 + 19) / 20 * 20 = 140; a height already on a step stays as it is.
      EXPECT_EQ(s.h, (c.natural + step - 1) / step * step) << c.name << " at " << scale;
      // An empty entry adds no height but still has its own list, so wrapped and lines can be
      // walked by the same index.
      EXPECT_EQ(s.wrapped.size(), c.t.lines.size()) << c.name;
    }
  }

  // At scale 1: eleven lines are 261 = 13·20 + 1 px high and grow to 280; twelve are 280 and stay.
  contest::bench b(unit::Race::Rivuziva);
  EXPECT_EQ(b.hud->tipPanel().sizeOf(tooltip{"T", "", {}, std::vector<std::string>(11, "x"), ""}).h, 280);
  EXPECT_EQ(b.hud->tipPanel().sizeOf(tooltip{"T", "", {}, std::vector<std::string>(12, "x"), ""}).h, 280);
  // The cost row alone is S(24): without energy, biomass, supply and time it goes.
  ui::RailAction timed;
  // Under half a second, which would round to 0, yet the row must still appear: the time itself is
  // tested, not its rounded text.
  timed.Time = 0.4;
  EXPECT_EQ(b.hud->tipPanel().sizeOf(tooltip{"T", "", timed, std::vector<std::string>(3, "x"), ""}).h -
                b.hud->tipPanel().sizeOf(tooltip{"T", "", {}, std::vector<std::string>(3, "x"), ""}).h,
            20);  // 52 + 57 = 109 → 120, and with the row 133 → 140

  // Wrapping at S(400) − S(36) in the medium face at font(14); a word too long stays whole.
  const hudLayout& l = b.hud->Layout();
  const std::string longLine =
      "Every unit takes supply and each structure of the right kind adds more of it, up to two hundred.";
  // Without a space there is nowhere to break, so the result must be one line even though it is
  // wider than the tooltip.
  const std::string word(120, 'w');
  const auto s = b.hud->tipPanel().sizeOf(tooltip{"T", "", {}, {longLine, word}, ""});
  const hudart::FontFace face = hudart::Face(hudart::WeightMedium, l.font(14));
  EXPECT_EQ(s.wrapped[0], hudart::Wrap(face, longLine, l.px(364)));
  // Keeps the comparison above meaningful: if the text fitted on one line, wrapping at a wrong
  // width could pass unnoticed.
  EXPECT_GE(s.wrapped[0].size(), 2u);
  EXPECT_EQ(s.wrapped[1], std::vector<std::string>{word});
}

TEST(CardTooltip, FramePaintedOncePerSizeAndDroppedWithTheLayout) {
  contest::bench b(unit::Race::RirudiViruzezo);
  contest::probe& h = *b.hud;
  const ImagePtr first = h.tipPanel().frame(400, 140);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 400);
  EXPECT_EQ(first->height, 140);
  // Compares pointers, not pixels: the second call must hand back the very picture painted by the
  // first.
  EXPECT_EQ(h.tipPanel().frame(400, 140), first);
  h.tipPanel().frame(400, 160);
  // Three calls but two sizes, so two entries.
  EXPECT_EQ(h.tipPanel().frames().size(), 2u);
  // The frame as its description paints it.
  const int f = h.Layout().px(8);
  // The outer rectangle covers the whole picture and the inner one is inset by f on each side,
  // which at scale 1 is 8 to 392 across and 8 to 132 down. Any change to how frame describes its
  // background must be made here too.
  const Image want = hudart::Paint({400,
                                    140,
                                    {hudart::MakeRect(0, 0, 400, 140)},
                                    {hudart::MakeRect(f, f, 400 - f, 140 - f)},
                                    0.7 * h.Layout().s,
                                    7},
                                   h.th());
  EXPECT_TRUE(*first == want);

  // The painted tooltip starts from its frame: a corner away from every text is the frame's.
  const Image tip = h.tip(tooltip{"Energy", "", {}, {"A line."}, ""});
  const ImagePtr frame = h.tipPanel().frame(tip.width, tip.height);
  // The bottom left square of f by f pixels lies wholly in the border, outside the inner
  // rectangle, so text can't reach it.
  EXPECT_TRUE(seltest::sameIn(tip, *frame, hudart::MakeRect(0, tip.height - f, tip.width, tip.height)));

  // The frame's border and detail depend on the scale, but the cache key holds only width and
  // height; entries kept over a change of scale would be served with the old border.
  h.SetUIScale(1.25);
  EXPECT_TRUE(h.tipPanel().frames().empty());
}

}  // namespace
}  // namespace corv::hud
