// The sound layer's one way to start a sound (inside the package).
#pragma once

#include <functional>
#include <memory>

#include "grevel/audio/pcm/interface.h"
#include "grevel/task/context.h"

namespace corv::audio {

// Starts a task that plays reader until it ends or ctx is done, then calls after (if any).
void startPlayback(const grevel::task::Context& ctx, std::unique_ptr<grevel::audio::pcm::Reader> reader,
                   std::function<void()> after);

}  // namespace corv::audio
