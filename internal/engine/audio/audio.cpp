/*
 * Plays effects and one music track at a time, both wrapped in a gainReader and handed to
 * startPlayback. Init loads the files and records their paths; a sound whose path was not recorded
 * is skipped by PlaySFX and leaves no track in PlayMusic. Music is changed under audioMutex, while
 * effects are admitted through the atomic activeEffects and take the lock just to copy their gain.
 * A gain is fixed when its sound starts, so UpdateVolume has to restart the track.
 */
#include "internal/engine/audio/audio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "grevel/audio/file_cache.h"
#include "grevel/audio/reader.h"
#include "grevel/task/context.h"
#include "internal/engine/audio/play_task.h"
#include "internal/engine/audio/player.h"
#include "internal/settings/settings.h"

namespace corv::audio {

// PlaySFX reads this without a lock.
std::function<void(SFX)> SFXHook;

namespace {

namespace gaudio = grevel::audio;

constexpr size_t kSFXCount = std::size(sfxFiles);
constexpr size_t kMusicCount = std::size(musicFiles);

// Written only by Init (before any scene runs) and read without a lock afterwards.
std::array<std::optional<std::string>, kSFXCount> sfxPaths;
// An entry stays empty until its file has loaded; the play functions test for that.
std::array<std::optional<std::string>, kMusicCount> musicPaths;

// audioMutex guards the gains and the music state.
std::mutex audioMutex;
double sfxGain = 1;
double musicGain = 1;
Music currentMusic = MusicNone;
// Cancels the context of the playing track; empty when there is none. Together with currentMusic
// it changes under audioMutex.
grevel::task::CancelFunc stopMusic;

// Slots taken by effects. It is atomic because slots are given back from playback tasks, which do
// not hold audioMutex.
std::atomic<int64_t> activeEffects{0};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// PlayMusic's work; audioMutex is held.
void playMusicLocked(Music id) {
  // Stopping comes before the id is checked, so an unknown id also ends the old track.
  if (stopMusic) {
    stopMusic();  // the old track fades out and stops in its own task
    stopMusic = nullptr;
  }
  if (id < 0 || id >= Music(kMusicCount) || !musicPaths[size_t(id)]) {
    currentMusic = MusicNone;
    return;
  }
  auto reader = gaudio::Get(*musicPaths[size_t(id)]);
  if (!reader.ok()) {
    currentMusic = MusicNone;
    return;
  }
  auto [ctx, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  // No callback is passed, as music takes no effect slot.
  startPlayback(ctx, gaudio::LoopReader(std::make_unique<gainReader>(std::move(*reader), musicGain)),
                nullptr);
  stopMusic = std::move(cancel);
  currentMusic = id;
}

// Scales each whole sample of width sizeof(S) in bytes by gain.
template <typename S>
void Scale(std::span<uint8_t> bytes, double gain) {
  using U = std::make_unsigned_t<S>;
  constexpr size_t w = sizeof(S);
  for (size_t i = 0; i + w <= bytes.size(); i += w) {
    // The bytes are joined lowest first in an unsigned type, then read as signed. At gain 0.5, E9
    // 03 is 1001, becomes 500 and is written back as F4 01.
    U u = 0;
    for (size_t k = 0; k < w; ++k) u = static_cast<U>(u | (U(bytes[i + k]) << (8 * k)));
    // |sample * gain| < |sample| for a gain below 1, so the truncated product always fits.
    const auto out = static_cast<U>(static_cast<S>(double(static_cast<S>(u)) * gain));
    for (size_t k = 0; k < w; ++k) bytes[i + k] = static_cast<uint8_t>(out >> (8 * k));
  }
}

}  // namespace

gaudio::pcm::IOResult gainReader::ReadPCM(std::span<uint8_t> buf) {
  gaudio::pcm::IOResult res = Reader->ReadPCM(buf);
  // Bounds the count to the buffer, so a negative or too large N cannot send the scaling outside
  // it.
  const auto n = static_cast<size_t>(std::clamp<int64_t>(res.N, 0, static_cast<int64_t>(buf.size())));
  if (n == 0 || gain >= 0.999) return res;
  if (gain <= 0.001) {
    std::fill_n(buf.begin(), n, uint8_t{0});
    return res;
  }
  switch (Reader->PCMFormat().Bits) {
    case 8:
      Scale<int8_t>(buf.first(n), gain);
      break;
    case 16:
      Scale<int16_t>(buf.first(n), gain);
      break;
    case 32:
      Scale<int32_t>(buf.first(n), gain);
      break;
    default:
      break;
  }
  return res;
}

base::Result<void> Init() {
  for (size_t i = 0; i < kSFXCount; ++i) {
    const std::string path = std::string("assets/audio/") + sfxFiles[i];
    auto loaded = gaudio::Load(path);
    if (!loaded.ok()) {
      return base::Wrapf(loaded.error(), "failed to load sfx {}: {}", sfxFiles[i], loaded.error().Message());
    }
    // Recorded after the load succeeded, so an early return leaves this entry empty.
    sfxPaths[i] = path;
  }
  for (size_t i = 0; i < kMusicCount; ++i) {
    const std::string path = std::string("assets/audio/") + musicFiles[i];
    auto loaded = gaudio::Load(path);
    if (!loaded.ok()) {
      return base::Wrapf(loaded.error(), "failed to load music {}: {}", musicFiles[i],
                         loaded.error().Message());
    }
    musicPaths[i] = path;
  }
  UpdateVolume();
  return base::Ok();
}

void PlaySFX(SFX id) {
  // The hook runs before the checks, so it also hears of effects that are then refused.
  if (SFXHook) SFXHook(id);
  if (id < 0 || id >= SFX(kSFXCount) || !sfxPaths[size_t(id)]) return;
  // fetch_add returns the count before this effect: 31 takes the last slot, 32 is refused and
  // undone. Adding first keeps two callers from both taking the last slot.
  if (activeEffects.fetch_add(1) >= kMaxEffects) {
    activeEffects.fetch_sub(1);
    return;
  }
  auto reader = gaudio::Get(*sfxPaths[size_t(id)]);
  if (!reader.ok()) {
    activeEffects.fetch_sub(1);
    return;
  }
  double gain;
  {
    std::scoped_lock lock(audioMutex);
    gain = sfxGain;
  }
  // The callback gives the slot back once the playback is over; the early returns above do it
  // themselves.
  startPlayback(grevel::task::Context::Background(), std::make_unique<gainReader>(std::move(*reader), gain),
                [] { activeEffects.fetch_sub(1); });
}

void PlayMusic(Music id) {
  std::scoped_lock lock(audioMutex);
  playMusicLocked(id);
}

void UpdateVolume() {
  const settings::Settings s = settings::Get();
  // One hold of the lock from the new gains to the restart: a PlayMusic from elsewhere comes
  // wholly before or wholly after, so the track restarted is always the one playing.
  std::scoped_lock lock(audioMutex);
  // 50 percent gives 0.5, 150 gives 1 and -5 gives 0.
  sfxGain = clamp01(double(s.SFXVolume) / 100);
  musicGain = clamp01(double(s.MusicVolume) / 100);
  // PlayMusic would lock audioMutex a second time and deadlock, hence the locked variant.
  if (currentMusic >= 0) playMusicLocked(currentMusic);
}

SFX OrderSFX(command::CommandType order) {
  switch (order) {
    case command::CommandType::Move:
    case command::CommandType::Gather:
    case command::CommandType::Patrol:
      return SFXMove;
    case command::CommandType::Attack:
    case command::CommandType::AttackMove:
      return SFXAttackOrder;
    default:
      return SFXAck;
  }
}

Music CurrentMusic() {
  std::scoped_lock lock(audioMutex);
  return currentMusic;
}

int64_t ActiveEffects() { return activeEffects.load(); }

void ResetForTest() {
  // Effects still sounding are not stopped, and activeEffects is left alone because their
  // callbacks will still lower it.
  std::scoped_lock lock(audioMutex);
  if (stopMusic) stopMusic();
  stopMusic = nullptr;
  currentMusic = MusicNone;
  sfxGain = musicGain = 1;
  sfxPaths = {};
  musicPaths = {};
  SFXHook = nullptr;
}

}  // namespace corv::audio
