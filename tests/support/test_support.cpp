/*
 * Runs child processes with their output captured, and gives tests temporary directories, file
 * tree snapshots, text helpers and guards that restore process state. run_tool() puts the binary's
 * path before the arguments and hands over to run_process(), which forks, feeds stdin, collects
 * both outputs and then reaps the child. The environment and open-file limit that the guards
 * change belong to the whole process, so children started while a guard lives inherit them, unless
 * their options say otherwise.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kt::test {

std::filesystem::path binary_path() {
  return KT_BINARY;
}
std::filesystem::path tests_dir() {
  return KT_TESTS_DIR;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes these descriptors in the child at exec, while the dup2 copies on 0, 1 and 2
  // stay open. Without it the child would keep a write end of its own stdin and never see end of
  // input.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // Build the child's environment before forking.
  std::map<std::string, std::string> env;
  if (!options.clear_env) {
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  } else if (const char* path = std::getenv("PATH")) {
    env["PATH"] = path;
  }
  // Applied last, so these win over inherited values; an entry without a value removes the
  // variable, even the PATH kept under clear_env.
  for (const auto& [name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  // Both arrays point into env_strings and argv_copy, which must stay alive and unchanged until
  // the exec. The closing null pointers mark the end of each array, as exec requires.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    setsid();  // no controlling terminal
    // As a shell starts it, whatever the test program does with the signal.
    std::signal(SIGPIPE, SIG_DFL);
    // Setup failures in the child end with 127, the same status as a failed exec. _exit skips the
    // exit handlers and stdio buffers copied from the test program, which would otherwise run or
    // be flushed twice.
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(127);
    for (const auto& [resource, value] : {std::pair{RLIMIT_AS, options.address_space_limit},
                                          std::pair{RLIMIT_NOFILE, options.open_file_limit}}) {
      if (!value) continue;
      rlimit limit{};
      if (getrlimit(resource, &limit) != 0) _exit(127);
      // Only the soft limit changes. A value above the hard limit makes setrlimit fail, and the
      // child ends with 127.
      limit.rlim_cur = *value;
      if (setrlimit(resource, &limit) != 0) _exit(127);
    }
    // A bare program name is looked up in the PATH of this process, not in the one passed through
    // envp.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: while it held a write end of an output
  // pipe, reading would never reach end of file and the loop below would not finish.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int open_count = 2;
  // A limit of zero closes the read end before anything is read, so the child's writes to stdout
  // meet a broken pipe. poll ignores an entry whose descriptor is -1.
  if (options.stdout_limit == size_t{0}) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
    --open_count;
  }
  if (options.stdin_text) {
    const std::string& text = *options.stdin_text;
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(in_pipe[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // This gives the child end of input; without stdin_text it sees an empty stdin.
  close(in_pipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, which drains what is still in the pipe and at last returns
      // 0, the sign to close this end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      size_t room = sizeof buffer;
      // Keeps result.out from passing the limit: with a limit of 100 and 60 bytes held, at most 40
      // more are read.
      if (i == 0 && options.stdout_limit) room = std::min(room, *options.stdout_limit - result.out.size());
      ssize_t n = read(fds[i].fd, buffer, room);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
      // Once the limit is reached the read end closes early, so a child that goes on writing gets
      // SIGPIPE, as with a reader that quits.
      if (n <= 0 || (i == 0 && options.stdout_limit && result.out.size() >= *options.stdout_limit)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A normal exit gives its code and signal 0; a child killed by a signal gives status -1 and the
  // signal's number.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return result;
}

ProcessResult run_tool(const std::vector<std::string>& args, const ProcessOptions& options) {
  std::vector<std::string> argv = {binary_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, options);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so afterwards the pattern holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kt-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Errors go to ec instead of being thrown, since an exception leaving a destructor would end the
// program.
TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests take permissions away).
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A directory gets its permissions back when it is visited, before the next increment descends
    // into it. Links are left out because permissions() follows them and would change a target
    // outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns the text between the fences, each line ending in a newline. The opening line must match
// exactly, and there must be exactly one such block, so that the choice is never ambiguous.
std::string readme_example(const std::string& language) {
  const std::filesystem::path readme = tests_dir().parent_path() / "README.md";
  const std::vector<std::string> lines = lines_of(read_file(readme));
  std::vector<std::string> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```" + language) continue;
    std::string block;
    size_t end = i + 1;
    for (; end < lines.size() && lines[end] != "```"; ++end) block += lines[end] + "\n";
    if (end == lines.size())
      throw std::runtime_error("an unclosed ```" + language + " block in " + readme.string());
    blocks.push_back(std::move(block));
    // Resumes after the closing fence, which would otherwise count as an opening one when the
    // language is empty.
    i = end;
  }
  if (blocks.size() != 1) {
    throw std::runtime_error(std::to_string(blocks.size()) + " ```" + language + " blocks in " +
                             readme.string());
  }
  return blocks.front();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << text;
}

// A missing root gives an empty map, just as an empty directory does. is_regular_file() follows
// links, so a link to a file appears with the content of its target.
std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
  return files;
}

std::set<std::string> paths_below(const std::filesystem::path& root) {
  std::set<std::string> paths;
  if (!std::filesystem::exists(root)) return paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) paths.insert(entry.path().lexically_relative(root).generic_string());
  return paths;
}

// The modification times reveal a file rewritten with the same content, and a directory whose
// entries were added or removed. A missing root gives no entries, while an empty directory still
// gives ".".
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  auto modified = [](const struct stat& st) {
    return " @" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  };
  struct stat root_st {};
  // stat follows a root that is itself a link; the entries below it use lstat, so links there are
  // recorded by target and not followed.
  if (::stat(root.c_str(), &root_st) != 0) throw std::runtime_error("cannot stat " + root.string());
  entries["."] = "directory" + modified(root_st);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    std::string relative = path.lexically_relative(root).generic_string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
    if (S_ISLNK(st.st_mode)) {
      entries[relative] = "link to " + fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
      entries[relative] = "directory" + modified(st);
    } else {
      entries[relative] = read_file(path) + modified(st);
    }
  }
  return entries;
}

ScopedOpenFileLimit::ScopedOpenFileLimit(unsigned long limit) {
  struct rlimit current {};
  if (::getrlimit(RLIMIT_NOFILE, &current) != 0) throw std::runtime_error("getrlimit failed");
  saved_ = current.rlim_cur;
  // The hard limit stays as it was, so the destructor can raise the soft limit again without
  // privileges.
  current.rlim_cur = limit;
  if (::setrlimit(RLIMIT_NOFILE, &current) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedOpenFileLimit::~ScopedOpenFileLimit() {
  struct rlimit current {};
  ::getrlimit(RLIMIT_NOFILE, &current);
  current.rlim_cur = saved_;
  ::setrlimit(RLIMIT_NOFILE, &current);
}

// The names come out sorted, in the order of the map.
std::vector<std::string> keys(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, text] : files) names.push_back(name);
  return names;
}

// Turns "a\nb" into "a\r\nb". The input should have bare newlines, since an existing "\r\n" would
// become "\r\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::vector<std::string> kProgressLines = {
    "Extracting extension manifest...",
    "Extracting schemas...",
    "Extracting default privileges...",
    "Extracting types...",
    "Extracting sequences...",
    "Extracting domains...",
    "Extracting tables...",
    "Extracting functions...",
    "Extracting procedures...",
    "Extracting aggregates...",
    "Extracting views...",
    "Extracting materialized views...",
    "Extracting triggers...",
    "Extracting indexes...",
    "Extracting foreign keys...",
    "Extracting operators...",
    "Extracting collations...",
    "Extracting casts...",
    "Extracting RLS policies...",
    "Extracting extended statistics...",
    "Extracting rules...",
    "Extracting text search dictionaries...",
    "Extracting text search configurations...",
};

// The text "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final newline adds no
// empty line. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    // Copies the old value, as setenv may invalidate the pointer from getenv. No value records
    // that the variable was unset, which the destructor must tell apart from an empty one.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

// Guards over the same variable must end in reverse order of creation, or an older value is
// overwritten by a newer one.
ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

}  // namespace kt::test
