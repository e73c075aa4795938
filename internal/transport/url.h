// Addresses: one parser for every URL the program dials (the lobby's ws:// and wss://, the ladder's
// http:// and https://), and the host and port a connection is made to.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corv::transport {

// A URL split into its parts, each kept as written (escapes included).
struct URL {
  std::string Scheme;      // lower case
  bool Authority = false;  // "//" followed
  std::string User;        // with its "@" left off; empty when none
  bool HasUser = false;
  std::string Host;  // as written: brackets of an IPv6 address kept, port included
  std::string Path;
  std::string Query;
  bool HasQuery = false;
  std::string Fragment;
  bool HasFragment = false;
};

// Splits raw. Errors read "parse "<raw>": why"; a host with an unclosed "[" is also UnclosedBracket(),
// anything but a port after "]" JunkAfterHost(), a port that is not all digits BadPort().
base::Result<URL> ParseURL(const std::string& raw);
// The URL written back, each part as it was read.
std::string WriteURL(const URL& u);

// The host (without an IPv6 address's brackets) and port to connect to for u's authority; the port is
// defaultPort when none is written. Errors: NoHost(), or BadPort() for a port outside 1..65535.
struct HostPort {
  std::string Host;
  std::string Port;
};
base::Result<HostPort> SplitHostPort(const URL& u, const std::string& defaultPort);

const base::Error& UnclosedBracket();
const base::Error& JunkAfterHost();
const base::Error& NoHost();
const base::Error& BadPort();

}  // namespace corv::transport
