// Save files, as the load-game screen reads them: any bytes load or fail, never crash or hang;
// a save that loads can be played on (one step), saved again, and that save loads.
#include <cmath>

#include "internal/domain/save/save.h"
#include "internal/domain/world/fuzz/seed_world.h"
#include "internal/storage/fuzz/memory_fs.h"
#include "tools/fuzz/fuzz.h"

namespace {

const std::string kPath = "/fuzz/saves/slot.json";
const std::string kAgain = "/fuzz/saves/again.json";

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  using namespace corv;
  std::vector<Seed> seeds;
  auto encode = [&](const char* name, save::Snapshot s) {
    s.Version = save::kVersion;
    s.SavedAt = save::Timestamp{};
    auto text = save::Encode(s);
    Check(text.ok(), "a seed snapshot does not encode");
    seeds.push_back({name, *text});
  };
  save::Snapshot bare;
  bare.Label = "Custom map";
  encode("no-world.json", std::move(bare));
  save::Snapshot match;
  match.Label = "Quicksave";
  match.World = world::fuzzseed::SmallWorld(30);
  match.Resources = resource::PlayerResources{};
  match.Difficulty = 2;
  encode("match.json", std::move(match));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv;
  using corv::fuzz::Check;
  storage::MemoryFS fs;
  fs.Files[kPath] = std::string(corv::fuzz::Text(data, size));
  auto s = save::LoadSnapshot(kPath);
  if (!s.ok()) return 0;
  if (s->World) s->World->Tick(0.05);
  auto wrote = save::SaveSnapshot(*s, kAgain);
  if (!wrote.ok()) return 0;  // refused whole (a number JSON cannot hold): nothing was written
  auto back = save::LoadSnapshot(kAgain);
  Check(back.ok(), "a save the game wrote does not load: " + (back.ok() ? "" : back.error().Message()));
  Check((back->World == nullptr) == (s->World == nullptr), "the world came or went through a save");
  return 0;
}
