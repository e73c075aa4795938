// The command card: its key, the emblem of an empty card, sockets and buttons, and each state a
// button can show, pinned on exact pixels away from the text (the goldens cover the text).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/selection_test.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {
namespace {

using hudart::MakeRect;
using seltest::sameIn;

// Sets only the kind and the name. The other fields keep their defaults, so the slot starts
// enabled, with no reason, hotkey, price or cooldown, and a test adds just the field it is about.
ui::RailAction act(ui::RailKind k, const std::string& name) {
  ui::RailAction a;
  a.Kind = k;
  a.Name = name;
  return a;
}

// The unit is set as well as the name because the card looks up the picture from the action, and
// the card key carries the unit too.
ui::RailAction train(unit::UnitType u) {
  ui::RailAction a = act(ui::RailTrain, std::string(unit::String(u)));
  a.Unit = u;
  return a;
}

// With left above 0 the card treats the slot as recharging and divides left by full for the wedge;
// with left 0 it paints a ready button. Disabled stays false in both cases.
ui::RailAction ability(double left, double full) {
  ui::RailAction a = act(ui::RailAbility, "Venom Spit");
  a.Unit = unit::UnitType::Spinnerette;
  a.Cooldown = left;
  a.CooldownMax = full;
  return a;
}

// Pips appear only when maxLevel is above 1, and the slot counts as under way only when the shown
// selection view is researching this same upgrade.
ui::RailAction research(upgrade::UpgradeType u, int level, int maxLevel) {
  ui::RailAction a = act(ui::RailResearch, "Research");
  a.Upgrade = u;
  a.Level = level;
  a.MaxLevel = maxLevel;
  return a;
}

// The members are initialised in the order they are declared, and each one reads those above it,
// so they must not be reordered. The layout is held by reference, while c, w and m are numbers
// copied once: a test that changed the interface scale would leave them stale.
class CardTest : public testing::Test {
 protected:
  contest::bench b{unit::Race::Rivuziva};
  contest::probe& h = *b.hud;
  const hudLayout& l = h.Layout();
  const int c = l.cell;
  const int w = hudart::CellWell(c);
  const int m = c - 2 * w;

