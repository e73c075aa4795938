/*
 * Tests the settings store against real files, and its pure parts (Encode, Decode, the derived
 * values and the key helpers) on plain values. The store is one object for the whole process and
 * finds its file through HOME on every call, so the fixture points HOME at a fresh temporary
 * folder and resets the store before each test that uses it. Tests then typically place a file
 * with PutFile, run Load, Set, Save or EnsureKey, and look at both sides: Get for memory, Slurp
 * and Mode for the disk.
 */
#include "internal/settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace corv::settings {
namespace {

namespace fs = std::filesystem;

// Each test runs with a fresh, empty home folder and the defaults in force.
class SettingsTest : public ::testing::Test {
 protected:
  // The order matters: HOME must point at the new folder before Load, because Path reads it at
  // each call. Load on a missing file drops remembered damaged bytes but leaves the current
  // settings, so Set has to follow.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv-settings-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, hence the writable string whose
    // result is then taken as the home folder.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    // Copied into a string, because the pointer getenv returns may not survive the setenv that
    // follows.
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    ::setenv("HOME", home_.c_str(), 1);
    ASSERT_TRUE(Load());  // no file: forgets anything an earlier test left behind
    Set(defaults());
  }
  void TearDown() override {
    // An unset HOME is restored as unset, since Path treats a missing value differently from a
    // folder name.
    if (oldHome_) {
      ::setenv("HOME", oldHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // tear-down.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Spelled out rather than taken from Path(), so that the first test can compare the two.
  std::string File() const { return home_ + "/.corvalinth/settings.json"; }

  // Replaces the file's whole content. The temporary stream is closed at the end of its statement,
  // and the mode is then set explicitly, because a new file's mode depends on the umask and an
  // existing file keeps its old one.
  void PutFile(const std::string& data, mode_t mode = 0644) {
    fs::create_directories(home_ + "/.corvalinth");
    std::ofstream(File(), std::ios::binary) << data;
    ::chmod(File().c_str(), mode);
  }
  // A file that can't be opened reads as empty text, so comparing with non-empty content also
  // proves that it exists.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file-type bits and keeps the permission bits, so the result compares
    // directly with 0600.
    return st.st_mode & 07777;
  }

  std::string home_;
  std::optional<std::string> oldHome_;
};

// The exact file for default settings. The four text fields are empty by default and so have no
// line here, and nothing follows the closing brace.
constexpr const char* kDefaultFile =
    "{\n"
    "  \"scrollSpeed\": 8,\n"
    "  \"edgeScroll\": true,\n"
    "  \"musicVolume\": 80,\n"
    "  \"sfxVolume\": 100,\n"
    "  \"gameSpeed\": 1,\n"
    "  \"uiScale\": 100,\n"
    "  \"colourSafe\": false,\n"
    "  \"reduceFlashing\": false,\n"
    "  \"fullscreen\": false\n"
    "}";

TEST_F(SettingsTest, NoFileMeansDefaultsAndNothingWrittenUntilSave) {
  EXPECT_EQ(Path(), File());
  EXPECT_EQ(Get(), defaults());
  // Neither Load nor Get may create the folder; the Save below does.
  EXPECT_FALSE(fs::exists(home_ + "/.corvalinth"));

  ASSERT_TRUE(Save());
  EXPECT_EQ(Slurp(File()), kDefaultFile);
  EXPECT_EQ(Mode(File()), 0600u);
}

TEST_F(SettingsTest, EncodeWritesTextFieldsOnlyWhenSetInFieldOrder) {
  Settings s;
  s.ScrollSpeed = 8.5;
  s.MusicVolume = -3;
  s.GameSpeed = 9;
  s.PlayerName = "Ana <&> \"B\"";
  s.PlayerKey = "k";
  s.PlayerTag = "0042";
  auto bytes = Encode(s);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"scrollSpeed\": 8.5,\n"
            "  \"edgeScroll\": true,\n"
            "  \"musicVolume\": -3,\n"
            "  \"sfxVolume\": 100,\n"
            "  \"gameSpeed\": 9,\n"
            "  \"uiScale\": 100,\n"
            "  \"colourSafe\": false,\n"
            "  \"reduceFlashing\": false,\n"
            "  \"fullscreen\": false,\n"
            "  \"playerName\": \"Ana \\u003c\\u0026\\u003e \\\"B\\\"\",\n"
            "  \"playerKey\": \"k\",\n"
            "  \"playerTag\": \"0042\"\n"
            "}");
  // What is written reads back as the same record.
  auto back = Decode(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

// Decode works on bytes alone, so this needs no home folder.
TEST(SettingsDecode, Rules) {
  struct Case {
    const char* json;
    bool ok;
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  // Whole numbers are judged by their spelling as well as their value: 40.0 and 1e2 are refused
  // although both are whole. 9223372036854775808 is one more than an int64_t can hold, and 1e999
  // is beyond a double. A bare null counts as an empty record, while other values that aren't
  // objects are errors.
  const Case cases[] = {
      {R"({"musicVolume": 40})", true, [](Settings& s) { s.MusicVolume = 40; }},
      {"{}", true, nullptr},
      {"null", true, nullptr},
      {"  {\n}\n", true, nullptr},
      // Keys match whatever their letter case; a later duplicate wins.
      {R"({"MUSICVOLUME": 40, "ScrollSpeed": 3.5, "playerkey": "abc"})", true,
       [](Settings& s) {
         s.MusicVolume = 40;
         s.ScrollSpeed = 3.5;
         s.PlayerKey = "abc";
       }},
      {R"({"musicVolume": 1, "MusicVolume": 2})", true, [](Settings& s) { s.MusicVolume = 2; }},
      // null keeps the default, also after an earlier value.
      {R"({"edgeScroll": null, "playerName": null, "sfxVolume": 5, "sfxVolume": null})", true,
       [](Settings& s) { s.SFXVolume = 5; }},
      // Unknown keys are ignored whatever they hold.
      {R"({"volume": 3, "extra": {"musicVolume": 1, "deep": [[{}]]}, "list": [1, "a"], "gameSpeed": 2})",
       true, [](Settings& s) { s.GameSpeed = 2; }},
      // Values are taken as stored, without clamping.
      {R"({"gameSpeed": 7, "musicVolume": 500, "uiScale": -40, "scrollSpeed": 0.4})", true,
       [](Settings& s) {
         s.GameSpeed = 7;
         s.MusicVolume = 500;
         s.UIScale = -40;
         s.ScrollSpeed = 0.4;
       }},
      {R"({"scrollSpeed": 12, "musicVolume": -0, "fullscreen": true})", true,
       [](Settings& s) {
         s.ScrollSpeed = 12;
         s.MusicVolume = 0;
         s.Fullscreen = true;
       }},
      // Errors: malformed JSON, wrong types, whole numbers out of range.
      {"", false, nullptr},
      {"{", false, nullptr},
      {R"({"musicVolume": 40,})", false, nullptr},
      {"{} {}", false, nullptr},
      {"[]", false, nullptr},
      {"5", false, nullptr},
      {R"("settings")", false, nullptr},
      {R"({"musicVolume": 40.5})", false, nullptr},
      {R"({"musicVolume": 40.0})", false, nullptr},
      {R"({"musicVolume": 1e2})", false, nullptr},
      {R"({"uiScale": 9223372036854775808})", false, nullptr},
      {R"({"scrollSpeed": 1e999})", false, nullptr},
      {R"({"scrollSpeed": "8"})", false, nullptr},
      {R"({"edgeScroll": 1})", false, nullptr},
      {R"({"playerName": 5})", false, nullptr},
      {R"({"playerKey": ["a"]})", false, nullptr},
      {R"({"fullscreen": {}})", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = Decode(c.json);
    // Ends the test on a mismatch, since the code below reads either the error or the value
    // according to c.ok.
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? "" : got.error().Message());
    if (!c.ok) {
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for the prefix.
      EXPECT_EQ(got.error().Message().rfind("decode settings: ", 0), 0u) << got.error().Message();
      continue;
    }
    Settings want = defaults();
    if (c.expect) c.expect(want);
    EXPECT_EQ(*got, want);
  }
}

TEST_F(SettingsTest, LoadTakesTheFileAndKeepsCurrentOnErrors) {
  PutFile(R"({"musicVolume": 40, "playerName": "Ana"})");
  ASSERT_TRUE(Load());
  Settings want = defaults();
  want.MusicVolume = 40;
  want.PlayerName = "Ana";
  EXPECT_EQ(Get(), want);

  // Loading starts from the defaults, not from what is in force.
  PutFile(R"({"sfxVolume": 5})");
  ASSERT_TRUE(Load());
  want = defaults();
  want.SFXVolume = 5;
  EXPECT_EQ(Get(), want);

  // Nothing at all, a value of the wrong type and a text cut short: each must fail without
  // disturbing the settings loaded just before.
  for (const char* bad : {"", R"({"uiScale": 1.5})", "{\"playerName\": \"Ana"}) {
    SCOPED_TRACE(bad);
    PutFile(bad);
    EXPECT_FALSE(Load());
    EXPECT_EQ(Get(), want);
    EXPECT_EQ(Slurp(File()), bad);  // the file is left alone
  }

  // A folder where the file should be is a read error, not a missing file.
  fs::remove(File());
  fs::create_directory(File());
  EXPECT_FALSE(Load());
  EXPECT_EQ(Get(), want);
}

TEST_F(SettingsTest, UndecodableFileIsKeptBesideBeforeTheFirstSave) {
  // The text stops inside the key, as a file cut short would.
  const std::string damaged = "{\"playerName\": \"Ana\", \"playerKey\": \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  PutFile(damaged, 0600);
  auto loaded = Load();
  ASSERT_FALSE(loaded);
  // The error goes to the log: it must not quote the key.
  EXPECT_EQ(loaded.error().Message().find("AAAAAAAA"), std::string::npos) << loaded.error().Message();
  EXPECT_FALSE(fs::exists(File() + ".bad"));  // nothing happens until something would be lost

  ASSERT_TRUE(Save());
  EXPECT_EQ(Slurp(File() + ".bad"), damaged);
  EXPECT_EQ(Mode(File() + ".bad"), 0600u);
  // The failed Load left the defaults in force, so they are what this Save writes.
  EXPECT_EQ(Slurp(File()), kDefaultFile);

  // Later saves leave the kept copy alone.
  fs::remove(File() + ".bad");
  // The first Save forgot the damaged bytes once they were copied, so this one has nothing to
  // keep.
  ASSERT_TRUE(Save());
  EXPECT_FALSE(fs::exists(File() + ".bad"));
}

TEST_F(SettingsTest, DamagedFileIsNotReplacedWhenItCannotBeKept) {
  const std::string damaged = "{\"playerKey\": ";
  PutFile(damaged);
  ASSERT_FALSE(Load());
  fs::create_directory(File() + ".bad");  // the copy cannot be written

  // Reading the folder named .bad fails with something other than "not found", so the search for a
  // free name stops there instead of trying .bad.1, and Save returns before it writes the settings
  // file.
  auto r = Save();
  ASSERT_FALSE(r);
  EXPECT_EQ(Slurp(File()), damaged);

  fs::remove(File() + ".bad");
  // The failed save still remembers the damaged bytes, so a retry keeps them without another Load.
  ASSERT_TRUE(Save());
  EXPECT_EQ(Slurp(File() + ".bad"), damaged);
}

TEST_F(SettingsTest, EveryDifferentDamagedFileIsKeptUnderItsOwnNumber) {
  // Each damaged file may hold the only copy of a key; a later one never replaces an earlier
  // copy, and the same bytes damaged twice are kept once.
  const std::string first = "{\"playerKey\": \"FIRSTFIRSTFIRSTFIRSTFIRSTFIRST";
  const std::string second = "{\"playerKey\": \"SECONDSECONDSECONDSECONDSECOND";
  const std::string third = "{\"playerName\": ";
  // The steps build on each other in one folder. For the last one, .bad holds first and .bad.1
  // holds second, both different from third, so it lands in .bad.2. In the step before, .bad
  // already holds the same bytes and nothing is written.
  const struct {
    std::string damaged;
    std::vector<std::string> want;  // the kept copies afterwards: .bad, .bad.1, ...
  } steps[] = {
      {first, {first}},
      {second, {first, second}},
      {first, {first, second}},  // already kept: not duplicated
      {third, {first, second, third}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.damaged);
    PutFile(step.damaged, 0600);
    auto loaded = Load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().Message().find("FIRSTFIRST"), std::string::npos);
    EXPECT_EQ(loaded.error().Message().find("SECONDSECOND"), std::string::npos);
    ASSERT_TRUE(Save());
    EXPECT_EQ(Slurp(File()), kDefaultFile);
    std::vector<std::string> kept;
    // Looks one name beyond the expected copies, so that an unwanted extra one shows up.
    for (size_t n = 0; n < step.want.size() + 1; ++n) {
      const std::string name = File() + ".bad" + (n == 0 ? "" : "." + std::to_string(n));
      if (!fs::exists(name)) break;
      kept.push_back(Slurp(name));
      EXPECT_EQ(Mode(name), 0600u) << name;
    }
    EXPECT_EQ(kept, step.want);
  }
  // A copy removed by the player frees its name for the next damaged file; the others stay.
  fs::remove(File() + ".bad");
  // The added letter makes these bytes differ from the copy of third in .bad.2; the search takes
  // .bad, the first free name.
  PutFile(third + "x", 0600);
  ASSERT_FALSE(Load());
  ASSERT_TRUE(Save());
  EXPECT_EQ(Slurp(File() + ".bad"), third + "x");
  EXPECT_EQ(Slurp(File() + ".bad.1"), second);
  EXPECT_EQ(Slurp(File() + ".bad.2"), third);
  // No temporary file stays beside them.
  for (const auto& e : fs::directory_iterator(home_ + "/.corvalinth")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(SettingsTest, FileIsOwnerOnlyAndWiderFilesAreTightened) {
  PutFile(R"({"playerKey": "secretsecretsecretsecret"})", 0644);
  ASSERT_TRUE(Load());
  EXPECT_EQ(Mode(File()), 0600u);

  ::chmod(File().c_str(), 0666);
  // Load isn't called again, so the narrower mode must come from the save itself.
  ASSERT_TRUE(Save());
  EXPECT_EQ(Mode(File()), 0600u);

  // No temporary file stays beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home_ + "/.corvalinth")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, SaveFailureKeepsTheChangeInMemory) {
  // A file where the program's folder should be.
  std::ofstream(home_ + "/.corvalinth") << "x";
  Settings s = Get();
  s.MusicVolume = 10;
  Set(s);
  // The folder can't be created while a plain file has its name, so the write fails; Set has
  // already changed the memory and Save doesn't undo it.
  EXPECT_FALSE(Save());
  EXPECT_EQ(Get().MusicVolume, 10);
}

TEST(SettingsDerived, PaceAndInterfaceScale) {
  // Indices outside the table take its nearest end: -2 gives the pace of index 0, and 7 that of
  // index 3.
  const std::pair<int64_t, double> paces[] = {{-2, 0.75}, {0, 0.75},         {1, 1},
                                              {2, 1.25},  {3, 1.5},          {7, 1.5},
                                              {9, 1.5},   {INT64_MIN, 0.75}, {INT64_MAX, 1.5}};
  for (auto [speed, pace] : paces) {
    Settings s;
    s.GameSpeed = speed;
    EXPECT_EQ(s.Pace(), pace) << speed;
  }
  // 70 and 150 are the last sizes accepted; 69 and 151 fall back to 1 instead of the nearest
  // limit. Exact comparison holds because 70 / 100 rounds to the same double as the literal 0.7.
  const std::pair<int64_t, double> scales[] = {{100, 1}, {70, 0.7}, {150, 1.5}, {69, 1},
                                               {151, 1}, {40, 1},   {120, 1.2}, {-100, 1}};
  for (auto [ui, factor] : scales) {
    Settings s;
    s.UIScale = ui;
    EXPECT_EQ(s.UIScaleFactor(), factor) << ui;
  }
}

TEST(SettingsKey, Base64URLWithoutPadding) {
  // The bytes fb ff give the six-bit groups 62, 63 and 60, thus "-", "_" and "8", covering both
  // characters that differ from ordinary Base64. The zero bytes need an explicit length, since a
  // string built from a literal alone would end at the first of them.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xff\xff\xff", "____"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64URL(in), out);
}

TEST(SettingsKey, NewKeyIs43UrlSafeCharactersAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto key = NewKey();
    ASSERT_TRUE(key);
    // 32 bytes are 256 bits, and at six bits a character that takes 42.67, rounded up to 43.
    ASSERT_EQ(key->size(), 43u);
    for (char c : *key) {
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_')
          << c;
    }
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(SettingsTest, EnsureKeyKeepsALongEnoughKeyAndReplacesAShortOne) {
  Settings s = Get();
  // 24 is the shortest length accepted, and 23 below is the longest one replaced.
  s.PlayerKey = std::string(24, 'k');
  Set(s);
  auto kept = EnsureKey();
  ASSERT_TRUE(kept.Err);
  EXPECT_EQ(kept.Key, std::string(24, 'k'));
  EXPECT_FALSE(fs::exists(File()));  // nothing saved

  s.PlayerKey = std::string(23, 'k');
  s.PlayerName = "Ana";
  Set(s);
  auto made = EnsureKey();
  ASSERT_TRUE(made.Err);
  EXPECT_EQ(made.Key.size(), 43u);
  EXPECT_EQ(Get().PlayerKey, made.Key);
  // EnsureKey must write the key alone and not put back a whole older record.
  EXPECT_EQ(Get().PlayerName, "Ana");

  // The new key is on disk; a second call returns it unchanged.
  auto onDisk = Decode(Slurp(File()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->PlayerKey, made.Key);
  EXPECT_EQ(EnsureKey().Key, made.Key);
}

TEST_F(SettingsTest, EnsureKeyKeepsTheKeyWhenTheSaveFails) {
  std::ofstream(home_ + "/.corvalinth") << "x";
  // The new key enters the current settings before the save is tried, so it comes back even though
  // Err holds the failure.
  auto r = EnsureKey();
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Key.size(), 43u);
  EXPECT_EQ(Get().PlayerKey, r.Key);
}

TEST_F(SettingsTest, WithoutAHomeFolderTheFileLiesInTheWorkingFolder) {
  const fs::path oldCwd = fs::current_path();
  // The fallback path is relative, so working inside the temporary home keeps the file out of the
  // real working folder and lets the tear-down remove it.
  fs::current_path(home_);
  ::unsetenv("HOME");
  EXPECT_EQ(Path(), ".corvalinth-settings.json");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(Path(), ".corvalinth-settings.json");

  Settings s = Get();
  s.Fullscreen = true;
  Set(s);
  ASSERT_TRUE(Save());
  // Resets the memory, so that Fullscreen can only come back from the file.
  Set(defaults());
  ASSERT_TRUE(Load());
  EXPECT_TRUE(Get().Fullscreen);
  EXPECT_EQ(Mode(home_ + "/.corvalinth-settings.json"), 0600u);
  fs::current_path(oldCwd);
}

// Get and Set are separate steps, so threads may overwrite each other's changes; what is required
// is that disk and memory agree at the end. Each Set comes before its own thread's Save, and a
// Save copies the settings while holding the save lock, so the last Save to take that lock sees
// the final record.
TEST_F(SettingsTest, ConcurrentSavesLeaveTheLastSettingsOnDisk) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        Settings s = Get();
        // The values differ for every thread and round, from 0 to 324, and the name lengths vary
        // with them, so an older record left on disk wouldn't equal the current one.
        s.MusicVolume = t * 100 + i;
        s.PlayerName = std::string(static_cast<size_t>(t * 50 + i), 'n');
        Set(s);
        EXPECT_TRUE(Save());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto onDisk = Decode(Slurp(File()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(*onDisk, Get());
}

}  // namespace
}  // namespace corv::settings
