/*
 * Finds the password for one connection in a password file, and supplies the environment and file
 * readers used on the way. The lookup picks a path, checks the file's type and mode, reads it
 * whole and passes the text to a line-by-line search. That search peels four key fields off a line
 * in the order host, port, database, user, each match handing the next one the remainder of the
 * line. What is left after the fourth is the password field, still escaped.
 */
#include "config/pgpass.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/console.h"
#include "base/text.h"

namespace kt {

namespace {

std::string os_error_text(int error) {
  return std::system_category().message(error);
}

// The user's home directory: HOME when set and not empty, else the home directory of the
// user's entry in the user database.
std::optional<std::filesystem::path> home_directory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home);
  // sysconf gives -1 when it has no size to suggest; 16384 bytes are then the first try.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach the 1 MiB bound,
    // after which ERANGE counts as a failure below.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry gives rc 0 with a null `found`, so both are tested. pw_dir points
    // into `buffer`, hence the path built from it before returning.
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }
}

std::optional<std::filesystem::path> password_file_path() {
  if (auto named = read_env("PGPASSFILE"); named && !named->empty()) return std::filesystem::path(*named);
  auto home = home_directory();
  if (!home) return std::nullopt;
  return *home / ".pgpass";
}

void warn(const std::string& message) {
  print_err("warning: " + message);
}

// The password field: up to the first unescaped colon or the end of the line, with each
// escaping backslash dropped. A backslash that ends the line is kept.
std::string unescape_password(std::string_view field) {
  std::string password;
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == ':') break;
    // Stepping past the backslash here keeps an escaped colon from reaching the test above:
    // `a\:b:c` gives `a:b`.
    if (c == '\\' && i + 1 < field.size()) c = field[++i];
    password += c;
  }
  return password;
}

}  // namespace

std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Tested after the append, so a file of exactly max_bytes passes and the text overshoots by at
    // most one buffer.
    if (text.size() > max_bytes) {
      ::close(fd);
      return failf("the file holds more than the {} bytes it may hold", max_bytes);
    }
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

std::optional<std::string_view> pgpass_field_match(std::string_view rest, std::string_view value) {
  // Only an unescaped star that fills the field is a wildcard; `\*:` matches just the value `*`.
  if (rest.starts_with("*:")) return rest.substr(2);
  size_t used = 0;  // bytes of `value` matched so far
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == ':') {
      // Field `db` against value `db1` stops here with 2 of 3 bytes matched.
      if (used != value.size()) return std::nullopt;
      return rest.substr(i + 1);
    }
    // Comes after the colon test, so `a\:b:` matches the value `a:b`.
    if (c == '\\') {
      if (i + 1 == rest.size()) return std::nullopt;
      c = rest[++i];
    }
    // The length test must come first, as it keeps the index inside `value`.
    if (used == value.size() || value[used] != c) return std::nullopt;
    ++used;
  }
  // The line ended before the field's colon.
  return std::nullopt;
}

std::optional<std::string> pgpass_password_in(std::string_view text, std::string_view host, uint16_t port,
                                              std::string_view database, std::string_view user) {
  // Any other socket directory is looked up by its own path.
  std::string_view host_key = (host.empty() || host == "/tmp") ? std::string_view("localhost") : host;
  std::string port_key = std::to_string(port);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without a line feed this lands past the end, which ends the loop.
    start = end + 1;
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    std::optional<std::string_view> rest = pgpass_field_match(line, host_key);
    if (rest) rest = pgpass_field_match(*rest, port_key);
    if (rest) rest = pgpass_field_match(*rest, database);
    if (rest) rest = pgpass_field_match(*rest, user);
    if (!rest) continue;

    std::string password = unescape_password(*rest);
    if (password.empty()) return std::nullopt;
    return password;
  }
  return std::nullopt;
}

std::optional<std::string> pgpass_lookup(std::string_view host, uint16_t port, std::string_view database,
                                         std::string_view user) {
  auto path = password_file_path();
  if (!path) return std::nullopt;
  std::string shown = path_display(*path);

  struct stat status {};
  // stat follows symbolic links, so the type and mode tested are those of the target.
  if (::stat(path->c_str(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    warn(fmt::format("password file {} is not a plain file — ignoring it", shown));
    return std::nullopt;
  }
  // Mode 0640 leaves 040 under this mask and is refused; 0600 and 0400 leave 0.
  if (status.st_mode & 077) {
    warn(fmt::format(
        "password file {} has group or world access; permissions should be u=rw (0600) or less — ignoring it",
        shown));
    return std::nullopt;
  }
  auto text = read_utf8_file(*path);
  if (!text) {
    warn(fmt::format("password file {} is unreadable ({}) — ignoring it", shown, text.error().one_line()));
    return std::nullopt;
  }
  // The result owns its characters, so it survives the wipe of `text`, which must come after this
  // search.
  auto password = pgpass_password_in(*text, host, port, database, user);
  // The file holds other passwords too; do not leave them in freed memory.
  explicit_bzero(text->data(), text->size());
  return password;
}

}  // namespace kt
