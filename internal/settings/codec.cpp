// The settings file's JSON: written member by member with the shared writer, read with a
// streaming parser so that members apply in the order they stand in the file (a later
// duplicate wins) and nothing deep or large is ever built in memory.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "internal/settings/settings.h"

namespace corv::settings {

base::Result<std::string> Encode(const Settings& s) {
  base::JsonWriter w(2);
  w.BeginObject();
  w.Member("scrollSpeed", s.ScrollSpeed);
  w.Member("edgeScroll", s.EdgeScroll);
  w.Member("musicVolume", s.MusicVolume);
  w.Member("sfxVolume", s.SFXVolume);
  w.Member("gameSpeed", s.GameSpeed);
  w.Member("uiScale", s.UIScale);
  w.Member("colourSafe", s.ColourSafe);
  w.Member("reduceFlashing", s.ReduceFlashing);
  w.Member("fullscreen", s.Fullscreen);
  if (!s.PlayerName.empty()) w.Member("playerName", std::string_view(s.PlayerName));
  if (!s.PlayerKey.empty()) w.Member("playerKey", std::string_view(s.PlayerKey));
  if (!s.ServerURL.empty()) w.Member("serverURL", std::string_view(s.ServerURL));
  if (!s.PlayerTag.empty()) w.Member("playerTag", std::string_view(s.PlayerTag));
  w.EndObject();
  auto out = std::move(w).Finish();
  if (!out) return base::Wrap(out.error(), "encode settings");
  return out;
}

namespace {

enum class Kind { Float, Bool, Int, Text };

struct Field {
  std::string_view key;
  Kind kind;
  double Settings::*f = nullptr;
  bool Settings::*b = nullptr;
  int64_t Settings::*i = nullptr;
  std::string Settings::*t = nullptr;
};

const std::array<Field, 13> kFields{{
    {"scrollSpeed", Kind::Float, &Settings::ScrollSpeed},
    {"edgeScroll", Kind::Bool, nullptr, &Settings::EdgeScroll},
    {"musicVolume", Kind::Int, nullptr, nullptr, &Settings::MusicVolume},
    {"sfxVolume", Kind::Int, nullptr, nullptr, &Settings::SFXVolume},
    {"gameSpeed", Kind::Int, nullptr, nullptr, &Settings::GameSpeed},
    {"uiScale", Kind::Int, nullptr, nullptr, &Settings::UIScale},
    {"colourSafe", Kind::Bool, nullptr, &Settings::ColourSafe},
    {"reduceFlashing", Kind::Bool, nullptr, &Settings::ReduceFlashing},
    {"fullscreen", Kind::Bool, nullptr, &Settings::Fullscreen},
    {"playerName", Kind::Text, nullptr, nullptr, nullptr, &Settings::PlayerName},
    {"playerKey", Kind::Text, nullptr, nullptr, nullptr, &Settings::PlayerKey},
    {"serverURL", Kind::Text, nullptr, nullptr, nullptr, &Settings::ServerURL},
    {"playerTag", Kind::Text, nullptr, nullptr, nullptr, &Settings::PlayerTag},
}};

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const Field* FindField(std::string_view key) {
  for (const Field& f : kFields) {
    if (EqualFoldASCII(f.key, key)) return &f;
  }
  return nullptr;
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::Float:
      return "a number";
    case Kind::Bool:
      return "true or false";
    case Kind::Int:
      return "a whole number";
    case Kind::Text:
      return "text";
  }
  return "";
}

// Applies the members of the top-level object to a Settings record as the parser meets them.
// Wrong types are noted (the first one is reported) and decoding goes on, so that a syntax
// error further on still takes precedence.
class decoder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Settings out = defaults();
  std::optional<std::string> typeError;
  std::optional<std::string> syntaxError;

  bool null() override { return true; }  // null keeps the default, at any level
  bool boolean(bool v) override {
    if (const Field* f = Target(v ? "true" : "false")) {
      if (f->kind == Kind::Bool) {
        out.*(f->b) = v;
      } else {
        Mismatch(*f, v ? "true" : "false");
      }
    }
    return true;
  }
  bool number_integer(number_integer_t v) override {
    if (const Field* f = Target("a number")) {
      if (f->kind == Kind::Int) {
        out.*(f->i) = v;
      } else if (f->kind == Kind::Float) {
        out.*(f->f) = static_cast<double>(v);
      } else {
        Mismatch(*f, fmt::format("{}", v));
      }
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (const Field* f = Target("a number")) {
      if (f->kind == Kind::Int && v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        out.*(f->i) = static_cast<int64_t>(v);
      } else if (f->kind == Kind::Float) {
        out.*(f->f) = static_cast<double>(v);
      } else {
        Mismatch(*f, fmt::format("{}", v));
      }
    }
    return true;
  }
  bool number_float(number_float_t v, const string_t& text) override {
    if (const Field* f = Target("a number")) {
      if (f->kind == Kind::Float && std::isfinite(v)) {
        out.*(f->f) = v;
      } else {
        Mismatch(*f, text);
      }
    }
    return true;
  }
  bool string(string_t& v) override {
    if (const Field* f = Target("text")) {
      if (f->kind == Kind::Text) {
        out.*(f->t) = std::move(v);
      } else {
        Mismatch(*f, "text");
      }
    }
    return true;
  }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override { return Open(true, "an object"); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return Open(false, "a list"); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1 && topIsObject_) field_ = FindField(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep the description.
    std::string_view msg = e.what();
    if (!msg.empty() && msg.front() == '[') {
      if (const size_t close = msg.find("] "); close != std::string_view::npos) msg.remove_prefix(close + 2);
    }
    // The library quotes the last token it read; in a damaged file that can be the player
    // key, and this message ends up in the log. Keep only where and what went wrong.
    if (const size_t last = msg.find("; last read:"); last != std::string_view::npos)
      msg = msg.substr(0, last);
    syntaxError = std::string(msg);
    return false;
  }

 private:
  // The field a scalar at the current position goes to, or nullptr. A scalar at the top level
  // (other than null) is a type error: the file must hold an object.
  const Field* Target(std::string_view what) {
    if (depth_ == 0) {
      Note(fmt::format("settings must be an object, not {}", what));
      return nullptr;
    }
    if (depth_ == 1 && topIsObject_) return field_;
    return nullptr;
  }

  bool Open(bool object, std::string_view what) {
    if (depth_ == 0) {
      topIsObject_ = object;
      if (!object) Note(fmt::format("settings must be an object, not {}", what));
    } else if (depth_ == 1 && topIsObject_ && field_ != nullptr) {
      Mismatch(*field_, what);
    }
    ++depth_;
    return true;
  }

  void Mismatch(const Field& f, std::string_view got) {
    Note(fmt::format("\"{}\" must be {}, not {}", f.key, KindName(f.kind), got));
  }
  void Note(std::string msg) {
    if (!typeError) typeError = std::move(msg);
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  const Field* field_ = nullptr;
};

}  // namespace

base::Result<Settings> Decode(std::string_view data) {
  decoder d;
  const bool parsed = nlohmann::json::sax_parse(data, &d, nlohmann::json::input_format_t::json, true, false);
  if (!parsed || d.syntaxError) {
    return base::Errorf("decode settings: {}", d.syntaxError.value_or("malformed JSON"));
  }
  if (d.typeError) return base::Errorf("decode settings: {}", *d.typeError);
  return d.out;
}

}  // namespace corv::settings
