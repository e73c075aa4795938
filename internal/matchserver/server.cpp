/*
 * Sizes the server to its machine, starts and stops it, and keeps the table of limit flags that
 * the command line and the help text share. The match count comes from cores, memory and open
 * files; at start the connection limits are then lowered to what the open files leave beside those
 * matches. Start builds the hub first, then, with a ladder, the reader of its pages, and last the
 * listener that feeds both; Stop takes them down from the listener inward. The flags work through
 * pointers to option fields, so one table row both parses a value into ServerOptions and prints
 * the value found there.
 */
#include "internal/matchserver/server.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "grevel/task/pool.h"
#include "internal/matchserver/ladder_http.h"
#include "internal/transport/server.h"

namespace corv::matchserver {

// Takes the smallest of what half the cores, an eighth of the memory and half of the spare open
// files can carry, but never less than kFewestMatches. Zero stands for unknown: no cores count as
// one, and no memory or files give 0, so the floor decides.
int MatchesFor(int cores, uint64_t memoryBytes, uint64_t files) {
  const double byCores = std::max(1, cores) / 2.0 / kMatchCoreShare;
  // With 4 GiB, 512 MiB are shared out at kMatchBytes a match; the rest of the memory is left to
  // everything else.
  const double byMemory = static_cast<double>(memoryBytes / 8 / kMatchBytes);
  // The comparison comes before the subtraction because both are unsigned: a limit below
  // kFilesBesideConnections would wrap round to a huge count. Only half of what remains goes to
  // matches, which leaves the other half for the connections FitToFileLimit grants.
  const double byFiles = static_cast<double>(
      files > kFilesBesideConnections ? (files - kFilesBesideConnections) / 2 / kFilesPerMatch : 0);
  // The cap of 65536 also keeps the double within int for the cast below, however large the memory
  // or the file limit.
  const double most = std::min({byCores, byMemory, byFiles, 65536.0});
  // The cast rounds down, so a share of 7.9 matches gives 7. The floor comes last and outweighs
  // all the bounds, even where the machine's share is smaller.
  return std::max(kFewestMatches, static_cast<int>(most));
}

// Reads the machine anew at each call and hands its figures to MatchesFor.
int MatchesForThisMachine() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell. Cast to unsigned, that would look like enormous
  // memory, so either failure gives 0 and with it the fewest matches.
  const uint64_t memory =
      pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
  return MatchesFor(grevel::task::Processors(), memory, transport::RaiseFileLimit());
}

// Only MaxMatches depends on the machine; every other field keeps the default Config gives it.
Config ConfigForThisMachine() {
  Config c;
  c.MaxMatches = MatchesForThisMachine();
  return c;
}

// Shares out the open files: matches are provided for first, connections get the rest. Lowers
// Listen.MaxOpen and Hub.MaxConnections in o as needed and leaves MaxMatches alone. Returns a note
// for the operator when MaxConnections had to come down, and an empty string otherwise, even if
// MaxOpen changed.
std::string FitToFileLimit(ServerOptions& o, uint64_t files) {
  // Widened to 64 bits before multiplying, so a large --max-matches cannot overflow int; a
  // negative count is taken as 0, since it would turn huge as unsigned.
  const uint64_t kept = kFilesBesideConnections + uint64_t{kFilesPerMatch} * std::max(0, o.Hub.MaxMatches);
  // A server on a limit too low to hold its matches still takes a few connections.
  const uint64_t room = files > kept + 16 ? files - kept : 16;
  // With 1000 files and 900 kept, 100 may be open; with 910 files, only 10 above those kept, it is
  // 16. The minimum with int's maximum matters when the limit is unlimited or beyond int.
  const int open = static_cast<int>(std::min<uint64_t>(room, std::numeric_limits<int>::max()));
  // A positive MaxOpen is the caller's own cap and is only ever lowered; zero or less means none
  // was set, and the file limit's figure takes its place.
  o.Listen.MaxOpen = o.Listen.MaxOpen > 0 ? std::min(o.Listen.MaxOpen, open) : open;
  if (o.Hub.MaxConnections <= open) return {};
  const std::string note = fmt::format(
      "the open-file limit ({}) holds {} lobby connections, not the {} of --max-connections "
      "(raise the hard limit: ulimit -Hn, or LimitNOFILE)",
      files, open, o.Hub.MaxConnections);
  o.Hub.MaxConnections = open;
  return note;
}

