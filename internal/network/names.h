// Display names as players type them, one rule for the game's name page and the match server: white
// space runs folded to one space and trimmed, 2 to 16 characters, letters, digits, spaces, "-", "." and
// "_" only, and a name taken now shows at least two of them. The name the player typed is the one shown.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corv::network {

// The cleaned name, or "names are 2 to 16 characters" / "names use letters, digits, spaces, - _ and .".
// Text that is not valid UTF-8 fails with the second message.
base::Result<std::string> CleanName(std::string_view name);

// Whether a cleaned name may be taken now, by a newcomer, a rename, a room's seat or the game's name page:
// at least two of its characters must show, so no space and nothing that draws as nothing
// (default-ignorable code points, such as the Hangul fillers CleanName lets through as letters) counts.
// Names the ladder stored before this rule are only held to CleanName, so that their players keep playing
// under them. Fails with ErrNameNotVisible.
base::Result<void> CheckNewName(std::string_view clean);
const base::Error& ErrNameNotVisible();

}  // namespace corv::network
