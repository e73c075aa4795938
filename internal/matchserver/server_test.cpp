// The program's limits as flags: each reads its own value back, takes counts and times with their units,
// and refuses anything else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/matchserver/server.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;

// Each row's Value text must be accepted by the same row's Set, so what --help shows as a default
// can be typed back as it stands.
TEST(ServerTest, EveryLimitIsAFlagThatReadsItsOwnValueBack) {
  const ServerOptions defaults;
  std::set<std::string_view> names;
  for (const LimitFlag& f : LimitFlags()) {
    SCOPED_TRACE(f.Name);
    // The insert reports false for a name already seen; a lookup by name that stops at its first
    // match would never reach the second row.
    EXPECT_TRUE(names.insert(f.Name).second) << "twice";
    ServerOptions o;
    EXPECT_TRUE(f.Set(o, f.Value(defaults)));
    EXPECT_EQ(f.Value(o), f.Value(defaults));
    EXPECT_NE(LimitHelp(defaults).find(f.Name), std::string::npos);
  }
}

TEST(ServerTest, LimitFlagsTakeCountsAndTimesWithTheirUnits) {
  // An unknown name fails the test itself, as the false returned with it would otherwise pass for
  // a refused value in the cases below.
  const auto set = [](std::string_view name, std::string_view value, ServerOptions& o) {
    for (const LimitFlag& f : LimitFlags()) {
      if (f.Name == name) return f.Set(o, value);
    }
    ADD_FAILURE() << "no flag " << name;
    return false;
  };
  ServerOptions o;
  EXPECT_TRUE(set("--max-rooms", "12", o));
  EXPECT_EQ(o.Hub.MaxRooms, 12);
  EXPECT_TRUE(set("--link-wait", "1500ms", o));
  EXPECT_EQ(o.Hub.LinkWait, 1500ms);
  EXPECT_TRUE(set("--room-idle", "2m", o));
  EXPECT_EQ(o.Hub.RoomIdle, 120s);
  // The longest time taken: 30 days of 24 hours of 60 minutes is 43200m, and 43201m is refused
  // below.
  EXPECT_TRUE(set("--room-idle", "43200m", o));
  EXPECT_EQ(o.Hub.RoomIdle, std::chrono::hours(24 * 30));
  EXPECT_TRUE(set("--room-idle", "2m", o));
  EXPECT_TRUE(set("--seat-hold", "7s", o));
  EXPECT_EQ(o.Hub.SeatHold, 7s);
  EXPECT_TRUE(set("--connections-per-address", "0", o));
  EXPECT_EQ(o.Listen.MaxPerAddress, 0);
  EXPECT_TRUE(set("--max-message", "1024", o));
  EXPECT_EQ(o.Listen.MaxMessage, 1024u);
  // Copied after the accepted values, so the refusals are checked against 12 rooms, 1500ms and
  // 1024 bytes.
  const ServerOptions before = o;
  for (const auto& [name, value] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"--max-rooms", "-1"},
           {"--max-rooms", "12x"},
           {"--max-rooms", ""},
           {"--max-rooms", "99999999999"},
           {"--max-message", "-5"},
           {"--link-wait", "30"},
           {"--link-wait", "1.5s"},
           {"--link-wait", "-1s"},
           {"--link-wait", "5h"},
           {"--link-wait", "99999999999999999m"},
           {"--link-wait", "43201m"},  // past 30 days
       }) {
    EXPECT_FALSE(set(name, value, o)) << name << " " << value;
  }
  // A refused value must leave its field untouched: "1.5s" may not leave 1s behind in LinkWait.
  EXPECT_EQ(o.Hub.MaxRooms, before.Hub.MaxRooms);
  EXPECT_EQ(o.Hub.LinkWait, before.Hub.LinkWait);
  EXPECT_EQ(o.Listen.MaxMessage, before.Listen.MaxMessage);
}

}  // namespace
}  // namespace corv::matchserver
