// The generated sounds as the game reads them: every file through the engine's WAV decoder,
// measured against what its use asks of it.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "grevel/audio/format/wav/wav.h"
#include "grevel/audio/reader.h"
#include "tools/sfxgen/analysis.h"
#include "tools/sfxgen/sounds.h"

namespace sfxgen {
namespace {

namespace fs = std::filesystem;
namespace an = analysis;

struct Decoded {
  grevel::audio::pcm::Format format;
  std::vector<int16_t> raw;
  std::vector<double> s;  // full scale 1
  size_t fileSize = 0;
};

Decoded Decode(const fs::path& p) {
  Decoded d;
  auto stream = std::make_shared<std::ifstream>(p, std::ios::binary);
  EXPECT_TRUE(stream->good()) << p;
  auto r = grevel::audio::format::wav::Load(stream);
  EXPECT_TRUE(r.ok()) << p;
  if (!r.ok()) return d;
  d.format = (*r)->PCMFormat();
  auto all = grevel::audio::ReadAll(**r);
  d.raw.resize(all.Buffer.size() / 2);
  std::memcpy(d.raw.data(), all.Buffer.data(), d.raw.size() * 2);  // little-endian, as the machine
  d.s.resize(d.raw.size());
  std::transform(d.raw.begin(), d.raw.end(), d.s.begin(), [](int16_t v) { return v / 32768.0; });
  d.fileSize = fs::file_size(p);
  return d;
}

// Samples of exact silence at the end.
size_t SilentTail(const std::vector<int16_t>& raw) {
  size_t n = 0;
  while (n < raw.size() && raw[raw.size() - 1 - n] == 0) ++n;
  return n;
}

// The strongest frequency early and late in the sounding part: >1 rising, <1 falling.
double PitchMove(const Decoded& d, double earlyAt, double lateAt) {
  const size_t sounding = d.raw.size() - SilentTail(d.raw);
  const double early = an::Dominant(d.s, size_t(earlyAt * double(sounding)));
  const double late = an::Dominant(d.s, size_t(lateAt * double(sounding)));
  return late / early;
}

struct Row {
  const char* path;
  double minSec, maxSec;          // duration
  double rmsLo, rmsHi;            // loudness band, dBFS
  double centroidLo, centroidHi;  // brightness band, Hz
  const char* role;
};

// What each sound is for, and the measurements that say it fits: short and bright for the
// click; soft for the acknowledgement; low for the refusal; the bite and the laser apart in
// colour; long, steady loops for the music.
const Row kRows[] = {
    {"sfx/sfx_click.wav", 0.02, 0.08, -30, -12, 2500, 8000, "crisp click"},
    {"sfx/sfx_ack.wav", 0.1, 0.4, -32, -16, 600, 1600, "soft acknowledgement"},
    {"sfx/sfx_move.wav", 0.1, 0.4, -28, -10, 500, 1600, "move order: rising pips"},
    {"sfx/sfx_attack_order.wav", 0.1, 0.4, -28, -10, 200, 1500, "attack order: low falling stabs"},
    {"sfx/sfx_error.wav", 0.2, 0.5, -24, -10, 80, 500, "low refusal buzz"},
    {"sfx/sfx_attack_bite.wav", 0.1, 0.3, -28, -10, 300, 2500, "organic bite"},
    {"sfx/sfx_attack_laser.wav", 0.1, 0.35, -28, -10, 800, 4000, "machine laser zap"},
    {"sfx/sfx_spawn_unit.wav", 0.3, 0.8, -30, -12, 400, 2500, "unit ready cue"},
    {"sfx/sfx_spawn_building.wav", 0.2, 0.7, -30, -10, 40, 500, "placement thump"},
    {"sfx/sfx_death.wav", 0.3, 0.9, -30, -10, 100, 1200, "death squelch"},
    {"sfx/sfx_under_attack.wav", 0.5, 1.0, -24, -10, 600, 2000, "urgent alert"},
    {"sfx/sfx_build_complete.wav", 0.6, 1.6, -34, -14, 1000, 4000, "completion chime"},
    {"music/music_game.wav", 40, 60, -28, -12, 80, 1500, "match music"},
    {"music/music_menu.wav", 40, 60, -30, -12, 80, 1500, "menu music"},
};

TEST(SfxgenTest, EveryFileFitsItsUse) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.path);
    const Decoded d = Decode(fs::path(CORV_SFX_DIR) / "assets/audio" / row.path);
    ASSERT_FALSE(d.raw.empty());
    EXPECT_EQ(d.format, (grevel::audio::pcm::Format{44100, 1, 16}));
    EXPECT_EQ(d.fileSize, 44 + 2 * d.raw.size()) << "the plain 44-byte header and samples only";
    const double sec = double(d.raw.size()) / 44100;
    EXPECT_GE(sec, row.minSec);
    EXPECT_LE(sec, row.maxSec);
    EXPECT_LE(an::PeakDb(d.s), -1.0) << "peak above -1 dBFS";
    double mean = 0;
    for (double v : d.s) mean += v;
    mean /= double(d.s.size());
    EXPECT_LT(std::fabs(mean), 0.002) << "DC offset";
    const bool music = std::string(row.path).starts_with("music/");
    const size_t tail = SilentTail(d.raw);
    std::vector<double> sounding(d.s.begin(), d.s.end() - long(tail));
    const double rms = an::RmsDb(sounding);
    EXPECT_GE(rms, row.rmsLo) << row.role;
    EXPECT_LE(rms, row.rmsHi) << row.role;
    // Brightness over the first ten seconds at most: the loops say all there in their first bars.
    const double centroid = an::Centroid(std::vector<double>(
        sounding.begin(), sounding.begin() + long(std::min<size_t>(sounding.size(), 441000))));
    EXPECT_GE(centroid, row.centroidLo) << row.role;
    EXPECT_LE(centroid, row.centroidHi) << row.role;
    // No click at the start of an effect: it rises gently from silence. (A loop's start is
    // where its end runs on; the seam test below looks at that.)
    if (!music) {
      EXPECT_LE(std::abs(d.raw[0]), 64);
    }
    if (!music && sec >= 0.1) {
      EXPECT_GE(tail, size_t(0.02 * 44100)) << "an effect ends in 20 ms of silence";
    }
    if (!music) {
      // ... and it has died away before its silence begins: no step into it.
      const size_t last = d.raw.size() - tail - 1;
      EXPECT_LE(std::abs(d.raw[last]), 64);
    }
    RecordProperty(row.path, fmt::format("{:.3f}s rms {:.1f}dBFS centroid {:.0f}Hz", sec, rms, centroid));
    std::printf("%-28s %6.3fs peak %5.1f rms %5.1f dc %+.5f centroid %5.0f tail %4zu  %s\n", row.path, sec,
                an::PeakDb(d.s), rms, mean, centroid, tail, row.role);
  }
}

