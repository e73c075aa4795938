// The ranked ladder's storage: players (a key's SHA-256 with a name and a tag), ratings, finished matches
// and each player's history. One small interface over two engines: SQLite, embedded and the default, and
// PostgreSQL, for several server instances sharing one ladder. Both use prepared statements only and
// write one transaction per finished match.
//
// A Store is safe to call from any thread (its engine's connection is guarded by a mutex). The hub never
// calls it directly: it hands work to the store's own task through Post, so no lobby or game task waits on
// the disk. The ladder's HTTP reads call it directly, from a thread of their own (LadderReader).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {

// One SQL connection with its prepared statements, written with ?1, ?2... placeholders. Parameters are
// null, whole numbers or text; cells come back as text (null: absent).
class SQLEngine {
 public:
  using Value = std::variant<std::monostate, int64_t, std::string>;
  using Row = std::vector<std::optional<std::string>>;
  virtual ~SQLEngine() = default;
  // Runs statements without parameters (schema, BEGIN, COMMIT, ROLLBACK).
  virtual base::Result<void> Exec(const std::string& sql) = 0;
  // Prepares `sql` under `name` once; later calls of Query name it.
  virtual base::Result<void> Prepare(const std::string& name, const std::string& sql) = 0;
  virtual base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) = 0;
  // The engine's dialect of the few statements that differ.
  virtual bool Postgres() const = 0;
};

// Opens "sqlite:<path>" (a path alone means SQLite too) or "postgresql://..." / "postgres://...".
base::Result<std::unique_ptr<SQLEngine>> OpenEngine(const std::string& url);
base::Result<std::unique_ptr<SQLEngine>> OpenSQLite(const std::string& path);
base::Result<std::unique_ptr<SQLEngine>> OpenPostgres(const std::string& conninfo);

// A player as the ladder knows them.
struct PlayerRecord {
  int64_t ID = 0;
  std::string Name;
  std::string Tag;
  int Rating = 0;
  int Wins = 0;
  int Losses = 0;
  int Draws = 0;
  bool Created = false;  // Player added this one just now
  int Played() const { return Wins + Losses + Draws; }
};

// Store::Player's refusal when every tag of a name's folded form is taken.
const base::Error& ErrNameFull();

// One finished ranked match, slot 0 against slot 1.
struct RankedResult {
  int64_t Player[2] = {0, 0};
  int Race[2] = {0, 0};
  std::string Map;
  int Seconds = 0;
  int Winner = -1;  // 0 or 1; -1 with Draw
  bool Draw = false;
  std::string At;  // RFC 3339, UTC
};

class Store {
 public:
  explicit Store(std::unique_ptr<SQLEngine> engine);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens the engine named by url and makes its tables (or brings an older database's up to date).
  static base::Result<std::unique_ptr<Store>> Open(const std::string& url);
  // The same on an engine already open (tests and benchmarks wrap one).
  static base::Result<std::unique_ptr<Store>> Open(std::unique_ptr<SQLEngine> engine);

  // The player whose key hashes to keyHash (hex SHA-256); a new one, with a tag of four digits unused by
  // every name of the same folded form (FoldName), at first sight. A known key under a new name takes
  // the new name and keeps its tag, unless a look-alike name holds that tag already. With mayCreate
  // false an unknown key is not added: the answer then has ID 0. A name whose tags are all taken fails
  // with ErrNameFull, at the cost of one counting query; a new player or a new name that does not show
  // (CheckNewName) fails with ErrNameNotVisible, while a known key under its stored name is always found.
  base::Result<PlayerRecord> Player(const std::string& name, const std::string& keyHash,
                                    bool mayCreate = true);
  // The player's profile as lobby messages and the ladder show it.
  base::Result<network::Profile> ProfileOf(int64_t id);
  // Writes one finished match in one transaction: both ratings, the match and both history rows. Returns
  // each slot's rating change.
  base::Result<std::array<network::RatingDelta, 2>> Record(const RankedResult& r);
  // The best players who have finished their placement matches, ranked 1.. (limit clamped to 1-100).
  base::Result<std::vector<network::LeaderboardEntry>> Leaderboard(int limit);
  // The profile of "name#tag" with the latest matches first; nullopt for an unknown player.
  base::Result<std::optional<network::ProfilePage>> Page(const std::string& name, const std::string& tag,
                                                         int historyLimit = 20);
  // Players known, and players ranked (placement done).
  base::Result<std::pair<int, int>> Counts();

  // Runs fn on the store's own task, in the order posted. Work posted after Close is dropped.
  void Post(std::function<void(Store&)> fn);
  // Finishes the work posted so far and stops the task. The destructor calls it.
  void Close();

 private:
  base::Result<void> prepare();
  // Gives rows of an older database their folded names (and the tag-space index), in one transaction.
  static base::Result<void> migrate(SQLEngine& db);
  // A tag free in the folded name's space; empty when none is.
  base::Result<std::string> freeTag(const std::string& fold);
  base::Result<network::Profile> profileLocked(const PlayerRecord& p);
  base::Result<std::optional<PlayerRecord>> playerByID(int64_t id);
  void run();

  std::mutex mu_;  // guards the engine
  std::unique_ptr<SQLEngine> db_;

  std::mutex qmu_;
  std::condition_variable qcv_;
  std::deque<std::function<void(Store&)>> queue_;
  bool closing_ = false;
  std::thread worker_;
};

// The hex SHA-256 of a player's key: all the store ever keeps of it.
std::string KeyHash(const std::string& key);

}  // namespace corv::matchserver
