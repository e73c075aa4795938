// Quote: a string in double quotes with escapes, as the "%q" of the game's message texts.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Printable characters stand as they are; \a \b \f \n \r \t \v \\ \" use their short
// escapes; other control characters and bytes that are not UTF-8 are escaped in hex
// (\x00, \u0085), so the result is always valid, printable UTF-8.
std::string Quote(std::string_view s);

}  // namespace base
