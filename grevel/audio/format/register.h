// The sound file loaders, by file extension.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "base/result.h"
#include "grevel/audio/pcm/interface.h"

namespace grevel::audio::format {

// Turns an opened file into a reader of its samples. The reader may keep reading the stream.
using Loader = std::function<base::Result<std::unique_ptr<pcm::Reader>>(std::shared_ptr<std::istream>)>;

// Binds an extension (with its dot, lower case: ".wav") to a loader; a later call for the
// same extension replaces the earlier loader.
void Register(const std::string& ext, Loader loader);

// The loader bound to ext; found tells whether there is one (the loader is empty when not).
Loader LoaderForExtension(const std::string& ext, bool& found);

}  // namespace grevel::audio::format
