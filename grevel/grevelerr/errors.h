// The engine's error kinds. Each kind keeps its values and makes its text when asked, in
// the current language, so an error read after a language change reads in the new one.
// Callers only turn these into text (a log line, or a base::Error via ToError); nothing
// branches on the kind.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace grevel::grevelerr {

enum Language : int64_t {
  English = 0,
  German = 1,
  Japanese = 2,
};

// The message codes of the format table.
using errCode = int64_t;

// Language -> code -> format. Filled once before first use, read-only afterwards.
const std::map<Language, std::map<errCode, std::string>>& Messages();

// The language that error texts and log codes use; English until SetLanguageString.
Language CurrentLanguage();

// Sets the current language from a name, in any case: "DE", "GERMAN", "DEUTSCH";
// "EN", "ENGLISH"; "JP", "JAPANESE", "日本語". Any other name keeps the language and fails
// with InvalidInput naming the upper-cased name.
base::Result<void> SetLanguageString(std::string_view name);

// A value passed to a format.
using FormatValue = std::variant<int64_t, std::string>;

// Fills the format of code in the current language (English when that language lacks it)
// with values: "%v" takes the next value, "%1v", "%2v" ... a value by position, "%q" the
// next value quoted with escapes. Never fails.
std::string errorString(errCode code, const std::vector<FormatValue>& values);

struct NotFound {
  std::string InputName;
  std::string Error() const;
};

struct ExistingElement {
  std::string InputName;
  std::string InputType;
  bool Overwritten = false;
  std::string Error() const;
};

struct InsufficientInputs {
  int64_t Minimum = 0;
  std::string InputName;
  std::string Error() const;
};

struct UnsupportedFormat {
  std::string Format;
  std::string Error() const;
};

struct NilInput {
  std::string InputName;
  std::string Error() const;
};

struct InvalidInput {
  std::string InputName;
  std::string Error() const;
};

// A base::Error carrying the kind's text as it reads now.
template <typename Kind>
base::Error ToError(const Kind& kind) {
  return base::Error(kind.Error());
}

}  // namespace grevel::grevelerr
