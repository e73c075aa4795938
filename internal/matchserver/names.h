// Display names as players type them: white space runs folded to one space and trimmed, 2 to 16
// characters, letters, digits, spaces, "-", "." and "_" only.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corv::matchserver {

// The cleaned name, or "names are 2 to 16 characters" / "names use letters, digits, spaces, - _ and .".
// Text that is not valid UTF-8 fails with the second message.
base::Result<std::string> CleanName(std::string_view name);

}  // namespace corv::matchserver