  // One button alone in slot 0 of a card, hovered or armed as asked.
  Image one(const ui::RailAction& a, int hover = -1, int armed = -1) {
    // The rail holds a single action, so the other fourteen slots come out as sockets and the only
    // index that makes sense for hover or armed is 0.
    const std::vector<ui::RailAction> rail{a};
    return h.card(rail, hover, armed);
  }
  Rect cellRect(int i) const {
    const hudart::Pt p = h.slotAt(i);
    return MakeRect(p.X, p.Y, p.X + c, p.Y + c);
  }
  // The plate's own pixel at the left edge of the cell, where nothing else paints.
  std::string platePx(const Image& card, int i) const {
    // Column 1 lies in the border of width w around the picture. The picture, marks, wedge, chip
    // and price band all start at w or further in, so this pixel depends on the plate state alone.
    const hudart::Pt p = h.slotAt(i);
    return contest::px(card, p.X + 1, p.Y + c / 2);
  }
  // Reads the same spot of a plate drawn directly by hudart::Cell, so a plate state is recognised
  // without writing any colour into the tests.
  std::string cellPx(hudart::CellState s) const { return contest::px(*hudart::Cell(c, s, h.th()), 1, c / 2); }
};

TEST(CardKey, LeavesOutPricesHotkeysAndTheBank) {
  // 3.15 s is 31.5 tenths, rounded up to 32, which is the number expected in the key below.
  ui::RailAction a = ability(3.15, 20);
  a.Disabled = true;
  a.Reason = "SUPPLY";
  ui::RailAction r = research(upgrade::UpgradeType::Neurotoxin, 1, 3);
  // The key starts with hover, armed and the research tag, then has one group per slot: kind,
  // name, disabled, reason, tenths, level and unit. The kinds are written as the numbers 5 and 2,
  // so reordering the RailKind values breaks this line.
  EXPECT_EQ(cardKey(std::vector{a, r}, -1, 2, "1:30"),
            "-1|2|1:30;5:Venom Spit:true:SUPPLY:32:0:" + std::to_string(static_cast<int>(a.Unit)) +
                ";2:Research:false::0:1:" + std::to_string(static_cast<int>(r.Unit)));
  const std::string base = cardKey(std::vector{a}, 0, -1, "");
  ui::RailAction b = a;
  b.Cost = {50, 25};
  b.Hotkey = "Q";
  b.Supply = 2;
  b.Time = 12;
  EXPECT_EQ(cardKey(std::vector{b}, 0, -1, ""), base);
  // 31.1 tenths also round up to 32, so the key stays equal; 3.0 s gives exactly 30 and must
  // differ.
  b.Cooldown = 3.11;  // the same tenth
  EXPECT_EQ(cardKey(std::vector{b}, 0, -1, ""), base);
  b.Cooldown = 3.0;
  EXPECT_NE(cardKey(std::vector{b}, 0, -1, ""), base);
}

TEST_F(CardTest, NothingToDoShowsTheEmblemAlone) {
  const std::vector<ui::RailAction> none;
  // A rail made only of spacers has entries but no action, so it must take the same early return
  // as an empty rail and paint no sockets.
  const std::vector<ui::RailAction> padding(15, ui::Spacer());
  const Image empty = h.card(none);
  const Image padded = h.card(padding);
  Image ref(empty.width, empty.height);
  // The same size rule as the card's paint: the shorter side less a scaled margin, centred with
  // the same integer division, so that the pictures can be compared pixel for pixel.
  const int e = std::min(empty.width, empty.height) - l.px(20);
  hudart::Blit(ref, emblemImage(e, h.th()).get(), (empty.width - e) / 2, (empty.height - e) / 2);
  EXPECT_TRUE(sameIn(empty, ref, MakeRect(0, 0, ref.width, ref.height)));
  EXPECT_TRUE(sameIn(padded, ref, MakeRect(0, 0, ref.width, ref.height)));
}

TEST_F(CardTest, ThreeActionsThreeButtonsAndTwelveSockets) {
  // The two ways a slot can be empty are both covered: slot 3 holds a spacer, while slots 4 to 14
  // lie past the end of the rail.
  const std::vector<ui::RailAction> rail{act(ui::RailOrder, "Move"), train(unit::UnitType::Mite),
                                         act(ui::RailSell, "Sell"), ui::Spacer()};
  const Image card = h.card(rail);
  Image sockets(card.width, card.height);
  for (int i = 0; i < 15; ++i) socket(sockets, cellRect(i), h.th());
  for (int i = 0; i < 15; ++i) {
    if (i < 3) {
      EXPECT_EQ(platePx(card, i), cellPx(hudart::CellNormal)) << i;
    } else {
      EXPECT_TRUE(sameIn(card, sockets, cellRect(i))) << i;
    }
  }
  // Nothing outside the cells.
  EXPECT_EQ(card.At(h.slotAt(0).X + c, h.slotAt(0).Y + 2).a, 0);

  // A socket: a faint trim ring 2 px inside the cell around a dark well.
  const Rect r = cellRect(7);
  // The well is the screen colour with each channel halved, laid at .35 over a clear picture; the
  // ring is the trim colour at .12.
  const hudart::RGBA scr = h.th().ScreenRGBA();
  const std::string ring = contest::overClear(h.th().TrimRGBA(), 0.12);
  const std::string well =
      contest::overClear({uint8_t(scr.R / 2), uint8_t(scr.G / 2), uint8_t(scr.B / 2), 255}, 0.35);
  // Max is exclusive, so the last column of the cell is Max.X - 1. A ring at Max.X - 3 leaves two
  // clear columns on the right, just as Min.X + 2 does on the left.
  EXPECT_EQ(contest::px(sockets, r.Min.X + 2, r.Min.Y + 10), ring);
  EXPECT_EQ(contest::px(sockets, r.Max.X - 3, r.Min.Y + 10), ring);
  EXPECT_EQ(contest::px(sockets, r.Min.X + 10, r.Min.Y + 2), ring);
  EXPECT_EQ(contest::px(sockets, r.Min.X + 10, r.Max.Y - 3), ring);
  EXPECT_EQ(contest::px(sockets, r.Min.X + 3, r.Min.Y + 3), well);
  EXPECT_EQ(contest::px(sockets, r.Max.X - 4, r.Max.Y - 4), well);
  EXPECT_EQ(sockets.At(r.Min.X + 1, r.Min.Y + 10).a, 0);
  EXPECT_EQ(sockets.At(r.Max.X - 2, r.Min.Y + 10).a, 0);
}

TEST_F(CardTest, PlateStates) {
  // This case is run with the cursor on the slot, to show that a greyed plate wins over the hover
  // plate.
  ui::RailAction full = train(unit::UnitType::Mite);
  full.Disabled = true;
  full.Reason = "QUEUE FULL";
  ui::RailAction funds = train(unit::UnitType::Mite);
  funds.Disabled = true;
  funds.Reason = "FUNDS";
  // No research is running in the view shown here, so the slot is merely blocked by another one;
  // the active plate would need a matching upgrade under way.
  ui::RailAction busy = research(upgrade::UpgradeType::Neurotoxin, 0, 1);
  busy.Disabled = true;
  busy.Reason = "BUSY";
  // TECH would grey the slot by itself, but a cooldown above 0 cancels the greying.
  ui::RailAction recharging = ability(3.2, 20);
  recharging.Disabled = true;
  recharging.Reason = "TECH";
  struct {
    const char* name;
    ui::RailAction a;
    int hover, armed;
    hudart::CellState plate;
  } cases[] = {
      {"normal", train(unit::UnitType::Mite), -1, -1, hudart::CellNormal},
      {"hovered", train(unit::UnitType::Mite), 0, -1, hudart::CellHover},
      {"armed beats hovered", act(ui::RailOrder, "Attack"), 0, 0, hudart::CellActive},
      {"queue full greys", full, 0, -1, hudart::CellDisabled},
      {"armed beats greyed", full, -1, 0, hudart::CellActive},
      {"short of funds stays normal", funds, -1, -1, hudart::CellNormal},
      {"busy stays normal", busy, -1, -1, hudart::CellNormal},
      {"a recharging ability is never greyed", recharging, -1, -1, hudart::CellNormal},
  };
  for (const auto& k : cases) EXPECT_EQ(platePx(one(k.a, k.hover, k.armed), 0), cellPx(k.plate)) << k.name;
}

TEST_F(CardTest, RechargingAbility) {
  // Disabled with a reason changes nothing while it recharges: no grey, no mark.
  ui::RailAction plain = ability(3.2, 20);
  ui::RailAction locked = plain;
  locked.Disabled = true;
  locked.Reason = "TECH";
  const Image img = one(plain);
  EXPECT_TRUE(sameIn(one(locked), img, cellRect(0)));

  // The glyph in Muted: below the seconds, where the thin wedge does not reach, the button is the
  // normal plate with the muted glyph.
  const hudart::Pt p = h.slotAt(0);
  // Seven tenths of the inner square in integer arithmetic, exactly as the button computes it; a
  // rounding that differed by one pixel would shift the glyph and fail the comparison.
  const int g = 7 * m / 10;
  Image ref(img.width, img.height);
  hudart::Blit(ref, hudart::Cell(c, hudart::CellNormal, h.th()).get(), p.X, p.Y);
  hudart::Glyph glyph{};
  ASSERT_TRUE(actionGlyph(plain, glyph));
  hudart::Blit(ref, hudart::GlyphImage(glyph, g, h.th().Muted).get(), p.X + (c - g) / 2, p.Y + (c - g) / 2);
  // The seconds stand on a baseline scaled 8 px below the middle and digits do not descend, so 4
  // px more clears their outline. The wedge is 3.2 / 20 = 0.16 of a turn, less than one quarter.
  const int below = p.Y + c / 2 + l.px(8) + 4;
  EXPECT_TRUE(sameIn(img, ref, MakeRect(p.X, below, p.X + c, p.Y + c)));

  // The wedge over what is left: at three quarters the top-right quarter stays lit.
  const Image ready = one(ability(0, 20));
  // 15 of 20 seconds left gives a wedge of 0.75. The glyph also changes colour between the two
  // pictures, so the points compared lie near the corners of the inner square, outside the centred
  // glyph.
  const Image most = one(ability(15, 20));
  const int in = 2;
  const std::pair<int, int> topLeft{p.X + w + in, p.Y + w + in}, topRight{p.X + c - w - 1 - in, p.Y + w + in},
      bottomLeft{p.X + w + in, p.Y + c - w - 1 - in};
  for (auto [x, y] : {topLeft, bottomLeft})
    EXPECT_LT(most.At(x, y).r + most.At(x, y).g, ready.At(x, y).r + ready.At(x, y).g);
  EXPECT_EQ(most.At(topRight.first, topRight.second), ready.At(topRight.first, topRight.second));

  // The seconds are rounded up: 3.2 s and 4 s both read "4" (both under a full wedge), 3 s "3".
  EXPECT_TRUE(sameIn(one(ability(3.2, 3.2)), one(ability(4, 4)), cellRect(0)));
  // The wedge is full in both pictures, so the digit alone can make them differ; this also shows
  // that the equality above really covers the number.
  EXPECT_FALSE(sameIn(one(ability(3.2, 3.2)), one(ability(3, 3)), cellRect(0)));
}

TEST_F(CardTest, QueueFullGreysAndDimsWithoutAMark) {
  ui::RailAction a = train(unit::UnitType::Mite);
  a.Disabled = true;
  a.Reason = "QUEUE FULL";
  const Image img = one(a);
  // Must stop the test when it fails, since the cache's first entry is dereferenced below. One
  // entry means the icon was found and dimmed for this one button.
  ASSERT_EQ(h.look().dimCache.size(), 1u);
  const hudart::Pt p = h.slotAt(0);
  Image ref(img.width, img.height);
  hudart::Blit(ref, hudart::Cell(c, hudart::CellDisabled, h.th()).get(), p.X, p.Y);
  hudart::Blit(ref, h.look().dimCache.begin()->second.get(), p.X + w, p.Y + w);
  EXPECT_TRUE(sameIn(img, ref, cellRect(0)));

  // The dimmed copy is made once per icon.
  const ImagePtr icon = h.look().dimCache.begin()->first;
  // Compares the pointers, not the pixels: asking again must return the stored copy and not an
  // equal new one.
  EXPECT_EQ(h.look().dimmed(icon), h.look().dimCache.begin()->second);
  one(a);
  // The second paint looks the icon up again and must reach the same cache entry, so the lookup
  // has to return the same picture object for the same action and size.
  EXPECT_EQ(h.look().dimCache.size(), 1u);
}

TEST_F(CardTest, ReasonMarks) {
  const hudart::Pt p = h.slotAt(0);
  const int half = m / 2, third = m / 3;
  // The offset is halved with the same truncation as in the button, so the square fits the mark
  // exactly even when c - half is odd.
  const Rect centred = MakeRect(p.X + (c - half) / 2, p.Y + (c - half) / 2, p.X + (c - half) / 2 + half,
                                p.Y + (c - half) / 2 + half);
  const Rect topRight = MakeRect(p.X + c - w - third, p.Y + w, p.X + c - w, p.Y + w + third);
  struct {
    const char* reason;
    std::optional<Rect> mark;  // where the mark lies; none: no mark at all
  } cases[] = {
      {"BUSY", topRight},
      {"DONE", centred},
      {"TECH", centred},
      {"SUPPLY", centred},
      {"FUNDS", std::nullopt},
      {"QUEUE FULL", std::nullopt},
      {"SOMETHING NEW", std::nullopt},
  };
  for (const auto& k : cases) {
    // An order the card has no glyph for: the marks stand alone on the plate.
    ui::RailAction a = act(ui::RailOrder, "Hold");
    // With neither icon nor glyph, any pixel that differs from the plain plate must belong to the
    // reason mark.
    a.Order = static_cast<ui::Order>(99);  // no glyph either
    ui::RailAction marked = a;
    marked.Disabled = true;
    marked.Reason = k.reason;
    const Image with = one(marked);
    // The same plate unmarked: greyed where the reason greys.
    const bool greys = std::string(k.reason) != "FUNDS" && std::string(k.reason) != "BUSY";
    Image without(with.width, with.height);
    hudart::Blit(without, hudart::Cell(c, greys ? hudart::CellDisabled : hudart::CellNormal, h.th()).get(),
                 p.X, p.Y);
    // FUNDS belongs here because its sign is the red price band, and this action has no price, so
    // no band is painted at all.
    if (!k.mark) {
      EXPECT_TRUE(sameIn(with, without, cellRect(0))) << k.reason;
      continue;
    }
    EXPECT_FALSE(sameIn(with, without, *k.mark)) << k.reason;
    // Nothing changes outside the mark's square.
    for (int y = p.Y; y < p.Y + c; ++y)
      for (int x = p.X; x < p.X + c; ++x)
        if (!(x >= k.mark->Min.X && x < k.mark->Max.X && y >= k.mark->Min.Y && y < k.mark->Max.Y)) {
          // An assertion that ends the test at the first stray pixel, instead of reporting one
          // failure for each pixel of the cell.
          ASSERT_EQ(with.At(x, y), without.At(x, y)) << k.reason << " at " << x << "," << y;
        }
  }
}

TEST_F(CardTest, ResearchUnderWayAndLevelPips) {
  const upgrade::UpgradeType u = upgrade::UpgradeType::Neurotoxin;
  ui::RailAction a = research(u, 1, 3);
  a.Disabled = true;
  a.Reason = "BUSY";
  selView v;
  v.researching = true;
  v.upgrade = u;
  // Captures v by reference, so the upgrade set outside is used too; the view has to be handed
  // over before the button is painted, because the wedge takes its progress from there.
  auto paintAt = [&](double progress) {
    v.progress = progress;
    h.setShown(v);
    return one(a);
  };
  // The wedge covers 1 - progress, so 0.7 of the turn is dark in the first picture and 0.4 in the
  // second. The plate, glyph, pips and clock mark are the same in both.
  const Image early = paintAt(0.3), late = paintAt(0.6);
  EXPECT_EQ(platePx(early, 0), cellPx(hudart::CellActive));
  // The wedge shrinks: more of the inner square is lit later on.
  const hudart::Pt p = h.slotAt(0);
  int64_t litEarly = 0, litLate = 0;
  for (int y = p.Y + w; y < p.Y + c - w; ++y)
    for (int x = p.X + w; x < p.X + c - w; ++x) {
      litEarly += early.At(x, y).r + early.At(x, y).g + early.At(x, y).b;
      litLate += late.At(x, y).r + late.At(x, y).g + late.At(x, y).b;
    }
  EXPECT_LT(litEarly, litLate);
  // Another upgrade under way leaves this slot's plate alone.
  v.upgrade = upgrade::UpgradeType::BarbedSilk;
  h.setShown(v);
  // BUSY does not grey, so once the upgrades no longer match the plate falls back to normal, not
  // to disabled.
  EXPECT_EQ(platePx(one(a), 0), cellPx(hudart::CellNormal));

  // Level 1 of 3: one accent pip, then two muted ones, ending 2 px short of the inner square's edge.
  h.setShown(selView{});
  const Image pips = one(research(u, 1, 3));
  const int side = std::max(3, l.px(5));
  // Passes the colour through a one-pixel image so that it is read back in the same text form as
  // the pips; muted is built in the same way.
  const std::string accent = contest::px(
      [&] {
        Image one(1, 1);
        one.SetColor(0, 0, {h.th().AccentRGBA().R, h.th().AccentRGBA().G, h.th().AccentRGBA().B, 255});
        return one;
      }(),
      0, 0);
  const std::string muted = contest::px(
      [&] {
        Image one(1, 1);
        one.SetColor(0, 0, {h.th().Muted.R, h.th().Muted.G, h.th().Muted.B, h.th().Muted.A});
        return one;
      }(),
      0, 0);
  for (int j = 0; j < 3; ++j) {
    // With a side of 5 px the step is 7, so the pips start 21, 14 and 7 px left of the inner
    // square's right edge, and the last one ends with 2 px to spare.
    const int x = p.X + c - w - (3 - j) * (side + 2);
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{side - 1, side - 1}})
      EXPECT_EQ(contest::px(pips, x + dx, p.Y + w + 2 + dy), j < 1 ? accent : muted) << "pip " << j;
  }
  EXPECT_NE(contest::px(pips, p.X + c - w - 2, p.Y + w + 2), muted);
  // One level only: no pips.
  const Image single = one(research(u, 0, 1));
  EXPECT_NE(contest::px(single, p.X + c - w - 3 * (side + 2), p.Y + w + 2), accent);
}

