/*
 * Prepares TLS for dialling the match server. NewClientTLS collects the trusted authorities in a
 * context, and PrepareClientTLS ties one connection to its host before the handshake. After a
 * failed handshake, UntrustedReason puts the certificate's fault into words.
 */
#include "internal/network/tls_client.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

namespace corv::network {

namespace net = boost::asio;

base::Result<std::shared_ptr<net::ssl::context>> NewClientTLS(const std::vector<std::string>& extraAuthorities) {
  auto ssl = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
  boost::system::error_code ec;
  ssl->set_default_verify_paths(ec);
  for (const auto& f : extraAuthorities) {
    ssl->load_verify_file(f, ec);
    if (ec) return base::Errorf("cannot load the certificate authority {}: {}", f, ec.message());
  }
  return ssl;
}

boost::system::error_code PrepareClientTLS(SSL* ssl, const std::string& host) {
  const auto failed = [] {
    return boost::system::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category());
  };
  if (!SSL_set_tlsext_host_name(ssl, host.c_str())) return failed();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // The host is tried as an IP address first. A name such as localhost does not parse as one and
  // is checked as a DNS name instead.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) {
    return failed();
  }
  return {};
}

std::string UntrustedReason(SSL* ssl) {
  const long verified = SSL_get_verify_result(ssl);
  if (verified == X509_V_OK) return "";
  return X509_verify_cert_error_string(verified);
}

}  // namespace corv::network
