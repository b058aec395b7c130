// The PostgreSQL servers that tests/tools/test-servers started for this test run, as
// described by its servers.env file (the path is the macro KT_SERVERS_ENV).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kt::test {

// One running server: TCP on 127.0.0.1:port, and its Unix socket in the directory `socket`.
// Its socket trusts every connection as "postgres".
struct ServerInfo {
  std::string name;  // the key prefix in servers.env: PG16, PG17, PG18, TLS, MD5, TLSALT
  uint16_t port = 0;
  std::filesystem::path socket;
};

// The value of KEY in servers.env. Throws std::runtime_error when the file or the key is
// missing (the live tests need the server fixture).
std::string server_value(std::string_view key);

// The server of a key prefix ("PG16", "PG17", "PG18", "TLS", "MD5", "TLSALT").
ServerInfo server(std::string_view name);

// Trust authentication, PostgreSQL 16, 17 and 18.
inline ServerInfo pg16() {
  return server("PG16");
}
inline ServerInfo pg17() {
  return server("PG17");
}
inline ServerInfo pg18() {
  return server("PG18");
}

// The key prefixes of the trust servers of every supported major version, oldest first: the
// servers a live test runs against.
inline const char* const kVersionServers[] = {"PG16", "PG17", "PG18"};
// PostgreSQL 17, TLS on, SCRAM-SHA-256 over TCP (password "postgres"), plain TCP accepted;
// certificate for localhost and 127.0.0.1 from the CA in server_value("TLS_CA").
inline ServerInfo tls_server() {
  return server("TLS");
}
// PostgreSQL 16, MD5 over TCP (password "postgres").
inline ServerInfo md5_server() {
  return server("MD5");
}
// PostgreSQL 17, TLS-only TCP with trust (but plain-only for the database template1);
// certificate for the host "other.invalid" only, from the CA in server_value("TLSALT_CA").
inline ServerInfo tlsalt_server() {
  return server("TLSALT");
}

// The password of the servers that ask for one.
inline constexpr char kServerPassword[] = "postgres";

// A name no other test (in this or a concurrent run) uses: prefix, process id, counter.
// Lower-case letters, digits and underscores only, so it needs no quoting.
std::string unique_name(std::string_view prefix);

}  // namespace kt::test
