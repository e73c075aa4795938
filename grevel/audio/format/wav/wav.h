// WAV files as the engine reads them: a fixed 44-byte header, then samples to the end of the
// file. The header's chunk ids and sizes are not checked: only the channel count, the sample
// rate and the bits per sample are taken from it, and every byte after it is sample data.
#pragma once

#include <istream>
#include <memory>

#include "base/result.h"
#include "grevel/audio/pcm/interface.h"

namespace grevel::audio::format::wav {

// The size of the header Load reads.
inline constexpr int64_t kHeaderSize = 44;

// Reads the header and answers a reader of the stream's remaining bytes in the header's format.
// A stream that ends inside the header fails with ErrEOF when it ends between two fields and
// ErrUnexpectedEOF when it ends inside one.
base::Result<std::unique_ptr<pcm::Reader>> Load(std::shared_ptr<std::istream> stream);

// Registers Load for ".wav" once (it is also done when the program starts); answers true.
bool Registered();

}  // namespace grevel::audio::format::wav
