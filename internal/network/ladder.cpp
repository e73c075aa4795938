// The ladder client: the match server's address turned into its HTTP base, and one GET per fetch through
// the transport (TLS with the session's certificate check). Each request runs on the caller's task; the
// time-out and the caller's context end it.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>

#include "base/json_writer.h"
#include "base/quote.h"
#include "internal/network/ladder.h"
#include "internal/transport/client.h"
#include "internal/transport/url.h"

namespace corv::network {

using grevel::task::Context;

namespace {

// QueryUnescape relies on this check before its digit arithmetic, which gives meaningless values
// for other characters.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ---- JSON ----

using json = nlohmann::json;

// Names a JSON value's type in words that fit the error sentence built by reader::bad. The parser
// stores non-negative whole numbers as unsigned and negative ones as integer, so both map to the
// same words; 3.0 counts as a fraction.
const char* typeName(const json& j) {
  switch (j.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "a list";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "true or false";
    case json::value_t::number_float:
      return "a fraction";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "a whole number";
    default:
      return "null";
  }
}

// Reads one member into `out`: missing or null leaves it zero; another type is an error naming the key.
class reader {
 public:
  // Keeps a reference to `j`, so the parsed document must outlive the reader. `where` goes
  // straight in front of the quoted key and so brings its own trailing space: "entry " gives:
  // json: entry "rank" is a string, not ...
  explicit reader(const json& j, std::string where) : j_(j), where_(std::move(where)) {}

  // Folds null into missing, which is why the typed readers below need no null case. The pointer
  // leads into the document and is valid as long as that is.
  const json* find(const char* key) const {
    auto it = j_.find(key);
    return it == j_.end() || it->is_null() ? nullptr : &*it;
  }
  void Str(const char* key, std::string& out) {
    if (const json* v = find(key)) {
      if (v->is_string())
        out = v->get<std::string>();
      else
        bad(key, *v, "a string");
    }
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = find(key)) {
      if (v->is_boolean())
        out = v->get<bool>();
      else
        bad(key, *v, "true or false");
    }
  }
  // Takes whole numbers within int's range and reports anything else, instead of letting a
  // conversion cut the value down silently. For example, 3000000000 is stored as unsigned, exceeds
  // 2147483647 and falls through to the error at the end, as does 3.0.
  void Int(const char* key, int& out) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_number_unsigned()) {
      const uint64_t u = v->get<uint64_t>();
      // The limit is widened to the unsigned 64-bit type so that both sides compare without a sign
      // conversion.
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

  // The first error met, if any. Reading goes on after an error and the failed member keeps its
  // old value, so callers make all their reads and then check this once.
  std::optional<base::Error> err;

 private:
  // Null here means either missing, which is fine, or of the wrong type, which is recorded in
  // `err`. A caller that gets null must therefore still look at `err` before it trusts the result.
  // Comparing the type tag directly works because objects and lists have one tag each, unlike
  // whole numbers.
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
    // Later errors are discarded, so the message names the first bad member in the order the
    // decoder reads them, not in the order of the text.
    if (!err) err = base::Errorf("json: {}\"{}\" is {}, not {}", where_, key, typeName(v), want);
  }
  const json& j_;
  std::string where_;
};

// Turns the parser's exceptions into a Result, so the decoders report failures in one way. Empty
// text and text with anything after the JSON value fail in the parser; a valid value that is not
// an object, such as [1], fails the check after it.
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
  // An error already held by the caller is kept, in line with the reader's own first-error rule.
  if (r.err && !err) err = r.err;
}

// ---- HTTP ----

struct httpTarget {
  bool tls = false;
  transport::Target to;
};

