// Display names on the match server. The rule for what a name may be is the game's and the server's alike
// (internal/network/names.h): white space runs folded to one space and trimmed, 2 to 16 characters,
// letters, digits, spaces, "-", "." and "_" only, and a name taken now shows at least two of them. The
// name the player typed is the one shown; its folded form only decides which tags it may take.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "internal/network/names.h"

namespace corv::matchserver {

using network::CheckNewName;
using network::CleanName;
using network::ErrNameNotVisible;

// The form that decides a name's tags: the cleaned name without what draws as nothing (default-ignorable
// code points, such as the Hangul fillers), in Unicode's compatibility form (NFKC, so fullwidth and
// mathematical letters become plain ones) and then its confusable skeleton, so names that look alike on
// screen ("Alice" in Latin letters, with a Cyrillic "А", or with an invisible filler) fold to the same
// text and share one space of tags. Never shown; fails only when the Unicode data cannot be loaded.
base::Result<std::string> FoldName(std::string_view clean);

}  // namespace corv::matchserver
