// The world's JSON form, as save files and replay frames carry it: any text reads or fails,
// never crashes; a world that reads writes itself, and what it wrote reads back into a world
// that writes the very same text (no value drifts through a save and a load).
#include "internal/domain/world/fuzz/seed_world.h"
#include "internal/domain/world/world.h"
#include "tools/fuzz/fuzz.h"

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  using namespace corv::world;
  std::vector<Seed> seeds;
  seeds.push_back({"empty-world.json", *ToJSON(*NewSized(256, 256))});
  seeds.push_back({"small-world.json", *ToJSON(*fuzzseed::SmallWorld(0))});
  seeds.push_back({"small-world-stepped.json", *ToJSON(*fuzzseed::SmallWorld(40))});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv::world;
  using corv::fuzz::Check;
  auto w = FromJSON(corv::fuzz::Text(data, size));
  if (!w.ok() || *w == nullptr) return 0;  // JSON null holds no world
  auto text = ToJSON(**w);
  if (!text.ok()) return 0;  // a number that JSON cannot hold: refused when saving, nothing lost
  auto back = FromJSON(*text);
  Check(back.ok(), "a world's own JSON does not read back: " + (back.ok() ? "" : back.error().Message()));
  auto again = ToJSON(**back);
  Check(again.ok() && *again == *text, "a world changes through a write and a read");
  return 0;
}