// Splits a full URL into what the transport needs: where to connect, what to send as the Host
// header and the request path. The two SplitHostPort failures get separate messages, so a missing
// host is not reported as a bad port.
base::Result<httpTarget> requestTarget(const std::string& full) {
  auto u = transport::ParseURL(full);
  if (!u.ok()) return u.error();
  httpTarget t;
  t.tls = u->Scheme == "https";
  if (u->Scheme != "http" && u->Scheme != "https") {
    return base::Errorf("unsupported protocol scheme {}", base::Quote(u->Scheme));
  }
  // The default port follows the scheme and applies when the URL names none.
  auto hp = transport::SplitHostPort(*u, t.tls ? "443" : "80");
  if (!hp.ok()) {
    if (hp.error().Is(transport::NoHost()))
      return base::Errorf("no host in request URL {}", base::Quote(full));
    return base::Errorf("invalid port in request URL {}", base::Quote(full));
  }
  t.to.Host = hp->Host;
  t.to.Port = hp->Port;
  // The header takes the host as it stands in the URL, while the connection uses the split host
  // and port.
  t.to.HostHeader = u->Host;
  // An HTTP request line needs a non-empty path, so a bare host asks for "/".
  t.to.Path = u->Path.empty() ? "/" : u->Path;
  // HasQuery, not the query's length, decides here, so a URL ending in a lone "?" keeps it.
  if (u->HasQuery) t.to.Path += "?" + u->Query;
  return t;
}

// 8 << 20 is 8,388,608; handed to transport::Get as the limit on the response body.
constexpr uint64_t kBodyLimit = 8 << 20;

// Marks failures to get a response, including a context that has already ended. The cause is
// passed along next to the text, so it is not reduced to a string.
base::Error unreachable(const base::Error& cause) {
  return base::Error(fmt::format("cannot reach the server: {}", cause.Message()), cause);
}

// The common path of the three fetches: address to base, base plus path to target, one GET, then
// `decode` on the body. Address, trust and decoding errors come back unchanged, and failures of
// the exchange itself are wrapped by unreachable. `decode` runs before this returns and not at all
// after an earlier failure, so callers may capture locals by reference and find them untouched on
// such an error.
base::Result<void> getJSON(const Context& ctx, const std::string& address, const std::string& path,
                           const LadderOptions& opts,
                           const std::function<base::Result<void>(std::string_view)>& decode) {
  auto base = APIBase(address);
  if (!base.ok()) return base.error();
  // The clock starts before the certificate authorities are loaded, so that work counts against
  // the time-out too.
  auto [c, cancel] = grevel::task::WithTimeout(ctx, opts.Timeout);
  // Calls the cancel function on whichever return is taken, so the derived context does not linger
  // until its time-out.
  struct guard {
    grevel::task::CancelFunc f;
    ~guard() { f(); }
  } g{cancel};
  auto t = requestTarget(*base + path);
  if (!t.ok()) return t.error();
  // A context that has already ended stops here, before authorities are loaded or a connection is
  // tried.
  if (auto err = c.Err(); !err.ok()) return unreachable(err.error());

  // Declared outside the block because transport::Get receives a pointer to it; for plain http it
  // stays empty and the pointer is null.
  std::optional<transport::Trust> trust;
  if (t->tls) {
    auto loaded = transport::Trust::Load(opts.ExtraAuthorities);
    if (!loaded.ok()) return loaded.error();
    trust = std::move(*loaded);
  }
  auto got = transport::Get(c, t->to, trust ? &*trust : nullptr, kBodyLimit);
  if (!got.ok()) return unreachable(got.error());
  // Any status but 200 is an error, 204 included, and its body is not decoded.
  if (got->Status != 200) return base::Errorf("server said {}", got->StatusLine);
  return decode(got->Body);
}

// The keys must match those in readProfile. Decoding ignores unknown keys and reads missing ones
// as zero, so a key renamed on one side would lose its value without an error.
void writeProfile(base::JsonWriter& w, const Profile& p) {
  w.BeginObject();
  w.Member("name", p.Name).Member("tag", p.Tag).Member("rating", p.Rating).Member("league", p.League);
  w.Member("rank", p.Rank).Member("wins", p.Wins).Member("losses", p.Losses);
  w.Member("placementLeft", p.PlacementLeft);
  w.EndObject();
}

}  // namespace

