/*
 * Checks the tree that TechTree builds, for chosen races and lists of built structures. Each tree
 * test calls TechTree afresh, then reads the result through a helper: layout keeps tier names and
 * structure order, states keeps one state per structure name, and find gives the node itself.
 * Comparing display names means that a failure prints text a reader can follow, but it also ties
 * the tests to the wording of those names.
 */
#include "internal/engine/ui/techtree.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corv::ui {
namespace {

using building::BuildingType;
using unit::Race;

// Casts without a range check, so that a test can also pass numbers such as 9 and -1.
Race RaceAt(int i) { return static_cast<Race>(i); }

// The tree as tier name -> structure names in order, which is what the overlay shows.
std::vector<std::pair<std::string, std::vector<std::string>>> layout(const std::vector<TechTier>& tree) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const TechTier& t : tree) {
    std::vector<std::string> names;
    for (const TechNode& n : t.Nodes) names.emplace_back(building::String(n.Building));
    out.emplace_back(t.Name, names);
  }
  return out;
}

// Keyed by structure name, so tier and order within a tier do not affect a comparison.
std::map<std::string, std::string> states(const std::vector<TechTier>& tree) {
  std::map<std::string, std::string> out;
  for (const TechTier& t : tree) {
    for (const TechNode& n : t.Nodes) out[std::string(building::String(n.Building))] = String(n.State);
  }
  return out;
}

// The pointer leads into tree itself, so the tree must outlive it. It is null when b has no node.
const TechNode* find(const std::vector<TechTier>& tree, BuildingType b) {
  for (const TechTier& t : tree) {
    for (const TechNode& n : t.Nodes) {
      if (n.Building == b) return &n;
    }
  }
  return nullptr;
}

// 7 and -1 match no enumerator and reach the default branch of String, which answers Locked.
TEST(TechState, Text) {
  struct Case {
    int state;
    std::string want;
  } cases[] = {{0, "Locked"}, {1, "Available"}, {2, "Built"}, {7, "Locked"}, {-1, "Locked"}};
  for (const Case& c : cases) EXPECT_EQ(String(static_cast<TechState>(c.state)), c.want) << c.state;
}

// The build menu has the Cocoon Cluster before the Silk Mill, as the Opens list of the Egg Sac in
// NodeContents shows. The Silk Mill therefore comes first here by its count of four against zero,
// while the other two tie and keep their menu order.
TEST(TechTree, RivuzivaLayoutWithNothingBuilt) {
  const std::vector<TechTier> tree = TechTree(RaceAt(0), {});
  using L = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // The Silk Mill leads its tier: it opens two units and two structures, its tier-mates nothing.
  EXPECT_EQ(layout(tree), (L{
                              {"Headquarters", {"Egg Sac"}},
                              {"Foundation", {"Silk Mill", "Cocoon Cluster", "Silk Extractor"}},
                              {"Tech", {"Venom Gland", "Web Trap"}},
                              {"Top tier", {"Nerve Ganglion", "Spitter Nest"}},
                          }));
  // With an empty built list just the structure without requirements can be Available.
  const std::map<std::string, std::string> want = {
      {"Egg Sac", "Available"},     {"Silk Mill", "Locked"},    {"Cocoon Cluster", "Locked"},
      {"Silk Extractor", "Locked"}, {"Venom Gland", "Locked"},  {"Web Trap", "Locked"},
      {"Nerve Ganglion", "Locked"}, {"Spitter Nest", "Locked"},
  };
  EXPECT_EQ(states(tree), want);
}

TEST(TechTree, StatesFollowWhatIsBuilt) {
  using B = BuildingType;
  // Duplicates count once and order does not matter.
  for (const std::vector<B>& built : {std::vector<B>{B::EggSac, B::EggSac, B::SilkMill},
                                      std::vector<B>{B::SilkMill, B::EggSac, B::EggSac}}) {
    // Availability looks one step ahead: the Silk Mill makes the Venom Gland Available, but the
    // Nerve Ganglion needs the Venom Gland itself to stand and stays Locked.
    const std::map<std::string, std::string> want = {
        {"Egg Sac", "Built"},
        {"Silk Mill", "Built"},
        {"Cocoon Cluster", "Available"},
        {"Silk Extractor", "Available"},
        {"Venom Gland", "Available"},
        {"Web Trap", "Available"},
        {"Nerve Ganglion", "Locked"},
        {"Spitter Nest", "Locked"},
    };
    EXPECT_EQ(states(TechTree(RaceAt(0), built)), want);
  }
  // A structure of another faction in the list changes nothing of this one's tree.
  EXPECT_EQ(states(TechTree(RaceAt(0), {B::Foundry, B::AssemblyLine})), states(TechTree(RaceAt(0), {})));
  // A structure can stand without its requirement (its requirement was lost): it is still Built,
  // and what it opens is Available.
  const std::map<std::string, std::string> orphan = states(TechTree(RaceAt(1), {B::AntibodyLab}));
  // stateOf searches the built list before it asks CanBuild, so a lost requirement cannot turn a
  // standing structure back to Locked.
  EXPECT_EQ(orphan.at("Antibody Lab"), "Built");
  EXPECT_EQ(orphan.at("Lymph Node"), "Available");
  EXPECT_EQ(orphan.at("Stem Cell Cluster"), "Locked");
}

