// The certificate checks every TLS connection the program makes shares (the lobby's wss:// and the
// ladder's https://), in one place so they cannot drift apart.
#pragma once

#include <utility>  // before any Boost header (C++20)

#include <boost/asio/ssl.hpp>

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace corv::network {

// A client context trusting the system's authorities and the given PEM files besides; a file that cannot
// be read is named in the error.
base::Result<std::shared_ptr<boost::asio::ssl::context>> NewClientTLS(const std::vector<std::string>& extraAuthorities);

// Readies one connection before its handshake: the host's name goes out for the server to pick its
// certificate, and the certificate must chain to a trusted authority and name the host (or the IP
// address) dialled, no partial wildcards. OpenSSL checks both during the handshake.
boost::system::error_code PrepareClientTLS(SSL* ssl, const std::string& host);

// Why a failed handshake failed, when the certificate is the reason; empty otherwise.
std::string UntrustedReason(SSL* ssl);

}  // namespace corv::network
