// Playing a sound: Play streams one PCM reader to one PCM writer in small increments paced by
// a ticker, until the reader ends or the caller's context is done, fading out on a stop and
// clearing the output before it lets the writer go.
//
// With the defaults each sound is written two increments (100 ms) ahead of what is heard, in
// 50 ms steps, into a writer that holds half a second. Play blocks its caller for the whole
// sound, so run it in a task of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "grevel/audio/pcm/interface.h"
#include "grevel/task/context.h"
#include "grevel/task/ticker.h"

namespace grevel::audio {

// "source and destination have differing PCM formats"
const base::Error& ErrMismatchedFormats();

struct PlayOptions {
  // How long a stopped sound fades out; zero stops it at once.
  std::chrono::nanoseconds FadeOutOnStop = std::chrono::milliseconds(75);
  // Where the sound goes. None: Play makes a writer with NewWriter in the reader's format and
  // closes it when it returns. A writer given here is the caller's to close.
  std::shared_ptr<pcm::Writer> Destination;
  // The playing time of one increment and the period of the pacing ticker, from 1 ns to 1 s.
  std::chrono::nanoseconds CopyIncrement = std::chrono::milliseconds(50);
  // Increments written at once before the pacing starts.
  int64_t ChaseIncrements = 2;
  bool AllowMismatchedFormats = false;
  // Write half a second of silence after the sound, paced like the sound itself.
  bool ClearBufferOnStop = true;
  // The clock the pacing ticker runs on; none means the machine's steady clock.
  const task::TimeSource* Clock = nullptr;
};

// An option changes the options Play starts from; they apply in order over the defaults.
using PlayOption = std::function<void(PlayOptions&)>;

// Plays reader to the end, or until ctx is done and the fade is over. The last increment of a
// sound that does not fill it is padded with silence, and a sound that ends normally reports
// no error. Errors: the writer's creation failing (see NewWriter), ErrMismatchedFormats,
// "failed to read: ..." and "failed to write: ...".
base::Result<void> Play(const task::Context& ctx, std::unique_ptr<pcm::Reader> reader,
                        const std::vector<PlayOption>& options = {});

// A writer to the system's sound device in the given format. When the system has no sound
// device it fails (logged once, as log code 5 at the ERROR level) with NotFound "audioDevice"
// on Linux and NotFound "directSoundInterface" on Windows.
//
// On Linux (writer_sdl.cpp) each writer is one voice of the engine's mixer on the one SDL device,
// with a ring of half a second; a write waits for room rather than overwrite what is still to be
// heard. On Windows (writer_dsound_windows.cpp) each writer is a DirectSound secondary buffer of
// its own, half a second looped as a ring, and the system mixes them; a write goes in at once
// after the last, so the caller's pacing (Play's) keeps it from overtaking what plays.
base::Result<std::shared_ptr<pcm::Writer>> NewWriter(pcm::Format format);

}  // namespace grevel::audio
