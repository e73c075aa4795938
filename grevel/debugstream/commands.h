// The debug console: a line-oriented text console over an input and an output stream. Each
// line is a command, optionally preceded by a scope ID; each command's answer is written to
// the output with one write. Scope 0 holds the general commands ("help", "scope", "fade");
// every window that enables the console adds its own under its controller ID.
//
// The registry's lock guards the assumed scope, the scope list and the command tables; it is
// never held while a command runs, so a command may register or remove commands itself.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"
#include "grevel/task/signal.h"
#include "grevel/window/window.h"

namespace grevel::debugstream {

struct Command {
  std::string Name;  // as registered; lookups use its lower-cased form
  int32_t ScopeID = 0;
  // Runs the command with the tokens after its name; the answer is written as it is.
  std::function<std::string(const std::vector<std::string>&)> Operation;
  std::string Usage;   // may be empty
  bool Force = false;  // replace a command of the same name in the same scope
};

// The longest line the console reads; a longer one ends its reading.
inline constexpr size_t kMaxLine = 65536;

class ScopedCommands {
 public:
  // A registry holding the three general commands in scope 0.
  ScopedCommands();
  ScopedCommands(const ScopedCommands&) = delete;
  ScopedCommands& operator=(const ScopedCommands&) = delete;

  // Registers c; a taken name answers ExistingElement unless c.Force is set.
  base::Result<void> AddCommand(Command c);
  // One line per command of the scope, in byte order: the lower-cased name and a line end, or,
  // with usage and a usage text, "name: usage" and a line end.
  std::vector<std::string> CommandsInScope(int32_t scope, bool usage) const;
  // The first call starts the console on these streams; later calls do nothing. The streams
  // must outlive the console's tasks (the reader may wait on the input until the program ends).
  void AttachToStream(task::Context ctx, std::istream& in, std::ostream& out);
  // Registers the window commands under scope (failures go to the engine log), then makes the
  // scope the assumed one when that is still 0.
  void AddDefaultsForScope(int32_t scope, window::Window& w);
  // Deletes the scope's table and its entry in the scope list; the assumed scope stays.
  void RemoveScope(int32_t scope);

  int32_t AssumedScope() const;
  std::vector<int32_t> Scopes() const;
  // Up to max names of the assumed scope and scope 0 that score above 0.4 against typed,
  // best first.
  std::vector<std::string> suggestForCandidate(size_t max, std::string_view typed) const;

  // Closed when the line reader has stopped (end of input or a read failure) and when the
  // command loop has stopped (after "stopping debugstream").
  task::Signal InputEnded() const { return inputEnded_; }
  task::Signal Stopped() const { return stopped_; }

 private:
  void handleLine(const std::string& line, std::ostream& out);
  std::string help(const std::vector<std::string>& a) const;
  std::string scope(const std::vector<std::string>& a);
  std::string fade(const std::vector<std::string>& a) const;
  std::vector<std::string> commandsInScopeLocked(int32_t scope, bool usage) const;

  mutable std::mutex mu_;
  std::once_flag attachOnce_;
  int32_t assumedScope_ = 0;
  std::vector<int32_t> scopes_;
  std::map<int32_t, std::map<std::string, Command>> commands_;
  task::Signal inputEnded_;
  task::Signal stopped_;
};

std::shared_ptr<ScopedCommands> NewScopedCommands();

// The process-wide registry, made on first use.
ScopedCommands& SharedCommands();
// AttachToStream of the shared registry.
void AttachToStream(task::Context ctx, std::istream& in, std::ostream& out);
// AddDefaultsForScope of the shared registry; does nothing unless controller holds a
// window::Window*.
void AddDefaultsForScope(int32_t scope, const std::any& controller);

// The similarity behind the suggestions: a Jaro score over bytes with a shrinking window,
// raised for a common start and for long candidates, at most 1.
double jaroDecreased(std::string_view typed, std::string_view candidate);
// The i-th argument read as a decimal integer when it reads cleanly, else def.
int64_t parseTokenAsInt(const std::vector<std::string>& args, size_t i, int64_t def);

// A decimal 32-bit number: the value (the nearest limit when out of range, 0 when it is no
// number) and whether it read cleanly; err holds the parser's complaint.
struct Int32Read {
  int32_t value = 0;
  bool clean = false;
  std::string err;
};
Int32Read strToInt32(std::string_view s);

}  // namespace grevel::debugstream
