// The ladder store on SQLite, in a temporary file; the same cases run on PostgreSQL in store_slow_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/matchserver/names.h"
#include "internal/matchserver/store_cases_test.h"

namespace corv::matchserver {
namespace {

// Runs the shared ladder and migration cases on a database file, then checks query counts for a
// name almost out of tags, the messages of failed opens, and the order of posted work. Each test
// declares its tempDir first, so the directory is removed last, after the stores and engines
// declared later are gone. Opening the same path again within a test finds the rows left by the
// earlier open.
struct tempDir {
  std::filesystem::path path;
  tempDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/corv-ladder-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~tempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
  }
};

TEST(StoreTest, TheLadderOnSQLite) {
  tempDir dir;
  const std::string url = "sqlite:" + (dir.path / "ladder.db").string();
  // With a null restart, the second open simply follows the closing of the first store.
  runStoreCases(
      [&]() -> std::unique_ptr<Store> {
        auto s = Store::Open(url);
        if (!s.ok()) ADD_FAILURE() << s.error().Message();
        // The null makes the ASSERT_TRUE after each open end the cases; an ASSERT cannot stand in
        // a lambda that returns a value.
        return s.ok() ? std::move(*s) : nullptr;
      },
      nullptr);
}

TEST(StoreTest, AnOlderLadderOnSQLiteIsFoldedInPlace) {
  tempDir dir;
  const std::string path = (dir.path / "ladder.db").string();
  // Called twice: first on an empty file to build the old tables, then on the migrated one.
  runMigrationCases([&]() -> std::unique_ptr<SQLEngine> {
    auto e = OpenSQLite(path);
    if (!e.ok()) ADD_FAILURE() << e.error().Message();
    return e.ok() ? std::move(*e) : nullptr;
  });
}

// A name with 9,999 of its tags taken: the last one goes to a look-alike in a few queries, and the next
// newcomer, or a renaming player, is refused at once, where each once cost a lookup per tag.
TEST(StoreTest, ANearlyFullNameCostsAFewQueries) {
  tempDir dir;
  const std::string path = (dir.path / "ladder.db").string();
  { ASSERT_TRUE(Store::Open("sqlite:" + path).ok()); }
  // The raw rows below need the fold the store itself looks up, or they would not count against
  // Alice's tags.
  auto fold = FoldName("Alice");
  ASSERT_TRUE(fold.ok());
  {
    auto raw = OpenSQLite(path);
    ASSERT_TRUE(raw.ok());
    // i runs from 0 to 9998, which takes tags 0000 to 9998 and leaves just 9999.
    auto filled = (*raw)->Exec(
        fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9998) "
                    "INSERT INTO players (key_hash, name, tag, fold) SELECT printf('k%d', i), 'Alice', "
                    "printf('%04d', i), '{}' "
                    "FROM n",
                    *fold));
    ASSERT_TRUE(filled.ok()) << filled.error().Message();
  }
  auto engine = OpenSQLite(path);
  ASSERT_TRUE(engine.ok());
  auto counting = std::make_unique<wrappedEngine>(std::move(*engine));
  // Taken before the move, which empties counting; q only observes the engine and does not own it.
  wrappedEngine* q = counting.get();
  auto st = Store::Open(std::move(counting));
  ASSERT_TRUE(st.ok()) << st.error().Message();
  auto bob = (*st)->Player("Bob", KeyHash("bob"));
  ASSERT_TRUE(bob.ok());

  // Leaves out the queries spent on opening the store and adding Bob.
  q->Queries = 0;
  auto last = (*st)->Player("\u0410lice", KeyHash("impostor"));
  ASSERT_TRUE(last.ok()) << last.error().Message();
  EXPECT_EQ(last->Tag, "9999");
  EXPECT_LE(q->Queries, 4);

  q->Queries = 0;
  auto full = (*st)->Player("Alice", KeyHash("one-too-many"));
  ASSERT_FALSE(full.ok());
  EXPECT_TRUE(full.error().Is(ErrNameFull()));
  EXPECT_EQ(full.error().Message(), "every tag of the name Alice is taken");
  EXPECT_LE(q->Queries, 3);
  auto intoFull = (*st)->Player("\uFF21lice", KeyHash("bob"));  // Bob's tag is held there, as all are
  ASSERT_FALSE(intoFull.ok());
  EXPECT_TRUE(intoFull.error().Is(ErrNameFull()));
  for (const char* filler : {"\u115F", "\u1160", "\u3164", "\uFFA0"}) {
    // An invisible letter gives the name no tags of its own.
    auto hidden = (*st)->Player(std::string("Alice") + filler, KeyHash(std::string("hidden") + filler));
    ASSERT_FALSE(hidden.ok()) << hidden->Tag;
    EXPECT_TRUE(hidden.error().Is(ErrNameFull()));
  }
  auto page = (*st)->Page("Bob", bob->Tag);  // Bob keeps his name
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(*page);
  // 9,999 filled in, Bob, and the look-alike holding 9999; the refused calls added nobody.
  EXPECT_EQ((*st)->Counts()->first, 10001);
}

TEST(StoreTest, OpeningNamesWhatFailed) {
  tempDir dir;
  // SQLite creates a missing file but not its missing directories, so this open fails.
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
      // A failed ASSERT leaves only this lambda, so i is not pushed and the size check after Close
      // also fails.
      ASSERT_TRUE(st.Player("P" + std::to_string(i), KeyHash(std::to_string(i))).ok());
      done.push_back(i);
    });
  }
  (*s)->Close();
  // done has no lock of its own, so it is read only once Close has returned.
  ASSERT_EQ(done.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(done[i], i);
  (*s)->Post([&done](Store&) { done.push_back(-1); });  // after Close: dropped
  EXPECT_EQ(done.size(), 20u);
  // Close ends posted work only: a direct call still answers.
  EXPECT_EQ((*s)->Counts()->first, 20);
}

}  // namespace
}  // namespace corv::matchserver