// Builds the parts in the order they depend on each other. On a listener error the half-built
// server is destroyed on return, and its destructor stops the hub and reader already made.
base::Result<std::unique_ptr<Server>> Server::Start(ServerOptions o) {
  std::unique_ptr<Server> s(new Server());
  // Must come before o.Hub and o.Listen are moved away below, as it changes fields in both.
  s->limitNote_ = FitToFileLimit(o, transport::RaiseFileLimit());
  // Copied out first: the next line moves o.Hub, and its Ladder with it.
  std::shared_ptr<Store> ladder = o.Hub.Ladder;
  s->hub_ = std::make_shared<matchserver::Hub>(std::move(o.Hub));
  if (ladder) {
    // The ladder's pages wait on the database on the reader's thread, off the lobby's I/O threads.
    std::weak_ptr<matchserver::Hub> hub = s->hub_;
    // The callback holds the hub weakly, so the reader does not keep it alive; once the hub is
    // gone, a request gets an empty status instead.
    s->reader_ = std::make_shared<LadderReader>(ladder, [hub] {
      auto h = hub.lock();
      return h ? h->Status() : network::ServerStatus{};
    });
    // The handler owns a share of the reader, so the reader outlives any request the listener
    // still passes to it. Without a ladder this is not set, and Listen.HTTP stays as the caller
    // gave it.
    o.Listen.HTTP = [reader = s->reader_](std::string_view from, std::string_view method,
                                          std::string_view target, std::function<void(HTTPAnswer)> answer) {
      reader->Serve(from, method, target, std::move(answer));
    };
  }
  // Last, because connections can arrive as soon as it listens, and the hub and the HTTP handler
  // must be in place by then.
  auto listener = Listener::Start(s->hub_, std::move(o.Listen));
  if (!listener.ok()) return listener.error();
  s->listener_ = std::move(*listener);
  return s;
}

Server::~Server() { Stop(); }

uint16_t Server::Port() const { return listener_ ? listener_->Port() : 0; }

// The listener stops first so that it brings nothing new to the hub or the reader while they shut
// down. Each pointer is checked because Start may have failed before setting it. The pointers are
// kept, so an explicit Stop followed by the destructor calls every part's stop a second time.
void Server::Stop() {
  if (listener_) listener_->Stop();
  if (hub_) hub_->Stop();
  if (reader_) reader_->Close();
}

namespace {

using std::chrono::milliseconds;

// Accepts only a whole, non-negative decimal number: "12x", "", "+5" and a value beyond int all
// fail. Like its overloads, it writes out only on success, so a refused flag leaves the option as
// it was.
bool parse(std::string_view v, int& out) {
  int n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return false;
  out = n;
  return true;
}

// A separate overload so that byte sizes may use the full range of size_t. A minus sign is refused
// rather than wrapped into a large number.
bool parse(std::string_view v, size_t& out) {
  size_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty() || v.front() == '-') return false;
  out = n;
  return true;
}

// A time: a whole number with its unit, ms, s or m, up to 30 days (the server's sums of times stay far
// from overflowing).
bool parse(std::string_view v, milliseconds& out) {
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || n < 0) return false;
  // Whatever follows the digits must be exactly the unit: "90s" leaves "s" and gives 90000 ms,
  // while "90", "90 s" and "1.5s" are refused. Even zero needs its unit.
  const std::string_view unit(end, v.data() + v.size() - end);
  int64_t scale = 0;
  if (unit == "ms") {
    scale = 1;
  } else if (unit == "s") {
    scale = 1000;
  } else if (unit == "m") {
    scale = 60000;
  } else {
    return false;
  }
  constexpr int64_t kMost = int64_t{30} * 24 * 3600 * 1000;
  // Divides the limit instead of multiplying n, which could overflow before the check. For minutes
  // the bound is 2592000000 / 60000 = 43200, so "43200m" passes and "43201m" does not.
  if (n > kMost / scale) return false;
  out = milliseconds(n * scale);
  return true;
}

std::string show(int v) { return std::to_string(v); }
std::string show(size_t v) { return std::to_string(v); }
// Picks the largest unit that divides the time exactly, in a form parse reads back: 120000 gives
// "2m", 90000 "90s" and 1500 "1500ms". Zero divides by everything and is kept out of the minutes,
// so it shows as "0s".
std::string show(milliseconds v) {
  const int64_t n = v.count();
  if (n != 0 && n % 60000 == 0) return fmt::format("{}m", n / 60000);
  if (n % 1000 == 0) return fmt::format("{}s", n / 1000);
  return fmt::format("{}ms", n);
}

