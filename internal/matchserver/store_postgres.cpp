// The shared engine: one PostgreSQL connection through libpq. Statements are prepared on the server once
// per connection; the placeholders ?N become $N. A lost connection is opened again on the next call.
#include <libpq-fe.h>

#include <map>
#include <regex>

#include <fmt/format.h>

#include "internal/matchserver/store.h"

namespace corv::matchserver {

namespace {

// Runs SQL text through Exec, and named statements through Prepare and then Query; the three call
// alive() before touching the server, so a connection known to be broken is reset first. stmts_
// keeps the translated text of each accepted statement, which lets alive() prepare them again on
// the new session, and Query refuses a name not found there. Failures come back as errors holding
// libpq's message without its trailing newline. OpenPostgres builds the engine only on a
// connection that is up, and the engine finishes it.
std::string pgError(PGconn* c) {
  std::string s = PQerrorMessage(c);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return "postgresql: " + s;
}

struct resultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using resultPtr = std::unique_ptr<PGresult, resultFree>;

class postgresEngine : public SQLEngine {
 public:
  postgresEngine(PGconn* c, std::string conninfo) : c_(c), conninfo_(std::move(conninfo)) {}
  ~postgresEngine() override { PQfinish(c_); }

  base::Result<void> Exec(const std::string& sql) override {
    if (auto r = alive(); !r.ok()) return r;
    resultPtr res(PQexec(c_, sql.c_str()));
    // A null result, as libpq gives when out of memory, reads as PGRES_FATAL_ERROR here and takes
    // the error path too.
    const auto st = PQresultStatus(res.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return base::Error(pgError(c_));
    return base::Ok();
  }

  base::Result<void> Prepare(const std::string& name, const std::string& sql) override {
    static const std::regex placeholder(R"(\?(\d+))");
    // In the replacement, $$ is a literal dollar sign and $1 the captured digits, so ?12 becomes
    // $12.
    const std::string pgSQL = std::regex_replace(sql, placeholder, "$$$1");
    if (auto r = alive(); !r.ok()) return r;
    resultPtr res(PQprepare(c_, name.c_str(), pgSQL.c_str(), 0, nullptr));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) return base::Error(pgError(c_));
    // Stored only once the server has accepted it, so alive() does not replay a statement that was
    // rejected.
    stmts_[name] = pgSQL;
    return base::Ok();
  }

  base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) override {
    if (!stmts_.contains(name)) return base::Errorf("no statement {}", name);
    if (auto r = alive(); !r.ok()) return r.error();
    // Owns the digits of integer parameters until the call below has read them; strings are
    // pointed to in params itself. An entry left null in values is sent as SQL NULL.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        texts[i] = std::to_string(*n);
        values[i] = texts[i].c_str();
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        values[i] = s->c_str();
      }
    }
    resultPtr res(PQexecPrepared(c_, name.c_str(), static_cast<int>(params.size()), values.data(), nullptr,
                                 nullptr, 0));
    const auto st = PQresultStatus(res.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return base::Error(pgError(c_));
    std::vector<Row> rows;
    const int n = PQntuples(res.get()), cols = PQnfields(res.get());
    rows.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
      Row row(static_cast<size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        // PQgetvalue gives an empty string for NULL, so a NULL cell is left at its default
        // instead.
        if (!PQgetisnull(res.get(), r, c)) {
          row[static_cast<size_t>(c)] =
              std::string(PQgetvalue(res.get(), r, c), static_cast<size_t>(PQgetlength(res.get(), r, c)));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  bool Postgres() const override { return true; }

 private:
  // A connection that broke (the database restarted) is opened again, with its statements.
  base::Result<void> alive() {
    // PQstatus reports what libpq has already noticed and asks the server nothing: the call that
    // meets the break fails, and the next one reconnects.
    if (PQstatus(c_) == CONNECTION_OK) return base::Ok();
    PQreset(c_);
    if (PQstatus(c_) != CONNECTION_OK) return base::Error(pgError(c_));
    for (const auto& [name, sql] : stmts_) {
      resultPtr res(PQprepare(c_, name.c_str(), sql.c_str(), 0, nullptr));
      if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) return base::Error(pgError(c_));
    }
    return base::Ok();
  }

  PGconn* c_;
  std::string conninfo_;
  std::map<std::string, std::string> stmts_;
};

}  // namespace

base::Result<std::unique_ptr<SQLEngine>> OpenPostgres(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (!c) return base::Error("postgresql: out of memory");
  if (PQstatus(c) != CONNECTION_OK) {
    // The message lives inside the connection, so it is copied before PQfinish frees it. A failed
    // connect still yields an object to finish; null means it could not be allocated.
    base::Error e(pgError(c));
    PQfinish(c);
    return e;
  }
  // Notices (such as "relation already exists, skipping") stay off the server's log.
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<SQLEngine>(std::make_unique<postgresEngine>(c, conninfo));
}

}  // namespace corv::matchserver
