/*
 * Cuts a URL string into parts, joins parts back into a string, and works out which host and port
 * to dial. ParseURL narrows one view of the input from both ends, so each cut relies on the ones
 * before it. The authority stays in one piece, port included; SplitHostPort takes it apart later,
 * counting on the checks ParseURL made.
 */
#include "internal/transport/url.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"

namespace corv::transport {

// Built on the first call and kept, so the reference outlives the call and ParseURL can attach it
// as the kind of an error with its own text.
const base::Error& UnclosedBracket() {
  static const base::Error e("missing ']' in host");
  return e;
}

const base::Error& JunkAfterHost() {
  static const base::Error e("invalid port after host");
  return e;
}

const base::Error& NoHost() {
  static const base::Error e("no host");
  return e;
}

const base::Error& BadPort() {
  static const base::Error e("invalid port");
  return e;
}

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

base::Result<void> checkEscapes(std::string_view s, const std::string& whole) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Two characters must follow the "%": for "%4", i + 2 equals the size, so it is refused before
    // s[i + 2] is read.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      return base::Errorf("parse {}: invalid URL escape {}", base::Quote(whole), base::Quote(s.substr(i, 3)));
    }
  }
  return base::Ok();
}

// True for an empty view too, which lets a host with no port, or with a bare ":", through
// ParseURL.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

base::Result<URL> ParseURL(const std::string& raw) {
  const auto fail = [&raw](std::string_view why) {
    return base::Errorf("parse {}: {}", base::Quote(raw), why);
  };
  const auto failAs = [&raw](const base::Error& kind, std::string_view why) {
    return base::Error(fmt::format("parse {}: {}", base::Quote(raw), why), kind);
  };
  // Unsigned, because where char is signed, bytes from 0x80 up would be negative and be refused as
  // control characters.
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  URL u;
  std::string_view rest = raw;
  // The fragment goes first, so a ":", "?" or "/" after the "#" is not taken for a delimiter.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.Fragment = std::string(rest.substr(hash + 1));
    u.HasFragment = true;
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
      u.Scheme = std::string(rest.substr(0, i));
      std::transform(u.Scheme.begin(), u.Scheme.end(), u.Scheme.begin(),
                     [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
      rest = rest.substr(i + 1);
    }
    break;
  }
  // Cut before the authority is sought: in "//h?a=/b" the slash belongs to the query and the host
  // is "h".
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.Query = std::string(rest.substr(q + 1));
    u.HasQuery = true;
    rest = rest.substr(0, q);
  }
  if (rest.rfind("//", 0) == 0) {
    u.Authority = true;
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    std::string_view auth = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" counts, so "a@b@h" gives the user "a@b" and the host "h".
    if (const auto at = auth.rfind('@'); at != std::string_view::npos) {
      u.User = std::string(auth.substr(0, at));
      u.HasUser = true;
      auth = auth.substr(at + 1);
    }
    std::string_view port;
    if (!auth.empty() && auth[0] == '[') {
      const auto close = auth.find(']');
      if (close == std::string_view::npos) return failAs(UnclosedBracket(), "missing ']' in host");
      const auto after = auth.substr(close + 1);
      if (!after.empty() && after[0] != ':') return failAs(JunkAfterHost(), "invalid port after host");
      if (!after.empty()) port = after.substr(1);
    } else if (const auto colon = auth.rfind(':'); colon != std::string_view::npos) {
      port = auth.substr(colon + 1);
    }
    if (!allDigits(port)) {
      return failAs(BadPort(),
                    fmt::format("invalid port {} after host", base::Quote(fmt::format(":{}", port))));
    }
    u.Host = std::string(auth);
  } else if (!u.Scheme.empty() && !rest.empty() && rest[0] != '/') {
    // "scheme:opaque": no host to talk to; kept as the path so the scheme check decides.
  } else if (u.Scheme.empty()) {
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    // A colon after the first slash is fine: "/a:b" passes, "1a:b" does not.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return fail("first path segment in URL cannot contain colon");
    }
  }
  u.Path = std::string(rest);
  if (auto r = checkEscapes(u.Path, raw); !r.ok()) return r.error();
  if (auto r = checkEscapes(u.Query, raw); !r.ok()) return r.error();
  return u;
}

std::string WriteURL(const URL& u) {
  std::string out;
  if (!u.Scheme.empty()) out += u.Scheme + ":";
  if (u.Authority) {
    out += "//";
    if (u.HasUser) out += u.User + "@";
    out += u.Host;
  }
  out += u.Path;
  // The flag, not the text, decides: "/a?" has an empty query and still gets its "?" back.
  if (u.HasQuery) out += "?" + u.Query;
  if (u.HasFragment) out += "#" + u.Fragment;
  return out;
}

base::Result<HostPort> SplitHostPort(const URL& u, const std::string& defaultPort) {
  // ParseURL has checked the brackets and that the port is all digits.
  HostPort hp;
  std::string_view auth = u.Host;
  if (!auth.empty() && auth[0] == '[') {
    const auto close = auth.find(']');
    // For "[::1]:80" close is 4: three characters from 1 give "::1", and the port starts at 6,
    // past the colon.
    hp.Host = std::string(auth.substr(1, close - 1));
    if (close + 1 < auth.size()) hp.Port = std::string(auth.substr(close + 2));
  } else {
    const auto colon = auth.rfind(':');
    hp.Host = std::string(auth.substr(0, colon));
    if (colon != std::string_view::npos) hp.Port = std::string(auth.substr(colon + 1));
  }
  if (hp.Host.empty()) return NoHost();
  if (hp.Port.empty()) hp.Port = defaultPort;
  // The length test runs first, so stoi sees at most 99999, which fits an int. The default port
  // passes the same checks.
  if (hp.Port.size() > 5 || !allDigits(hp.Port) || std::stoi(hp.Port) == 0 || std::stoi(hp.Port) > 65535) {
    return BadPort();
  }
  return hp;
}

}  // namespace corv::transport
