// The match server as the program runs it, built in one place from its options: the hub, the ladder's
// pages read on a thread of their own (never on the lobby's I/O threads), and the listener. The program
// and the tests build it here, so what the tests try is what an operator runs. The limits an operator
// may set are the program's flags, one row each over the options (LimitFlags).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "internal/matchserver/hub.h"
#include "internal/matchserver/listener.h"

namespace corv::matchserver {

class LadderReader;

// Descriptors the server keeps for what is not a lobby connection: the ladder's database, the I/O
// context, the log; and for each hosted match (its players' game links and the host's own).
inline constexpr int kFilesBesideConnections = 64;
inline constexpr int kFilesPerMatch = 32;

// The matches a machine hosts at once (the hub's MaxMatches) from its cores, memory and open-file limit. A
// hosted match against the computer over real game links took about 0.02 of a core early on, 5 MB, 12
// threads and 15 descriptors, and a mid-game step of 300 units with both views built 3 ms (0.06 of a core
// at 20 steps a second): kMatchCoreShare at its busiest, with its links and the computer's play. As many as
// half the cores hold at that, the other half left to the lobby, the game links' threads and the ladder;
// no more than an eighth of the memory holds at kMatchBytes, nor half the open files at kFilesPerMatch; and
// never fewer than kFewestMatches.
inline constexpr double kMatchCoreShare = 0.1;
inline constexpr uint64_t kMatchBytes = uint64_t{16} << 20;
inline constexpr int kFewestMatches = 16;
int MatchesFor(int cores, uint64_t memoryBytes, uint64_t files);
// MatchesFor this machine: the cores this process may run on (taskset, a container's CPU set), its
// physical memory and the open-file limit Server::Start raises to.
int MatchesForThisMachine();
// The hub's defaults, with MaxMatches for this machine.
Config ConfigForThisMachine();

struct ServerOptions {
  // The hub; with a Ladder, the ladder's pages are served under /api/ (and Listen.HTTP is not used). Its
  // MaxMatches is this machine's (MatchesForThisMachine) unless set.
  Config Hub = ConfigForThisMachine();
  ListenOptions Listen;
};

class Server {
 public:
  // Starts the hub, the ladder's reader and the listener. Errors name the address or the file that failed.
  static base::Result<std::unique_ptr<Server>> Start(ServerOptions o);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::shared_ptr<matchserver::Hub>& Hub() const { return hub_; }
  // What Start had to change for the open-file limit (see FitToFileLimit), for the start-up line; empty
  // when the limit holds everything asked for.
  const std::string& LimitNote() const { return limitNote_; }
  // The port actually bound.
  uint16_t Port() const;
  // Stops the listener, then the hub, then the ladder's reader; the store is left to its owner. The
  // destructor calls it.
  void Stop();

 private:
  Server() = default;
  std::shared_ptr<matchserver::Hub> hub_;
  std::shared_ptr<LadderReader> reader_;
  std::unique_ptr<Listener> listener_;
  std::string limitNote_;
};

// Keeps the connection tables within `files` open files (the soft limit Start raises as far as the hard
// limit allows): the transport's MaxOpen, and the hub's MaxConnections when that does not fit. Returns a
// line saying what did not fit, or nothing.
std::string FitToFileLimit(ServerOptions& o, uint64_t files);

// One flag of the program that sets a limit of the server: its name ("--max-rooms"), what it limits, and
// how it reads and shows its value (a count, or a time as 500ms, 30s or 2m).
struct LimitFlag {
  std::string_view Name;
  std::string_view Help;
  std::function<bool(ServerOptions&, std::string_view value)> Set;  // false: not a value for this flag
  std::function<std::string(const ServerOptions&)> Value;
};

// Every limit of Config and ListenOptions, in the order --help lists them.
const std::vector<LimitFlag>& LimitFlags();
// The flags' lines for --help, with their values in o (the defaults).
std::string LimitHelp(const ServerOptions& o);

}  // namespace corv::matchserver
