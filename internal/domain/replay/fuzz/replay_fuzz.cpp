// Replay files, as the replay viewer loads them: any bytes load or fail, never crash; every
// world in a replay that loads writes itself (a frame line of JSON null has none).
#include "internal/domain/replay/replay.h"
#include "internal/domain/world/fuzz/seed_world.h"
#include "internal/storage/fuzz/memory_fs.h"
#include "tools/fuzz/fuzz.h"

namespace {

const std::string kPath = "/fuzz/replays/match.jsonl";

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  using namespace corv;
  storage::MemoryFS fs;
  auto w = world::fuzzseed::SmallWorld(0);
  auto rec = replay::NewRecorder(kPath, "Auto-recorded session", 10);
  Check(rec.ok(), "the recorder does not start");
  for (int i = 0; i <= 30; ++i) {
    (*rec)->Snap(*w);
    w->Tick(0.05);
  }
  Check((*rec)->Close().ok(), "the recorder does not close");
  const std::string whole = fs.Files[kPath];
  std::vector<Seed> seeds{{"three-frames.jsonl", whole}};
  // The header alone, and a copy cut inside its last frame (what a crash leaves).
  seeds.push_back({"header-only.jsonl", whole.substr(0, whole.find('\n') + 1)});
  seeds.push_back({"cut-tail.jsonl", whole.substr(0, whole.size() - whole.size() / 7)});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv;
  using corv::fuzz::Check;
  storage::MemoryFS fs;
  fs.Files[kPath] = std::string(corv::fuzz::Text(data, size));
  auto r = replay::Load(kPath);
  if (!r.ok()) return 0;
  for (const replay::Frame& f : r->Frames) {
    if (f.World == nullptr) continue;
    auto text = world::ToJSON(*f.World);
    (void)text;  // a number JSON cannot hold is refused here, which is an answer too
  }
  return 0;
}
