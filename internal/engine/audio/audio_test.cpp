#include "internal/engine/audio/audio.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "grevel/audio/play.h"
#include "grevel/audio/reader.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/task/ticker.h"
#include "internal/engine/audio/player.h"
#include "internal/settings/settings.h"

namespace corv::audio {
namespace {

using namespace std::chrono_literals;
namespace gaudio = grevel::audio;
using grevel::task::Context;

// A 16-bit mono WAV at 44,100 Hz of n samples, all of one value.
std::string Wav(int16_t value, size_t n) {
  auto le = [](std::string& s, uint32_t v, int k) {
    for (int i = 0; i < k; i++) s += char((v >> (8 * i)) & 0xFF);
  };
  std::string h = "RIFF";
  le(h, 36 + uint32_t(2 * n), 4);
  h += "WAVEfmt ";
  le(h, 16, 4);
  le(h, 1, 2);
  le(h, 1, 2);
  le(h, 44100, 4);
  le(h, 88200, 4);
  le(h, 2, 2);
  le(h, 16, 2);
  h += "data";
  le(h, uint32_t(2 * n), 4);
  for (size_t i = 0; i < n; ++i) le(h, uint16_t(value), 2);
  return h;
}

// Every effect i is a steady 1000 + 10 * i; the game track is 2001, the menu track 3001.
int16_t EffectValue(SFX id) { return int16_t(1000 + 10 * id); }
constexpr int16_t kGameValue = 2001, kMenuValue = 3001;

int16_t First(const std::vector<uint8_t>& b) { return b.size() < 2 ? 0 : int16_t(b[0] | b[1] << 8); }

// One sound the layer started: its first bytes and its context.
struct Playback {
  std::vector<uint8_t> bytes;
  Context ctx;
};

// The game's asset tree stand-in, the settings and a player that records what it is given.
// Effects end at once; music plays until its context is done.
class SoundLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetForTest();
    MakeTree({});
    grevel::fileutil::SetAssetFS(tree_.get());
    settings::Set(settings::defaults());
    SetPlayer([this](const Context& ctx, std::unique_ptr<gaudio::pcm::Reader> r) {
      std::vector<uint8_t> b(64);
      auto res = gaudio::ReadFull(*r, b);
      b.resize(size_t(res.N));
      {
        std::scoped_lock lock(mu_);
        plays_.push_back({b, ctx});
        cv_.notify_all();
      }
      if (hold_) hold_->Wait();
      // Music loops for ever: it plays until its context is done.
      if (dynamic_cast<gaudio::LoopingReader*>(r.get()) != nullptr) ctx.Done().Wait();
    });
  }
  void TearDown() override {
    ResetForTest();  // stops the track, so its task ends
    SetPlayer(nullptr);
    grevel::fileutil::SetAssetFS(nullptr);
    settings::Set(settings::defaults());
    // Every playback's task must be over before the fixture its player records into goes.
    AwaitQuiet();
  }

  void MakeTree(const std::vector<std::string>& leaveOut) {
    files_.clear();
    for (SFX i = 0; i < SFX(std::size(sfxFiles)); ++i) {
      files_[std::string("assets/audio/") + sfxFiles[i]] = Wav(EffectValue(i), 100);
    }
    files_[std::string("assets/audio/") + musicFiles[0]] = Wav(kGameValue, 100);
    files_[std::string("assets/audio/") + musicFiles[1]] = Wav(kMenuValue, 100);
    for (const auto& p : leaveOut) files_.erase("assets/audio/" + p);
    index_.clear();
    for (const auto& [p, d] : files_) index_.push_back({p, d});
    tree_ = std::make_unique<grevel::fileutil::EmbeddedFS>(index_);
    grevel::fileutil::SetAssetFS(tree_.get());
  }

  // Waits until n sounds have started; the limit only turns a hang into a failure.
  std::vector<Playback> AwaitPlays(size_t n) {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, 30s, [&] { return plays_.size() >= n; })) << "only " << plays_.size();
    return plays_;
  }
  // Waits until the task of every sound started so far has ended (the music's only ends once
  // it is stopped). The limit only turns a hang into a failure.
  static void AwaitQuiet() {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (ActivePlaybacks() > 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(100us);
    EXPECT_EQ(ActivePlaybacks(), 0);
  }
  std::vector<Playback> Plays() {
    std::scoped_lock lock(mu_);
    return plays_;
  }
  void SetVolumes(int64_t sfx, int64_t music) {
    auto s = settings::Get();
    s.SFXVolume = sfx;
    s.MusicVolume = music;
    settings::Set(s);
    UpdateVolume();
  }

  std::map<std::string, std::string> files_;
  std::vector<grevel::fileutil::EmbeddedFile> index_;
  std::unique_ptr<grevel::fileutil::EmbeddedFS> tree_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Playback> plays_;
  std::optional<grevel::task::Signal> hold_;  // effects wait on it when set
};

