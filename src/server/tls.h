// TLS client configuration: the trust store, the certificate checks of the SSL mode and the
// optional client certificate, for the TLS attempts of a connection.
//
// libpq performs the handshake and the certificate checks. This module reads and checks the
// named files first, so that a bad file is reported before any network activity, and
// decides what libpq is given: the trusted roots only when the mode verifies the chain
// (otherwise a root file that cannot exist, so that libpq checks nothing), and the client
// certificate only when both of its files are named.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/settings.h"

namespace kt {

// The public certificate authorities trusted when verifying without an sslrootcert file.
inline constexpr char kPublicCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// A path that never names a file; given to libpq for every file it must not read.
inline constexpr char kNoSuchFile[] = "/dev/null/kelpie_tree-no-such-file";

// What the server certificate checks are: the chain ("verify-ca", "verify-full") and the
// host name ("verify-full"); exact, case-sensitive comparison of the SSL mode.
struct PgServerCertVerifier {
  // The trusted roots (a PEM file) used when verify_chain is set.
  std::filesystem::path roots;
  bool verify_chain = false;
  bool verify_hostname = false;
};

// The TLS side of a connection's attempts, built once per connection.
struct TlsConnector {
  PgServerCertVerifier verifier;
  // The client certificate chain and key, present only when both files are named.
  std::optional<std::filesystem::path> client_cert;
  std::optional<std::filesystem::path> client_key;

  // libpq parameters for a TLS attempt: sslmode (require, verify-ca or verify-full),
  // sslrootcert, sslcert, sslkey, sslcrl and the protocol floor.
  std::vector<std::pair<std::string, std::string>> libpq_params() const;
};

// Reads and checks the TLS files of the settings. Errors, in the order they can arise:
// "opening CA certificate {}", "parsing CA certificate {}", "adding CA certificate to the
// trust store", "opening client certificate {}", "parsing client certificate {}", "opening
// client key {}", "parsing client key {}", "no private key found in {}", "configuring
// client-certificate (mTLS) auth".
Result<std::shared_ptr<const TlsConnector>> build_tls_connector(const Settings& settings);

// "no private key found in {path}".
Error no_private_key_error(const std::filesystem::path& path);

}  // namespace kt
