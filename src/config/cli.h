// The command line: the parsed record and the parser entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kt {

// The `globals` subcommand.
struct GlobalsCommand {
  std::optional<std::filesystem::path> output_dir;
};

using CliCommand = std::variant<GlobalsCommand>;

// The parsed command line, in the order the options are defined.
struct Cli {
  bool help = false;
  std::optional<CliCommand> command;
  std::optional<std::filesystem::path> output_dir;
  std::optional<std::string> database;
  std::optional<std::string> user;
  std::optional<std::string> host;
  std::optional<uint16_t> port;
  bool password = false;
  bool no_password = false;
  std::optional<uint64_t> connect_timeout;
  std::optional<uint64_t> lock_wait_timeout;
  std::optional<std::string> sslmode;
  std::optional<std::filesystem::path> sslcert;
  std::optional<std::filesystem::path> sslkey;
  std::optional<std::filesystem::path> sslrootcert;
  std::optional<std::filesystem::path> from_dump;
  std::optional<std::filesystem::path> from_globals_dump;
  std::vector<std::string> schema;
  std::optional<std::string> exclude;
  std::optional<std::filesystem::path> exclusions;
  bool filter_extension_schemas = false;
  bool no_owner = false;
  bool no_privileges = false;
  bool no_globals = false;
  bool prune = false;
  size_t jobs = 1;
  bool continue_on_error = false;
};

// What the parser does instead of returning a Cli: print `out` on standard output and
// `err` on standard error, then exit with `status` (0 for help and version, 2 for usage
// errors).
struct CliExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Whether `mode` is one of the SSL modes of the PostgreSQL client, written exactly so.
bool is_ssl_mode(std::string_view mode);
// The SSL modes, for messages: "disable, allow, prefer, require, verify-ca, verify-full".
std::string ssl_modes_list();

// The default text of `--jobs` ("1"): shown in its help and applied when it is absent.
const std::string& jobs_default_value();

// Parses the arguments (without the program name). Help, version and usage errors come back
// as a CliExit instead of a Cli.
std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args);

// Parses the process arguments; prints and exits the process instead of returning on a
// usage error, help or version.
Cli parse_cli_or_exit(int argc, char** argv);

}  // namespace kt
