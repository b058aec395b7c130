// The resolved run configuration: every option of the command line and the environment, resolved
// once before the run starts and read-only from then on. What the run finds out as it goes is
// its discoveries' (config/discoveries.h); what it changes as it goes (the files it claimed and
// wrote, the writer's state) is its output tree's (output/tree.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/cli.h"
#include "config/exclusions.h"

namespace kt {

// An owned file descriptor, closed when the object goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const noexcept { return fd_; }
  // Closes the descriptor now: the result of close(2).
  int close() noexcept;

 private:
  int fd_;
};

// How long a statement waits for a lock that another session holds before the run fails.
inline constexpr std::chrono::seconds kDefaultLockWaitTimeout{60};

// The switches the renderers read: with `no_owner` a record's text has no OWNER TO line.
struct RenderOptions {
  bool no_owner = false;
};

// The schemas named on the command line and the exclusions file are the base's
// (config/exclusions.h), which the exclusion tests read.
struct Settings : ExclusionRules {
  // The `globals` subcommand: only the globals/ tree is written.
  bool globals_only = false;
  // --from-dump and --from-globals-dump: the files read instead of a server.
  std::optional<std::filesystem::path> from_dump;
  std::optional<std::filesystem::path> from_globals_dump;
  std::string database;
  std::string host;
  // Neither -h nor PGHOST named the host: `host` is the default socket directory.
  bool host_defaulted = false;
  std::string user;
  std::string sslmode;
  std::filesystem::path output_dir;
  std::optional<std::string> password;
  std::optional<std::filesystem::path> sslcert;
  std::optional<std::filesystem::path> sslkey;
  std::optional<std::filesystem::path> sslrootcert;
  std::optional<std::chrono::seconds> connect_timeout;
  // The bound on each wait for a lock (lock_timeout); none waits without bound.
  std::optional<std::chrono::seconds> lock_wait_timeout = kDefaultLockWaitTimeout;
  uint16_t port = 5432;
  // The number of connections asked for (0: one per CPU).
  size_t jobs = 1;
  bool filter_extension_schemas = false;
  bool no_owner = false;
  bool no_privileges = false;
  bool no_globals = false;
  bool prune = false;
  bool continue_on_error = false;

  RenderOptions render_options() const { return RenderOptions{no_owner}; }
};

// Resolves the run's settings from the command line, the environment and the defaults; the
// `globals` subcommand's own OUTPUT_DIR, when given, stands in place of the output directory.
Result<std::shared_ptr<const Settings>> resolve_settings(const Cli& cli);

// The schema names of a comma-separated list: pieces trimmed, empty ones dropped.
std::vector<std::string> split_exclude_list(std::string_view text);

}  // namespace kt