TEST(SfxgenTest, EffectsMoveTheWayTheirUseSays) {
  auto load = [](const char* p) { return Decode(fs::path(CORV_SFX_DIR) / "assets/audio/sfx" / p); };
  // The laser dives, the move pips rise, the attack stabs sit low, the death sinks.
  EXPECT_LT(PitchMove(load("sfx_attack_laser.wav"), 0.05, 0.55), 0.5);
  EXPECT_GT(PitchMove(load("sfx_move.wav"), 0.0, 0.6), 1.15);
  EXPECT_LT(an::Dominant(load("sfx_attack_order.wav").s, 0), 400);
  EXPECT_LT(PitchMove(load("sfx_death.wav"), 0.0, 0.6), 0.7);
  // The alert alternates two pitches a fourth apart.
  const auto alert = load("sfx_under_attack.wav");
  const double hi = an::Dominant(alert.s, 0), lo = an::Dominant(alert.s, size_t(0.11 * 44100));
  EXPECT_NEAR(hi / lo, 988.0 / 740.0, 0.05);
  // The two order acknowledgements are not the same sound in another key: their brightness
  // and pitch differ clearly.
  const auto move = load("sfx_move.wav"), attack = load("sfx_attack_order.wav");
  EXPECT_GT(an::Dominant(move.s, 0), 1.5 * an::Dominant(attack.s, 0));
}

TEST(SfxgenTest, MusicLoopsSeamlesslyAndKeepsItsCharacter) {
  std::map<std::string, std::vector<double>> envelopes;
  for (const char* name : {"music_game.wav", "music_menu.wav"}) {
    SCOPED_TRACE(name);
    const Decoded d = Decode(fs::path(CORV_SFX_DIR) / "assets/audio/music" / name);
    ASSERT_GT(d.raw.size(), 44100u);
    // The step from the last sample to the first is no bigger than the steps inside the track.
    const int maxStep = an::LargestStep(d.raw);
    const int seam = std::abs(d.raw.front() - d.raw.back());
    EXPECT_LE(seam, maxStep / 4) << "seam step " << seam << ", largest inside " << maxStep;
    // The loudness on both sides of the seam matches: no dip or swell at the loop.
    const std::vector<double> head(d.s.begin(), d.s.begin() + 22050), tailPart(d.s.end() - 22050, d.s.end());
    EXPECT_NEAR(an::RmsDb(head), an::RmsDb(tailPart), 4.0);
    envelopes[name] = an::Envelope(d.s, 441);  // 10 ms windows
  }
  // The match music pulses on its beat (0.525 s); the menu drifts without a beat.
  const auto& game = envelopes["music_game.wav"];
  const auto& menu = envelopes["music_menu.wav"];
  const double gameBeat = an::Autocorrelation(game, 52), gameOffBeat = an::Autocorrelation(game, 26);
  EXPECT_GT(gameBeat, 0.5);
  EXPECT_GT(gameBeat, gameOffBeat + 0.3);
  EXPECT_LT(an::Spread(menu), an::Spread(game)) << "the menu is calmer than the match";
}

TEST(SfxgenTest, TwoRunsWriteTheSameBytesAsTheBuild) {
  const fs::path a = fs::path(testing::TempDir()) / ("sfxgen-a-" + std::to_string(getpid()));
  const fs::path b = fs::path(testing::TempDir()) / ("sfxgen-b-" + std::to_string(getpid()));
  // The generator itself, run twice as the build runs it.
  for (const auto& dir : {a, b}) {
    const std::string cmd = std::string("\"") + CORV_SFXGEN + "\" \"" + dir.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  size_t files = 0;
  for (const auto& row : kRows) {
    auto read = [&](const fs::path& root) {
      const fs::path p = root / "assets/audio" / row.path;
      std::error_code ec;
      std::string bytes(fs::file_size(p, ec), '\0');
      std::ifstream in(p, std::ios::binary);
      in.read(bytes.data(), std::streamsize(bytes.size()));
      return bytes;
    };
    const std::string first = read(a);
    EXPECT_FALSE(first.empty()) << row.path;
    EXPECT_TRUE(first == read(b)) << row.path;
    EXPECT_TRUE(first == read(CORV_SFX_DIR)) << row.path;
    ++files;
  }
  EXPECT_EQ(files, MakeAll().size());
  fs::remove_all(a);
  fs::remove_all(b);
}

}  // namespace
}  // namespace sfxgen
