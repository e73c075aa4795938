#include <gtest/gtest.h>

#include "grevel/scene/scene.h"

namespace grevel::scene {
namespace {

TEST(SceneMapTest, AddGetAndDefaults) {
  auto m = NewMap();
  int started = 0;
  ASSERT_TRUE(m->AddScene("menu", Scene{[&](std::shared_ptr<Context>) { started = 1; }, GoTo("options")}));
  ASSERT_TRUE(m->AddScene("options", Scene{}));

  // A second "menu" is refused and the first stays.
  auto dup = m->AddScene("menu", Scene{[&](std::shared_ptr<Context>) { started = 2; }, {}});
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().Message().find("menu"), std::string::npos) << dup.error().Message();
  m->Get("menu")->Start(nullptr);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(m->Get("menu")->End().first, "options");

  // A scene without an end follows itself; one without a start does nothing.
  auto opts = m->Get("options");
  ASSERT_TRUE(opts);
  opts->Start(nullptr);
  auto [next, result] = opts->End();
  EXPECT_EQ(next, "options");
  EXPECT_FALSE(result);

  EXPECT_FALSE(m->Get("editor"));
  EXPECT_FALSE(m->GetCurrent());
  m->CurrentScene = "options";
  EXPECT_TRUE(m->GetCurrent());
}

}  // namespace
}  // namespace grevel::scene
