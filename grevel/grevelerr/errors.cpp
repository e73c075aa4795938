/*
 * Builds error texts from a table of formats keyed by language and code. Each kind's Error() hands
 * a fixed code and its own fields to errorString, which picks a format for the current language
 * and fills it in one pass. The language is one atomic for the whole process, read again for each
 * text, and SetLanguageString is its only writer.
 */
#include "grevel/grevelerr/errors.h"

#include <cctype>

#include "base/lasting.h"
#include "base/quote.h"

namespace grevel::grevelerr {
namespace {

std::atomic<int64_t> currentLanguage{English};

std::string Text(const FormatValue& v) {
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  return std::get<std::string>(v);
}

}  // namespace

// The codes are the literals passed by the Error() methods below, so both must change together. A
// code needs an English entry, since English is the last fallback. Code 2 uses positions because
// its second value appears twice.
const std::map<Language, std::map<errCode, std::string>>& Messages() {
  using Texts = std::map<Language, std::map<errCode, std::string>>;
  static const Texts& messages = base::Lasting<Texts>(Texts{
      {English,
       {
           {0, "%v was not found"},
           {1, "%1v %2v already defined"},
           {2, "%1v %2v already defined, old %2v overwritten"},
           {3, "Must supply at least %v %v"},
           {4, "Unsupported format: %v"},
           {5, "%v cannot be nil"},
           {6, "%v was not divisible by %v"},
           {7, "invalid input: %v"},
           {8, "%v is not supported on this platform"},
       }},
      {German,
       {
           {0, "%v nicht gefunden"},
           {1, "%1v %2v schon definiert"},
           {2, "%1v %2v schon definiert, alterer %2v uberschreiben"},
           {3, "%v %v gebrauchen"},
           {4, "Format nicht unterstützt: %v"},
           {5, "%v darf nicht nil sein"},
           {6, "%v ist nicht teilbar durch %v"},
           {7, "ungültige Eingabe: %v"},
           {8, "%v ist auf diesem betriebssystem nicht unterstützt"},
       }},
      {Japanese,
       {
           {0, "%qが見つからない"},
       }},
  });
  return messages;
}

Language CurrentLanguage() { return static_cast<Language>(currentLanguage.load(std::memory_order_relaxed)); }

base::Result<void> SetLanguageString(std::string_view name) {
  std::string upper(name);
  // The cast matters: toupper on a negative char is undefined. In the C locale the bytes of 日本語
  // pass through unchanged, so that name still matches.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Language lang;
  if (upper == "DE" || upper == "GERMAN" || upper == "DEUTSCH") {
    lang = German;
  } else if (upper == "EN" || upper == "ENGLISH") {
    lang = English;
  } else if (upper == "JP" || upper == "JAPANESE" || upper == "日本語") {
    lang = Japanese;
  } else {
    return ToError(InvalidInput{upper});
  }
  currentLanguage.store(lang, std::memory_order_relaxed);
  return base::Ok();
}

std::string errorString(errCode code, const std::vector<FormatValue>& values) {
  const auto& messages = Messages();
  const std::string* format = nullptr;
  auto lang = messages.find(CurrentLanguage());
  if (lang != messages.end()) {
    auto f = lang->second.find(code);
    if (f != lang->second.end()) format = &f->second;
  }
  if (format == nullptr) {
    // Reached when the language or just the code is missing: Japanese has only code 0, so code 5
    // gives the English "%v cannot be nil".
    const auto& english = messages.at(English);
    auto f = english.find(code);
    if (f == english.end()) return "";
    format = &f->second;
  }

  std::string out;
  size_t next = 0;
  const std::string& s = *format;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    size_t j = i + 1;
    size_t index = 0;
    bool positional = false;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      index = index * 10 + static_cast<size_t>(s[j] - '0');
      positional = true;
      ++j;
    }
    if (j >= s.size() || (s[j] != 'v' && s[j] != 'q')) {
      out.append(s, i, j - i);  // not a verb of ours: keep the text as it stands
      // For "%5x" the text "%5" has been copied; stepping back lets the loop's ++i land on the x,
      // which is then copied as plain text.
      i = j - 1;
      continue;
    }
    // Positions count from 1, so "%2v" reads values[1]. Only plain verbs advance next.
    size_t which = positional ? index - 1 : next++;
    // "%0v" names no value, so it takes the missing branch.
    if (positional && index == 0) which = values.size();
    if (which < values.size()) {
      out += s[j] == 'q' ? base::Quote(Text(values[which])) : Text(values[which]);
    } else {
      out += "%!";
      out += s[j];
      out += "(MISSING)";
    }
    i = j;
  }
  return out;
}

std::string NotFound::Error() const { return errorString(0, {InputName}); }

std::string ExistingElement::Error() const {
  return errorString(Overwritten ? 2 : 1, {InputName, InputType});
}

std::string InsufficientInputs::Error() const { return errorString(3, {Minimum, InputName}); }

std::string UnsupportedFormat::Error() const { return errorString(4, {Format}); }

std::string NilInput::Error() const { return errorString(5, {InputName}); }

std::string InvalidInput::Error() const { return errorString(7, {InputName}); }

}  // namespace grevel::grevelerr
