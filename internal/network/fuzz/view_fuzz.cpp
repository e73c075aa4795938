// View packets from the server into a client's mirror: any bytes either decode or fail with
// "decode view: ...", never crash; a view that decodes encodes again into a packet that decodes,
// and is applied to a fresh mirror of a two-player match (its fog refreshed too), as the client
// does.
//
//   make fuzz
//   build-fuzz/fuzz/view_fuzz build-fuzz/corpus/view build-fuzz/seeds/view internal/network/fuzz/corpus
#include <memory>
#include <span>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/network/viewcodec.h"
#include "tools/fuzz/fuzz.h"

namespace {

using namespace corv;
using namespace corv::network;

MatchStart TheMatch(int slot) {
  return MatchStart{mapgen::ForPlayers(2), 5, {unit::Race::Rivuziva, unit::Race::Vavuzoviv}, slot};
}

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  std::vector<Seed> seeds;
  auto w = TheMatch(0).NewWorld();
  w->Restore();
  for (int step = 0; step < 3; ++step) {
    for (int viewer = 0; viewer < 2; ++viewer) {
      auto v = buildView(*w, viewer, nullptr);
      auto packet = EncodeView(*v);
      Check(packet.ok(), "EncodeView failed on a built view");
      seeds.push_back({"step" + std::to_string(step) + "-viewer" + std::to_string(viewer),
                       std::string(packet->begin(), packet->end())});
    }
    for (int i = 0; i < 20; ++i) w->Tick(0.05);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corv::fuzz::Check;
  auto v = DecodeView(std::span<const uint8_t>(data, size));
  if (!v.ok()) {
    Check(corv::fuzz::StartsWith(v.error().Message(), "decode view: "), v.error().Message());
    return 0;
  }
  auto again = EncodeView(**v);
  Check(again.ok(), "a decoded view does not encode");
  Check(DecodeView(*again).ok(), "a re-encoded view does not decode");

  if ((*v)->PlayerID < 0 || (*v)->PlayerID > 1) return 0;  // the client drops views for other slots
  auto mirror = TheMatch((*v)->PlayerID).NewWorld();
  ApplyView(*mirror, **v);
  return 0;
}