TEST_F(SoundLayerTest, EffectsPlayAtTheEffectsVolume) {
  ASSERT_TRUE(Init().ok());
  struct Case {
    int64_t volume;
    int16_t clickBecomes;  // the click is a steady 1030
  };
  const Case cases[] = {{100, 1030}, {150, 1030}, {50, 515}, {1, 10}, {0, 0}, {-5, 0}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    SetVolumes(c.volume, 80);
    PlaySFX(SFXClick);
    auto plays = AwaitPlays(++n);
    EXPECT_EQ(First(plays.back().bytes), c.clickBecomes);
    EXPECT_EQ(plays.back().bytes.size(), 64u);
  }
}

TEST(GainReaderTest, ScalesEveryWholeSampleByItsWidth) {
  struct Case {
    const char* name;
    uint16_t bits;
    double gain;
    std::vector<uint8_t> in, want;
  };
  const Case cases[] = {
      {"16-bit at 50%",
       16,
       0.5,
       {0xE9, 0x03, 0x17, 0xFC},
       {0xF4, 0x01, 0x0C, 0xFE}},  // 1001, -1001 -> 500, -500
      {"16-bit unchanged at 1", 16, 1.0, {0xE9, 0x03, 0x17, 0xFC}, {0xE9, 0x03, 0x17, 0xFC}},
      {"16-bit silenced at 0", 16, 0.0, {0xE9, 0x03, 0x17, 0xFC}, {0, 0, 0, 0}},
      {"8-bit signed", 8, 0.5, {101, uint8_t(-101), 0x80}, {50, uint8_t(-50), uint8_t(-64)}},
      {"32-bit",
       32,
       0.5,
       {0xA1, 0x86, 0x01, 0x00, 0x5F, 0x79, 0xFE, 0xFF},
       {0x50, 0xC3, 0x00, 0x00, 0xB0, 0x3C, 0xFF, 0xFF}},
      {"a trailing part of a sample stays", 16, 0.5, {0xE9, 0x03, 0x17}, {0xF4, 0x01, 0x17}},
      {"other widths stay", 24, 0.5, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gainReader g(std::make_unique<gaudio::BytesReader>(gaudio::pcm::Format{44100, 1, c.bits}, c.in), c.gain);
    std::vector<uint8_t> buf(16, 0xEE);
    auto res = g.ReadPCM(buf);
    ASSERT_EQ(res.N, int64_t(c.in.size()));
    EXPECT_TRUE(res.AtEOF());  // the source's end comes through with its bytes
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + res.N), c.want);
  }
}

TEST(OrderSFXTest, EachOrderHasItsAcknowledgement) {
  using command::CommandType;
  const std::pair<CommandType, SFX> cases[] = {
      {CommandType::Move, SFXMove},
      {CommandType::Gather, SFXMove},
      {CommandType::Patrol, SFXMove},
      {CommandType::Attack, SFXAttackOrder},
      {CommandType::AttackMove, SFXAttackOrder},
      {CommandType::Stop, SFXAck},
      {CommandType::Build, SFXAck},
      {CommandType::HoldPosition, SFXAck},
      {CommandType(42), SFXAck},
  };
  for (const auto& [order, want] : cases) EXPECT_EQ(OrderSFX(order), want) << int(order);
}

// Tasks record their sounds in the order they happen to run, so these tests tell playbacks
// apart by what they play and whether they were stopped, never by their place in the list.
struct Tally {
  size_t playing = 0, stopped = 0;
};
Tally Count(const std::vector<Playback>& plays, int16_t first) {
  Tally t;
  for (const auto& p : plays) {
    if (First(p.bytes) != first) continue;
    (p.ctx.Done().IsClosed() ? t.stopped : t.playing)++;
  }
  return t;
}