TEST_F(CardTest, HotkeyChip) {
  const hudart::Pt p = h.slotAt(0);
  ui::RailAction a = act(ui::RailOrder, "Stop");
  a.Order = static_cast<ui::Order>(99);
  const Image bare = one(a);
  for (const auto& [key, size] : {std::pair{std::string("Esc"), 11.0}, std::pair{std::string("Q"), 14.0}}) {
    a.Hotkey = key;
    const Image img = one(a);
    // The chip is as wide as its text plus a scaled 7 px, measured in the face the button picks:
    // the smaller size for the longer "Esc", the larger one for other keys.
    const int bw = hudart::Measure(hudart::Face(hudart::WeightBold, l.font(size)), key) + l.px(7);
    const int right = p.X + w + bw - 1, bottom = p.Y + w + l.px(17) - 1;
    // The box's corners are black at .62 over the plate; the pixels just outside are the plate.
    for (auto [x, y] : {std::pair{right, bottom}, std::pair{p.X + w, bottom}, std::pair{right, p.Y + w}}) {
      // Blends onto the pixel of the button without a hotkey through the same blendPx call, so
      // rounding cannot cause a difference.
      Image over(1, 1);
      over.Set(0, 0, bare.At(x, y));
      blendPx(over, 0, 0, 0, 0, 0, 255, 0.62);
      EXPECT_EQ(contest::px(img, x, y), contest::px(over, 0, 0)) << key << " at " << x << "," << y;
    }
    EXPECT_EQ(img.At(right + 1, bottom), bare.At(right + 1, bottom)) << key;
    EXPECT_EQ(img.At(right, bottom + 1), bare.At(right, bottom + 1)) << key;
  }
}

