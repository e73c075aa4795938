// The client side of the program's connections to the match server: a WebSocket (the lobby) and one-shot
// HTTP GETs (the ladder), each in plain text or TLS. Every TLS connection checks the server's certificate
// the same way: it must chain to an authority the machine trusts (or one added for tests) and name the
// host or the IP address dialled, no partial wildcards.
//
// The calls block their caller's task until they are done, their time runs out or the caller's context
// ends; no Boost or OpenSSL type shows here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"

namespace corv::transport {

// The authorities a client's TLS connections trust: the system's and the PEM files given besides.
class Trust {
 public:
  // A file that cannot be read is named in the error.
  static base::Result<Trust> Load(const std::vector<std::string>& extraAuthorities);

  struct impl;
  std::shared_ptr<impl> d;
};

// Where a connection goes.
struct Target {
  std::string Host;  // without brackets
  std::string Port;
  std::string HostHeader;  // the HTTP Host header
  std::string Path = "/";  // the request target: path and query
};

// The error a TLS handshake ends with when the server's certificate fails its check; the message says
// why ("the server's certificate is not trusted: hostname mismatch").
const base::Error& Untrusted();

// What a Read ends with when the server closed the connection and said why: the error's message is the
// server's reason as it stands ("server full").
const base::Error& ClosedByServer();

// One WebSocket connection. Dial it once, then Write and Read (one reader and one writer at a time);
// Close ends it, and dropping the last share closes it too.
class WebSocket {
 public:
  // trust: null for ws://, the authorities for wss://.
  static std::shared_ptr<WebSocket> New(const Trust* trust);
  virtual ~WebSocket() = default;

  // Connects, shakes hands (TLS, then the WebSocket's) and sets the largest message read, within d or
  // until ctx ends. Errors name the step that failed ("connect: Connection refused").
  virtual base::Result<void> Dial(const Target& t, const grevel::task::Context& ctx, grevel::task::Duration d,
                                  size_t readLimit) = 0;
  // Sends one text message whole, within d or until ctx ends.
  virtual base::Result<void> Write(const std::string& text, const grevel::task::Context& ctx,
                                   grevel::task::Duration d) = 0;
  // The next message, waiting until ctx ends. A close with a reason ends it with a ClosedByServer error.
  virtual base::Result<std::string> Read(const grevel::task::Context& ctx) = 0;
  // Sends a close frame with code and reason (waiting two seconds at most) and ends the connection,
  // waiting two more seconds at most for its I/O to end: once that has ended, the shares left are the
  // callers', and the connection's TLS state goes with the last of them.
  virtual void Close(uint16_t code, const std::string& reason) = 0;
};

struct Response {
  unsigned Status = 0;
  std::string StatusLine;  // "404 Not Found"
  std::string Body;
};

// One GET of t (over TLS when trust is given) that asks for JSON and for the connection to close after
// the answer; a body over bodyLimit is an error. The caller's context bounds the whole request: its end
// closes the socket. Errors name the step and the address ("connect 127.0.0.1:9: Connection refused"),
// or are the context's own error once it has ended.
base::Result<Response> Get(const grevel::task::Context& ctx, const Target& t, const Trust* trust,
                           uint64_t bodyLimit);

}  // namespace corv::transport
