// The seven built-in maps: their catalogue, sizes and counts, the deposits and base sites of
// every slot, their symmetry, and what the seed may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "internal/domain/mapgen/builder.h"
#include "internal/domain/mapgen/mapgen.h"

namespace corv::mapgen {
namespace {

using resource::ResourceType;

// The counts mix two scales: deposits, chokes and plateaus are for the whole map, the last two
// fields for one player's side.
struct MapFacts {
  std::string name;
  int w, h, players;
  size_t deposits, chokes, plateaus;
  int wallBlockersPerSide;  // the same for every seed
  int clumpsPerSide;        // each a centre and 5 to 7 satellites
};

const std::vector<MapFacts>& Facts() {
  // Rows keep the menu order, since the catalogue test compares them by index. Deposits follow
  // from the builders: Capillary Crossing has 9 + 8 + 8 + 2 = 27 a side, 54 in all; Four Chambers
  // has 9 + 8 + 2 = 19 a side, 76 over four slots.
  static const std::vector<MapFacts> facts = {
      {"Capillary Crossing", 5760, 4320, 2, 54, 4, 2, 90, 4},
      {"Marrow Ridge", 6400, 3600, 2, 54, 4, 2, 118, 3},
      {"Lymph Delta", 4800, 5600, 2, 54, 4, 2, 132, 3},
      {"Septum", 5600, 5600, 2, 54, 4, 2, 126, 2},
      {"Ganglion", 5760, 4320, 2, 66, 4, 2, 168, 0},
      {"Four Chambers", 5760, 5760, 4, 76, 4, 4, 52, 3},
      {"Aortic Ring", 6400, 6400, 4, 108, 4, 4, 71, 3},
  };
  return facts;
}

TEST(Catalogue, ListsTheSevenMapsInMenuOrder) {
  const auto cat = Catalogue();
  // Must stop the test on a mismatch, because the loop uses the catalogue's index to read Facts.
  ASSERT_EQ(cat.size(), Facts().size());
  for (size_t i = 0; i < cat.size(); ++i) {
    EXPECT_EQ(cat[i].Name, Facts()[i].name);
    EXPECT_EQ(cat[i].Players, Facts()[i].players);
  }
  // 0 and 3 match no map's player count; they pin the single threshold, where everything up to 2
  // gets the small map and everything above it the large one.
  EXPECT_EQ(ForPlayers(0), "Capillary Crossing");
  EXPECT_EQ(ForPlayers(2), "Capillary Crossing");
  EXPECT_EQ(ForPlayers(3), "Four Chambers");
  EXPECT_EQ(ForPlayers(4), "Four Chambers");
}

TEST(Maps, SizesAndCounts) {
  for (const MapFacts& f : Facts()) {
    SCOPED_TRACE(f.name);
    const Map m = Build(f.name, 1);
    // Also proves that Build recognised the name, since an unknown one would come back as
    // Capillary Crossing.
    EXPECT_EQ(m.Info, (Info{f.name, f.players}));
    EXPECT_EQ(m.W, f.w);
    EXPECT_EQ(m.H, f.h);
    EXPECT_EQ(m.Starts.size(), static_cast<size_t>(f.players));
    EXPECT_EQ(m.Deposits.size(), f.deposits);
    EXPECT_EQ(m.Chokes.size(), f.chokes);
    EXPECT_EQ(m.Plateaus.size(), f.plateaus);
    EXPECT_EQ(m.BaseSites.size() % f.players, 0u);
    for (size_t i = 0; i < m.Chokes.size(); ++i) {
      // Dividing the index by the chokes per slot gives the slot: with 4 chokes and 2 players,
      // indices 0 and 1 belong to slot 0, 2 and 3 to slot 1.
      EXPECT_EQ(m.Chokes[i].Slot, static_cast<int>(i / (m.Chokes.size() / f.players)));
    }
  }
}

TEST(Maps, BlockerCountsPerSeed) {
  // Per side the walls give a fixed count and each clump 6 to 8 blockers. Over enough seeds
  // every clump has drawn both its fewest and its most satellites.
  for (const MapFacts& f : Facts()) {
    SCOPED_TRACE(f.name);
    size_t fewest = SIZE_MAX, most = 0;
    for (int64_t seed = 0; seed < 400; ++seed) {
      // Spreads the seeds from -1000 in steps of 7919, so a negative seed is covered too.
      const size_t n = Build(f.name, seed * 7919 - 1000).Blockers.size();
      fewest = std::min(fewest, n);
      most = std::max(most, n);
    }
    // Capillary Crossing must range from 2 × (90 + 24) = 228 to 2 × (90 + 32) = 244. To reach an
    // end, all clumps of a side must draw it under the same seed, one of 81 combinations for four
    // clumps, hence the many seeds.
    EXPECT_EQ(fewest, static_cast<size_t>(f.players * (f.wallBlockersPerSide + 6 * f.clumpsPerSide)));
    EXPECT_EQ(most, static_cast<size_t>(f.players * (f.wallBlockersPerSide + 8 * f.clumpsPerSide)));
  }
  // The figures of the whole maps.
  EXPECT_EQ(Build("Ganglion", 12345).Blockers.size(), 336u);
}

TEST(Maps, CapillaryCrossingMainBaseDeposits) {
  const Map m = Build("Capillary Crossing", 42);
  struct Want {
    ResourceType type;
    double x, y;
    int amount;
  };
  // The main base is added before the sites, so these are deposits 0 to 8 of slot 0. The energy
  // arc is centred on the direction pointing away from the map centre, and the biomass deposits
  // close it off at either end.
  const std::vector<Want> want = {
      {ResourceType::Energy, 358.68, 668.23, 1500},  {ResourceType::Energy, 315.92, 574.07, 1500},
      {ResourceType::Energy, 314.92, 470.66, 1500},  {ResourceType::Energy, 355.86, 375.69, 1500},
      {ResourceType::Energy, 431.73, 305.42, 1500},  {ResourceType::Energy, 529.54, 271.86, 1500},
      {ResourceType::Energy, 632.58, 280.77, 1500},  {ResourceType::Biomass, 458.31, 770.12, 2500},
      {ResourceType::Biomass, 761.87, 340.70, 2500},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.Deposits[i].Type, want[i].type);
    EXPECT_EQ(m.Deposits[i].Amount, want[i].amount);
    // The wanted positions are rounded to two decimals, so half of the last digit is the allowed
    // error.
    EXPECT_NEAR(m.Deposits[i].X, want[i].x, 0.005);
    EXPECT_NEAR(m.Deposits[i].Y, want[i].y, 0.005);
    // Slot 1's copy, 27 deposits later, is the half turn.
    EXPECT_EQ(m.Deposits[27 + i].Type, want[i].type);
    EXPECT_NEAR(m.Deposits[27 + i].X, 5760 - want[i].x, 0.005);
    EXPECT_NEAR(m.Deposits[27 + i].Y, 4320 - want[i].y, 0.005);
  }
}

TEST(Maps, SideDepositGroups) {
  // Per side: the main base's 7 energy of 1500 and 2 biomass of 2500; each site's 6 energy and
  // 2 biomass of 2000; then the extras. Ganglion's third site holds 2200 a deposit instead.
  struct Case {
    std::string name;
    std::vector<int> siteEnergy;  // per site
    std::vector<ResourceType> extras;
  };
  const std::vector<Case> cases = {
      {"Capillary Crossing", {1200, 1200}, {ResourceType::Energy, ResourceType::Energy}},
      {"Marrow Ridge", {1200, 1200}, {ResourceType::Energy, ResourceType::Biomass}},
      {"Lymph Delta", {1200, 1200}, {ResourceType::Energy, ResourceType::Biomass}},
      {"Septum", {1200, 1200}, {ResourceType::Energy, ResourceType::Biomass}},
      {"Ganglion", {1200, 1200, 2200}, {}},
      {"Four Chambers", {1200}, {ResourceType::Energy, ResourceType::Biomass}},
      {"Aortic Ring", {1200, 1200}, {ResourceType::Energy, ResourceType::Biomass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Map m = Build(c.name, 5);
    std::vector<Deposit> want;
    // Appends one base's deposits in the order the builders make them, energy before biomass.
    // Positions stay 0 because only type and amount are compared.
    auto group = [&](int energy, int count, int biomass) {
      for (int i = 0; i < count; ++i) want.push_back({ResourceType::Energy, 0, 0, energy});
      for (int i = 0; i < 2; ++i) want.push_back({ResourceType::Biomass, 0, 0, biomass});
    };
    group(1500, 7, 2500);
    for (int e : c.siteEnergy) group(e, 6, 2000);
    for (ResourceType t : c.extras) want.push_back({t, 0, 0, 2200});
    const size_t side = m.Deposits.size() / m.Starts.size();
    // Has to hold before the loop below, which reads want at every index of the side.
    ASSERT_EQ(side, want.size());
    for (size_t i = 0; i < side; ++i) {
      EXPECT_EQ(m.Deposits[i].Type, want[i].Type) << i;
      EXPECT_EQ(m.Deposits[i].Amount, want[i].Amount) << i;
    }
    // Every base's energy lies 250 from its base point and its biomass 270.
    for (size_t i = 0; i < 9; ++i) {
      // The first nine deposits are slot 0's main base, so its start point is the centre to
      // measure from; indices 7 and 8 are the biomass.
      const double d = std::hypot(m.Deposits[i].X - m.Starts[0][0], m.Deposits[i].Y - m.Starts[0][1]);
      EXPECT_NEAR(d, i < 7 ? 250 : 270, 1e-9) << i;
    }
  }
}

TEST(Maps, BaseSitesOfEverySlot) {
  struct Case {
    std::string name;
    std::vector<std::vector<Vec2>> slots;  // start point first
  };
  // Written out by hand rather than computed, so a wrong turn or slot order shows up. Four
  // Chambers' site (1900, 800), for example, lies at (5760 - 800, 1900) = (4960, 1900) for slot 2.
  const std::vector<Case> cases = {
      {"Capillary Crossing",
       {{{560, 520}, {640, 1960}, {2800, 520}}, {{5200, 3800}, {5120, 2360}, {2960, 3800}}}},
      {"Marrow Ridge", {{{620, 1800}, {1750, 760}, {1500, 3150}}, {{5780, 1800}, {4650, 2840}, {4900, 450}}}},
      {"Lymph Delta", {{{2400, 560}, {900, 1500}, {4250, 1700}}, {{2400, 5040}, {3900, 4100}, {550, 3900}}}},
      {"Septum", {{{560, 520}, {2000, 600}, {5100, 480}}, {{5040, 5080}, {3600, 5000}, {500, 5120}}}},
      {"Ganglion",
       {{{560, 520}, {640, 1960}, {620, 3760}, {2730, 1600}},
        {{5200, 3800}, {5120, 2360}, {5140, 560}, {3030, 2720}}}},
      {"Four Chambers",
       {{{560, 520}, {1900, 800}},
        {{5200, 5240}, {3860, 4960}},
        {{5240, 560}, {4960, 1900}},
        {{520, 5200}, {800, 3860}}}},
      {"Aortic Ring",
       {{{3200, 560}, {4800, 640}, {1650, 1650}},
        {{3200, 5840}, {1600, 5760}, {4750, 4750}},
        {{5840, 3200}, {5760, 4800}, {4750, 1650}},
        {{560, 3200}, {640, 1600}, {1650, 4750}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Map m = Build(c.name, -77);
    std::vector<Vec2> sites, starts;
    for (const auto& slot : c.slots) {
      starts.push_back(slot[0]);
      // Flattens the slots in order, start point first, which is how BaseSites is laid out.
      sites.insert(sites.end(), slot.begin(), slot.end());
    }
    ASSERT_EQ(m.Starts.size(), starts.size());
    ASSERT_EQ(m.BaseSites.size(), sites.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      EXPECT_NEAR(m.Starts[i][0], starts[i][0], 1e-9);
      EXPECT_NEAR(m.Starts[i][1], starts[i][1], 1e-9);
    }
    for (size_t i = 0; i < sites.size(); ++i) {
      EXPECT_NEAR(m.BaseSites[i][0], sites[i][0], 1e-9) << i;
      EXPECT_NEAR(m.BaseSites[i][1], sites[i][1], 1e-9) << i;
    }
  }
}

// What slot i's copy of a slot-0 point must be.
Vec2 Turned(const Map& m, size_t slot, Vec2 p) {
  // The two-player maps need not be square, so each axis is flipped by its own length.
  if (m.Starts.size() == 2) return slot == 0 ? p : Vec2{m.W - p[0], m.H - p[1]};
  // The quarter turns exchange x and y, so one side length serves both axes; this relies on the
  // four-player maps having W equal to H.
  const double s = m.W;
  switch (slot) {
    case 0:
      return p;
    case 1:
      return {s - p[0], s - p[1]};  // half turn
    case 2:
      // With s = 5760, (560, 520) goes to (5240, 560) here and to (520, 5200) in the last case.
      return {s - p[1], p[0]};  // one quarter turn
    default:
      return {p[1], s - p[0]};  // three quarter turns
  }
}

void ExpectNear(Vec2 got, Vec2 want) {
  EXPECT_NEAR(got[0], want[0], 1e-9);
  EXPECT_NEAR(got[1], want[1], 1e-9);
}

TEST(Maps, EverySlotIsATurnOfSlotZero) {
  for (const MapFacts& f : Facts()) {
    SCOPED_TRACE(f.name);
    const Map m = Build(f.name, 31337);
    const size_t slots = m.Starts.size();
    ASSERT_EQ(m.Blockers.size() % slots, 0u);
    ASSERT_EQ(m.Deposits.size() % slots, 0u);
    // Items per slot. Slot s's copy of item i then stands at s times that number plus i, which the
    // loops below use.
    const size_t nb = m.Blockers.size() / slots, nd = m.Deposits.size() / slots, nc = m.Chokes.size() / slots;
    for (size_t s = 1; s < slots; ++s) {
      SCOPED_TRACE(s);
      for (size_t i = 0; i < nb; ++i) {
        const auto& a = m.Blockers[i];
        const auto& b = m.Blockers[s * nb + i];
        ExpectNear({b.X, b.Y}, Turned(m, s, {a.X, a.Y}));
        // Exact, unlike the positions: a turn moves a disc but does no arithmetic on its radius.
        // It also shows that the copies share one set of random draws.
        EXPECT_EQ(b.R, a.R);
      }
      for (size_t i = 0; i < nd; ++i) {
        const auto& a = m.Deposits[i];
        const auto& b = m.Deposits[s * nd + i];
        ExpectNear({b.X, b.Y}, Turned(m, s, {a.X, a.Y}));
        EXPECT_EQ(b.Type, a.Type);
        EXPECT_EQ(b.Amount, a.Amount);
      }
      for (size_t i = 0; i < nc; ++i) {
        const auto& a = m.Chokes[i];
        const auto& b = m.Chokes[s * nc + i];
        ExpectNear({b.X, b.Y}, Turned(m, s, {a.X, a.Y}));
        EXPECT_EQ(b.Width, a.Width);
        EXPECT_EQ(b.Seals, a.Seals);
        // The one choke field besides the position that differs between copies.
        EXPECT_EQ(b.Slot, static_cast<int>(s));
      }
      ASSERT_EQ(m.Plateaus[s].Outline.size(), m.Plateaus[0].Outline.size());
      for (size_t i = 0; i < m.Plateaus[0].Outline.size(); ++i) {
        ExpectNear(m.Plateaus[s].Outline[i], Turned(m, s, m.Plateaus[0].Outline[i]));
      }
    }
  }
}

TEST(Maps, ACentreClumpLiesOnItselfInEverySlot) {
  struct Case {
    std::string name;
    Vec2 centre;
    double radius;  // 0.8 × the clump's size
  };
  // The sizes in the builders are 360, 360 and 450, which give 288, 288 and 360.
  for (const Case& c : {Case{"Capillary Crossing", {2880, 2160}, 288},
                        Case{"Four Chambers", {2880, 2880}, 288}, Case{"Aortic Ring", {3200, 3200}, 360}}) {
    SCOPED_TRACE(c.name);
    const Map m = Build(c.name, 8);
    int copies = 0;
    for (const auto& b : m.Blockers) {
      // The narrow tolerance picks out the clump's own centre disc and leaves out the satellites
      // round it.
      if (std::abs(b.X - c.centre[0]) < 1e-9 && std::abs(b.Y - c.centre[1]) < 1e-9) {
        ++copies;
        EXPECT_EQ(b.R, c.radius);
      }
    }
    // Every turn about the centre maps this disc onto itself, so there is one copy per slot, and
    // they are kept rather than merged.
    EXPECT_EQ(copies, static_cast<int>(m.Starts.size()));
  }
}

TEST(Maps, StartsLieOnTheirOwnPlateauAndNoOtherSiteDoes) {
  for (const MapFacts& f : Facts()) {
    SCOPED_TRACE(f.name);
    const Map m = Build(f.name, 0);
    const size_t slots = m.Starts.size();
    const size_t perSlot = m.BaseSites.size() / slots;
    for (size_t s = 0; s < slots; ++s) {
      for (size_t p = 0; p < m.Plateaus.size(); ++p) {
        // Checks both directions at once: a start must be inside its own slot's plateau and
        // outside each of the others.
        EXPECT_EQ(m.Plateaus[p].Contains(m.Starts[s][0], m.Starts[s][1]), p == s)
            << "slot " << s << " plateau " << p;
      }
      // Begins at 1 because entry 0 of a slot is its start point, which does lie on the plateau.
      for (size_t i = 1; i < perSlot; ++i) {
        const Vec2 site = m.BaseSites[s * perSlot + i];
        for (const auto& pl : m.Plateaus)
          EXPECT_FALSE(pl.Contains(site[0], site[1])) << "slot " << s << " site " << i;
      }
    }
  }
}

TEST(Maps, SealingChokesOpenTheMainPlateau) {
  // A sealing choke lies on its slot's plateau edge, in the gap between two walls: within its
  // half width of the outline, and no other choke is that close to it.
  for (const MapFacts& f : Facts()) {
    SCOPED_TRACE(f.name);
    const Map m = Build(f.name, 4);
    int sealing = 0;
    for (const Choke& c : m.Chokes) {
      if (!c.Seals) continue;
      ++sealing;
      const auto& outline = m.Plateaus[c.Slot].Outline;
      double nearest = INFINITY;
      for (size_t i = 0; i < outline.size(); ++i) {
        // The modulo joins the last point back to the first, so the closing edge is measured as
        // well.
        const Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        // Position of the choke's projection along the edge, 0 at a and 1 at b; the clamp makes
        // the nearer end count when the projection falls outside. The division needs a and b to
        // differ, so an outline must not repeat a point in succession.
        const double t = std::clamp(((c.X - a[0]) * dx + (c.Y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(c.X - a[0] - t * dx, c.Y - a[1] - t * dy));
      }
      // Capillary Crossing's choke is the exact middle of its edge, distance 0 with 100 allowed.
      // Four Chambers' (1230, 850) is about 4.5 off its edge, with 85 allowed.
      EXPECT_LE(nearest, c.Width / 2) << c.X << "," << c.Y;
    }
    EXPECT_EQ(sealing, f.players);
  }
}

TEST(Build, UnknownNamesBuildCapillaryCrossing) {
  const Map want = Build("Capillary Crossing", 9);
  // Wrong case, a trailing blank and a name that is no map: none may be trimmed or folded into a
  // match.
  for (const char* name :
       {"", "capillary crossing", "CAPILLARY CROSSING", "Aortic ring", "Septum ", "Nowhere"}) {
    SCOPED_TRACE(name);
    const Map m = Build(name, 9);
    EXPECT_EQ(m.Info.Name, "Capillary Crossing");
    EXPECT_EQ(m, want);
  }
}

TEST(Build, TheSeedChangesOnlyWallsAndClumps) {
  for (const MapFacts& f : Facts()) {
    SCOPED_TRACE(f.name);
    const Map a = Build(f.name, 1);
    // The defaulted comparison covers every list and compares doubles exactly, so even a last-bit
    // difference between two builds fails.
    EXPECT_EQ(Build(f.name, 1), a);
    Map b = Build(f.name, 2);
    EXPECT_NE(b.Blockers, a.Blockers);
    // With the blockers made equal, the comparison that follows tests all the other fields in one
    // go.
    b.Blockers = a.Blockers;
    EXPECT_EQ(b, a);  // everything else is the same
  }
}

TEST(Build, TwoSeedsGivePinnedBlockers) {
  // The first wall disc and the first clump's first satellite of two maps, pinned so that a change
  // of the generator or of the order of draws cannot pass unnoticed: an online client rebuilds the
  // server's map from the name and seed alone.
  struct Case {
    std::string name;
    int64_t seed;
    size_t index;
    world::Blocker want;
  };
  // Index 72 follows from the layout of a side: Aortic Ring's walls fill 0 to 70, its first
  // clump's centre is 71 and that clump's first satellite 72. Changing the wall count moves it.
  const std::vector<Case> cases = {
      {"Capillary Crossing", 0, 0, {-42.276694098137042, 1184.2539229054539, 105.92435803408881}},
      {"Aortic Ring", -5, 72, {3418.945747154748, 3293.0245496789839, 259.27564827343548}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Map m = Build(c.name, c.seed);
    ASSERT_LT(c.index, m.Blockers.size());
    // Allows a few units in the last place, far tighter than the 1e-9 used for the turned copies.
    EXPECT_DOUBLE_EQ(m.Blockers[c.index].X, c.want.X);
    EXPECT_DOUBLE_EQ(m.Blockers[c.index].Y, c.want.Y);
    EXPECT_DOUBLE_EQ(m.Blockers[c.index].R, c.want.R);
  }
}

}  // namespace
}  // namespace corv::mapgen
