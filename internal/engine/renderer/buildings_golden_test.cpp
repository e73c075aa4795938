// Small goldens of the structure and node pictures, each composed on an opaque ground and compared
// pixel for pixel with the committed picture. To renew them, run with CORV_UPDATE_GOLDEN=1 and look
// at the new pictures (also written under review/) first.
#include <gtest/gtest.h>

#include <filesystem>

#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/render/decode.h"
#include "internal/engine/draw/resample.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/canopy.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/gut.h"
#include "internal/engine/renderer/nodes.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;
using building::BuildingType;

// Opaque, so each picture laid over it comes out opaque too and the goldens compare blended
// colours, not leftover transparency.
constexpr gr::Pixel kGround{40, 44, 52, 255};

// The picture under review/ is written before any comparison, so a failing run still leaves
// something to look at. A renewing run writes the golden and then goes on to read it back, so it
// also checks that the picture survives being stored. The ASSERT macros return from this helper
// only; the calling test runs on.
void checkGolden(const std::string& name, const Image& img) {
  std::filesystem::create_directories("review");
  ASSERT_TRUE(compose::write("review/golden_" + name, img));
  // The golden's path is built from this source file's own path, while review/ is relative to the
  // working directory.
  const std::string golden = (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(compose::write(golden, img));
  }
  auto want = draw::readPNG(golden);
  ASSERT_TRUE(want.ok()) << "missing golden " << golden << ": " << want.error().Message();
  // Sizes are settled first because the loop below reads both pictures at the same coordinates.
  ASSERT_EQ(want->width, img.width);
  ASSERT_EQ(want->height, img.height);
  int differing = 0;
  // Every differing pixel raises the count, but only the first five are reported, so a wholly
  // changed picture does not flood the log. The count rises only when the pixels differ, because
  // && stops before the increment otherwise.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != want->At(x, y) && differing++ < 5)
        ADD_FAILURE() << name << " pixel " << x << "," << y;
  EXPECT_EQ(differing, 0);
}

// Lays pic over the ground at (x, y).
void lay(Image& dst, const Image& pic, int x, int y) {
  // Only the right and bottom edges are clipped, which lets a picture larger than the target be
  // cut off there. Callers keep x and y at zero or above.
  for (int j = 0; j < pic.height; ++j)
    for (int i = 0; i < pic.width; ++i)
      if (x + i < dst.width && y + j < dst.height)
        dst.Set(x + i, y + j, over(pic.At(i, j), dst.At(x + i, y + j)));
}

// The least a renderer needs to run and be drawn. The context holds plain pointers to the caller
// map, bus and collision tree, so a Stack must outlive the renderers using it; the tests declare
// it first for that reason.
struct Stack {
  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  Stack() {
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->CallerMap = callers.get();
    ctx->Handler = bus.get();
    // A stack of its own keeps the picture to what this test's renderer draws, since a renderer
    // falls back to the engine's main stack when the context has none.
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
    ctx->CollisionTree = &collisionTree;
  }
  ~Stack() { cancel(); }
  // With the default view of (0, 0), world coordinates are picture pixels.
  Image frame(int w, int h, int vx = 0, int vy = 0) {
    Image img(w, h);
    img.Fill(kGround);
    ctx->DrawStack->PreDraw();
    ctx->DrawStack->DrawToScreen(img, {vx, vy}, w, h);
    return img;
  }
};

// A fixture Egg Sac strip: two 40 × 40 frames.
void writeEggSac(const fixture::AssetTree& tree) {
  const std::string base = "assets/sprites/buildings/" + buildingSpriteName(BuildingType::EggSac);
  Image strip(80, 40);
  // Both frames are painted with the same arguments; frame 1 fills columns 40 to 79 of the strip.
  for (int i = 0; i < 2; ++i) {
    Image f(40, 40);
    fixture::paintCell(f, 40, 0, 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) strip.Set(40 * i + x, y, f.At(x, y));
  }
  fixture::writePic(tree.path(base + ".png"), strip);
  fixture::writeText(tree.path(base + ".json"), R"({"frames": 2, "scale": 1, "groundX": 20, "groundY": 30})");
}

