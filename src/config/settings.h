// The resolved run configuration, shared read-only by every pass. What the run changes as it
// goes (the files it claimed and wrote, the writer's state) is its output tree's (output/tree.h).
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

struct Settings {
  std::string database;
  std::string host;
  // Neither -h nor PGHOST named the host: `host` is the default socket directory.
  bool host_defaulted = false;
  std::string user;
  std::string sslmode;
  std::filesystem::path output_dir;
  std::vector<std::string> include_schemas;
  std::vector<std::string> exclude_schemas;
  ExclusionConfig exclusions;
  std::optional<std::string> password;
  std::optional<std::filesystem::path> sslcert;
  std::optional<std::filesystem::path> sslkey;
  std::optional<std::filesystem::path> sslrootcert;
  std::optional<std::chrono::seconds> connect_timeout;
  // The bound on each wait for a lock (lock_timeout); none waits without bound.
  std::optional<std::chrono::seconds> lock_wait_timeout = kDefaultLockWaitTimeout;
  std::set<std::string> runtime_managed_objects;
  std::set<std::string> dedicated_extension_schemas;
  uint16_t port = 5432;
  bool filter_extension_schemas = false;
  bool no_owner = false;
  bool no_privileges = false;
  bool no_globals = false;
  bool prune = false;
};

// Resolves the settings from the command line, the environment and the defaults.
// `output_dir_override` is the `globals` subcommand's own OUTPUT_DIR.
Result<std::shared_ptr<Settings>> resolve_settings(
    const Cli& cli, const std::optional<std::filesystem::path>& output_dir_override);

// The settings of the live and dump runs: those of the command line, with no override.
inline Result<std::shared_ptr<Settings>> resolve_settings_for_extract(const Cli& cli) {
  return resolve_settings(cli, std::nullopt);
}

// The schema names of a comma-separated list: pieces trimmed, empty ones dropped.
std::vector<std::string> split_exclude_list(std::string_view text);

}  // namespace kt
