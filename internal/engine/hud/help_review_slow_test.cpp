// Review pictures of the help overlay at 1920 × 1080: its three pages for each faction with a
// mid-game set of buildings (headquarters, barracks, supply, extractor and the lab), and the tech
// tree early on with only the headquarters.
#include <gtest/gtest.h>

#include "internal/engine/hud/help.h"
#include "internal/engine/hud/menu_picture_test.h"

namespace corv::hud {
namespace {

using building::BuildingType;

TEST(HelpReview, ThreePagesPerFaction) {
  testpic::useEmbeddedAssets();
  struct Faction {
    unit::Race race;
    const char* name;
    std::vector<BuildingType> built;
  } factions[] = {
      {unit::Race::Rivuziva,
       "rivuziva",
       {BuildingType::EggSac, BuildingType::SilkMill, BuildingType::CocoonCluster,
        BuildingType::SilkExtractor, BuildingType::VenomGland, BuildingType::CocoonCluster}},
      {unit::Race::RirudiViruzezo,
       "rirudi",
       {BuildingType::BoneMarrow, BuildingType::StemCellCluster, BuildingType::CapillaryHub,
        BuildingType::HemoglobinPump, BuildingType::AntibodyLab}},
      {unit::Race::Vavuzoviv,
       "vavuzoviv",
       {BuildingType::Foundry, BuildingType::AssemblyLine, BuildingType::BatteryBank, BuildingType::DrillRig,
        BuildingType::RAndDBay}},
  };
  for (const Faction& f : factions) {
    HelpOverlay help(f.race, testpic::newStack());
    for (HelpPage page : {HelpTechTree, HelpControls, HelpFactions}) {
      help.SetPage(page);
      Image img(1920, 1080);
      help.paint(img, f.built);
      testpic::writePNG(
          std::string("review/help_") + f.name + "_" + std::to_string(static_cast<int>(page)) + ".png",
          testpic::flatten(img));
    }
    // Early on, with only the headquarters: most of the tree locked.
    help.SetPage(HelpTechTree);
    Image early(1920, 1080);
    help.paint(early, {f.built.front()});
    testpic::writePNG(std::string("review/help_") + f.name + "_early.png", testpic::flatten(early));
  }
  grevel::fileutil::SetAssetFS(nullptr);
}

}  // namespace
}  // namespace corv::hud