// Ties a flag to one field through two member pointers: part picks Hub or Listen in ServerOptions,
// field the member inside it. The field's type T chooses the parse and show overloads, so a field
// of a type other than int, size_t or milliseconds needs its own pair, declared above this
// template.
template <typename Part, typename T>
LimitFlag row(std::string_view name, std::string_view help, Part ServerOptions::*part, T Part::*field) {
  return LimitFlag{name, help,
                   [part, field](ServerOptions& o, std::string_view v) { return parse(v, (o.*part).*field); },
                   [part, field](const ServerOptions& o) { return show((o.*part).*field); }};
}

// Lets a table row name just its Config field; T is deduced from it, so changing a field's type
// changes how its flag is read and shown without touching the table.
template <typename T>
LimitFlag hub(std::string_view name, std::string_view help, T Config::*field) {
  return row(name, help, &ServerOptions::Hub, field);
}

template <typename T>
LimitFlag listen(std::string_view name, std::string_view help, T ListenOptions::*field) {
  return row(name, help, &ServerOptions::Listen, field);
}

}  // namespace

// Built once, on the first call, and shared by reference for the life of the program. A caller
// finds a row by Name and calls its Set with the text, which returns false for a bad value; the
// order here is the order of the help.
const std::vector<LimitFlag>& LimitFlags() {
  // Per address: an IPv4 address, or an IPv6 /64; per network: an IPv4 /24, or an IPv6 /56; per site: an
  // IPv6 /48.
  static const std::vector<LimitFlag> flags = {
      listen("--threads", "I/O threads of the lobby", &ListenOptions::Threads),
      hub("--max-connections", "lobby connections at once", &Config::MaxConnections),
      listen("--connections-per-address",
             "connections from one address at once, lobby and ladder (0: no limit)",
             &ListenOptions::MaxPerAddress),
      listen("--connections-per-network", "the same for all the addresses of one IPv4 /24 together",
             &ListenOptions::MaxPerNetwork),
      listen("--connections-per-home", "the same for all the addresses of one IPv6 /56 together",
             &ListenOptions::MaxPerHome),
      listen("--connections-per-site", "the same for all the addresses of one IPv6 /48 together",
             &ListenOptions::MaxPerSite),
      listen("--max-handshakes",
             "connections not yet in the lobby (handshakes, ladder page requests not yet read) at once (0: "
             "no limit)",
             &ListenOptions::MaxHalfOpen),
      listen("--handshakes-per-network",
             "those under way from one IPv4 /24 or IPv6 /48 together; more wait their turn (0: no limit)",
             &ListenOptions::MaxHalfOpenPerNetwork),
      listen("--first-byte", "a connection that has sent nothing is closed after", &ListenOptions::FirstByte),
      listen("--max-message", "bytes of one lobby message", &ListenOptions::MaxMessage),
      listen("--max-queued", "messages waiting to go out to one connection before it is dropped",
             &ListenOptions::MaxQueued),
      listen("--idle",
             "a connection in no room and not queued, or with part of a message waiting, is closed after",
             &ListenOptions::Idle),
      listen("--hello",
             "a full server gives a newcomer the slot of a connection without a seat from a network over its "
             "fair share, or else of one open this long",
             &ListenOptions::Hello),
      hub("--seat-hold", "a full server spares the connection of a seat in a room that is not playing for",
          &Config::SeatHold),
      hub("--hellos-per-connection", "hellos one connection may send", &Config::HellosPerConnection),
      hub("--max-rooms", "private rooms open at once (ranked pairings have as many of their own)",
          &Config::MaxRooms),
      hub("--rooms-per-address", "private rooms with a player from one address in them",
          &Config::RoomsPerAddress),
      hub("--rooms-per-network", "private rooms with a player from one IPv4 /24 or IPv6 /56 in them",
          &Config::RoomsPerNetwork),
      hub("--rooms-per-site", "private rooms with a player from one IPv6 /48 in them", &Config::RoomsPerSite),
      hub("--room-left", "a room whose match has not got under way is closed after its last player left for",
          &Config::RoomLeft),
      hub("--room-idle", "a room whose match got under way is closed after its last player left for",
          &Config::RoomIdle),
      hub("--join-misses-per-connection", "joins naming no open room one connection may make",
          &Config::JoinMissesPerConnection),
      hub("--join-misses-per-address", "joins naming no open room one address may make at once",
          &Config::JoinMissesPerAddress),
      hub("--join-misses-per-network", "joins naming no open room one IPv4 /24 or IPv6 /56 may make at once",
          &Config::JoinMissesPerNetwork),
      hub("--join-misses-per-site", "joins naming no open room one IPv6 /48 may make at once",
          &Config::JoinMissesPerSite),
      hub("--join-miss-every",
          "one address (and one network, one /48) earns another join naming no open room each",
          &Config::JoinMissEvery),
      hub("--max-matches",
          "matches whose players have linked (counting down or running) at once; the default is what this "
          "machine's cores, memory and open files hold",
          &Config::MaxMatches),
      hub("--max-unlinked", "matches waiting for their players to link at once", &Config::MaxUnlinked),
      hub("--link-slots-per-network",
          "matches waiting for links with a player from one IPv4 /24 or IPv6 /56 whose offers are answered "
          "at once",
          &Config::LinkSlotsPerNetwork),
      hub("--link-slots-per-site", "the same for one IPv6 /48", &Config::LinkSlotsPerSite),
      hub("--matches-per-address", "matches under way with a player from one address in them",
          &Config::MatchesPerAddress),
      hub("--matches-per-network", "matches under way with a player from one IPv4 /24 or IPv6 /56 in them",
          &Config::MatchesPerNetwork),
      hub("--matches-per-site", "matches under way with a player from one IPv6 /48 in them",
          &Config::MatchesPerSite),
      hub("--countdown", "seconds counted down before a match starts", &Config::CountdownSeconds),
      hub("--link-wait", "a match is called off when its players have not all linked after",
          &Config::LinkWait),
      hub("--link-grace",
          "a full server gives the slot of a match not linked this long after its peers were made to a new "
          "match",
          &Config::LinkGrace),
      hub("--link-retry", "a player whose match was called off before they linked waits (doubled each time)",
          &Config::LinkRetry),
      hub("--gathering", "candidate gathering for an answer gives up after", &Config::Gathering),
      hub("--silent", "a linked player not heard from counts as gone after", &Config::Silent),
      hub("--absent", "a player gone from a running match loses it after", &Config::Absent),
      hub("--queue-tick", "the ranked queue pairs players every", &Config::QueueTick),
      hub("--ladder-waits-per-address", "ranked hellos from one address waiting on the database",
          &Config::LadderWaitsPerAddress),
      hub("--ladder-waits-per-name", "ranked hellos under one name from one address waiting on the database",
          &Config::LadderWaitsPerName),
      hub("--queued-per-address", "players from one address in the ranked queue at once",
          &Config::QueuedPerAddress),
      hub("--queued-per-network", "players from one IPv4 /24 or IPv6 /56 in the ranked queue at once",
          &Config::QueuedPerNetwork),
      hub("--queued-per-site", "players from one IPv6 /48 in the ranked queue at once",
          &Config::QueuedPerSite),
      hub("--new-players-per-address", "new ladder players one address may add at once",
          &Config::NewPlayersPerAddress),
      hub("--new-player-every", "one address earns another new ladder player each", &Config::NewPlayerEvery),
      hub("--log-lines-per-address", "log lines what one address sends may cause at once",
          &Config::LogLinesPerAddress),
      hub("--log-line-every", "one address earns another log line each", &Config::LogLineEvery),
      hub("--log-lines-per-server", "log lines what every address together may cause at once",
          &Config::LogLinesPerServer),
      hub("--log-line-server-every", "every address together earns another log line each",
          &Config::LogLineServerEvery),
  };
  return flags;
}

// The defaults shown are the values in o, so o should be fresh options that no flag has changed
// yet.
std::string LimitHelp(const ServerOptions& o) {
  std::string out;
  for (const LimitFlag& f : LimitFlags()) {
    const std::string v = f.Value(o);
    // Tells the kinds apart by the printed value: a number ends in a digit, a time in its unit's
    // letter. So "16" shows the flag with N and "90s" shows it with TIME.
    const bool count = !v.empty() && v.back() >= '0' && v.back() <= '9';
    // The inner format joins name and placeholder first so that the padding to 34 columns covers
    // both and the help texts line up.
    out += fmt::format("  {:<34} {} (default {})\n", fmt::format("{} {}", f.Name, count ? "N" : "TIME"),
                       f.Help, v);
  }
  return out;
}

}  // namespace corv::matchserver
