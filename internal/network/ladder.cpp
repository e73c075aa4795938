// The ladder client: the match server's address turned into its HTTP base, and one GET per fetch through
// Boost.Beast (TLS through OpenSSL, with the session's certificate checks). Each request runs its own I/O
// context on the caller's task; the time-out and the caller's context close the socket when they end.
#include <utility>  // before any Boost header (C++20)

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>

#include "base/json_writer.h"
#include "base/quote.h"
#include "grevel/task/pool.h"
#include "internal/network/ladder.h"
#include "internal/network/tls_client.h"

namespace corv::network {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using grevel::task::Context;

namespace {

// ---- addresses ----

// A URL split into its parts, each kept as written (escapes included).
struct url {
  std::string scheme;  // lower case
  bool authority = false;  // "//" followed
  std::string user;        // with its "@" left off; empty when none
  bool hasUser = false;
  std::string host;  // as written: brackets of an IPv6 address kept, port included
  std::string path;
  std::string query;
  bool hasQuery = false;
  std::string fragment;
  bool hasFragment = false;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

base::Result<void> checkEscapes(std::string_view s, const std::string& whole) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      return base::Errorf("parse {}: invalid URL escape {}", base::Quote(whole), base::Quote(s.substr(i, 3)));
    }
  }
  return base::Ok();
}

base::Result<url> parseURL(const std::string& raw) {
  const auto fail = [&raw](std::string_view why) { return base::Errorf("parse {}: {}", base::Quote(raw), why); };
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  url u;
  std::string_view rest = raw;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    u.hasFragment = true;
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      u.scheme = std::string(rest.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    u.hasQuery = true;
    rest = rest.substr(0, q);
  }
  if (rest.rfind("//", 0) == 0) {
    u.authority = true;
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    std::string_view auth = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const auto at = auth.rfind('@'); at != std::string_view::npos) {
      u.user = std::string(auth.substr(0, at));
      u.hasUser = true;
      auth = auth.substr(at + 1);
    }
    std::string_view port;
    if (!auth.empty() && auth[0] == '[') {
      const auto close = auth.find(']');
      if (close == std::string_view::npos) return fail("missing ']' in host");
      const auto after = auth.substr(close + 1);
      if (!after.empty() && after[0] != ':') return fail("invalid port after host");
      if (!after.empty()) port = after.substr(1);
    } else if (const auto colon = auth.rfind(':'); colon != std::string_view::npos) {
      port = auth.substr(colon + 1);
    }
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fail(fmt::format("invalid port {} after host", base::Quote(fmt::format(":{}", port))));
    }
    u.host = std::string(auth);
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
    // "scheme:opaque": no host to talk to; kept as the path so the scheme check decides.
  } else if (u.scheme.empty()) {
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return fail("first path segment in URL cannot contain colon");
    }
  }
  u.path = std::string(rest);
  if (auto r = checkEscapes(u.path, raw); !r.ok()) return r.error();
  if (auto r = checkEscapes(u.query, raw); !r.ok()) return r.error();
  return u;
}

std::string writeURL(const url& u) {
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  if (u.authority) {
    out += "//";
    if (u.hasUser) out += u.user + "@";
    out += u.host;
  }
  out += u.path;
  if (u.hasQuery) out += "?" + u.query;
  if (u.hasFragment) out += "#" + u.fragment;
  return out;
}

// ---- JSON ----

using json = nlohmann::json;

const char* typeName(const json& j) {
  switch (j.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "true or false";
    case json::value_t::number_float: return "a fraction";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "a whole number";
    default: return "null";
  }
}

// Reads one member into `out`: missing or null leaves it zero; another type is an error naming the key.
class reader {
 public:
  explicit reader(const json& j, std::string where) : j_(j), where_(std::move(where)) {}

