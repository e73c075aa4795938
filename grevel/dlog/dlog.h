// The engine's logger. A line reads
//
//   [file:line]  LEVEL: value value ...
//
// with the caller's source file name (no folder, no extension) and line, two blanks, the
// level name and a colon, then each value after a blank in its plain text form. A line is
// written only when the logger's level admits it and its filter accepts it; a rejected
// call costs one comparison.
//
//   dlog::Info(dlog::LogCode::SceneStart, name);
//   dlog::SharedLogger().Error("audio device lost:", err);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"

namespace grevel::dlog {

enum class Level : int64_t {
  None = 0,
  Error = 1,
  Info = 2,
  Verbose = 3,
};

// "NONE", "ERROR", "INFO", "VERBOSE"; the empty text for any other value.
std::string_view String(Level level);

// The engine's log codes; their texts follow the current language (English when the
// language has none).
enum class LogCode : int64_t {
  WindowClosed = 0,
  SceneStart = 1,
  LoopingScene = 2,
  SceneEnd = 3,
  UnknownScene = 4,
  NoDefaultAudioDevice = 5,
};
std::string String(LogCode code);

// One value of a line, kept by reference until the line is written: a text, a number, a
// bool, an error (its message) or a log code (its text).
class Value {
 public:
  Value(const char* s) : kind_(kText), text_(s) {}
  Value(std::string_view s) : kind_(kText), text_(s) {}
  Value(const std::string& s) : kind_(kText), text_(s) {}
  Value(bool b) : kind_(kBool), int_(b) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T n) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = kInt;
      int_ = n;
    } else {
      kind_ = kUint;
      uint_ = n;
    }
  }
  Value(double d) : kind_(kDouble), double_(d) {}
  Value(const base::Error& e) : kind_(kError), error_(&e) {}
  Value(LogCode c) : kind_(kCode), int_(static_cast<int64_t>(c)) {}

  void AppendTo(std::string& out) const;

 private:
  enum Kind { kText, kBool, kInt, kUint, kDouble, kError, kCode };
  Kind kind_;
  std::string_view text_;
  union {
    int64_t int_;
    uint64_t uint_;
    double double_;
    const base::Error* error_;
  };
};

// The first value of a line; it also picks up the call site, so every logging call
// reports the line that made it.
struct FirstValue {
  template <typename T>
  FirstValue(const T& v, std::source_location loc = std::source_location::current()) : value(v), where(loc) {}
  Value value;
  std::source_location where;
};

// Where lines go. Each line arrives in one call.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view line) = 0;
};

// Writes to a file descriptor; the descriptor is the writer's to close, when owned.
class FdWriter : public Writer {
 public:
  FdWriter(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdWriter() override;
  void Write(std::string_view line) override;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

using Predicate = std::function<bool(std::string_view)>;

class Logger {
 public:
  virtual ~Logger() = default;

  // Whether a line of this level passes the level test.
  virtual bool Admits(Level level) const = 0;
  // Writes one line (the level test is the caller's): applies the filter, formats, writes.
  virtual void Write(Level level, std::span<const Value> values, const std::source_location& where) = 0;
  // A filter sees the file name and then each value after a blank; no filter (nullptr)
  // accepts every line.
  virtual void SetFilter(Predicate filter) = 0;
  // Levels outside NONE..VERBOSE fail with InvalidInput for "level" and change nothing.
  virtual base::Result<void> SetLogLevel(Level level) = 0;
  virtual void SetOutput(std::shared_ptr<Writer> writer) = 0;

  template <typename... Rest>
  void Error(FirstValue first, const Rest&... rest) {
    Log(Level::Error, first, rest...);
  }
  void Error(std::source_location where = std::source_location::current()) { LogEmpty(Level::Error, where); }
  template <typename... Rest>
  void Info(FirstValue first, const Rest&... rest) {
    Log(Level::Info, first, rest...);
  }
  void Info(std::source_location where = std::source_location::current()) { LogEmpty(Level::Info, where); }
  template <typename... Rest>
  void Verb(FirstValue first, const Rest&... rest) {
    Log(Level::Verbose, first, rest...);
  }
  void Verb(std::source_location where = std::source_location::current()) { LogEmpty(Level::Verbose, where); }

 private:
  template <typename... Rest>
  void Log(Level level, const FirstValue& first, const Rest&... rest) {
    if (!Admits(level)) return;
    const Value values[] = {first.value, Value(rest)...};
    Write(level, values, first.where);
  }
  void LogEmpty(Level level, const std::source_location& where) {
    if (Admits(level)) Write(level, {}, where);
  }
};

// A logger at level ERROR, without a filter, writing to a duplicate of the standard output
// descriptor as it is at this moment: later redirections of descriptor 1 do not move it.
std::unique_ptr<Logger> NewLogger();

// The engine's logger, made when the program starts (before anything can redirect the
// standard output) and kept for the whole run.
Logger& SharedLogger();

// The same operations on SharedLogger.
template <typename... Rest>
void Error(FirstValue first, const Rest&... rest) {
  SharedLogger().Error(first, rest...);
}
inline void Error(std::source_location where = std::source_location::current()) {
  SharedLogger().Error(where);
}
template <typename... Rest>
void Info(FirstValue first, const Rest&... rest) {
  SharedLogger().Info(first, rest...);
}
inline void Info(std::source_location where = std::source_location::current()) { SharedLogger().Info(where); }
template <typename... Rest>
void Verb(FirstValue first, const Rest&... rest) {
  SharedLogger().Verb(first, rest...);
}
inline void Verb(std::source_location where = std::source_location::current()) { SharedLogger().Verb(where); }
inline void SetFilter(Predicate filter) { SharedLogger().SetFilter(std::move(filter)); }
inline base::Result<void> SetLogLevel(Level level) { return SharedLogger().SetLogLevel(level); }

// Logs a failure at ERROR on SharedLogger and hands it back unchanged; success logs nothing.
base::Result<void> ErrorCheck(base::Result<void> err,
                              std::source_location where = std::source_location::current());

// "INFO", "NONE", "ERROR", "VERBOSE" in any case; anything else fails with InvalidInput for
// "level" (a caller that goes on anyway should use ERROR).
base::Result<Level> ParseDebugLevel(std::string_view text);

}  // namespace grevel::dlog
