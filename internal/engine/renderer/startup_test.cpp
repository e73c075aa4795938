// The renderers' start-up: every process-wide table made once, in its order. Each case runs in a
// fresh process of its own (a threadsafe death test re-runs the binary for it alone), so what the
// record shows is what that process built.
#include "internal/engine/renderer/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/deaths.h"
#include "internal/engine/renderer/fx_combat.h"
#include "internal/engine/renderer/nodes.h"
#include "internal/engine/renderer/unitart.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {
namespace {

const std::vector<std::string> kOrder = {
    "building-art cache",
    "buildingFallbackColours",
    "sequence scratch picture",
    "effectsByScene",
    "attackNotes",
    "ghostImages",
    "icon cache",
    "factionPassives",
    "researchEffects",
    "ringCache",
    "node placeholder colours",
    "stampCache",
    "rankChevrons 1",
    "rankChevrons 2",
    "statusStrips",
    "oxygenRing",
    "team colours",
    "selection colour",
    "team-ring cache",
    "hit-point bar colours",
    "unit-art cache",
    "unitFallbackColours",
    "mist texture",
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "[" + x + "]";
  return s;
}

// Ends the child process: status 0 when got is want, else 1 with both lists on standard error.
[[noreturn]] void finish(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  if (got == want) std::exit(0);
  std::fprintf(stderr, "got  %s\nwant %s\n", joined(got).c_str(), joined(want).c_str());
  std::exit(1);
}

// Makes one scene's worth of renderers on a context of its own, draws a frame, and ends the scene.
void playScene() {
  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = c;
  ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
  {
    UnitRenderer units(ctx, false);
    BuildingRenderer buildings(ctx);
    NodeRenderer nodes(ctx);
    auto fx = fx::EffectsFor(ctx);
    Image frame(64, 64);
    ctx->DrawStack->PreDraw();
    ctx->DrawStack->DrawToScreen(frame, {0, 0}, 64, 64);
  }
  stop();
}

// Each runs in the child process and ends it.
[[noreturn]] void buildsInOrder() {
  // Nothing the program loads builds a table before the start-up asks for it.
  if (!draw::builtSoFar().empty()) finish(draw::builtSoFar(), {});
  Init();
  // The shared pictures are ready for the first frame.
  if (!rankChevron(1) || !rankChevron(2) || !oxygenRingRuns()) finish({"missing picture"}, {});
  for (int bits = 1; bits < 8; ++bits)
    if (!statusStrip(bits)) finish({"missing strip " + std::to_string(bits)}, {});
  finish(draw::builtSoFar(), kOrder);
}

[[noreturn]] void twoAtOnce() {
  std::latch go(3);
  auto ask = [&go](auto fn) {
    return std::thread([&go, fn] {
      go.arrive_and_wait();
      fn();
    });
  };
  // Two start-ups and a reader of one shared picture, all at the same moment.
  std::thread a = ask([] { Init(); });
  std::thread b = ask([] { Init(); });
  std::thread r = ask([] { (void)statusStrip(3); });
  a.join();
  b.join();
  r.join();
  std::vector<std::string> got = draw::builtSoFar();
  std::vector<std::string> want = kOrder;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  finish(got, want);
}

[[noreturn]] void secondScene() {
  Init();
  const ImagePtr chevron = rankChevron(1);
  playScene();
  const std::vector<std::string> afterFirst = draw::builtSoFar();
  Init();
  playScene();
  if (rankChevron(1) != chevron) finish({"a new chevron"}, {});
  if (afterFirst != kOrder) finish(afterFirst, kOrder);
  finish(draw::builtSoFar(), kOrder);
}

// Stands for a pool task still drawing while the program exits: registered before the start-up,
// it runs after every static object made later has been destroyed. The caches and pictures it
// reads must still be there.
void drawAtExit() {
  (void)unitArtFor(unit::UnitType::Mite);  // cached before the exit (as none: no art files here)
  (void)buildingArtFor(building::BuildingType::EggSac);
  const bool ok = !rankChevron(1)->pix.empty() && !statusStrip(5)->pix.empty() && oxygenRingRuns() != nullptr;
  playScene();
  std::_Exit(ok ? 0 : 3);
}

[[noreturn]] void exitsWhileATaskDraws() {
  // The task package's background context is made first, so it outlives the handler: its own
  // lifetime is not what this case is about.
  (void)grevel::task::Context::Background();
  std::atexit(drawAtExit);
  Init();
  (void)unitArtFor(unit::UnitType::Mite);
  (void)buildingArtFor(building::BuildingType::EggSac);
  playScene();
  std::exit(0);
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupTest, BuildsEveryTableInOrderAndNothingBeforeIt) {
  EXPECT_EXIT(buildsInOrder(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StartupTest, TwoTasksAskingAtOnceBuildEachTableOnce) {
  EXPECT_EXIT(twoAtOnce(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StartupTest, ASecondSceneRebuildsNothing) {
  EXPECT_EXIT(secondScene(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StartupTest, TheTablesOutliveTheProgramsExit) {
  EXPECT_EXIT(exitsWhileATaskDraws(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corv::renderer
