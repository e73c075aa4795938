/*
 * Exercises saving, loading, checking and listing on real files in temporary folders. Cases are
 * saved snapshots, JSON written by hand, or a good save with one value replaced, and refusals are
 * compared by their error text as well as by the failure itself. Two helpers change state of the
 * whole process, the HOME variable and the storage pointer, and put it back in their destructors.
 * Tests using them therefore depend on scope, and cannot share a process with others running at
 * the same time.
 */
#include "internal/domain/save/save.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/quote.h"
#include "internal/storage/storage.h"

namespace corv::save {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the X's in place and returns the same buffer, so the template must be a
    // writable string, and path_ copies the result before that string goes.
    std::string tmpl = (fs::temp_directory_path() / "corv-save-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  // Removes the folder with everything below it, including subfolders that a save created.
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return JoinPath(path_, name); }
  void write(std::string_view name, std::string_view data) const {
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // test reads the file back. Binary mode keeps the bytes as given.
    std::ofstream(file(name), std::ios::binary) << data;
  }

 private:
  std::string path_;
};

// A failed read is recorded as a test failure and gives an empty string, so the caller's
// comparison still runs without touching a missing value.
std::string readAll(const std::string& path) {
  auto r = storage::ReadFile(path);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::string();
}

// Sets HOME for the life of the object.
class HomeAs {
 public:
  explicit HomeAs(const char* value) {
    // The old value is copied, because the pointer from getenv may no longer hold after the setenv
    // below. A null value unsets HOME, while "" leaves it set but empty; DefaultDir is tested with
    // both.
    if (const char* old = getenv("HOME")) old_ = old;
    if (value) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  // An empty old_ means HOME was not set at all, so it is removed again rather than left as an
  // empty string.
  ~HomeAs() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Pins the file format byte for byte: member names, their order, the indentation and the missing
// final newline. A change to what the world writes shows up here first as a different text.
TEST(SaveSnapshot, GoldenFile) {
  TempDir dir;
  Snapshot s;
  s.Version = 1;
  // A fixed time keeps SaveSnapshot from filling in the current one, which would make the text
  // differ on each run. The eight fraction digits must come back without a padding zero.
  s.SavedAt = *ParseRFC3339("2026-03-01T17:04:05.12345678Z");
  s.Label = "Quicksave <1>";
  s.World = world::NewSized(64, 32);
  s.World->SpawnNode(resource::ResourceType::Biomass, 16.5, 8, 300);
  // Filled by position: energy, biomass, current supply, maximum supply.
  s.Resources = resource::PlayerResources{150, 75, 4, 10};
  s.Difficulty = 2;
  ASSERT_TRUE(SaveSnapshot(s, dir.file("golden.json")).ok());
  const std::string want = R"({
  "version": 1,
  "savedAt": "2026-03-01T17:04:05.12345678Z",
  "label": "Quicksave \u003c1\u003e",
  "world": {
    "WorldW": 64,
    "WorldH": 32,
    "Units": {},
    "Commands": {},
    "AttackStates": {},
    "Nodes": {
      "1": {
        "ID": 1,
        "Type": 1,
        "X": 16.5,
        "Y": 8,
        "Amount": 300,
        "DirtyMask": 255
      }
    },
    "Buildings": {},
    "Producers": {},
    "Players": {},
    "Grid": {},
    "Fog": {
      "WorldW": 64,
      "WorldH": 32
    },
    "NextID": 1,
    "WinnerID": -1,
    "Stats": null,
    "Exposed": null,
    "TerrainSeed": 506848,
    "TickNum": 0,
    "Blockers": null,
    "Plateaus": null,
    "BaseSites": null,
    "Queued": null,
    "CombatEvents": null,
    "Cooldowns": null,
    "AbilityCasts": null,
    "Upgrades": {},
    "Research": {},
    "Memory": null,
    "Strands": null,
    "Canopies": null
  },
  "resources": {
    "Energy": 150,
    "Biomass": 75,
    "CurrentSupply": 4,
    "MaxSupply": 10
  },
  "difficulty": 2
})";
  EXPECT_EQ(readAll(dir.file("golden.json")), want);

