// JsonWriter: the one writer for every file and message whose bytes are pinned
// (settings, saves, replays, lobby messages).
//
// Output rules:
//   - members come out in the order they are written;
//   - compact by default; with an indent, two spaces (or the given count) per level,
//     "key": value with one space, and empty objects and arrays kept as {} and [];
//   - strings escape \" \\ \n \r \t \b \f, other control characters as \u00XX, the HTML
//     characters < > & as \u003c \u003e \u0026, U+2028 and U+2029, and replace bytes that
//     are not UTF-8 with U+FFFD;
//   - doubles in their shortest round-trip form, integral ones without ".0", and in
//     exponent form below 1e-6 or from 1e21 up, the exponent without padding (1e-7, 1e+21);
//     NaN and infinities cannot be written: the writer fails instead;
//   - 64-bit integers exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

class JsonWriter {
 public:
  explicit JsonWriter(int indent = 0) : indent_(indent) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view v);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  JsonWriter& Double(double v);
  JsonWriter& Bool(bool v);
  JsonWriter& Null();
  // A value already encoded as JSON, inserted as it stands.
  JsonWriter& Raw(std::string_view json);

  // Shorthands for one member.
  JsonWriter& Member(std::string_view key, std::string_view v) { return Key(key).String(v); }
  JsonWriter& Member(std::string_view key, const char* v) { return Key(key).String(v); }
  JsonWriter& Member(std::string_view key, bool v) { return Key(key).Bool(v); }
  JsonWriter& Member(std::string_view key, double v) { return Key(key).Double(v); }
  JsonWriter& Member(std::string_view key, int v) { return Key(key).Int(v); }
  JsonWriter& Member(std::string_view key, int64_t v) { return Key(key).Int(v); }
  JsonWriter& Member(std::string_view key, uint64_t v) { return Key(key).Uint(v); }

  // False once a value could not be written (NaN or infinity).
  bool ok() const { return error_.empty(); }
  // The text so far. Check ok() before trusting it.
  const std::string& str() const { return out_; }
  // The finished text, or the reason it could not be written.
  Result<std::string> Finish() &&;
  void Reserve(size_t n) { out_.reserve(n); }

 private:
  void BeforeValue();
  void Newline(size_t depth);

  struct Level {
    bool object;
    size_t count;
  };
  int indent_;
  std::string out_;
  std::vector<Level> stack_;
  bool afterKey_ = false;
  std::string error_;
};

// Appends `v` as a JSON string (quotes included) with the writer's escaping rules.
void AppendJsonString(std::string& out, std::string_view v);
// Appends `v` with the writer's number rules; false (nothing appended) for NaN and infinities.
bool AppendJsonDouble(std::string& out, double v);

// The keys of an integer-keyed map as decimal text, sorted as text ("1", "10", "2"):
// the order in which maps are written. Each entry holds the text and the original key.
template <typename Map>
std::vector<std::pair<std::string, typename Map::key_type>> KeysSortedAsText(const Map& m) {
  std::vector<std::pair<std::string, typename Map::key_type>> keys;
  keys.reserve(m.size());
  for (const auto& kv : m) keys.emplace_back(std::to_string(kv.first), kv.first);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return keys;
}

}  // namespace base
