// Replay files for the tests of playing them (here and the viewer's), written by the game's own
// recorder into a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/domain/replay/replay.h"
#include "internal/domain/save/save.h"
#include "internal/domain/world/world.h"

namespace corv::replay::testing {

namespace fs = std::filesystem;

class ReplayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv-replay-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string file(const std::string& name) const { return (fs::path(dir) / name).string(); }

  // A recording of n frames, one every 20 ticks from tick 0, of a worldW × worldH map with one unit
  // that walks a step to the right each frame.
  std::string record(const std::string& name, int n, int worldW = 640, int worldH = 480) {
    const std::string path = file(name);
    auto rec = replay::NewRecorder(path, "Auto-recorded session", 20);
    EXPECT_TRUE(rec.ok()) << rec.error().Message();
    if (!rec.ok()) return path;
    auto w = world::NewSized(worldW, worldH);
    w->EnsurePlayer(0);
    unit::Unit* u = w->SpawnUnit(unit::UnitType::Mite, 0, 100, 100);
    const uint64_t id = u->ID;
    for (int i = 0; i < n; i++) {
      w->TickNum = static_cast<uint32_t>(20 * i);
      w->Units.at(id).X = 100 + 10 * i;
      (*rec)->Snap(*w);
    }
    EXPECT_TRUE((*rec)->Close().ok());
    return path;
  }
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& path, const std::string& text) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The file's lines, each with its line feed.
  std::vector<std::string> lines(const std::string& path) const {
    std::vector<std::string> out;
    const std::string t = read(path);
    size_t at = 0;
    while (at < t.size()) {
      size_t nl = t.find('\n', at);
      size_t end = nl == std::string::npos ? t.size() : nl + 1;
      out.push_back(t.substr(at, end - at));
      at = end;
    }
    return out;
  }

  std::string dir;
};

}  // namespace corv::replay::testing