  const json* find(const char* key) const {
    auto it = j_.find(key);
    return it == j_.end() || it->is_null() ? nullptr : &*it;
  }
  void Str(const char* key, std::string& out) {
    if (const json* v = find(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else bad(key, *v, "a string");
    }
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = find(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else bad(key, *v, "true or false");
    }
  }
  void Int(const char* key, int& out) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_number_unsigned()) {
      const uint64_t u = v->get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        out = static_cast<int>(u);
        return;
      }
    } else if (v->is_number_integer()) {
      const int64_t n = v->get<int64_t>();
      if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
        out = static_cast<int>(n);
        return;
      }
    }
    bad(key, *v, "a whole number that fits an int");
  }
  // The member as an object or a list, or null when missing (or of another type: then an error).
  const json* Object(const char* key) { return typed(key, json::value_t::object, "an object"); }
  const json* List(const char* key) { return typed(key, json::value_t::array, "a list"); }

  std::optional<base::Error> err;

 private:
  const json* typed(const char* key, json::value_t t, const char* want) {
    const json* v = find(key);
    if (!v) return nullptr;
    if (v->type() != t) {
      bad(key, *v, want);
      return nullptr;
    }
    return v;
  }
  void bad(const char* key, const json& v, const char* want) {
    if (!err) err = base::Errorf("json: {}\"{}\" is {}, not {}", where_, key, typeName(v), want);
  }
  const json& j_;
  std::string where_;
};

base::Result<json> parseObject(std::string_view text, const char* record) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return base::Errorf("json: {}", e.what());
  }
  if (!j.is_object()) return base::Errorf("json: cannot read {} into the {} record", typeName(j), record);
  return j;
}

void readProfile(const json& j, Profile& p, std::optional<base::Error>& err) {
  reader r(j, "profile ");
  r.Str("name", p.Name);
  r.Str("tag", p.Tag);
  r.Int("rating", p.Rating);
  r.Str("league", p.League);
  r.Int("rank", p.Rank);
  r.Int("wins", p.Wins);
  r.Int("losses", p.Losses);
  r.Int("placementLeft", p.PlacementLeft);
  if (r.err && !err) err = r.err;
}

// ---- HTTP ----

struct httpTarget {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string hostHeader;
  std::string target;  // path and query
};

base::Result<httpTarget> requestTarget(const std::string& full) {
  auto u = parseURL(full);
  if (!u.ok()) return u.error();
  httpTarget t;
  t.tls = u->scheme == "https";
  if (u->scheme != "http" && u->scheme != "https") {
    return base::Errorf("unsupported protocol scheme {}", base::Quote(u->scheme));
  }
  std::string_view auth = u->host;
  if (!auth.empty() && auth[0] == '[') {
    const auto close = auth.find(']');
    t.host = std::string(auth.substr(1, close - 1));
    if (close + 1 < auth.size()) t.port = std::string(auth.substr(close + 2));
  } else {
    const auto colon = auth.rfind(':');
    t.host = std::string(auth.substr(0, colon));
    if (colon != std::string_view::npos) t.port = std::string(auth.substr(colon + 1));
  }
  if (t.host.empty()) return base::Errorf("no host in request URL {}", base::Quote(full));
  if (t.port.empty()) t.port = t.tls ? "443" : "80";
  if (t.port.size() > 5 || std::stoi(t.port) == 0 || std::stoi(t.port) > 65535) {
    return base::Errorf("invalid port in request URL {}", base::Quote(full));
  }
  t.hostHeader = u->host;
  if (const auto at = t.hostHeader.rfind('@'); at != std::string::npos) t.hostHeader.erase(0, at + 1);
  t.target = u->path.empty() ? "/" : u->path;
  if (u->hasQuery) t.target += "?" + u->query;
  return t;
}

constexpr uint64_t kBodyLimit = 8 << 20;

struct answer {
  unsigned status = 0;
  std::string statusLine;
  std::string body;
};

// One GET on its own I/O context. Whatever fails on the way comes back with the step that failed.
template <typename Stream>
class exchange : public std::enable_shared_from_this<exchange<Stream>> {
 public:
  exchange(net::io_context& ioc, std::shared_ptr<net::ssl::context> ssl, httpTarget t)
      : ssl_(std::move(ssl)), resolver_(ioc), stream_(make(ioc)), t_(std::move(t)) {}