TEST_F(CardTest, CostBandAndFunds) {
  const hudart::Pt p = h.slotAt(0);
  ui::RailAction a = act(ui::RailOrder, "Patrol");
  a.Order = static_cast<ui::Order>(99);
  const Image bare = one(a);
  a.Cost = {50, 0};
  // The column checked is the last one of the inner square, far from the single number, which is
  // written from the left.
  const int bh = l.px(16), x = p.X + c - w - 1, top = p.Y + c - w - bh;
  for (const char* reason : {"", "FUNDS"}) {
    a.Reason = reason;
    a.Disabled = *reason != 0;
    const Image img = one(a);
    const uint8_t red = *reason != 0 ? 120 : 0;
    for (int r = 0; r < bh; ++r) {
      Image over(1, 1);
      over.Set(0, 0, bare.At(x, top + r));
      // The product is taken in floating point before the division, so the shade really changes
      // from row to row: in a band of 16 rows, row 0 gets .5, row 8 gets .675 and row 15 about
      // .83.
      blendPx(over, 0, 0, red, 0, 0, 255, 0.5 + 0.35 * r / bh);
      EXPECT_EQ(contest::px(img, x, top + r), contest::px(over, 0, 0)) << reason << " row " << r;
    }
    EXPECT_EQ(img.At(x, top - 1), bare.At(x, top - 1)) << reason;
    EXPECT_EQ(img.At(x, top + bh), bare.At(x, top + bh)) << reason;
    EXPECT_EQ(img.At(x + 1, top), bare.At(x + 1, top)) << reason;
  }

  // The bank paints the number it cannot pay in Warn and nothing else: no bank and a rich bank
  // look the same; a bank short of energy changes only the energy number's span.
  a = train(unit::UnitType::Mite);
  // Both prices are set, so the band holds two numbers side by side and the test can tell which
  // one changed colour.
  a.Cost = {50, 120};
  h.setBank(std::nullopt);
  const Image noBank = one(a);
  h.setBank(resource::PlayerResources{500, 500, 0, 10});
  EXPECT_TRUE(sameIn(one(a), noBank, cellRect(0)));
  // One short of the price of 50. The action has no FUNDS reason, so the band itself stays black
  // and just the number turns to Warn.
  h.setBank(resource::PlayerResources{49, 500, 0, 10});
  const Image poor = one(a);
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(12.5));
  // The end of the first number: its start 2 scaled px into the band, plus its measured width and
  // one column for soft edges. The second number starts a scaled 4 px after the first.
  const int eEnd = p.X + w + l.px(2) + hudart::Measure(face, "50") + 1;
  EXPECT_FALSE(sameIn(poor, noBank, MakeRect(p.X + w, top, eEnd, p.Y + c - w)));
  EXPECT_TRUE(sameIn(poor, noBank, MakeRect(eEnd + 1, top, p.X + c, p.Y + c)));
  EXPECT_TRUE(sameIn(poor, noBank, MakeRect(p.X, p.Y, p.X + c, top)));
}