  // Loading and saving again gives the same bytes.
  auto back = LoadSnapshot(dir.file("golden.json"));
  ASSERT_TRUE(back.ok()) << back.error().Message();
  // A time lost in loading would be replaced by the current one here, so equal bytes also prove
  // that SavedAt survived.
  ASSERT_TRUE(SaveSnapshot(*back, dir.file("again.json")).ok());
  EXPECT_EQ(readAll(dir.file("again.json")), want);
}

TEST(SaveSnapshot, FillsVersionAndTimeAndLeavesOutEmptyMembers) {
  TempDir dir;
  Snapshot s;
  s.Label = "Custom map";
  // Taken before saving as a lower bound; the exact time that SaveSnapshot picks cannot be known.
  const Timestamp before = Now();
  ASSERT_TRUE(SaveSnapshot(s, dir.file("sub/dir/m.json")).ok());  // folders are made
  EXPECT_EQ(s.Version, 1);
  EXPECT_FALSE(s.SavedAt.IsZero());
  EXPECT_FALSE(s.SavedAt < before);
  const std::string text = readAll(dir.file("sub/dir/m.json"));
  EXPECT_EQ(text.find("resources"), std::string::npos);
  EXPECT_EQ(text.find("difficulty"), std::string::npos);
  // The closing brace right after the null shows that the world is the last member, with nothing
  // written for resources or difficulty.
  EXPECT_NE(text.find("\"world\": null\n}"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  auto back = LoadSnapshot(dir.file("sub/dir/m.json"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->SavedAt, s.SavedAt);  // nanoseconds survive
  EXPECT_EQ(back->World, nullptr);
  EXPECT_FALSE(back->Resources.has_value());
}

TEST(SaveSnapshot, EncodingFailureWritesNothing) {
  TempDir dir;
  // Existing content tells a save that never touched the file apart from one that emptied it
  // before failing.
  dir.write("keep.json", "old");
  Snapshot s;
  s.World = world::NewSized(64, 64);
  // JSON has no way to write NaN, so this one coordinate makes the whole encoding fail.
  s.World->SpawnNode(resource::ResourceType::Energy, std::nan(""), 0, 1);
  EXPECT_FALSE(SaveSnapshot(s, dir.file("keep.json")).ok());
  EXPECT_EQ(readAll(dir.file("keep.json")), "old");
}

TEST(LoadSnapshot, VersionAndDecodeErrors) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The wanted texts are searched for inside the message, since a parser error carries more detail
  // around them. A missing version and a null document both end as version 0.
  const Case cases[] = {
      {"version 2", R"({"version": 2, "label": "x"})", "unsupported save version 2 (need 1)"},
      {"no version", R"({"label": "x", "world": null})", "unsupported save version 0 (need 1)"},
      {"null document", "null", "unsupported save version 0 (need 1)"},
      {"version as text", R"({"version": "1"})", "version: expected a number, got a string"},
      {"bad time", R"({"version": 1, "savedAt": "yesterday"})",
       "savedAt: cannot read \"yesterday\" as an RFC 3339 time"},
      {"broken world", R"({"version": 1, "world": {"Units": []}})",
       "world: Units: expected an object, got an array"},
      {"truncated", R"({"version": 1, "world": {"Units": {)", "parse error"},
      {"a list", "[1]", "expected a save object"},
  };
  for (const auto& c : cases) {
    dir.write("c.json", c.text);
    auto r = LoadSnapshot(dir.file("c.json"));
    // Must stop the test on success, because the next line asks for an error that would not exist.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos) << c.name << ": " << r.error().Message();
  }
  auto missing = LoadSnapshot(dir.file("nope.json"));
  ASSERT_FALSE(missing.ok());
  // The cause has to stay recognisable through LoadSnapshot, so that a caller can tell a missing
  // file from a damaged one.
  EXPECT_TRUE(storage::IsNotExist(missing.error()));
}

// The difficulty picks the computer opponents' level: a number that names none is a damaged or
// hostile file, never a level to play or to write back into the next save.
TEST(LoadSnapshot, DifficultyIsOneOfTheThreeLevels) {
  TempDir dir;
  const struct {
    // Kept as text so that it goes into the JSON unchanged. The last two are the ends of a 32-bit
    // int: they still fit the member, so it is the range check that refuses them.
    const char* value;
    int want;  // -1: refused
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", -1}, {"-1", -1}, {"2147483647", -1}, {"-2147483648", -1}};
  for (const auto& c : cases) {
    // Doubled braces are how fmt writes a literal brace; the single pair takes the value.
    dir.write("d.json", fmt::format(R"({{"version": 1, "label": "x", "difficulty": {}}})", c.value));
    auto r = LoadSnapshot(dir.file("d.json"));
    if (c.want >= 0) {
      ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().Message();
      EXPECT_EQ(r->Difficulty, c.want);
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error().Message(), fmt::format("difficulty: {} out of range (0 to 2)", c.value));
    // The slot list shows the file as unreadable, as it does every file loading refuses.
    auto slots = ListSlotsIn(dir.path());
    ASSERT_TRUE(slots.ok());
    // Each round overwrites the same file, so the folder holds one entry throughout.
    ASSERT_EQ(slots->size(), 1u);
    EXPECT_TRUE(slots->front().Label.empty()) << c.value;
  }
}

TEST(LoadSnapshot, RestoresTheWorld) {
  TempDir dir;
  Snapshot s;
  s.World = world::NewSized(640, 640);
  s.World->SetBlockers({world::Blocker{100, 100, 20}});
  // A square from 300 to 500 in both directions, so the point 400, 400 checked below lies in its
  // middle.
  s.World->SetPlateaus({world::Plateau{{{300, 300}, {500, 300}, {500, 500}, {300, 500}}}});
  auto* b = s.World->SpawnBuilding(building::BuildingType::EggSac, 0, 200, 400);
  s.World->Fog->Grid(0);
  ASSERT_TRUE(SaveSnapshot(s, dir.file("w.json")).ok());
  auto back = LoadSnapshot(dir.file("w.json"));
  ASSERT_TRUE(back.ok()) << back.error().Message();
  world::World& w = *back->World;
  // The grid is built by restoring, so filled cells show that loading went beyond decoding. Cells
  // are 16 wide: the blocker's centre at 100 gives 100 / 16 = 6.25, which is cell 6.
  EXPECT_TRUE(w.Grid.IsStatic(6, 6));                                    // blocker
  // Row 27 covers y from 432 to 448, two rows below the one with y 400, and the column is also two
  // past the centre, so the footprint is tested away from its middle.
  EXPECT_TRUE(w.Grid.IsStructure(static_cast<int>(b->X / 16) + 2, 27));  // building footprint
  EXPECT_TRUE(w.HighGround(400, 400));                                   // plateau
  EXPECT_EQ(w.Fog->Grid(0).CellState(1, 1), fog::State::Unexplored);
}

TEST(ListSlotsIn, MissingFolderIsEmpty) {
  TempDir dir;
  auto r = ListSlotsIn(dir.file("nowhere"));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

TEST(ListSlotsIn, OnlyJsonFilesLatestFirstBrokenLast) {
  TempDir dir;
  // The version is left at 0 for SaveSnapshot to fill in. A failed ASSERT here leaves the lambda,
  // not the test.
  auto save = [&](const char* name, const char* when, const char* label) {
    Snapshot s;
    s.SavedAt = *ParseRFC3339(when);
    s.Label = label;
    ASSERT_TRUE(SaveSnapshot(s, dir.file(name)).ok());
  };
  save("a.json", "2026-01-01T00:00:00Z", "older");
  save("e.json", "2026-01-01T01:00:00.5+02:00", "offset");  // 23:00:00.5 UTC the day before: older
  save("f.json", "2026-02-01T00:00:00Z", "newest");
  // This file and the backup carry the latest dates of all, so if the extension check let either
  // through, it would head the list.
  save("b.JSON", "2027-01-01T00:00:00Z", "wrong case");
  save("c.json.bak", "2027-01-01T00:00:00Z", "backup");
  // Cut off in the middle, so it fails in the parser, while c.json parses and fails in the world.
  // It is written before c.json but expected after it: damaged files follow the order of names,
  // not of creation.
  dir.write("d.json", "{\"version\": 1, \"label\": ");
  dir.write("c.json", "{\"version\": 1, \"label\": \"c\", \"world\": {\"Units\": []}}");
  // Loadable without a time: before every damaged file, though its time is as zero as theirs.
  dir.write("g.json", "{\"version\": 1, \"label\": \"no time\"}");
  // The name passes the extension check, so its absence from the expected list shows that the
  // directory listing leaves folders out.
  fs::create_directory(dir.file("folder.json"));
  auto r = ListSlotsIn(dir.path());
  ASSERT_TRUE(r.ok());
  std::vector<std::string> slots;
  for (const auto& s : *r) slots.push_back(s.Slot);
  // By time: f in February, a at midnight on January 1, e an hour and a half of a second's
  // difference aside before it, then g without a time. The damaged c and d close the list.
  EXPECT_EQ(slots, (std::vector<std::string>{"f", "a", "e", "g", "c", "d"}));
  for (const auto& s : *r) EXPECT_EQ(s.Damaged, s.Slot == "c" || s.Slot == "d") << s.Slot;
  EXPECT_EQ((*r)[3].Label, "no time");
  EXPECT_EQ(r->back().Label, "");
  EXPECT_TRUE(r->back().SavedAt.IsZero());
  EXPECT_EQ(r->front().Label, "newest");
  EXPECT_EQ(r->front().Path, dir.file("f.json"));
}

TEST(ListSlotsIn, OtherListingFailuresAreErrors) {
  TempDir dir;
  dir.write("plain", "not a folder");
  // Reading a plain file as a folder fails for another reason than absence, and must not pass for
  // a folder without saves.
  auto r = ListSlotsIn(dir.file("plain"));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(storage::IsNotExist(r.error()));
}

TEST(Folders, HomeOrWorkingDirectory) {
  {
    // Each block ends the life of its HomeAs before the next begins, so every case starts from the
    // original HOME.
    HomeAs home("/home/tester");
    EXPECT_EQ(DefaultDir(), "/home/tester/.corvalinth/saves");
    EXPECT_EQ(*SlotPath(kQuicksaveSlot), "/home/tester/.corvalinth/saves/quicksave.json");
  }
  {
    HomeAs home(nullptr);
    EXPECT_EQ(*SlotPath(kQuicksaveSlot), ".corvalinth-saves/quicksave.json");
  }
  {
    // Set but empty is a case of its own: getenv returns a pointer here, not null.
    HomeAs home("");
    EXPECT_EQ(DefaultDir(), ".corvalinth-saves");
  }
}

TEST(SlotPath, OnlyPlainNames) {
  // Fixes the folder, so the accepted names can be compared with a full path.
  HomeAs home("/home/tester");
  const struct {
    // A std::string, not a char pointer, because one case has a NUL inside: its length 8 counts
    // three letters, the NUL and four more letters.
    std::string slot;
    bool ok;
  } cases[] = {
      {"quicksave", true},  {"my save 2", true},
      {"a.b", true},        {"trailing.", true},
      {"", false},          {"../settings", false},
      {"..", false},        {"a..b", false},
      {".hidden", false},   {".", false},
      {"sub/slot", false},  {"/etc/passwd", false},
      {"sub\\slot", false}, {std::string("nul\0name", 8), false},
  };
  for (const auto& c : cases) {
    auto r = SlotPath(c.slot);
    EXPECT_EQ(r.ok(), c.ok) << base::Quote(c.slot);
    if (r.ok()) {
      EXPECT_EQ(*r, "/home/tester/.corvalinth/saves/" + c.slot + ".json");
    } else {
      // rfind with position 0 can match only at the start, so a result of 0 means the message
      // begins with this text. The reason that follows is left open.
      EXPECT_EQ(r.error().Message().rfind("invalid save slot " + base::Quote(c.slot) + ": ", 0), 0u)
          << r.error().Message();
    }
  }
}

// Saves that fuzzing found to hang or overflow the first step: each is refused with an error that
// names the member.
TEST(LoadSnapshot, HostileSavesFromFuzzingAreRefused) {
  // The folder is found from the path of this source file as compiled, so the source tree must
  // still be there when the test runs.
  const fs::path folder = fs::path(__FILE__).parent_path() / "fuzz" / "regression";
  const struct {
    const char* file;
    // The start of the message, up to the offending value; the phrase about the range is looked
    // for separately.
    const char* want;
  } cases[] = {
      {"unit-sight-1e8-hangs-step.json", "world: Units.65.Sight: sight "},
      {"unit-x-4e17-overflows-index.json", "world: Units.65.X: position "},
  };
  for (const auto& c : cases) {
    auto r = LoadSnapshot((folder / c.file).string());
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_EQ(r.error().Message().rfind(c.want, 0), 0u) << c.file << ": " << r.error().Message();
    EXPECT_NE(r.error().Message().find(" out of range ("), std::string::npos) << r.error().Message();
  }
}

// A save of a small world, with one member of a unit or a structure replaced by raw JSON text.
TEST(LoadSnapshot, PositionsSizesSightsAndRangesStayWithinTheWorldAndTables) {
  // One good save is the base for all cases, and each case changes a single value in its text. A
  // refusal can then come from that value alone, and its message must name the list, the id and
  // the member.
  TempDir dir;
  Snapshot s;
  s.World = world::NewSized(640, 480);
  const uint64_t u = s.World->SpawnUnit(unit::UnitType::Mite, 0, 100, 100)->ID;
  const uint64_t b = s.World->SpawnBuilding(building::BuildingType::EggSac, 0, 300, 300)->ID;
  // Picks the first flying type by number instead of naming one. The search has no other end, so
  // it relies on the unit table having a flyer.
  int flying = 0;
  while (!unit::StatsFor(unit::UnitType(flying)).Flying) ++flying;
  const uint64_t f = s.World->SpawnUnit(unit::UnitType(flying), 0, 200, 100)->ID;
  ASSERT_TRUE(SaveSnapshot(s, dir.file("base.json")).ok());
  const std::string base = readAll(dir.file("base.json"));

  // The largest sights in the tables serve as accepted values below. They are put on a Mite and an
  // EggSac, so the limit must allow for the whole table and not just for the record's own type.
  double sight = 0, bsight = 0;
  for (int i = 0; i < unit::NumUnitTypes; ++i)
    sight = std::max(sight, unit::StatsFor(unit::UnitType(i)).Sight);
  for (int i = 0; i < building::NumBuildingTypes; ++i) {
    bsight = std::max(bsight, building::StatsFor(building::BuildingType(i)).Sight);
  }
  struct Case {
    bool unit;  // else the structure
    const char* member;
    std::string value;
    bool ok;
    bool flyer = false;  // the flying unit rather than the ground one
  };
  // The same place can be fine for a flyer and refused for a ground unit: X -1000 appears with
  // both outcomes. In this world 480 high, Y 1480 is likewise 1000 beyond the edge.
  const Case cases[] = {
      {true, "X", "640", true},  // on the world's edge
      {true, "Y", "0", true},
      {true, "X", "-1", true},  // a unit may stand a little outside
      {true, "X", "-1000", false},
      {true, "X", "4e17", false},
      {true, "Y", "1e300", false},
      {true, "Y", "-1e300", false},
      {true, "Width", "1e8", false},
      {true, "Height", "-1", false},
      {true, "Sight", fmt::format("{}", sight), true},
      {true, "Sight", "1e8", false},
      {true, "Range", "1e6", false},
      // A group ordered to the world's edge spreads around the point, and flyers fly straight to
      // their places, a little way beyond the edge.
      {true, "X", "-1000", true, true},
      {true, "Y", "1480", true, true},
      {true, "X", "-1e6", false, true},
      {true, "Y", "4e17", false, true},
      {false, "X", "1e300", false},
      {false, "Y", "500", true},
      {false, "Width", "1e8", false},
      {false, "Height", "1e300", false},
      {false, "Sight", fmt::format("{}", bsight), true},
      {false, "Sight", "1e8", false},
  };
  for (const auto& c : cases) {
    const std::string list = c.unit ? "Units" : "Buildings";
    const uint64_t id = c.unit ? (c.flyer ? f : u) : b;
    SCOPED_TRACE(list + "." + c.member + " = " + c.value);
    // The record's member, found after the record's key.
    std::string text = base;
    // The inner search moves to the list's own key first, so a record with the same number in an
    // earlier list is not taken by mistake.
    const size_t rec = text.find("\"" + std::to_string(id) + "\": {", text.find("\"" + list + "\""));
    ASSERT_NE(rec, std::string::npos);
    // Finds the first such member after the record's start, so it relies on the record having one;
    // otherwise a later record would be changed.
    const size_t at = text.find(std::string("\"") + c.member + "\": ", rec);
    ASSERT_NE(at, std::string::npos);
    // The 4 stands for the two quotes, the colon and the space around the name. For X the value
    // starts 1 + 4 = 5 characters after the opening quote.
    const size_t from = at + std::strlen(c.member) + 4;
    // A value ends at a comma or, for the last member of a record, at the line break; neither is
    // replaced.
    text.replace(from, text.find_first_of(",\n", from) - from, c.value);
    dir.write("c.json", text);
    auto r = LoadSnapshot(dir.file("c.json"));
    if (c.ok) {
      EXPECT_TRUE(r.ok()) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r.ok());
    const std::string want = "world: " + list + "." + std::to_string(id) + "." + c.member + ": ";
    EXPECT_EQ(r.error().Message().rfind(want, 0), 0u) << r.error().Message();
  }
  // A number beyond a double does not even parse.
  std::string text = base;
  text.replace(text.find("\"WorldW\": 640"), 14, "\"WorldW\": 1e400");
  dir.write("c.json", text);
  auto inf = LoadSnapshot(dir.file("c.json"));
  ASSERT_FALSE(inf.ok());
  // The 1e300 of the table still fits a double and gets as far as the range check, while 1e400 is
  // above the largest double, about 1.8e308, and stops the parser.
  EXPECT_NE(inf.error().Message().find("number overflow"), std::string::npos) << inf.error().Message();
}

// A file system that reports a chosen size for one path and counts the reads of it, so that the
// size limit can be tried without writing 64 MB.
class SizedFS final : public storage::fileSystem {
 public:
  // real_ takes the current file system before the body puts this object in its place, so calls
  // can be passed on. It is borrowed, not owned.
  SizedFS(std::string path, uint64_t size) : path_(std::move(path)), size_(size), real_(storage::fsys) {
    storage::fsys = this;
  }
  // Puts back what was there at construction, so nested objects of this kind must end in reverse
  // order.
  ~SizedFS() override { storage::fsys = real_; }
  base::Result<std::unique_ptr<storage::Writer>> Create(const std::string& p) override {
    return real_->Create(p);
  }
  base::Result<std::unique_ptr<storage::Reader>> Open(const std::string& p) override {
    // Opening counts as a read, just as ReadFile does, so the count does not depend on which of
    // the two the loader uses.
    if (p == path_) ++reads;
    return real_->Open(p);
  }
  base::Result<std::vector<std::string>> ReadDir(const std::string& p) override { return real_->ReadDir(p); }
  base::Result<std::string> ReadFile(const std::string& p) override {
    if (p == path_) ++reads;
    return real_->ReadFile(p);
  }
  base::Result<void> WriteFile(const std::string& p, std::string_view d, mode_t m) override {
    return real_->WriteFile(p, d, m);
  }
  base::Result<void> Chmod(const std::string& p, mode_t m) override { return real_->Chmod(p, m); }
  base::Result<uint64_t> Size(const std::string& p) override {
    // Only the reported size is made up; the file itself stays small, and reading it gives its
    // true content.
    if (p == path_) return size_;
    return real_->Size(p);
  }
  base::Result<std::string> ReadEnd(const std::string& p, size_t n) override { return real_->ReadEnd(p, n); }
  base::Result<void> Remove(const std::string& p) override { return real_->Remove(p); }

  int reads = 0;

 private:
  std::string path_;
  uint64_t size_;
  storage::fileSystem* real_;
};

TEST(LoadSnapshot, FilesAbove64MBAreRefusedUnread) {
  TempDir dir;
  Snapshot s;
  s.Label = "big";
  s.SavedAt = *ParseRFC3339("2026-05-01T00:00:00Z");
  // Saved before a SizedFS is in place, so the file is an ordinary one.
  ASSERT_TRUE(SaveSnapshot(s, dir.file("big.json")).ok());
  {
    // A size equal to the limit is still accepted; the refusal starts one byte later.
    SizedFS fake(dir.file("big.json"), kMaxFileBytes);  // just under the limit: read and loaded
    auto r = LoadSnapshot(dir.file("big.json"));
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(fake.reads, 1);
  }
  {
    SizedFS fake(dir.file("big.json"), kMaxFileBytes + 1);  // just over: refused before reading
    auto r = LoadSnapshot(dir.file("big.json"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(storage::ErrTooLarge())) << r.error().Message();
    // 64 MB is 67108864 bytes, and the reported size is one more.
    EXPECT_NE(r.error().Message().find("67108865 bytes"), std::string::npos) << r.error().Message();
    EXPECT_EQ(fake.reads, 0);
    // The list shows it as it would show any file that does not load, without reading it.
    auto list = ListSlotsIn(dir.path());
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].Label, "");
    EXPECT_TRUE((*list)[0].SavedAt.IsZero());
    // The counter has run since before the load, so zero covers both the load and the listing.
    EXPECT_EQ(fake.reads, 0);
  }
  // With the real size reported again, the same file lists with its label: the refusal came from
  // the size and not from the content.
  EXPECT_EQ((*ListSlotsIn(dir.path()))[0].Label, "big");
}

TEST(ListSlotsIn, ShowsWhatLoadingWouldGive) {
  // The list decodes each file as loading does (without restoring the world), so a save whose
  // world is refused lists as unreadable, and a good one with its time and label.
  TempDir dir;
  Snapshot s;
  s.SavedAt = *ParseRFC3339("2026-05-01T00:00:00Z");
  s.Label = "fine";
  s.World = world::NewSized(640, 640);
  s.World->SpawnUnit(unit::UnitType::Mite, 0, 100, 100);
  ASSERT_TRUE(SaveSnapshot(s, dir.file("fine.json")).ok());
  // Saving does not check ranges, so this sight is written without complaint and refused only when
  // the file is decoded.
  s.World->Units.begin()->second.Sight = 1e8;
  s.Label = "hostile";
  ASSERT_TRUE(SaveSnapshot(s, dir.file("hostile.json")).ok());
  auto r = ListSlotsIn(dir.path());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 2u);
  // The expected values come from LoadSnapshot itself, which holds the list, CheckSnapshot and
  // loading to the same verdict for each file, down to the same message.
  for (const SlotInfo& info : *r) {
    auto loaded = LoadSnapshot(info.Path);
    EXPECT_EQ(info.Label, loaded.ok() ? loaded->Label : "") << info.Slot;
    // Works as a test of loading because both files were saved with a time; a good save without
    // one would be zero as well.
    EXPECT_EQ(info.SavedAt.IsZero(), !loaded.ok()) << info.Slot;
    EXPECT_EQ(info.Damaged, !loaded.ok()) << info.Slot;
    auto checked = CheckSnapshot(info.Path);
    EXPECT_EQ(checked.ok(), loaded.ok()) << info.Slot;
    if (!checked.ok() && !loaded.ok()) {
      EXPECT_EQ(checked.error().Message(), loaded.error().Message());
    }
  }
  EXPECT_EQ((*r)[0].Slot, "fine");
}

TEST(Timestamps, FormatAndParse) {
  struct Case {
    const char* text;
    int64_t unix;
    int32_t nanos;
  };
  // Four rows share one Unix second: 18:04:05 at +01:00 and 16:34:05 at -00:30 are both 17:04:05
  // UTC. The others cover the epoch, a leap day and the zero time.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2026-03-01T17:04:05.000000001Z", 1772384645, 1},
      {"2026-03-01T17:04:05.1Z", 1772384645, 100000000},
      {"2026-03-01T18:04:05.25+01:00", 1772384645, 250000000},
      {"2026-03-01T16:34:05-00:30", 1772384645, 0},
      {"2024-02-29T00:00:00Z", 1709164800, 0},
      {"0001-01-01T00:00:00Z", Timestamp::kZeroUnix, 0},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text;
    EXPECT_EQ(t->Unix, c.unix) << c.text;
    EXPECT_EQ(t->Nanos, c.nanos) << c.text;
    // The text must come back with its own offset and fraction digits, so a Timestamp has to keep
    // the offset beside the UTC second.
    EXPECT_EQ(*FormatRFC3339(*t), c.text);
  }
  EXPECT_TRUE(Timestamp{}.IsZero());
  // Each breaks one rule: nothing at all, a day February lacks, a space for the T, no offset, a
  // dot without digits, hour 24, and text after the end.
  for (const char* bad : {"", "2026-02-30T00:00:00Z", "2026-03-01 17:04:05Z", "2026-03-01T17:04:05",
                          "2026-03-01T17:04:05.Z", "2026-03-01T24:00:00Z", "2026-03-01T17:04:05Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace corv::save