TEST(TechTree, FourNamedTiersForEveryFaction) {
  // 9 and -1 lie outside the races 0 to 2 and must still give a full tree.
  for (int r : {0, 1, 2, 9, -1}) {
    const std::vector<TechTier> tree = TechTree(RaceAt(r), {});
    // Stops the test on a wrong size, because the loop below indexes the four entries of names
    // with i.
    ASSERT_EQ(tree.size(), 4u) << "race " << r;
    const char* names[] = {"Headquarters", "Foundation", "Tech", "Top tier"};
    size_t count = 0;
    for (size_t i = 0; i < tree.size(); ++i) {
      EXPECT_EQ(tree[i].Name, names[i]) << "race " << r;
      EXPECT_FALSE(tree[i].Nodes.empty()) << "race " << r << " tier " << i;
      count += tree[i].Nodes.size();
    }
    EXPECT_EQ(count, 8u) << "race " << r;
    // Every structure sits one tier below its requirement.
    std::map<BuildingType, size_t> tierOf;
    for (size_t i = 0; i < tree.size(); ++i) {
      for (const TechNode& n : tree[i].Nodes) tierOf[n.Building] = i;
    }
    // This asks for more than Depths promises. Depths goes by the deepest requirement, so a
    // structure needing one from tier 0 and one from tier 1 would land in tier 2 and fail here for
    // the first.
    for (const auto& [b, i] : tierOf) {
      for (BuildingType req : find(tree, b)->Requires) {
        // Must come before tierOf[req], which would insert a missing requirement as tier 0.
        ASSERT_TRUE(tierOf.count(req)) << building::String(b);
        EXPECT_EQ(tierOf[req] + 1, i) << building::String(b);
      }
    }
  }
  EXPECT_EQ(layout(TechTree(RaceAt(9), {})), layout(TechTree(RaceAt(2), {})));
}

// Follows one chain of requirements, from the Egg Sac through the Silk Mill to the Nerve Ganglion
// at the far end, which opens no further structure.
TEST(TechTree, NodeContents) {
  const std::vector<TechTier> tree = TechTree(RaceAt(0), {});
  using B = BuildingType;
  using U = unit::UnitType;
  using K = upgrade::UpgradeType;

  const TechNode* hq = find(tree, B::EggSac);
  ASSERT_NE(hq, nullptr);
  EXPECT_TRUE(hq->Requires.empty());
  EXPECT_EQ(hq->Units, std::vector<U>{U::Mite});
  EXPECT_EQ(hq->Opens, (std::vector<B>{B::CocoonCluster, B::SilkMill, B::SilkExtractor}));
  EXPECT_TRUE(hq->Research.empty());

  const TechNode* mill = find(tree, B::SilkMill);
  ASSERT_NE(mill, nullptr);
  EXPECT_EQ(mill->Requires, std::vector<B>{B::EggSac});
  EXPECT_EQ(mill->Units, (std::vector<U>{U::Spiderling, U::Spinnerette}));
  EXPECT_EQ(mill->Opens, (std::vector<B>{B::VenomGland, B::WebTrap}));

  const TechNode* ganglion = find(tree, B::NerveGanglion);
  ASSERT_NE(ganglion, nullptr);
  EXPECT_EQ(ganglion->Requires, std::vector<B>{B::VenomGland});
  EXPECT_EQ(ganglion->Units, (std::vector<U>{U::BroodMother, U::TickRider, U::Tardigrade, U::Goliath}));
  EXPECT_EQ(ganglion->Research,
            (std::vector<K>{K::ChitinPlating, K::SilkSurge, K::PheromoneAura, K::Symbiosis}));
  EXPECT_TRUE(ganglion->Opens.empty());
}

}  // namespace
}  // namespace corv::ui
