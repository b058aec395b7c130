// A PostgreSQL server of a chosen major version that one test starts for itself with
// tests/tools/pg-cluster (for a version the shared test servers do not run, or a cluster whose
// roles the test alone makes), and the machine's own PostgreSQL client programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "servers.h"
#include "test_support.h"

namespace kt::test {

// A loopback TCP port that nothing listens on right now.
uint16_t free_port();

// The directory of the machine's client programs of this major version
// (/usr/lib/postgresql/MAJOR/bin), when it holds `program`.
std::optional<std::filesystem::path> client_program(int major, const char* program);

// Runs the machine's pg_dump `pg_dump` on `database` of `server` as "postgres" over its socket,
// writing `file`, with `options` besides; no password file is read.
ProcessResult run_client_pg_dump(const std::filesystem::path& pg_dump, const ServerInfo& server,
                                 const std::string& database, const std::filesystem::path& file,
                                 const std::vector<std::string>& options = {});

// Runs the machine's pg_dumpall `pg_dumpall` on `server` as "postgres" over its socket, writing
// `file`, with `options` besides (`--globals-only`); no password file is read.
ProcessResult run_client_pg_dumpall(const std::filesystem::path& pg_dumpall, const ServerInfo& server,
                                    const std::filesystem::path& file,
                                    const std::vector<std::string>& options = {});

// A server started below `dir` (which the server's user must be able to enter), stopped when
// the object goes. Its socket trusts every connection as "postgres".
class Cluster {
 public:
  Cluster(int major, std::filesystem::path dir);
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  const ProcessResult& start() const { return start_; }
  ServerInfo server() const { return {"cluster", port_, dir_}; }

 private:
  std::filesystem::path dir_;
  uint16_t port_;
  ProcessResult start_;
};

}  // namespace kt::test