TEST_F(SoundLayerTest, MusicRestartsIsReplacedAndStops) {
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(CurrentMusic(), MusicNone);
  const int16_t menu = int16_t(kMenuValue * 0.8), game = int16_t(kGameValue * 0.8);  // music volume 80
  PlayMusic(MusicMenu);
  PlayMusic(MusicMenu);  // the same track again starts over; the first fades out
  auto plays = AwaitPlays(2);
  EXPECT_EQ(Count(plays, menu).playing, 1u);
  EXPECT_EQ(Count(plays, menu).stopped, 1u);
  EXPECT_EQ(CurrentMusic(), MusicMenu);

  PlayMusic(MusicGame);
  plays = AwaitPlays(3);
  EXPECT_EQ(Count(plays, menu).stopped, 2u);
  EXPECT_EQ(Count(plays, game).playing, 1u);
  EXPECT_EQ(CurrentMusic(), MusicGame);

  size_t n = 3;
  for (Music id : {Music(2), Music(-1), Music(99)}) {
    PlayMusic(MusicGame);
    AwaitPlays(++n);
    PlayMusic(id);  // no such track: the playing one stops and none follows
    EXPECT_EQ(CurrentMusic(), MusicNone) << id;
    AwaitQuiet();  // every track's task has ended: nothing is left playing
    plays = Plays();
    EXPECT_EQ(plays.size(), n) << id;
    EXPECT_EQ(Count(plays, game).playing, 0u) << id;
  }
}

TEST_F(SoundLayerTest, UpdateVolumeRestartsThePlayingTrackAtTheNewVolume) {
  ASSERT_TRUE(Init().ok());
  // No track: only the gains change.
  SetVolumes(100, 50);
  EXPECT_TRUE(Plays().empty());
  EXPECT_EQ(CurrentMusic(), MusicNone);

  PlayMusic(MusicMenu);
  auto plays = AwaitPlays(1);
  EXPECT_EQ(First(plays[0].bytes), 1500);  // 3001 at 50%
  SetVolumes(100, 10);
  plays = AwaitPlays(2);
  EXPECT_EQ(Count(plays, 1500).stopped, 1u);
  EXPECT_EQ(Count(plays, 300).playing, 1u);
  EXPECT_EQ(CurrentMusic(), MusicMenu);
  // An effect takes the effects volume of the moment it starts.
  SetVolumes(40, 10);
  PlaySFX(SFXAck);
  plays = AwaitPlays(4);
  EXPECT_EQ(Count(plays, int16_t(1060 * 0.4)).stopped + Count(plays, int16_t(1060 * 0.4)).playing, 1u);
  EXPECT_EQ(Count(plays, 300).playing, 1u);
  EXPECT_EQ(Count(plays, 300).stopped, 1u);
}

TEST_F(SoundLayerTest, UnknownEffectsPlayNothingButReachTheHook) {
  ASSERT_TRUE(Init().ok());
  std::vector<SFX> hooked;
  SFXHook = [&](SFX id) { hooked.push_back(id); };
  for (SFX id : {SFX(-1), SFX(12), SFX(1000)}) PlaySFX(id);
  PlaySFX(SFXBuildComplete);
  auto plays = AwaitPlays(1);
  AwaitQuiet();
  EXPECT_EQ(Plays().size(), 1u);
  EXPECT_EQ(First(plays[0].bytes), EffectValue(SFXBuildComplete));
  EXPECT_EQ(hooked, (std::vector<SFX>{-1, 12, 1000, 11}));
}

TEST_F(SoundLayerTest, InitStopsAtTheFirstMissingFile) {
  MakeTree({sfxFiles[SFXError]});
  auto res = Init();
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Message().rfind("failed to load sfx sfx/sfx_error.wav: ", 0), 0u)
      << res.error().Message();
  // What loaded before plays; what comes after was never loaded, the music included.
  PlaySFX(SFXClick);
  PlaySFX(SFXError);
  PlaySFX(SFXAck);
  PlayMusic(MusicGame);
  auto plays = AwaitPlays(1);
  AwaitQuiet();
  EXPECT_EQ(Plays().size(), 1u);
  EXPECT_EQ(First(plays[0].bytes), EffectValue(SFXClick));
  EXPECT_EQ(CurrentMusic(), MusicNone);

  ResetForTest();
  MakeTree({musicFiles[MusicMenu]});
  res = Init();
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Message().rfind("failed to load music music/music_menu.wav: ", 0), 0u);
}

