// The ladder store on SQLite, in a temporary file; the same cases run on PostgreSQL in store_slow_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/matchserver/store_cases_test.h"

namespace corv::matchserver {
namespace {

struct tempDir {
  std::filesystem::path path;
  tempDir() {
    char tmpl[] = "/tmp/corv-ladder-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~tempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(StoreTest, TheLadderOnSQLite) {
  tempDir dir;
  const std::string url = "sqlite:" + (dir.path / "ladder.db").string();
  runStoreCases(
      [&]() -> std::unique_ptr<Store> {
        auto s = Store::Open(url);
        if (!s.ok()) ADD_FAILURE() << s.error().Message();
        return s.ok() ? std::move(*s) : nullptr;
      },
      nullptr);
}

TEST(StoreTest, OpeningNamesWhatFailed) {
  tempDir dir;
  auto missing = Store::Open("sqlite:" + (dir.path / "no" / "such" / "ladder.db").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().Message().find("cannot open"), std::string::npos) << missing.error().Message();
  auto other = Store::Open("mysql://somewhere/ladder");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().Message(), "the database must be sqlite:<path> or a postgresql:// address");
}

TEST(StoreTest, PostedWorkRunsInOrderAndCloseFinishesIt) {
  tempDir dir;
  auto s = Store::Open("sqlite:" + (dir.path / "ladder.db").string());
  ASSERT_TRUE(s.ok()) << s.error().Message();
  std::vector<int> done;
  for (int i = 0; i < 20; ++i) {
    (*s)->Post([&done, i](Store& st) {
      ASSERT_TRUE(st.Player("P" + std::to_string(i), KeyHash(std::to_string(i))).ok());
      done.push_back(i);
    });
  }
  (*s)->Close();
  ASSERT_EQ(done.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(done[i], i);
  (*s)->Post([&done](Store&) { done.push_back(-1); });  // after Close: dropped
  EXPECT_EQ(done.size(), 20u);
  EXPECT_EQ((*s)->Counts()->first, 20);
}

}  // namespace
}  // namespace corv::matchserver
