// The ladder store on a throwaway PostgreSQL server started for the test (see pg_testing.h): the same
// cases as on SQLite, with the server restarted between the two opens.
#include <gtest/gtest.h>

#include "internal/matchserver/pg_testing.h"
#include "internal/matchserver/store_cases_test.h"

namespace corv::matchserver {
namespace {

TEST(StoreSlowTest, TheLadderOnPostgreSQL) {
  pgServer pg;
  if (!pg.Ok()) GTEST_SKIP() << pg.Why();
  runStoreCases(
      [&]() -> std::unique_ptr<Store> {
        auto s = Store::Open(pg.URL());
        if (!s.ok()) ADD_FAILURE() << s.error().Message();
        return s.ok() ? std::move(*s) : nullptr;
      },
      [&] {
        // As a crash would: nothing committed may be lost.
        ASSERT_TRUE(pg.Stop("immediate"));
        ASSERT_TRUE(pg.Start()) << pg.Why();
      });
}

TEST(StoreSlowTest, AnOlderLadderOnPostgreSQLIsFoldedInPlace) {
  pgServer pg;
  if (!pg.Ok()) GTEST_SKIP() << pg.Why();
  runMigrationCases([&]() -> std::unique_ptr<SQLEngine> {
    auto e = OpenPostgres(pg.URL());
    if (!e.ok()) ADD_FAILURE() << e.error().Message();
    return e.ok() ? std::move(*e) : nullptr;
  });
}

}  // namespace
}  // namespace corv::matchserver
