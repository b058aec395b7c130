/*
 * Looks up connection values of the test servers in the key=value file that KT_SERVERS_ENV names.
 * The first lookup parses the file into a map that later lookups in the process share, so changes
 * to the file after that go unseen. server() builds its result from two such lookups.
 */
#include "servers.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace kt::test {

namespace {

// A file that cannot be opened gives an empty map, which server_value() then reports as a missing
// key.
const std::map<std::string, std::string>& server_values() {
  static std::once_flag once;
  static std::map<std::string, std::string> values;
  std::call_once(once, [] {
    std::ifstream in(KT_SERVERS_ENV);
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first '=', so a value may itself contain one.
      auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
  });
  return values;
}

}  // namespace

std::string server_value(std::string_view key) {
  const auto& values = server_values();
  auto it = values.find(std::string(key));
  if (it == values.end()) {
    throw std::runtime_error("no " + std::string(key) + " in " + KT_SERVERS_ENV +
                             " (start the servers with tests/tools/test-servers, or run through ctest)");
  }
  return it->second;
}

ServerInfo server(std::string_view name) {
  std::string prefix(name);
  ServerInfo info;
  info.name = prefix;
  info.port = static_cast<uint16_t>(std::stoul(server_value(prefix + "_PORT")));
  info.socket = server_value(prefix + "_SOCKET");
  return info;
}

// In process 4711, the prefix "kt" gives kt_4711_0, then kt_4711_1.
std::string unique_name(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  return std::string(prefix) + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace kt::test
