// Helpers shared by the test programs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kt::test {

// The built kelpie_tree binary.
std::filesystem::path binary_path();
// The tests/ folder of the source tree.
std::filesystem::path tests_dir();

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Variables to set (a value) or remove (nullopt) on top of the inherited environment.
  std::map<std::string, std::optional<std::string>> env;
  // Start from an empty environment instead of the inherited one (PATH is kept).
  bool clear_env = false;
  std::optional<std::string> stdin_text;
  std::optional<std::filesystem::path> cwd;
  // Read this many bytes of standard output, then close the pipe, as a reader that goes away
  // does (`| head -c N`); 0 closes it before the program starts. The rest is not read.
  std::optional<size_t> stdout_limit;
  // The limit on the program's address space in bytes (RLIMIT_AS, as `ulimit -v` sets it),
  // set in the child before the program starts.
  std::optional<unsigned long> address_space_limit;
  // The limit on the program's open files (RLIMIT_NOFILE, as `ulimit -n` sets it), set in the
  // child before the program starts.
  std::optional<unsigned long> open_file_limit;
};

// Runs a program to completion, capturing its output.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the built kelpie_tree with these arguments.
ProcessResult run_tool(const std::vector<std::string>& args, const ProcessOptions& options = {});

// A fresh directory, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// The text of the one fenced block of `language` (```toml … ```) in the README.md of the source
// tree, so that a test runs the example a user copies; throws unless there is exactly one.
std::string readme_example(const std::string& language);
void write_file(const std::filesystem::path& path, const std::string& text);

// Every regular file below `root` (none when `root` does not exist): its path relative to the
// root, "/"-separated, to its contents.
std::map<std::string, std::string> files_below(const std::filesystem::path& root);
// The paths of the regular files below `root` alone.
std::set<std::string> paths_below(const std::filesystem::path& root);
// Every entry below `root`, hidden ones included, and `root` itself as ".", to what a run must
// leave unchanged when it fails: "directory" and its modification time, "link to <target>", or
// a file's bytes and modification time (in nanoseconds). Empty when `root` does not exist.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

// Lowers the soft limit on open files of this process (and so of the programs it starts) for
// the lifetime of the object.
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(unsigned long limit);
  ~ScopedOpenFileLimit();
  ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
  ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;

 private:
  unsigned long saved_ = 0;
};

// The paths of `files`, in order.
std::vector<std::string> keys(const std::map<std::string, std::string>& files);

// The progress lines of a run's 23 kinds, in order, as both roads print them.
extern const std::vector<std::string> kProgressLines;

// The lines of a text (a final line end does not start another line).
std::vector<std::string> lines_of(const std::string& text);

// The text with a CR before every LF, as a conversion to CR LF line ends leaves it.
std::string with_crlf(const std::string& text);

// Sets or unsets environment variables for the lifetime of the object, then restores them.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kt::test
