// The seven built-in maps. Each builder writes one player's side as it lies for slot 0 and lets
// place copy it to every slot: the two-player maps by a half turn about the centre, the
// four-player maps by quarter turns (slot 1 opposite slot 0, slots 2 and 3 the quarter turns).
//
// Walls that meet the border end at -40, just outside the map; plateau outlines reach out to -400.
#include <cmath>
#include <numbers>

#include "internal/domain/mapgen/builder.h"

namespace corv::mapgen {

namespace {

using resource::ResourceType;

// Deposits of a main base and of an expansion.
void addMainBase(sideLayout& s, Vec2 ref, Vec2 base) {
  // ref only gives a direction: the deposits fan out round base on the side turned away from it,
  // energy along the arc and one biomass deposit beyond each end.
  for (const Deposit& d : baseDeposits(1500, 2500, 7, ref, base)) s.deposits.push_back(d);
}
void addSite(sideLayout& s, int energyAmount, Vec2 ref, Vec2 base) {
  // One energy deposit fewer than a main base, so a site adds eight deposits to the side where a
  // main base adds nine.
  for (const Deposit& d : baseDeposits(energyAmount, 2000, 6, ref, base)) s.deposits.push_back(d);
}
void addExtra(sideLayout& s, ResourceType t, Vec2 at) {
  s.deposits.push_back(Deposit{t, at[0], at[1], 2200});
}

// The position in the list is the slot number, so the identity must come first. On a 5760 by 4320
// map the half turn takes (560, 520) to (5200, 3800).
std::vector<transform> halfTurn(double w, double h) { return {identity(), rot180(w, h)}; }

// Takes one length because a quarter turn swaps the axes, which keeps points on the map only when
// it is square. The turn counts run 0, 2, 1, 3 so that slot 1 faces slot 0: for s = 5760, (560,
// 520) becomes (5200, 5240), (5240, 560) and (520, 5200) in slots 1 to 3.
std::vector<transform> quarters(double s) {
  return {quarterTurns(0, s), quarterTurns(2, s), quarterTurns(1, s), quarterTurns(3, s)};
}

Map finish(builder& b, const std::vector<transform>& t, const sideLayout& s) {
  b.place(t, s);
  // b.m is a member reached through a reference, so a plain return would copy every list. The
  // builder's map is spent afterwards.
  return std::move(b.m);
}

// The size given here must be the one later passed to halfTurn or quarters; otherwise the other
// slots' copies are turned about a point that is not the map's centre.
builder start(int64_t seed, const char* name, int players, int w, int h) {
  builder b(seed);
  b.m.Info = Info{name, players};
  b.m.W = w;
  b.m.H = h;
  return b;
}

// The order of the add calls is the order of the deposits and so of the node IDs: indices 0 to 8
// are the main base, 9 to 16 and 17 to 24 the two sites, 25 and 26 the extras. Swapping calls
// renumbers the nodes.
Map capillaryCrossing(int64_t seed) {
  builder b = start(seed, "Capillary Crossing", 2, 5760, 4320);
  sideLayout s;
  s.start = {560, 520};
  s.sites = {{640, 1960}, {2800, 520}};
  // The first two walls end 420 apart, at (200, 1220) and (620, 1230), with the first choke midway
  // at (410, 1225). Its width is only 200 because the wall discs take up the rest. The third wall
  // branches off a corner of the second.
  s.walls = {
      {{-40, 1200}, {200, 1220}},
      {{620, 1230}, {1000, 1200}, {1300, 1000}, {1450, 600}, {1480, -40}},
      {{1300, 1000}, {1500, 1350}, {1560, 1800}, {1500, 2250}, {1330, 2560}},
      {{-40, 2980}, {450, 3020}, {820, 2960}, {1020, 2860}},
  };
  // The first clump sits on the map centre, which the half turn leaves in place, so both slots'
  // copies share that centre.
  s.blobs = {{2880, 2160, 360}, {2250, 1550, 190}, {2150, 3250, 200}, {3900, 700, 170}};
  s.chokes = {{410, 1225, 200, true}, {1180, 2720, 230, false}};
  // Follows the walls round the base and runs straight across the gap from (620, 1230) to (200,
  // 1220), which puts the sealing choke on the outline.
  s.plateau = {{-400, -400}, {1480, -400}, {1450, 600}, {1300, 1000},
               {1000, 1200}, {620, 1230},  {200, 1220}, {-400, 1200}};
  addMainBase(s, {2880, 2160}, s.start);
  addSite(s, 1200, {1640, 1960}, {640, 1960});
  addSite(s, 1200, {2800, 1520}, {2800, 520});
  addExtra(s, ResourceType::Energy, {2320, 2090});
  addExtra(s, ResourceType::Energy, {2360, 2240});
  return finish(b, halfTurn(5760, 4320), s);
}

Map marrowRidge(int64_t seed) {
  builder b = start(seed, "Marrow Ridge", 2, 6400, 3600);
  sideLayout s;
  s.start = {620, 1800};
  s.sites = {{1750, 760}, {1500, 3150}};
  // The first two walls mirror each other about y = 1800, the height of the start, and leave the
  // sealing gap between y = 1590 and 2010. The last two form the ridge, open from y = 330 to 900
  // with its choke at the middle, 615.
  s.walls = {
      {{-40, 1000}, {500, 1020}, {950, 1150}, {1180, 1380}, {1240, 1590}},
      {{1240, 2010}, {1180, 2220}, {950, 2450}, {500, 2580}, {-40, 2600}},
      {{2200, 900}, {2240, 1700}, {2200, 2600}, {2240, 3640}},
      {{2200, -40}, {2200, 330}},
  };
  s.blobs = {{3200, 1800, 380}, {3000, 700, 170}, {2750, 2600, 180}};
  s.chokes = {{1240, 1800, 200, true}, {2200, 615, 340, false}};
  s.plateau = {{-400, 1000}, {-40, 1000},  {500, 1020}, {950, 1150}, {1180, 1380}, {1240, 1590},
               {1240, 2010}, {1180, 2220}, {950, 2450}, {500, 2580}, {-40, 2600},  {-400, 2600}};
  addMainBase(s, {3200, 1800}, s.start);
  addSite(s, 1200, {1750, 1760}, {1750, 760});
  addSite(s, 1200, {1500, 2150}, {1500, 3150});
  addExtra(s, ResourceType::Energy, {2640, 1730});
  addExtra(s, ResourceType::Biomass, {2680, 1890});
  return finish(b, halfTurn(6400, 3600), s);
}

Map lymphDelta(int64_t seed) {
  builder b = start(seed, "Lymph Delta", 2, 4800, 5600);
  sideLayout s;
  s.start = {2400, 560};
  s.sites = {{900, 1500}, {4250, 1700}};
  // The first two walls mirror each other about x = 2400, the line through the start and the map
  // centre.
  s.walls = {
      {{1500, -40}, {1450, 500}, {1600, 1000}, {1950, 1200}, {2190, 1240}},
      {{2610, 1240}, {2850, 1200}, {3200, 1000}, {3350, 500}, {3300, -40}},
      {{1300, 1950}, {2500, 2000}, {3700, 1950}},
      {{-40, 2350}, {450, 2380}, {880, 2300}},
      {{1320, 2380}, {1650, 2240}},
  };
  s.blobs = {{600, 2800, 250}, {1700, 2800, 280}, {2400, 2800, 300}};
  s.chokes = {{2400, 1240, 200, true}, {1100, 2340, 230, false}};
  s.plateau = {{1500, -400}, {3300, -400}, {3300, -40},  {3350, 500},  {3200, 1000}, {2850, 1200},
               {2610, 1240}, {2190, 1240}, {1950, 1200}, {1600, 1000}, {1450, 500},  {1500, -40}};
  addMainBase(s, {2400, 2800}, s.start);
  addSite(s, 1200, {1900, 1500}, {900, 1500});
  addSite(s, 1200, {3250, 1700}, {4250, 1700});
  addExtra(s, ResourceType::Energy, {1150, 2740});
  addExtra(s, ResourceType::Biomass, {1150, 2890});
  return finish(b, halfTurn(4800, 5600), s);
}

Map septum(int64_t seed) {
  builder b = start(seed, "Septum", 2, 5600, 5600);
  sideLayout s;
  s.start = {560, 520};
  s.sites = {{2000, 600}, {5100, 480}};
  // The last wall begins at the map centre, so the half-turned copy carries it on to (1200, 4350)
  // and the two make one unbroken diagonal.
  s.walls = {
      {{1250, -40}, {1300, 300}},
      {{1310, 720}, {1250, 1000}, {1000, 1250}, {500, 1300}, {-40, 1280}},
      {{1250, 1000}, {1700, 1300}, {2200, 1360}},
      {{2650, 1260}, {2900, 950}, {3000, 500}, {3000, -40}},
      {{2800, 2800}, {3300, 2300}, {3900, 1700}, {4400, 1250}},
  };
  s.blobs = {{1500, 2600, 220}, {4500, 2700, 200}};
  s.chokes = {{1305, 510, 200, true}, {2425, 1310, 240, false}};
  s.plateau = {{-400, -400}, {1250, -400}, {1250, -40}, {1300, 300}, {1310, 720},
               {1250, 1000}, {1000, 1250}, {500, 1300}, {-40, 1280}, {-400, 1280}};
  addMainBase(s, {2800, 2800}, s.start);
  addSite(s, 1200, {2000, 1600}, {2000, 600});
  addSite(s, 1200, {2800, 2800}, {5100, 480});
  addExtra(s, ResourceType::Energy, {3700, 2500});
  addExtra(s, ResourceType::Biomass, {3850, 2350});
  return finish(b, halfTurn(5600, 5600), s);
}

Map ganglion(int64_t seed) {
  builder b = start(seed, "Ganglion", 2, 5760, 4320);
  // An arc of radius 1050 round the map centre, every 15 degrees from 195 to 345.
  auto arcPoint = [](double radians) {
    return Vec2{2880 + 1050 * std::cos(radians), 2160 + 1050 * std::sin(radians)};
  };
  std::vector<Vec2> arc;
  // Gives eleven points, both ends included. The half-turned copy covers 15 to 165 degrees, which
  // leaves two openings of 30 degrees, about 543 between the end points, on the left and right of
  // the ring.
  for (double a = 195; a <= 345.01; a += 15) arc.push_back(arcPoint(a * std::numbers::pi / 180));
  sideLayout s;
  s.start = {560, 520};
  s.sites = {{640, 1960}, {620, 3760}, {2730, 1600}};
  // The first four walls, the chokes and the plateau repeat Capillary Crossing's figures; a change
  // there does not carry over. The last wall ties the arc's 300 degree point to the border.
  s.walls = {
      {{-40, 1200}, {200, 1220}},
      {{620, 1230}, {1000, 1200}, {1300, 1000}, {1450, 600}, {1480, -40}},
      {{1300, 1000}, {1500, 1350}, {1560, 1800}, {1500, 2250}, {1330, 2560}},
      {{-40, 2980}, {450, 3020}, {820, 2960}, {1020, 2860}},
      arc,
      {arcPoint(5 * std::numbers::pi / 3), {3700, 800}, {3760, -40}},
  };
  s.chokes = {{410, 1225, 200, true}, {1180, 2720, 230, false}};
  s.plateau = {{-400, -400}, {1480, -400}, {1450, 600}, {1300, 1000},
               {1000, 1200}, {620, 1230},  {200, 1220}, {-400, 1200}};
  addMainBase(s, {2880, 2160}, s.start);
  addSite(s, 1200, {1640, 1960}, {640, 1960});
  addSite(s, 1200, {1620, 3760}, {620, 3760});
  // This site lies inside the arc, about 580 from the centre, and its six energy deposits hold
  // 13200 together against 7200 at the other sites.
  addSite(s, 2200, {2880, 2160}, {2730, 1600});
  return finish(b, halfTurn(5760, 4320), s);
}

Map fourChambers(int64_t seed) {
  builder b = start(seed, "Four Chambers", 4, 5760, 5760);
  sideLayout s;
  s.start = {560, 520};
  s.sites = {{1900, 800}};
  s.walls = {
      {{-40, 1250}, {500, 1300}, {900, 1200}, {1150, 1000}},
      {{1300, 700}, {1330, 300}, {1300, -40}},
      {{1600, 1350}, {1950, 1500}, {2300, 1450}},
  };
  s.blobs = {{2900, 1150, 200}, {1500, 2300, 180}, {2880, 2880, 360}};
  // The gap runs from (1150, 1000) to (1300, 700), about 335 long, so the sealing choke is
  // narrower here than the 200 of the other maps.
  s.chokes = {{1230, 850, 170, true}};
  s.plateau = {{-400, -400}, {1300, -400}, {1330, 300}, {1300, 700},
               {1150, 1000}, {900, 1200},  {500, 1300}, {-400, 1250}};
  addMainBase(s, {2880, 2880}, s.start);
  addSite(s, 1200, {1900, 5760}, {1900, 800});
  addExtra(s, ResourceType::Energy, {2320, 2800});
  addExtra(s, ResourceType::Biomass, {2360, 2960});
  return finish(b, quarters(5760), s);
}

Map aorticRing(int64_t seed) {
  builder b = start(seed, "Aortic Ring", 4, 6400, 6400);
  sideLayout s;
  s.start = {3200, 560};
  s.sites = {{4800, 640}, {1650, 1650}};
  s.walls = {
      {{2300, -40}, {2250, 500}, {2400, 1000}, {2750, 1200}, {2990, 1240}},
      {{3410, 1240}, {3650, 1200}, {4000, 1000}, {4150, 500}, {4100, -40}},
      {{4000, 1000}, {4350, 1250}},
  };
  // Only the first clump is on the centre and lies there four times; the other two turn into a
  // ring of eight round it.
  s.blobs = {{3200, 3200, 450}, {2350, 2350, 230}, {3200, 2000, 200}};
  s.chokes = {{3200, 1240, 200, true}};
  s.plateau = {{2300, -400}, {4100, -400}, {4100, -40},  {4150, 500},  {4000, 1000}, {3650, 1200},
               {3410, 1240}, {2990, 1240}, {2750, 1200}, {2400, 1000}, {2250, 500},  {2300, -40}};
  addMainBase(s, {3200, 3200}, s.start);
  addSite(s, 1200, {4800, 1640}, {4800, 640});
  addSite(s, 1200, {3200, 3200}, {1650, 1650});
  addExtra(s, ResourceType::Energy, {2500, 3120});
  addExtra(s, ResourceType::Biomass, {2520, 3300});
  return finish(b, quarters(6400), s);
}

}  // namespace

Map Build(std::string_view name, int64_t seed) {
  if (name == "Septum") return septum(seed);
  if (name == "Ganglion") return ganglion(seed);
  if (name == "Aortic Ring") return aorticRing(seed);
  if (name == "Lymph Delta") return lymphDelta(seed);
  if (name == "Marrow Ridge") return marrowRidge(seed);
  if (name == "Four Chambers") return fourChambers(seed);
  // Reached by every unmatched name, so a map added to Catalogue but not above would quietly build
  // as this one.
  return capillaryCrossing(seed);
}

std::vector<Info> Catalogue() {
  // Each name must match, letter for letter, both the test in Build and the name its builder
  // passes to start.
  return {
      {"Capillary Crossing", 2}, {"Marrow Ridge", 2},  {"Lymph Delta", 2}, {"Septum", 2},
      {"Ganglion", 2},           {"Four Chambers", 4}, {"Aortic Ring", 4},
  };
}

// Zero and negative counts get the two-player map. More than four still get four slots, and
// NewMatch then gives no base to the players beyond them.
std::string ForPlayers(int n) { return n <= 2 ? "Capillary Crossing" : "Four Chambers"; }

}  // namespace corv::mapgen