TEST_F(SoundLayerTest, AtMostThirtyTwoEffectsSoundAtOnce) {
  ASSERT_TRUE(Init().ok());
  hold_ = grevel::task::Signal();
  for (int i = 0; i < 40; ++i) PlaySFX(SFXAttackLaser);
  EXPECT_EQ(ActiveEffects(), kMaxEffects);
  AwaitPlays(size_t(kMaxEffects));
  hold_->Close();
  AwaitQuiet();
  EXPECT_EQ(Plays().size(), size_t(kMaxEffects)) << "effects beyond the cap play nothing";
  // Room again once they are over.
  EXPECT_EQ(ActiveEffects(), 0);
  PlaySFX(SFXAttackLaser);
  AwaitPlays(size_t(kMaxEffects) + 1);
}

// A volume change from the options racing a scene that starts its music: whichever comes last
// decides, and exactly one track plays at the end.
TEST_F(SoundLayerTest, UpdateVolumeRacingPlayMusicKeepsTheLastTrack) {
  ASSERT_TRUE(Init().ok());
  std::atomic<bool> scenesDone = false;
  std::thread options([&] {
    int64_t v = 0;
    while (!scenesDone) SetVolumes(100, 20 + (v++ % 60));
    SetVolumes(100, 70);
  });
  std::thread scenes([&] {
    for (int i = 0; i < 200; ++i) PlayMusic(i % 2 == 0 ? MusicMenu : MusicGame);
    PlayMusic(MusicGame);
    scenesDone = true;
  });
  scenes.join();
  options.join();
  EXPECT_EQ(CurrentMusic(), MusicGame);
  // Every stopped track's task ends; the one left is the track playing. Wait until it has
  // started too.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (ActivePlaybacks() > 1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(100us);
  std::vector<Playback> plays;
  do {
    plays = Plays();
    std::this_thread::sleep_for(100us);
  } while (
      std::none_of(plays.begin(), plays.end(), [](const Playback& p) { return !p.ctx.Done().IsClosed(); }) &&
      std::chrono::steady_clock::now() < limit);
  size_t running = 0;
  for (const auto& p : plays) {
    if (p.ctx.Done().IsClosed()) continue;
    ++running;
    EXPECT_EQ(First(p.bytes), int16_t(kGameValue * 0.7)) << "the game track at the last volume";
  }
  EXPECT_EQ(running, 1u);
}

// The whole way down once: an effect through the engine's Play into a writer of the test's
// own, paced on a clock the test moves.
TEST_F(SoundLayerTest, EffectsGoThroughTheEnginePlay) {
  class Capture : public gaudio::pcm::Writer {
   public:
    base::Result<void> Close() override { return base::Ok(); }
    gaudio::pcm::Format PCMFormat() const override { return {44100, 1, 16}; }
    gaudio::pcm::IOResult WritePCM(std::span<const uint8_t> b) override {
      std::scoped_lock lock(mu);
      bytes.insert(bytes.end(), b.begin(), b.end());
      return {int64_t(b.size()), std::nullopt};
    }
    std::mutex mu;
    std::vector<uint8_t> bytes;
  };
  auto dest = std::make_shared<Capture>();
  grevel::task::ManualTime clock;
  grevel::task::Signal done;
  SetPlayer([&](const Context& ctx, std::unique_ptr<gaudio::pcm::Reader> r) {
    (void)gaudio::Play(ctx, std::move(r), {[&](gaudio::PlayOptions& o) {
                         o.Destination = dest;
                         o.Clock = &clock;
                       }});
    done.Close();
  });
  ASSERT_TRUE(Init().ok());
  SetVolumes(50, 80);
  PlaySFX(SFXDeath);  // 100 samples of 1090
  while (!done.IsClosed()) {
    clock.Advance(50ms);
    std::this_thread::yield();
  }
  std::scoped_lock lock(dest->mu);
  ASSERT_EQ(dest->bytes.size(), 4410u * 11);  // one padded increment, then the clearing
  for (size_t i = 0; i < 200; i += 2) EXPECT_EQ(First({dest->bytes[i], dest->bytes[i + 1]}), 545);
  EXPECT_TRUE(std::all_of(dest->bytes.begin() + 200, dest->bytes.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace corv::audio
