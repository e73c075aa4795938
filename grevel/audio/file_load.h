// Loading whole folders of sounds into the shared audio cache, one task per file.
#pragma once

#include <string>

#include "base/result.h"

namespace grevel::audio {

// Loads every file directly in folder (sub-folders are not entered) into SharedCache under the
// folder joined with its name by the system's path separator, and under its name. All loads
// run to the end; the result is the first error any of them gave. A folder that cannot be read
// fails at once.
base::Result<void> BatchLoad(const std::string& folder);

// The same without reading the files: every file's name is stored with one frame of silence.
base::Result<void> BlankBatchLoad(const std::string& folder);

}  // namespace grevel::audio