base::Result<std::string> APIBase(const std::string& address) {
  auto parsed = transport::ParseURL(address);
  if (!parsed.ok()) return parsed.error();
  transport::URL u = std::move(*parsed);
  if (u.Scheme == "ws") {
    u.Scheme = "http";
  } else if (u.Scheme == "wss") {
    u.Scheme = "https";
  } else if (u.Scheme != "http" && u.Scheme != "https") {
    return base::Errorf("server URL {} is not ws:// or wss://", base::Quote(address));
  }
  // The length test keeps the subtraction from wrapping on short paths. The slash is part of the
  // match, so "/news" stays whole.
  if (u.Path.size() >= 3 && u.Path.compare(u.Path.size() - 3, 3, "/ws") == 0)
    u.Path.resize(u.Path.size() - 3);
  u.Query.clear();
  // The flag is separate from the text and has to be cleared with it, or the URL would still count
  // as having a query.
  u.HasQuery = false;
  std::string out = transport::WriteURL(u);
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned matters here: where char is signed, a byte from 0x80 up would be negative and c >> 4
  // would index before the table. The byte 0xC3 gives 12 and 3, hence "%C3".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A literal "+" takes the branch below and becomes "%2B", so the two stay distinct when
      // unescaped.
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
  // Valid for hex digits alone. OR with 0x20 lowers a letter's case: 'A' (0x41) becomes 'a'
  // (0x61), which gives 10.
  const auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text: for "%4", i + 2 is 2 and the size is 2, so it is
      // refused before s[i + 2] is read.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return base::Errorf("invalid URL escape {}", base::Quote(s.substr(i, 3)));
      }
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The index then skips the two digits and the
      // loop steps past the last one.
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
  // A size estimate to cut down on regrowth, not a limit: 100 entries reserve 64 + 11000 = 11064.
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
  // The key is left open on purpose; writeProfile supplies the object that is its value.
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
  w.BeginObject()
      .Member("online", s.Online)
      .Member("queued", s.Queued)
      .Member("playing", s.Playing)
      .EndObject();
  return w.str();
}

// All or nothing: one malformed entry fails the whole decode, and no partial list is returned. A
// missing or null "entries" is an empty leaderboard, not an error.
base::Result<Leaderboard> DecodeLeaderboard(std::string_view text) {
  auto j = parseObject(text, "leaderboard");
  if (!j.ok()) return j.error();
  Leaderboard l;
  reader top(*j, "");
  if (const json* list = top.List("entries")) {
    for (const auto& item : *list) {
      if (item.is_null()) {
        // A null entry becomes a zero record instead of being skipped, so the entries after it
        // keep their positions.
        l.Entries.emplace_back();
        continue;
      }
      if (!item.is_object())
        return base::Errorf("json: a leaderboard entry is {}, not an object", typeName(item));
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
  // Needed even when the loop did not run: an "entries" of the wrong type also yields null from
  // List and shows up just here.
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
  // Checked before the history is read, so a bad member inside the profile is reported ahead of
  // any history error.
  if (err) return *err;
  if (const json* list = top.List("history")) {
    for (const auto& item : *list) {
      if (item.is_null()) {
        p.History.emplace_back();
        continue;
      }
      if (!item.is_object())
        return base::Errorf("json: a history entry is {}, not an object", typeName(item));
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
  // Catches a "profile" or "history" of the wrong type, which the null tests above pass over as if
  // it were missing.
  if (top.err) return *top.err;
  return p;
}

// An empty object decodes to three zeros, because absent members are not errors.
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
                                                                              int limit,
                                                                              const LadderOptions& opts) {
  Leaderboard l;
  auto r = getJSON(ctx, address, fmt::format("{}?limit={}", "/api/leaderboard", limit), opts,
                   [&l](std::string_view body) -> base::Result<void> {
                     auto got = DecodeLeaderboard(body);
                     if (!got.ok()) return got.error();
                     // Assigned after a successful decode, so a failed fetch returns an empty list
                     // beside its error.
                     l = std::move(*got);
                     return base::Ok();
                   });
  return {std::move(l.Entries), std::move(r)};
}

base::Result<ProfilePage> FetchProfile(const Context& ctx, const std::string& address,
                                       const std::string& player, const LadderOptions& opts) {
  ProfilePage p;
  // The escaping is required, not cosmetic: a raw "#" would start the URL's fragment. "Ann#12" is
  // sent as "Ann%2312".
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

base::Result<ServerStatus> FetchStatus(const Context& ctx, const std::string& address,
                                       const LadderOptions& opts) {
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
