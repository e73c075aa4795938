// The game's sound: twelve short effects and two music tracks, 16-bit mono at 44,100 Hz in WAV
// files of the embedded asset tree. Init loads them all into the engine's shared audio cache;
// effects then play on demand, each in a task of its own, and one music track at a time loops
// until another replaces it. The player's effects and music volumes scale every sound as it
// is read.
//
// Any task may call PlaySFX, PlayMusic and UpdateVolume. At most kMaxEffects effects sound at
// once: in a big battle hundreds of shots a second would otherwise each hold a task for over
// half a second, so an effect asked for beyond that plays nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/result.h"
#include "grevel/audio/pcm/interface.h"
#include "internal/domain/command/command.h"

namespace corv::audio {

// The effect table; the file of each is "assets/audio/" followed by its path in sfxFiles.
using SFX = int64_t;
inline constexpr SFX SFXSpawnUnit = 0;       // a unit of the player is ready
inline constexpr SFX SFXSpawnBuilding = 1;   // a building is placed
inline constexpr SFX SFXAttackLaser = 2;     // shots of the Vavuzoviv
inline constexpr SFX SFXClick = 3;           // menu buttons and confirmations
inline constexpr SFX SFXError = 4;           // a rejected order
inline constexpr SFX SFXAttackBite = 5;      // shots of the other two factions
inline constexpr SFX SFXAck = 6;             // an order acknowledged (other kinds)
inline constexpr SFX SFXMove = 7;            // a move, gather or patrol order acknowledged
inline constexpr SFX SFXAttackOrder = 8;     // an attack or attack-move order acknowledged
inline constexpr SFX SFXDeath = 9;           // an own unit or structure lost
inline constexpr SFX SFXUnderAttack = 10;    // the under-attack alert
inline constexpr SFX SFXBuildComplete = 11;  // loaded with the others; nothing plays it yet

inline constexpr const char* sfxFiles[] = {
    "sfx/sfx_spawn_unit.wav", "sfx/sfx_spawn_building.wav", "sfx/sfx_attack_laser.wav",
    "sfx/sfx_click.wav",      "sfx/sfx_error.wav",          "sfx/sfx_attack_bite.wav",
    "sfx/sfx_ack.wav",        "sfx/sfx_move.wav",           "sfx/sfx_attack_order.wav",
    "sfx/sfx_death.wav",      "sfx/sfx_under_attack.wav",   "sfx/sfx_build_complete.wav",
};

// The music table; -1 stands for no track.
using Music = int64_t;
inline constexpr Music MusicNone = -1;
inline constexpr Music MusicGame = 0;  // the match scene
inline constexpr Music MusicMenu = 1;  // the menu and online scenes
inline constexpr const char* musicFiles[] = {"music/music_game.wav", "music/music_menu.wav"};

// Effects that may sound at once.
inline constexpr int64_t kMaxEffects = 32;

// Called at the start of every PlaySFX when set. Set it before any sound plays.
extern std::function<void(SFX)> SFXHook;

// Loads every effect, then every track, into the shared cache and applies the volumes. Stops
// at the first file that fails ("failed to load sfx <path>: ..." or "failed to load music
// <path>: ..."); what loaded before stays playable. Called once at start-up.
base::Result<void> Init();

// Plays one effect and returns at once; an unknown or unloaded id, or one effect too many,
// plays nothing.
void PlaySFX(SFX id);

// Replaces the playing track (which fades out) by this one from its start; an unknown or
// unloaded id leaves no track playing.
void PlayMusic(Music id);

// Reads the effects and music volumes from the settings (percent, clamped to 0..100) and
// applies them: later effects play at the new volume, and the playing track restarts at it.
void UpdateVolume();

// The acknowledgement sound of an order: move, gather and patrol -> SFXMove; attack and
// attack-move -> SFXAttackOrder; every other order -> SFXAck.
SFX OrderSFX(command::CommandType order);

// Scales every sample its source delivers by gain as it is read: 8-bit (signed), 16- and
// 32-bit little-endian samples, truncated toward zero. A gain of 0.999 or more changes
// nothing, 0.001 or less silences; a trailing part of a sample and other widths are left as
// they are.
class gainReader : public grevel::audio::pcm::Reader {
 public:
  gainReader(std::unique_ptr<grevel::audio::pcm::Reader> source, double g)
      : Reader(std::move(source)), gain(g) {}
  grevel::audio::pcm::Format PCMFormat() const override { return Reader->PCMFormat(); }
  grevel::audio::pcm::IOResult ReadPCM(std::span<uint8_t> buf) override;

  std::unique_ptr<grevel::audio::pcm::Reader> Reader;
  double gain;
};

}  // namespace corv::audio