TEST(StructureGolden, ConstructionStepsAndAFinishedDamagedStructure) {
  fixture::AssetTree tree;
  writeEggSac(tree);
  Stack st;
  BuildingRenderer r(st.ctx);
  double wall = 0;
  r.frameNow = [&wall] { return wall; };
  std::map<uint64_t, building::Building> m;
  // The build step is the built share times 24, rounded down: these give steps 0, 12 and 23, then
  // a finished structure.
  const double steps[] = {0, 12.0 / 24, 23.0 / 24, 1};
  for (int i = 0; i < 4; ++i) {
    building::Building b = building::New(static_cast<uint64_t>(i + 1), BuildingType::EggSac, 0, 0, 0);
    // Centres fall at x = 50, 160, 270 and 380 and at y = 80, so all four fit the 440 × 150
    // picture without touching.
    b.X = 30 + i * 110 - b.Width / 2 + 20;
    b.Y = 60 - b.Height / 2 + 20;
    b.Alive = true;
    b.BuiltPercent = steps[i];
    b.MaxHP = building::StatsFor(b.Type).MaxHP;
    // Only the fourth, finished structure is damaged, which brings out its fire, smoke and
    // hit-point bar.
    b.HP = i == 3 ? b.MaxHP / 2 : b.MaxHP;
    m.emplace(b.ID, b);
  }
  // Twenty frames of fire and sparks from the seeded effects generator, drawn in one frame.
  for (int i = 0; i < 20; ++i) {
    // The clock moves after each call, so every step lasts 1/60 second: the first by default, the
    // rest as measured. Changing the number of rounds changes the sparks and so the golden.
    r.Sync(m, {{4, true}});
    wall += 1.0 / 60;
  }
  checkGolden("structures.png", st.frame(440, 150));
}

TEST(StructureGolden, WebPlatformWithItsShadow) {
  Stack st;
  BuildingRenderer r(st.ctx);
  r.frameNow = [] { return 0.0; };
  building::Building b = building::New(1, BuildingType::WebTrap, 0, 0, 0);
  // Puts the trap's centre at (170, 170), so the 180-pixel picture just takes in the middle.
  b.X = 170 - b.Width / 2;
  b.Y = 170 - b.Height / 2;
  b.Alive = true;
  b.BuiltPercent = 1;
  b.MaxHP = b.HP = building::StatsFor(b.Type).MaxHP;
  r.Sync({{1, b}}, {});
  // Only the platform: the trap itself has no art here and draws its box over the middle.
  // The upper-left quarter keeps the golden small.
  Image img(180, 180);
  img.Fill(kGround);
  const auto& p = r.platforms().at(1);
  // The shadow goes down before the web, matching their layers 6 and 12. Reading the published
  // frames directly leaves out the trap's own box and ring.
  compose::darken(img, *p.shadow->frame()->mask, static_cast<int>(p.shadow->frame()->x),
                  static_cast<int>(p.shadow->frame()->y));
  lay(img, *p.web->GetRGBA(), static_cast<int>(p.web->frame()->x), static_cast<int>(p.web->frame()->y));
  checkGolden("web_platform.png", img);
}

TEST(StructureGolden, CanopiesDenseAndSheerAtFourFades) {
  Image img(4 * 42, 2 * 42);
  img.Fill(kGround);
  // Row 0 is sheer and row 1 dense, with fades 0.25, 0.5, 0.75 and 1 from left to right. Each
  // picture sits one pixel inside its 42-pixel cell: dense at fade 3 starts at (85, 43).
  for (int dense = 0; dense < 2; ++dense)
    for (int fade = 1; fade <= 4; ++fade)
      lay(img, canopyImage(20, dense == 1, fade * 0.25), (fade - 1) * 42 + 1, dense * 42 + 1);
  checkGolden("canopies.png", img);
}

TEST(StructureGolden, GutStages) {
  fixture::AssetTree tree;
  const std::string base = "assets/sprites/units/mite";
  // The cell size, columns and rows in the JSON must agree with the painted sheet of 16-pixel
  // cells, 7 by 8.
  fixture::writePic(tree.path(base + ".png"), fixture::paintSheet(16, 7, 8));
  fixture::writeText(
      tree.path(base + ".json"),
      R"({"cell": 16, "cols": 7, "rows": 8, "scale": 1, "groundX": 8, "groundY": 13, "lift": 0})");
  Image img(6 * 34, 34);
  img.Fill(kGround);
  // Dividing by 6.0 keeps the fraction, giving 0, 1/6 and so on up to 5/6; whole-number division
  // would make every stage 0.
  for (int stage = 0; stage < 6; ++stage)
    lay(img, gutImage(unit::UnitType::Mite, 32, stage / 6.0), stage * 34 + 1, 1);
  checkGolden("guts.png", img);
}

TEST(StructureGolden, NodePlaceholdersWithHalos) {
  fixture::AssetTree tree;  // no node art
  Stack st;
  NodeRenderer r(st.ctx);
  resource::Node e, b;
  e.ID = 1;
  e.Type = resource::ResourceType::Energy;
  e.X = 40;
  e.Y = 40;
  e.Amount = 100;
  // The copy keeps Y and Amount, so the two nodes differ only in ID, type and X, and stand 80
  // pixels apart.
  b = e;
  b.ID = 2;
  b.Type = resource::ResourceType::Biomass;
  b.X = 120;
  r.Sync({{1, e}, {2, b}});
  checkGolden("nodes.png", st.frame(160, 80));
}

}  // namespace
}  // namespace corv::renderer
