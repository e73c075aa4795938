// A whole match on a built-in map, driven by a fixed script of orders for 3,000 steps, must come
// out the same every time it is played, and a world saved midway must load back to the same world.
// This is what replays, the online mirror and save files all rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/save/save.h"

namespace corv::mapgen {
namespace {

using building::BuildingType;
using command::Command;
using command::CommandType;
using unit::Race;
using unit::UnitType;

constexpr int64_t kSeed = 0x5EED2026;
constexpr int kSteps = 3000;
constexpr int kSaveAt = 1500;

const std::vector<Race> kRaces = {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv,
                                  Race::RirudiViruzezo};

// Each faction's army for the script: two kinds of fighter.
std::array<UnitType, 2> Army(Race r) {
  switch (r) {
    case Race::Rivuziva:
      return {UnitType::Spiderling, UnitType::Fangboi};
    case Race::RirudiViruzezo:
      return {UnitType::Phagocyte, UnitType::TCell};
    default:
      return {UnitType::Clanker, UnitType::Zapper};
  }
}

Command Order(CommandType t, double x, double y, uint64_t target = 0) {
  Command c;
  c.Type = t;
  c.TargetX = x;
  c.TargetY = y;
  c.TargetID = target;
  return c;
}

// Alive units of player p, ascending.
std::vector<uint64_t> UnitsOf(const world::World& w, int p, bool workers) {
  std::vector<uint64_t> ids;
  for (const auto& [id, u] : w.Units) {
    if (u.Alive && u.OwnerID == p && unit::IsWorker(u.Type) == workers) ids.push_back(id);
  }
  return ids;
}

// The script: what the players order at step `step` (before that step runs).
void Script(world::World& w, const Map& m, int step) {
  const int players = static_cast<int>(m.Starts.size());
  for (int p = 0; p < players; ++p) {
    const double sx = m.Starts[p][0], sy = m.Starts[p][1];
    const double cx = m.W / 2.0, cy = m.H / 2.0;
    // Halfway between the start and the centre: where the army gathers.
    const double gx = (sx + cx) / 2, gy = (sy + cy) / 2;
    const uint64_t hq = [&] {
      for (const auto& [id, b] : w.Buildings) {
        if (b.OwnerID == p && b.Type == HQFor(kRaces[p])) return id;
      }
      return uint64_t{0};
    }();
    switch (step) {
      case 5:
        // Two more workers, rallied to the army's gathering point, and a research.
        w.QueueUnit(p, hq, WorkerFor(kRaces[p]));
        w.QueueUnit(p, hq, WorkerFor(kRaces[p]));
        w.SetRallyPoint(p, hq, gx, gy);
        break;
      case 40: {
        // Reinforcements arrive at the start: twelve fighters in two rows.
        const auto army = Army(kRaces[p]);
        for (int i = 0; i < 12; ++i) {
          w.SpawnUnit(army[i % 2], p, sx - 150 + 25.0 * (i % 6),
                      sy + (sy < cy ? 160 : -190) + 30.0 * (i / 6));
        }
        w.EnsurePlayer(p).Energy += 1500;
        w.EnsurePlayer(p).Biomass += 800;
        break;
      }
      case 60:
        for (uint64_t id : UnitsOf(w, p, false)) w.SetCommand(id, Order(CommandType::Move, gx, gy));
        break;
      case 400: {
        // One worker leaves gathering to build a supply structure beside the headquarters.
        const auto workers = UnitsOf(w, p, true);
        if (!workers.empty()) {
          Command c = Order(CommandType::Build, sx + (sx < cx ? 200 : -300), sy + (sy < cy ? 120 : -220));
          c.BuildType = static_cast<int>(HQFor(kRaces[p])) + 4;
          w.SetCommand(workers.front(), c);
        }
        break;
      }
      case 700:
        // Everyone attack-moves to the centre; half of each army queues a patrol back.
        for (uint64_t id : UnitsOf(w, p, false)) {
          w.SetCommand(id, Order(CommandType::AttackMove, cx - 60 + 30.0 * p, cy - 60 + 30.0 * p));
          if (id % 2 == 0) {
            Command patrol = Order(CommandType::Patrol, gx, gy);
            patrol.OriginX = cx;
            patrol.OriginY = cy;
            w.QueueCommand(id, patrol);
          }
        }
        break;
      case 1300: {
        // The army heads for the next player's base; one fighter holds the centre.
        const int next = (p + 1) % players;
        const auto army = UnitsOf(w, p, false);
        for (size_t i = 0; i < army.size(); ++i) {
          if (i == 0) {
            w.SetCommand(army[i], Order(CommandType::HoldPosition, 0, 0));
          } else {
            w.SetCommand(army[i], Order(CommandType::AttackMove, m.Starts[next][0], m.Starts[next][1]));
          }
        }
        break;
      }
      case 2000: {
        // Workers that are idle go back to the nearest energy; the army attacks the next
        // headquarters directly.
        for (uint64_t id : w.IdleWorkerIDs(p)) {
          const auto& u = w.Units.at(id);
          if (const resource::Node* n = nearestEnergy(w, u.X, u.Y)) {
            w.SetCommand(id, Order(CommandType::Gather, 0, 0, n->ID));
          }
        }
        const int next = (p + 1) % players;
        uint64_t target = 0;
        for (const auto& [id, b] : w.Buildings) {
          if (b.Alive && b.OwnerID == next) {
            target = id;
            break;
          }
        }
        if (target != 0) {
          for (uint64_t id : UnitsOf(w, p, false)) w.SetCommand(id, Order(CommandType::Attack, 0, 0, target));
        }
        break;
      }
      case 2600:
        for (uint64_t id : UnitsOf(w, p, false)) w.SetCommand(id, Order(CommandType::Stop, 0, 0));
        break;
      default:
        break;
    }
  }
}

std::string Json(const world::World& w) {
  auto j = world::ToJSON(w);
  EXPECT_TRUE(j.ok()) << j.error().Message();
  return j.ok() ? *j : std::string();
}

struct Played {
  std::string atSave;
  std::string atEnd;
  std::unique_ptr<world::World> world;
};

Played Play(const Map& m) {
  Played r;
  r.world = NewMatch(m, kSeed, kRaces);
  for (int step = 0; step < kSteps; ++step) {
    if (step == kSaveAt) r.atSave = Json(*r.world);
    Script(*r.world, m, step);
    r.world->Tick(world::kStepSeconds);
  }
  r.atEnd = Json(*r.world);
  return r;
}

TEST(Determinism, AScriptedMatchPlaysTheSameTwice) {
  const Map m = Build("Aortic Ring", kSeed);
  const Played a = Play(m);
  const Played b = Play(m);
  ASSERT_FALSE(a.atEnd.empty());
  EXPECT_EQ(a.atSave, b.atSave);
  EXPECT_EQ(a.atEnd, b.atEnd);
  // The script did something: the world moved on and units were trained.
  EXPECT_EQ(a.world->TickNum, static_cast<uint32_t>(kSteps));
  EXPECT_GT(a.world->NextID, 108u + 4 * 6 + 4 * 12);
}

TEST(Determinism, AWorldSavedMidMatchLoadsBackTheSame) {
  const Map m = Build("Aortic Ring", kSeed);
  auto w = NewMatch(m, kSeed, kRaces);
  for (int step = 0; step < kSaveAt; ++step) {
    Script(*w, m, step);
    w->Tick(world::kStepSeconds);
  }
  const std::string before = Json(*w);

  const auto dir = std::filesystem::temp_directory_path() /
                   ("corv-determinism-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                    "-" + std::to_string(reinterpret_cast<uintptr_t>(w.get())));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "midmatch.json").string();
  save::Snapshot s;
  s.Label = "mid-match";
  s.World = std::move(w);
  auto saved = save::SaveSnapshot(s, path);
  ASSERT_TRUE(saved.ok()) << saved.error().Message();
  auto loaded = save::LoadSnapshot(path);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  ASSERT_NE(loaded->World, nullptr);
  EXPECT_EQ(Json(*loaded->World), before);
  // The saved world itself was not changed by saving.
  EXPECT_EQ(Json(*s.World), before);
}

}  // namespace
}  // namespace corv::mapgen
