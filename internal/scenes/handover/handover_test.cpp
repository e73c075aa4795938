/*
 * Checks the start values of the handover and that its one-shot values can be taken once only. The
 * values are shared by the whole process, so each test calls Reset first and does not depend on
 * what ran before it.
 */
#include "internal/scenes/handover/handover.h"

#include <gtest/gtest.h>

#include <thread>

namespace corv::handover {
namespace {

TEST(Handover, StartsWithTheGamesDefaults) {
  Reset();
  EXPECT_EQ(PlayerRace(), unit::Race::Vavuzoviv);
  EXPECT_EQ(PlayerCount(), 2);
  EXPECT_TRUE(TutorialMode());
  EXPECT_EQ(MapName(), "");
  EXPECT_EQ(BotDifficulty(), ai::DifficultyMedium);
  EXPECT_FALSE(HasPendingSnapshot());
  EXPECT_FALSE(TakeOnlineSession().has_value());
  EXPECT_FALSE(TakeLastOnlineResult());
  EXPECT_EQ(TakeEditorMap(), nullptr);
  EXPECT_STREQ(BuildVersion, "v0.2.8");
}

TEST(Handover, OneShotValuesAreTakenOnce) {
  Reset();
  auto s = std::make_unique<save::Snapshot>();
  s->Label = "resume me";
  SetPendingSnapshot(std::move(s));
  SetOnlineSession(std::any(42));
  // Won, not conceded, no draw, and a rating going from 1500 to 1517, the gain of 17 checked
  // below.
  SetLastOnlineResult({true, false, false, network::RatingDelta{1500, 1517, "Silver"}});
  SetEditorMap(std::make_unique<save::Snapshot>());

  // Two readers racing for the pending save: exactly one gets it.
  std::unique_ptr<save::Snapshot> a, b;
  std::thread t1([&] { a = TakePendingSnapshot(); });
  std::thread t2([&] { b = TakePendingSnapshot(); });
  t1.join();
  t2.join();
  // The two null tests differ only when one reader got the save and the other got null; two
  // winners or none would make them equal.
  EXPECT_NE(a == nullptr, b == nullptr);
  EXPECT_EQ((a ? a : b)->Label, "resume me");

  EXPECT_EQ(std::any_cast<int>(TakeOnlineSession()), 42);
  EXPECT_FALSE(TakeOnlineSession().has_value());
  auto r = TakeLastOnlineResult();
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->Rated);
  EXPECT_EQ(r->Rated->After - r->Rated->Before, 17);
  EXPECT_EQ(r->Rated->League, "Silver");
  EXPECT_FALSE(TakeLastOnlineResult());
  EXPECT_NE(TakeEditorMap(), nullptr);
  EXPECT_EQ(TakeEditorMap(), nullptr);
  // Leaves the defaults behind for whichever test runs next in this process.
  Reset();
}

}  // namespace
}  // namespace corv::handover
