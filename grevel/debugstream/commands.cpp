/*
 * Runs text commands read from a stream and writes their answers back. Commands sit in one table
 * per scope ID; a line either names its scope with a leading number or is looked up in the assumed
 * scope and then in scope 0. One task reads lines and hands them over a channel to a second task,
 * which runs them one at a time. A mutex guards the tables and the assumed scope, and handleLine
 * lets go of it before a command runs.
 */
#include "grevel/debugstream/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/lasting.h"
#include "base/quote.h"
#include "grevel/chan.h"
#include "grevel/debugtools/renderable.h"
#include "grevel/grevelerr/errors.h"
#include "grevel/render/mod/mod.h"
#include "grevel/task/pool.h"

namespace grevel::debugstream {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
  // be.
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) j++;
    if (j > i) out.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string ScopeList(const std::vector<int32_t>& scopes) {
  return fmt::format("[{}]", fmt::join(scopes, " "));
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string r;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) r += sep;
    r += parts[i];
  }
  return r;
}

void Write(std::ostream& out, const std::string& s) {
  // One write per text; a failing stream drops it.
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  out.flush();
  // Drops the error state, so that one failed write does not silence the later ones.
  out.clear();
}

// Reads one line of at most kMaxLine bytes; false at the end of input, on a read failure and
// for a longer line.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* sb = in.rdbuf();
  if (sb == nullptr) return false;
  // Tells an empty line from the end of input, and lets a last line without a newline count as a
  // line.
  bool any = false;
  for (;;) {
    int c;
    try {
      c = sb->sbumpc();
    } catch (...) {
      return false;
    }
    if (c == std::char_traits<char>::eof()) return any;
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // Checked before storing, so kMaxLine bytes followed by a newline still pass; one more byte
    // fails.
    if (line.size() >= kMaxLine) return false;
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

// Reads a whole token as a signed decimal. clean is set only on full success: text that is not a
// number leaves an error, and a number out of range gives the nearest limit plus an error, so
// 3000000000 reads as 2147483647 but not clean.
Int32Read strToInt32(std::string_view s) {
  Int32Read r;
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) {
    r.err = fmt::format("parsing {}: invalid syntax", base::Quote(s));
    return r;
  }
  int64_t v = 0;
  bool over = false;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') {
      r.err = fmt::format("parsing {}: invalid syntax", base::Quote(s));
      r.value = 0;
      return r;
    }
    // Adding stops once v passes 2^32, which keeps v from overflowing on long input, while the
    // loop goes on so that a stray letter later is still reported as bad syntax.
    if (!over) {
      v = v * 10 + (s[i] - '0');
      if (v > int64_t{1} << 32) over = true;
    }
  }
  if (neg) v = -v;
  if (over || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    r.value = neg ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    r.err = fmt::format("parsing {}: value out of range", base::Quote(s));
    return r;
  }
  r.value = static_cast<int32_t>(v);
  r.clean = true;
  return r;
}

