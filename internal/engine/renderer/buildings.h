// The building renderer: one view per living structure of a match on the world stack.
//
// Each view is the animated, team-coloured body sorted by its foot line (layer 20), its shadow
// and a team ring on the ground (layer 10), a kept light glow once finished, the rising
// construction picture with sparks at its build line, fire and smoke when a finished structure is
// damaged, a selection bracket (layer 30), a hit-point bar when damaged and a construction bar
// while building (layer 25). A finished Web Trap lies on a silk-web platform (web layer 12,
// shadow layer 6). A structure that vanishes queues its race's destruction bursts.
//
// Threads: every call runs on the scene's frame handler, one at a time; the renderer has no lock
// of its own and debug builds stop on two calls that overlap. The draw loop sees only what is
// published whole: sprite frames, runs and bar pictures, each swapped in by one atomic store.
//
// IDs: views and the entity map are keyed by the wire ID (the low 16 bits) widened, so a combat
// event's target finds its structure.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "grevel/entities/entity.h"
#include "grevel/render/drawstack.h"
#include "internal/domain/building/building.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/fx/burst.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/clock.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {

// The box colour of a building type without art.
Color buildingFallbackColour(building::BuildingType t);

// ---- the entity-to-type map the combat effects read ---------------------------------------------

// The type of the structure drawn by the entity, if the building renderer made it.
std::optional<building::BuildingType> entityBuildingType(const grevel::entities::Entity* e);
size_t entityBuildingTypeCount();

// ---- the web platform ----------------------------------------------------------------------------

struct platformArtSet {
  ImagePtr web;     // 312 × 312, centre (156, 156)
  AlphaPtr shadow;  // its alpha halved and blurred
  draw::RunsPtr runs;
};
// Made once per program under a lock, then handed out as kept.
platformArtSet platformArt();
// The painting behind it, open for benchmarks and goldens.
platformArtSet paintPlatformArt();

// ---- bars ----------------------------------------------------------------------------------------

// One bar picture: a w × h background box and a fill box of fill columns laid over it, the
// colours stored unchanged as the engine's colour boxes store them.
Image barImage(int w, int h, Pixel background, Pixel fill, int fillW);
inline constexpr Pixel BuildingHPBack{32, 8, 9, 210};
inline constexpr Pixel BuildingHPFill{63, 202, 85, 230};
inline constexpr Pixel ConstructionBack{13, 19, 15, 225};
inline constexpr Pixel ConstructionFill{228, 176, 63, 245};

// ---- records -------------------------------------------------------------------------------------

struct buildingBank {
  BuildingArtPtr art;
  std::vector<ImagePtr> frames;  // team-painted, padded by 4 pixels each side
  std::vector<draw::RunsPtr> runs;
};
using BuildingBankPtr = std::shared_ptr<const buildingBank>;

struct buildingView {
  EntityPtr ent;
  std::shared_ptr<draw::depthSprite> body;     // only with a bank
  std::shared_ptr<draw::shadowSprite> shadow;  // only with a bank
  std::shared_ptr<draw::swapSprite> ring;
  BuildingBankPtr bank;
  building::BuildingType typ = building::BuildingType::EggSac;
  int owner = 0;
  double cx = 0, cy = 0, size = 0;
  int built = -2;  // -2 new or without art, 0-23 while building, -1 finished
  ImagePtr buildFrame;
  draw::RunsPtr buildRuns;
  double phase = 0;
};

struct buildingBar {
  std::shared_ptr<draw::swapSprite> spr;
  int fill = -1;
  int width = 0;
};

struct platformView {
  std::shared_ptr<draw::depthSprite> web;
  std::shared_ptr<draw::shadowSprite> shadow;
};

class BuildingRenderer {
 public:
  // A renderer drawing on the context's draw stack (the engine's main stack without one) with
  // the context's effects store.
  explicit BuildingRenderer(std::shared_ptr<grevel::scene::Context> ctx);
  ~BuildingRenderer();
  BuildingRenderer(const BuildingRenderer&) = delete;
  BuildingRenderer& operator=(const BuildingRenderer&) = delete;

  // The frame: buildings is the world's map, selected the local selection (empty from the
  // editor and the replay viewer).
  void Sync(const std::map<uint64_t, building::Building>& buildings, const Selection& selected);

  const std::unordered_map<uint64_t, EntityPtr>& GetEntities() const { return ents_; }

  Clock frameNow;  // times the frame steps

  // ---- read-outs for tests ----
  const std::map<uint64_t, buildingView>& views() const { return views_; }
  const std::unordered_map<uint64_t, buildingBar>& hpBars() const { return hpBars_; }
  const std::unordered_map<uint64_t, buildingBar>& constructionBars() const { return conBars_; }
  const std::unordered_map<uint64_t, std::shared_ptr<grevel::render::CompositeR>>& brackets() const {
    return selBoxes_;
  }
  const std::map<uint64_t, platformView>& platforms() const { return platforms_; }
  const fx::burstQueue& bursts() const { return bursts_; }
  const std::shared_ptr<fx::Effects>& effects() const { return fx_; }
  double frameDT() const { return frameDT_; }
  BuildingBankPtr bankFor(building::BuildingType t, int owner);

 private:
  double tick();
  void syncOne(uint64_t id, const building::Building& b, bool selected, double dt);
  void syncPlatform(uint64_t id, const building::Building& b);
  void remove(uint64_t id);
  buildingView& newView(uint64_t id, const building::Building& b);
  void syncBar(std::unordered_map<uint64_t, buildingBar>& bars, uint64_t id, bool want, int W, int h,
               int fill, Pixel back, Pixel front, double x, double y);
  void drawOn(const grevel::render::RenderablePtr& r, int64_t layer);

  std::shared_ptr<grevel::scene::Context> ctx_;
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<fx::Effects> fx_;
  std::map<uint64_t, buildingView> views_;
  std::map<std::pair<int, int>, BuildingBankPtr> banks_;
  std::unordered_map<uint64_t, EntityPtr> ents_;
  std::unordered_map<uint64_t, std::shared_ptr<grevel::render::CompositeR>> selBoxes_;
  std::unordered_map<uint64_t, buildingBar> hpBars_;
  std::unordered_map<uint64_t, buildingBar> conBars_;
  std::map<uint64_t, platformView> platforms_;
  fx::burstQueue bursts_;
  std::optional<double> lastSync_;
  double frameDT_ = 0;
  std::vector<uint64_t> scratch_;
  mutable std::atomic<bool> inCall_{false};
  friend struct buildingCallGuard;
};

inline std::unique_ptr<BuildingRenderer> NewBuildingRenderer(std::shared_ptr<grevel::scene::Context> ctx) {
  return std::make_unique<BuildingRenderer>(std::move(ctx));
}

}  // namespace corv::renderer