  void Start() {
    auto self = this->shared_from_this();
    resolver_.async_resolve(t_.host, t_.port, [self](beast::error_code ec, tcp::resolver::results_type r) {
      if (ec) return self->finish(ec, "resolve");
      beast::get_lowest_layer(self->stream_).async_connect(r, [self](beast::error_code ec, tcp::endpoint) {
        if (ec) return self->finish(ec, "connect");
        self->afterConnect();
      });
    });
  }

  // Closes the socket: every pending operation ends with an error.
  void Cancel() {
    beast::error_code ignored;
    resolver_.cancel();
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  base::Result<answer> Result() {
    if (err_) return *err_;
    if (!done_) return base::Error("no answer");
    return std::move(answer_);
  }

 private:
  static constexpr bool kTLS = !std::is_same_v<Stream, beast::tcp_stream>;

  Stream make(net::io_context& ioc) {
    if constexpr (kTLS) {
      return Stream(ioc, *ssl_);
    } else {
      return Stream(ioc);
    }
  }

  void finish(beast::error_code ec, const char* step) {
    if (ec && !err_) err_ = base::Errorf("{} {}:{}: {}", step, t_.host, t_.port, ec.message());
  }

  void afterConnect() {
    auto self = this->shared_from_this();
    if constexpr (kTLS) {
      if (auto ec = PrepareClientTLS(stream_.native_handle(), t_.host)) return finish(ec, "tls");
      stream_.set_verify_mode(net::ssl::verify_peer);
      stream_.async_handshake(net::ssl::stream_base::client, [self](beast::error_code ec) {
        if (ec) {
          if (auto why = UntrustedReason(self->stream_.native_handle()); !why.empty()) {
            self->err_ = base::Errorf("the server's certificate is not trusted: {}", why);
          }
          return self->finish(ec, "tls handshake");
        }
        self->send();
      });
    } else {
      send();
    }
  }

  void send() {
    auto self = this->shared_from_this();
    req_.method(http::verb::get);
    req_.target(t_.target);
    req_.version(11);
    req_.set(http::field::host, t_.hostHeader);
    req_.set(http::field::user_agent, "corvalinth");
    req_.set(http::field::accept, "application/json");
    req_.set(http::field::connection, "close");
    http::async_write(stream_, req_, [self](beast::error_code ec, size_t) {
      if (ec) return self->finish(ec, "write");
      self->parser_.body_limit(kBodyLimit);
      http::async_read(self->stream_, self->buf_, self->parser_, [self](beast::error_code ec, size_t) {
        if (ec) return self->finish(ec, "read");
        auto& res = self->parser_.get();
        self->answer_.status = res.result_int();
        std::string reason(res.reason());
        if (reason.empty()) reason = std::string(http::obsolete_reason(res.result()));
        self->answer_.statusLine = fmt::format("{} {}", res.result_int(), reason);
        self->answer_.body = std::move(res.body());
        self->done_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    });
  }

  std::shared_ptr<net::ssl::context> ssl_;
  tcp::resolver resolver_;
  Stream stream_;
  httpTarget t_;
  http::request<http::empty_body> req_;
  beast::flat_buffer buf_;
  http::response_parser<http::string_body> parser_;
  answer answer_;
  bool done_ = false;
  std::optional<base::Error> err_;
};

base::Error unreachable(const base::Error& cause) {
  return base::Error(fmt::format("cannot reach the server: {}", cause.Message()), cause);
}

template <typename Stream>
base::Result<answer> roundTrip(const Context& ctx, std::shared_ptr<net::ssl::context> ssl, const httpTarget& t) {
  auto ioc = std::make_shared<net::io_context>();
  auto x = std::make_shared<exchange<Stream>>(*ioc, std::move(ssl), t);
  std::weak_ptr<exchange<Stream>> weak = x;
  x->Start();
  {
    // The context's end (time-out or the caller's cancel) closes the socket from the I/O loop.
    grevel::task::Subscription sub = ctx.Done().OnClose([ioc, weak] {
      net::post(*ioc, [weak] {
        if (auto live = weak.lock()) live->Cancel();
      });
    });
    grevel::task::BlockingScope blocking;
    ioc->run();
  }
  if (auto err = ctx.Err(); !err.ok()) return err.error();
  auto r = x->Result();
  x.reset();
  return r;
}

base::Result<void> getJSON(const Context& ctx, const std::string& address, const std::string& path,
                           const LadderOptions& opts, const std::function<base::Result<void>(std::string_view)>& decode) {
  auto base = APIBase(address);
  if (!base.ok()) return base.error();
  auto [c, cancel] = grevel::task::WithTimeout(ctx, opts.Timeout);
  struct guard {
    grevel::task::CancelFunc f;
    ~guard() { f(); }
  } g{cancel};
  auto t = requestTarget(*base + path);
  if (!t.ok()) return t.error();
  if (auto err = c.Err(); !err.ok()) return unreachable(err.error());

  base::Result<answer> got = base::Error("no answer");
  if (t->tls) {
    auto ssl = NewClientTLS(opts.ExtraAuthorities);
    if (!ssl.ok()) return ssl.error();
    got = roundTrip<beast::ssl_stream<beast::tcp_stream>>(c, std::move(*ssl), *t);
  } else {
    got = roundTrip<beast::tcp_stream>(c, nullptr, *t);
  }
  if (!got.ok()) return unreachable(got.error());
  if (got->status != 200) return base::Errorf("server said {}", got->statusLine);
  return decode(got->body);
}

void writeProfile(base::JsonWriter& w, const Profile& p) {
  w.BeginObject();
  w.Member("name", p.Name).Member("tag", p.Tag).Member("rating", p.Rating).Member("league", p.League);
  w.Member("rank", p.Rank).Member("wins", p.Wins).Member("losses", p.Losses);
  w.Member("placementLeft", p.PlacementLeft);
  w.EndObject();
}

}  // namespace

base::Result<std::string> APIBase(const std::string& address) {
  auto parsed = parseURL(address);
  if (!parsed.ok()) return parsed.error();
  url u = std::move(*parsed);
  if (u.scheme == "ws") {
    u.scheme = "http";
  } else if (u.scheme == "wss") {
    u.scheme = "https";
  } else if (u.scheme != "http" && u.scheme != "https") {
    return base::Errorf("server URL {} is not ws:// or wss://", base::Quote(address));
  }
  if (u.path.size() >= 3 && u.path.compare(u.path.size() - 3, 3, "/ws") == 0) u.path.resize(u.path.size() - 3);
  u.query.clear();
  u.hasQuery = false;
  std::string out = writeURL(u);
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

base::Result<std::string> QueryUnescape(std::string_view s) {
  const auto hex = [](char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return base::Errorf("invalid URL escape {}", base::Quote(s.substr(i, 3)));
      }
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string EncodeLeaderboard(const Leaderboard& l) {
  base::JsonWriter w;
  w.Reserve(64 + l.Entries.size() * 110);
  w.BeginObject().Key("entries").BeginArray();
  for (const auto& e : l.Entries) {
    w.BeginObject();
    w.Member("rank", e.Rank).Member("name", e.Name).Member("tag", e.Tag).Member("rating", e.Rating);
    w.Member("league", e.League).Member("wins", e.Wins).Member("losses", e.Losses);
    w.EndObject();
  }
  w.EndArray().EndObject();
  return w.str();
}

std::string EncodeProfilePage(const ProfilePage& p) {
  base::JsonWriter w;
  w.BeginObject().Key("profile");
  writeProfile(w, p.Profile);
  w.Key("history").BeginArray();
  for (const auto& m : p.History) {
    w.BeginObject();
    w.Member("at", m.At).Member("won", m.Won).Member("opponent", m.Opponent).Member("race", m.Race);
    w.Member("oppRace", m.OppRace).Member("map", m.Map).Member("seconds", m.Seconds).Member("delta", m.Delta);
    w.EndObject();
  }
  w.EndArray().EndObject();
  return w.str();
}

std::string EncodeServerStatus(const ServerStatus& s) {
  base::JsonWriter w;
  w.BeginObject().Member("online", s.Online).Member("queued", s.Queued).Member("playing", s.Playing).EndObject();
  return w.str();
}

base::Result<Leaderboard> DecodeLeaderboard(std::string_view text) {
  auto j = parseObject(text, "leaderboard");
  if (!j.ok()) return j.error();
  Leaderboard l;
  reader top(*j, "");
  if (const json* list = top.List("entries")) {
    for (const auto& item : *list) {
      if (item.is_null()) {
        l.Entries.emplace_back();
        continue;
      }
      if (!item.is_object()) return base::Errorf("json: a leaderboard entry is {}, not an object", typeName(item));
      LeaderboardEntry e;
      reader r(item, "entry ");
      r.Int("rank", e.Rank);
      r.Str("name", e.Name);
      r.Str("tag", e.Tag);
      r.Int("rating", e.Rating);
      r.Str("league", e.League);
      r.Int("wins", e.Wins);
      r.Int("losses", e.Losses);
      if (r.err) return *r.err;
      l.Entries.push_back(std::move(e));
    }
  }
  if (top.err) return *top.err;
  return l;
}

base::Result<ProfilePage> DecodeProfilePage(std::string_view text) {
  auto j = parseObject(text, "profile page");
  if (!j.ok()) return j.error();
  ProfilePage p;
  reader top(*j, "");
  std::optional<base::Error> err;
  if (const json* prof = top.Object("profile")) readProfile(*prof, p.Profile, err);
  if (err) return *err;
  if (const json* list = top.List("history")) {
    for (const auto& item : *list) {
      if (item.is_null()) {
        p.History.emplace_back();
        continue;
      }
      if (!item.is_object()) return base::Errorf("json: a history entry is {}, not an object", typeName(item));
      MatchRecord m;
      reader r(item, "history ");
      r.Str("at", m.At);
      r.Bool("won", m.Won);
      r.Str("opponent", m.Opponent);
      r.Int("race", m.Race);
      r.Int("oppRace", m.OppRace);
      r.Str("map", m.Map);
      r.Int("seconds", m.Seconds);
      r.Int("delta", m.Delta);
      if (r.err) return *r.err;
      p.History.push_back(std::move(m));
    }
  }
  if (top.err) return *top.err;
  return p;
}

base::Result<ServerStatus> DecodeServerStatus(std::string_view text) {
  auto j = parseObject(text, "server status");
  if (!j.ok()) return j.error();
  ServerStatus s;
  reader r(*j, "");
  r.Int("online", s.Online);
  r.Int("queued", s.Queued);
  r.Int("playing", s.Playing);
  if (r.err) return *r.err;
  return s;
}

std::pair<std::vector<LeaderboardEntry>, base::Result<void>> FetchLeaderboard(const Context& ctx,
                                                                              const std::string& address,
                                                                              int limit, const LadderOptions& opts) {
  Leaderboard l;
  auto r = getJSON(ctx, address, fmt::format("{}?limit={}", "/api/leaderboard", limit), opts,
                   [&l](std::string_view body) -> base::Result<void> {
                     auto got = DecodeLeaderboard(body);
                     if (!got.ok()) return got.error();
                     l = std::move(*got);
                     return base::Ok();
                   });
  return {std::move(l.Entries), std::move(r)};
}

base::Result<ProfilePage> FetchProfile(const Context& ctx, const std::string& address, const std::string& player,
                                       const LadderOptions& opts) {
  ProfilePage p;
  auto r = getJSON(ctx, address, "/api/profile?player=" + QueryEscape(player), opts,
                   [&p](std::string_view body) -> base::Result<void> {
                     auto got = DecodeProfilePage(body);
                     if (!got.ok()) return got.error();
                     p = std::move(*got);
                     return base::Ok();
                   });
  if (!r.ok()) return r.error();
  return p;
}

base::Result<ServerStatus> FetchStatus(const Context& ctx, const std::string& address, const LadderOptions& opts) {
  ServerStatus s;
  auto r = getJSON(ctx, address, "/api/status", opts, [&s](std::string_view body) -> base::Result<void> {
    auto got = DecodeServerStatus(body);
    if (!got.ok()) return got.error();
    s = *got;
    return base::Ok();
  });
  if (!r.ok()) return r.error();
  return s;
}

}  // namespace corv::network
