// The embedded engine: one SQLite connection in WAL mode with synchronous NORMAL, so a commit survives the
// server process dying (a power cut may lose the last few), and the ladder's readers never wait on a writer.
#include <sqlite3.h>

#include <map>

#include <fmt/format.h>

#include "internal/matchserver/store.h"

namespace corv::matchserver {

namespace {

class sqliteEngine : public SQLEngine {
 public:
  explicit sqliteEngine(sqlite3* db) : db_(db) {}
  ~sqliteEngine() override {
    // Finalized before the close, since sqlite3_close_v2 keeps a connection alive while statements
    // on it remain.
    for (auto& [name, st] : stmts_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }

  base::Result<void> Exec(const std::string& sql) override {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string why = msg ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      return base::Errorf("sqlite: {}", why);
    }
    return base::Ok();
  }

  base::Result<void> Prepare(const std::string& name, const std::string& sql) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK) {
      return base::Errorf("sqlite: {}", sqlite3_errmsg(db_));
    }
    // The new statement is already compiled here, so a failed Prepare leaves the earlier one
    // usable under its name.
    if (auto old = stmts_.find(name); old != stmts_.end()) sqlite3_finalize(old->second);
    stmts_[name] = st;
    return base::Ok();
  }

  base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) override {
    const auto it = stmts_.find(name);
    if (it == stmts_.end()) return base::Errorf("no statement {}", name);
    sqlite3_stmt* st = it->second;
    // SQLite refuses to bind to a statement in mid-run, and bindings outlast a reset: without the
    // clear, a parameter not passed this time would keep the last call's value.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(st, at, *n);
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        // SQLITE_TRANSIENT makes SQLite copy the text, as the binding stays on the statement after
        // the caller's string may be gone.
        rc = sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(st, at);
      }
      if (rc != SQLITE_OK) return base::Errorf("sqlite: {}", sqlite3_errmsg(db_));
    }
    std::vector<Row> rows;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        base::Error e = base::Errorf("sqlite: {}", sqlite3_errmsg(db_));
        sqlite3_reset(st);
        return e;
      }
      const int n = sqlite3_column_count(st);
      Row row(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) continue;
        // Asked for before the byte count, because this call converts the value to text: the
        // integer 1024 becomes "1024", and its length is then 4.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row[static_cast<size_t>(c)] = std::string(t, static_cast<size_t>(sqlite3_column_bytes(st, c)));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

  bool Postgres() const override { return false; }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> stmts_;
};

}  // namespace

base::Result<std::unique_ptr<SQLEngine>> OpenSQLite(const std::string& path) {
  if (path.empty()) return base::Error("sqlite: no database file named");
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    base::Error e =
        base::Errorf("sqlite: cannot open {}: {}", path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A failed open usually still hands back a handle that has to be closed; closing null does
    // nothing.
    sqlite3_close_v2(db);
    return e;
  }
  auto engine = std::make_unique<sqliteEngine>(db);
  sqlite3_busy_timeout(db, 5000);
  // foreign_keys is a setting of the connection, not of the file, so it is set on each open.
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
    if (auto r = engine->Exec(pragma); !r.ok()) return base::Wrap(r.error(), path);
  }
  return std::unique_ptr<SQLEngine>(std::move(engine));
}

}  // namespace corv::matchserver