// Answers def when the token is missing, is not a plain decimal or does not fit in 64 bits, where
// strToInt32 would clamp.
int64_t parseTokenAsInt(const std::vector<std::string>& args, size_t i, int64_t def) {
  if (i >= args.size()) return def;
  const std::string& s = args[i];
  size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  if (p == s.size()) return def;
  uint64_t v = 0;
  for (; p < s.size(); p++) {
    if (s[p] < '0' || s[p] > '9') return def;
    uint64_t next = v * 10 + static_cast<uint64_t>(s[p] - '0');
    // Dividing back exposes a wrapped product. The limit is 2^63, not 2^63 - 1, because that is
    // the magnitude of the smallest int64; the check after the loop refuses it without a minus
    // sign.
    if (next / 10 != v || next > uint64_t{1} << 63) return def;
    v = next;
  }
  if (!neg && v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return def;
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Registers the built-in commands in scope 0, where handleLine looks when the assumed scope lacks
// a name. The operations capture this, so they must not run after the object is gone.
ScopedCommands::ScopedCommands() {
  (void)AddCommand(
      Command{"help", 0, [this](const std::vector<std::string>& a) { return help(a); }, "", false});
  (void)AddCommand(Command{"scope", 0, [this](const std::vector<std::string>& a) { return scope(a); },
                           "provide a scopeID to use commands without a scopeID prepended", false});
  (void)AddCommand(
      Command{"fade", 0, [this](const std::vector<std::string>& a) { return fade(a); },
              "fade the specified renderable by the given int if given. Renderable must be registered "
              "in debugtools",
              false});
}

std::shared_ptr<ScopedCommands> NewScopedCommands() { return std::make_shared<ScopedCommands>(); }

base::Result<void> ScopedCommands::AddCommand(Command c) {
  std::scoped_lock lock(mu_);
  auto it = commands_.find(c.ScopeID);
  if (it == commands_.end()) {
    it = commands_.emplace(c.ScopeID, std::map<std::string, Command>{}).first;
    scopes_.push_back(c.ScopeID);
  }
  std::string key = Lower(c.Name);
  // Keys are lower case, so Fade and fade collide. A scope created just above has an empty table,
  // so a refusal never leaves a new scope behind.
  if (it->second.count(key) != 0 && !c.Force) {
    return grevelerr::ToError(grevelerr::ExistingElement{c.Name, "string", false});
  }
  it->second[key] = std::move(c);
  return base::Ok();
}

std::vector<std::string> ScopedCommands::commandsInScopeLocked(int32_t scope, bool usage) const {
  std::vector<std::string> lines;
  auto it = commands_.find(scope);
  if (it == commands_.end()) return lines;
  for (const auto& [name, c] : it->second) {
    if (usage && !c.Usage.empty()) {
      lines.push_back(fmt::format("{}: {}\n", name, c.Usage));
    } else {
      lines.push_back(name + "\n");
    }
  }
  // The map is ordered by name, yet whole lines can order differently: with usage texts, go1 comes
  // before go, because 1 sorts before the colon that follows go.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ScopedCommands::CommandsInScope(int32_t scope, bool usage) const {
  std::scoped_lock lock(mu_);
  return commandsInScopeLocked(scope, usage);
}

void ScopedCommands::RemoveScope(int32_t scope) {
  std::scoped_lock lock(mu_);
  // assumedScope_ keeps its value even when its scope goes; handleLine then skips the absent table
  // and help says the scope is not usable.
  commands_.erase(scope);
  scopes_.erase(std::remove(scopes_.begin(), scopes_.end(), scope), scopes_.end());
}

int32_t ScopedCommands::AssumedScope() const {
  std::scoped_lock lock(mu_);
  return assumedScope_;
}

std::vector<int32_t> ScopedCommands::Scopes() const {
  std::scoped_lock lock(mu_);
  return scopes_;
}

void ScopedCommands::AttachToStream(task::Context ctx, std::istream& in, std::ostream& out) {
  // Only the first call on an object starts the tasks; later calls return without using their
  // streams. Both streams are held by reference and must outlive the tasks.
  std::call_once(attachOnce_, [&] {
    Chan<std::string> lines;
    // The line reader hands each line over and waits until the loop takes it.
    task::Go([this, lines, &in] {
      std::string line;
      while (ReadLine(in, line)) {
        if (!lines.Send(line)) break;
      }
      // The end of input does not stop the loop below, which waits for more lines until ctx is
      // done.
      inputEnded_.Close();
    });
    task::Go([this, lines, ctx, &out] {
      for (;;) {
        auto line = lines.ReceiveUntil(ctx.Done());
        if (!line) break;
        handleLine(*line, out);
      }
      lines.Close();
      Write(out, "stopping debugstream");
      // Closed last, so whoever waits for it finds the farewell already written.
      stopped_.Close();
    });
  });
}

// A clean number in front selects a scope: "3 fade box" runs fade of scope 3 with box as its
// argument. The words after the command name become its arguments, and a blank line does nothing.
void ScopedCommands::handleLine(const std::string& line, std::ostream& out) {
  auto tokens = Tokens(line);
  if (tokens.empty()) return;
  Int32Read num = strToInt32(tokens[0]);
  size_t ci = 0;
  std::optional<Command> found;
  {
    std::unique_lock lock(mu_);
    if (num.clean) {
      auto it = commands_.find(num.value);
      if (it == commands_.end()) {
        lock.unlock();
        Write(out, fmt::format("unknown scopeID {}\n", num.value));
        return;
      }
      if (tokens.size() < 2) {
        lock.unlock();
        Write(out, fmt::format("only provided scopeID {} without command\n", num.value));
        return;
      }
      auto c = it->second.find(Lower(tokens[1]));
      if (c != it->second.end()) {
        // Copied so that it outlives a RemoveScope, and run after unlocking, because help and
        // scope lock mu_ themselves.
        Command cmd = c->second;
        lock.unlock();
        Write(out, cmd.Operation(std::vector<std::string>(tokens.begin() + 2, tokens.end())));
        return;
      }
      ci = 1;
    }
    std::string name = Lower(tokens[0]);
    // The assumed scope comes first, so its command hides one of the same name in scope 0.
    for (int32_t s : {assumedScope_, 0}) {
      auto it = commands_.find(s);
      if (it == commands_.end()) continue;
      auto c = it->second.find(name);
      if (c != it->second.end()) {
        found = c->second;
        break;
      }
    }
  }
  if (found) {
    Write(out, found->Operation(std::vector<std::string>(tokens.begin() + 1, tokens.end())));
    return;
  }
  Write(out, fmt::format("Unknown command '{}' for scopeID {} see correct usage via help or help {}\n",
                         tokens[ci], num.value, num.value));
  auto suggestions = suggestForCandidate(4, tokens[ci]);
  if (suggestions.empty()) return;
  Write(out, "Did you mean one of the following?\n");
  for (const auto& s : suggestions) Write(out, "  " + s + "\n");
}

std::string ScopedCommands::help(const std::vector<std::string>& a) const {
  std::scoped_lock lock(mu_);
  int32_t s = assumedScope_;
  std::string n;
  if (!a.empty()) {
    Int32Read r = strToInt32(a[0]);
    // For "help 3 fade", s is 3 and n is fade; for "help fade" the failed read gives 0, so scope 0
    // is used and n is fade.
    s = r.value;
    if (r.clean) {
      if (a.size() > 1) n = a[1];
    } else {
      n = a[0];
    }
  }
  if (commands_.count(s) == 0) {
    if (s == assumedScope_) {
      return fmt::format("current scope {} is not usable please use 'scope 0' or 'scope\n", s);
    }
    return fmt::format("inactive scope {} see correct usage by using help without the scope\n", s);
  }
  std::string out;
  if (s == assumedScope_) {
    out += "help <scopeID> to see commands linked to a given window\n";
    out += fmt::format("Active Scopes: {}\n", ScopeList(scopes_));
  }
  out += fmt::format("Current Assumed Scope: {}\n", assumedScope_);
  if (!n.empty()) {
    out += fmt::format("Registered Instances of {}\n", n);
    for (const auto& [id, table] : commands_) {
      auto c = table.find(n);
      if (c != table.end()) {
        out += fmt::format("  scope{} {}: {}\n", id, n, c->second.Usage);
      } else if (id == s) {
        out += fmt::format("  Warning scope '{}' did not have the specified command {}\n", s, base::Quote(n));
      }
    }
    return out;
  }
  // Each listed line ends in a newline, so joining with two blanks indents the next one.
  out += fmt::format("General Commands:\n  {}\n", Join(commandsInScopeLocked(0, true), "  "));
  if (s != 0)
    out += fmt::format("Current Window Commands:\n  {}\n", Join(commandsInScopeLocked(s, true), "  "));
  return out;
}

std::string ScopedCommands::scope(const std::vector<std::string>& a) {
  std::scoped_lock lock(mu_);
  if (a.empty()) {
    return "assume scope requires a scopeID\n" + fmt::format("Active Scopes: {}\n", ScopeList(scopes_));
  }
  Int32Read r = strToInt32(a[0]);
  if (!r.clean) {
    return "assume scope <scopeID> expects a valid int32 scope\n" +
           fmt::format("you provided {} which errored with {}\n", base::Quote(a[0]), r.err);
  }
  // A scope without a table is refused, and the earlier assumption stays in place.
  if (commands_.count(r.value) != 0) {
    assumedScope_ = r.value;
    return fmt::format("assumed scope {}\n", r.value);
  }
  return fmt::format("inactive scope {}\n", r.value);
}

std::string ScopedCommands::fade(const std::vector<std::string>& a) const {
  if (a.empty()) return grevelerr::InsufficientInputs{1, "arguments"}.Error() + "\n";
  auto [r, ok] = debugtools::GetDebugRenderable(a[0]);
  if (ok) {
    // Only a picture that takes filters can fade; anything else answers like an unknown name.
    if (auto m = std::dynamic_pointer_cast<render::Modifiable>(r)) {
      // A missing or unreadable amount counts as 255.
      m->Filter({render::mod::Fade(parseTokenAsInt(a, 1, 255))});
      return "";
    }
  }
  return fmt::format("Could not fade input {}\n", a[0]) +
         fmt::format("Possible inputs are '{}'\n", Join(debugtools::EnumerateDebugRenderableKeys(), ", "));
}

ScopedCommands& SharedCommands() {
  static auto& shared = base::Lasting<ScopedCommands>();
  return shared;
}

void AttachToStream(task::Context ctx, std::istream& in, std::ostream& out) {
  SharedCommands().AttachToStream(std::move(ctx), in, out);
}

void AddDefaultsForScope(int32_t scope, const std::any& controller) {
  // The pointer form of any_cast gives null on another type instead of throwing, so a controller
  // that is not exactly a window::Window*, or is a null one, adds nothing.
  if (const auto* w = std::any_cast<window::Window*>(&controller); w != nullptr && *w != nullptr) {
    SharedCommands().AddDefaultsForScope(scope, **w);
  }
}

}  // namespace grevel::debugstream