TEST_F(CardTest, OnlyKeyChangesRepaint) {
  const std::vector<uint64_t> none;
  std::vector<ui::RailAction> rail{train(unit::UnitType::Mite), ability(2.35, 20)};
  rail[0].Cost = {50, 0};
  rail[0].Hotkey = "M";
  resource::PlayerResources res{100, 50, 4, 20};
  // Runs a whole HUD frame and returns the published picture. The card keeps its own copy of the
  // rail, so a changed slot reaches it only by handing the rail over again before Update.
  auto frame = [&] {
    h.SetRail(rail, none);
    h.Update(*b.world, res, none, 0, 0, 1920, 1080, 1.0 / 60);
    return h.cardPanel().panel().sprite()->frame()->img;
  };
  const auto first = frame();
  ASSERT_TRUE(first);
  // The changes build on each other, and each picture is compared with the one just before it, so
  // the order matters: the cooldown goes from 2.35 to 2.31, both 24 tenths rounded up, and then to
  // 2.29, which is 23.
  struct {
    const char* name;
    std::function<void()> change;
    bool repaints;
  } cases[] = {
      {"the bank", [&] { res.Energy = 10; }, false},
      {"a cost", [&] { rail[0].Cost.Energy = 75; }, false},
      {"a hotkey", [&] { rail[0].Hotkey = "N"; }, false},
      {"the cooldown within its tenth", [&] { rail[1].Cooldown = 2.31; }, false},
      {"the cooldown's next tenth", [&] { rail[1].Cooldown = 2.29; }, true},
      {"a reason", [&] { rail[0].Reason = "FUNDS"; }, true},
      {"the disabled flag", [&] { rail[0].Disabled = true; }, true},
  };
  auto last = first;
  for (const auto& k : cases) {
    k.change();
    const auto now = frame();
    // Compares which picture is published, not its pixels, so a repaint that gave an identical
    // result would still count as one.
    EXPECT_EQ(now != last, k.repaints) << k.name;
    last = now;
  }
}

}  // namespace
}  // namespace corv::hud
