// Replays with lines far beyond the allowed length: slow, because the reader really fills its
// buffer up to the limit before it gives up.
#include <gtest/gtest.h>

#include "internal/domain/replay/fake_files_test.h"
#include "internal/domain/replay/lines.h"
#include "internal/domain/replay/replay.h"

namespace corv::replay {
namespace {

TEST(Load, OverlongLinesStopAtTheLimit) {
  const std::string header = R"({"version":1,"label":"x"})"
                             "\n";
  // A 300 MiB frame line after a good header, served without touching the disk: reading stops
  // at the line limit with the line reader's error.
  FakeFS fake("/fake/long.jsonl", [&] {
    return std::make_unique<FakeReader>(header + "{\"tick\":1,\"world\":\"", size_t{300} << 20, 'x', "\"}\n");
  });
  auto r = Load("/fake/long.jsonl");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrLineTooLong())) << r.error().Message();

  // A first line over the limit is no first line at all.
  FakeFS fake2("/fake/first.jsonl",
               [] { return std::make_unique<FakeReader>("", kMaxLoadLine + 100, 'x', "\n"); });
  auto first = Load("/fake/first.jsonl");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message(), "empty replay file");
}

}  // namespace
}  // namespace corv::replay
