/*
 * Starts and stops a private PostgreSQL server for a test and runs installed client programs
 * against a server. Cluster picks a free port, hands it with its directory to the pg-cluster
 * script, and keeps the result for the caller to inspect. The two dump functions build an argument
 * list and return whatever run_process reports, without judging it.
 */
#include "cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kt::test {

namespace fs = std::filesystem;

namespace {

fs::path cluster_tool() {
  return tests_dir() / "tools" / "pg-cluster";
}

}  // namespace

// Binds to port 0, left by the zeroed address, so that the kernel picks an unused port, then reads
// the choice back with getsockname. Returns 0 if a step fails.
uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

ProcessResult run_client_pg_dump(const fs::path& pg_dump, const ServerInfo& server,
                                 const std::string& database, const fs::path& file,
                                 const std::vector<std::string>& options) {
  std::vector<std::string> argv = {pg_dump.string(),
                                   "-h",
                                   server.socket.string(),
                                   "-p",
                                   std::to_string(server.port),
                                   "-U",
                                   "postgres",
                                   "-d",
                                   database,
                                   "-f",
                                   file.string()};
  // Caller options go last, after the connection and output arguments.
  argv.insert(argv.end(), options.begin(), options.end());
  ProcessOptions no_passfile;
  // Points libpq at a path meant not to exist, so the user's own password file plays no part.
  no_passfile.env = {{"PGPASSFILE", "/nonexistent/kt-pgpass"}};
  return run_process(argv, no_passfile);
}

ProcessResult run_client_pg_dumpall(const fs::path& pg_dumpall, const ServerInfo& server,
                                    const fs::path& file, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {pg_dumpall.string(),          "-h", server.socket.string(), "-p",
                                   std::to_string(server.port), "-U", "postgres",             "-f",
                                   file.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  ProcessOptions no_passfile;
  no_passfile.env = {{"PGPASSFILE", "/nonexistent/kt-pgpass"}};
  return run_process(argv, no_passfile);
}

std::optional<fs::path> client_program(int major, const char* program) {
  fs::path path = fs::path("/usr/lib/postgresql") / std::to_string(major) / "bin" / program;
  if (!fs::exists(path)) return std::nullopt;
  return path;
}

// A failed start does not throw for its exit status; callers must check start() before using
// server(). The body reads dir_, since dir has been moved from.
Cluster::Cluster(int major, fs::path dir) : dir_(std::move(dir)), port_(free_port()) {
  start_ = run_process(
      {cluster_tool().string(), "start", std::to_string(major), dir_.string(), std::to_string(port_)});
}

// Stops only a server whose start reported status 0.
Cluster::~Cluster() {
  if (start_.status == 0) run_process({cluster_tool().string(), "stop", dir_.string()});
}

}  // namespace kt::test
