#include "internal/engine/renderer/startup.h"

#include <mutex>

#include "internal/engine/draw/built.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/fx/stamps.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/feedback.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/fx_combat.h"
#include "internal/engine/renderer/nodes.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/engine/renderer/unitart.h"
#include "internal/engine/renderer/units.h"
// The HUD's shared icon cache and tables are made here too: the list covers every package that
// draws a match, and this is the one file below the HUD that reaches up to it.
#include "internal/engine/hud/help.h"
#include "internal/engine/hud/icons.h"

namespace corv::renderer {

namespace {

// A constant table is there from compile time; the start-up notes it in its place in the list.
void constant(const char* what) { draw::noteBuilt(what); }

void build() {
  prepareBuildingArtCache();
  (void)buildingFallbackColour(building::BuildingType::EggSac);
  constant("buildingFallbackColours");
  (void)draw::sequenceScratch();
  (void)fx::registeredStores();
  prepareAttackNotes();
  prepareGhostImages();
  hud::prepareSharedIcons();
  (void)hud::factionPassive(unit::Race::Rivuziva);
  static_assert(hud::researchEffects.size() == 18);
  constant("researchEffects");
  (void)ringCacheSize();
  (void)nodePlaceholderColour(0);
  constant("node placeholder colours");
  fx::prepareStampCache();
  (void)rankChevron(1);
  (void)statusStrip(1);
  (void)oxygenRingRuns();
  constant("team colours");
  constant("selection colour");
  prepareTeamRings();
  constant("hit-point bar colours");
  prepareUnitArtCache();
  (void)unitFallbackColour(unit::UnitType::Mite);
  constant("unitFallbackColours");
  (void)mistTexture();
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, build);
}

}  // namespace corv::renderer
