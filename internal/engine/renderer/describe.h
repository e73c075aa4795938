// Reading the small JSON descriptions beside sprite sheets and strips, and the size limits that
// keep a wrong description from costing more than missing art would. Included by the art
// loaders' .cpp files only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corv::renderer::describe {

// Art made from a description larger than this on a side, or a strip of more frames, counts as
// missing: the shipped art is far inside both.
inline constexpr int kMaxArtSide = 1024;
inline constexpr int kMaxStripFrames = 64;

// The description as a JSON object; discarded (not an object) when it does not parse.
inline nlohmann::json parse(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return j;
}

// Each reader leaves out untouched when the key is absent or null and returns false when the
// value has the wrong type: an integer key holding a fraction, a number that is not finite or an
// integer beyond the int range.
inline bool readInt(const nlohmann::json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  int64_t v = it->get<int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

inline bool readNumber(const nlohmann::json& j, const char* key, double& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number()) return false;
  double v = it->get<double>();
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

inline bool readBool(const nlohmann::json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace corv::renderer::describe
