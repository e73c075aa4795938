// How the sound layer hands a sound to the engine, and what it shows of its state. The game
// plays through the engine's Play and never touches this; tests and benchmarks put a player of
// their own in its place.
#pragma once

#include <functional>
#include <memory>

#include "grevel/audio/pcm/interface.h"
#include "grevel/task/context.h"
#include "internal/engine/audio/audio.h"

namespace corv::audio {

// Plays one sound to its end or until ctx is done; runs in the sound's own task.
using Player =
    std::function<void(const grevel::task::Context& ctx, std::unique_ptr<grevel::audio::pcm::Reader>)>;

// Replaces the player; an empty one restores the engine's Play.
void SetPlayer(Player p);

// The track playing now (MusicNone when none).
Music CurrentMusic();
// Effects sounding now.
int64_t ActiveEffects();
// Sounds of any kind whose task was started and has not ended yet.
int64_t ActivePlaybacks();

// Stops the track and forgets what Init loaded, the gains and the hook: the state before Init.
void ResetForTest();

}  // namespace corv::audio
