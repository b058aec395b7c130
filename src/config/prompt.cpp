#include "config/prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/text.h"

namespace kt {

namespace {

std::string os_error_text(int error) {
  return std::system_category().message(error);
}

// The terminal whose echo is switched off, for the signal handler to restore.
volatile sig_atomic_t g_terminal_fd = -1;
termios g_saved_termios;

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];
struct sigaction g_previous_actions[kSignalCount];
bool g_installed[kSignalCount];

// Restores the terminal, reinstates the previous action of the signal and raises it again,
// so that the signal has its usual effect once the handler returns.
extern "C" void restore_terminal_on_signal(int signal_number) {
  int fd = g_terminal_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved_termios);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kRestoreSignals[i] == signal_number && g_installed[i]) {
      sigaction(signal_number, &g_previous_actions[i], nullptr);
    }
  }
  raise(signal_number);
}

// Switches echo off on `fd` for its lifetime; signals that would end the process restore
// the terminal first.
class EchoOff {
 public:
  EchoOff() = default;
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() { finish(); }

  Result<void> start(int fd) {
    if (tcgetattr(fd, &g_saved_termios) != 0) return fail(os_error_text(errno));
    termios quiet = g_saved_termios;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The line end the user types is still shown, so the cursor leaves the prompt's line.
    quiet.c_lflag |= ECHONL;
    g_terminal_fd = fd;
    for (size_t i = 0; i < kSignalCount; ++i) {
      g_installed[i] = false;
      struct sigaction previous {};
      if (sigaction(kRestoreSignals[i], nullptr, &previous) != 0) continue;
      if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = restore_terminal_on_signal;
      sigemptyset(&action.sa_mask);
      if (sigaction(kRestoreSignals[i], &action, &g_previous_actions[i]) == 0) g_installed[i] = true;
    }
    if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
      int error = errno;
      finish();
      return fail(os_error_text(error));
    }
    fd_ = fd;
    return {};
  }

  void finish() {
    if (fd_ >= 0) tcsetattr(fd_, TCSANOW, &g_saved_termios);
    fd_ = -1;
    g_terminal_fd = -1;
    for (size_t i = 0; i < kSignalCount; ++i) {
      if (g_installed[i]) sigaction(kRestoreSignals[i], &g_previous_actions[i], nullptr);
      g_installed[i] = false;
    }
  }

 private:
  int fd_ = -1;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Reads up to and including the next line feed, or up to the end of input (Ctrl-D), which
// ends the line as well: Ctrl-D on an empty line is an empty answer. Byte by byte, so nothing
// after the line is taken from the terminal. The buffer never reallocates without the old copy
// being wiped.
Result<void> read_line(int fd, std::string& line) {
  while (true) {
    char byte = 0;
    ssize_t n = ::read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return {};
    if (line.size() == line.capacity()) {
      std::string bigger;
      bigger.reserve(line.capacity() * 2);
      bigger.append(line);
      wipe(line);
      line.swap(bigger);
    }
    line.push_back(byte);
    byte = 0;
    if (line.back() == '\n') return {};
  }
}

}  // namespace

Result<std::string> read_password_from_terminal(std::string_view prompt) {
  FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.get() < 0) return fail(os_error_text(errno));

  std::string line;
  line.reserve(256);
  {
    EchoOff echo_off;
    KT_TRY(echo_off.start(terminal.get()));
    // Echo is already off when the prompt appears, so nothing typed after it is shown.
    KT_TRY(write_all(terminal.get(), prompt));
    if (auto read = read_line(terminal.get(), line); !read) {
      wipe(line);
      return std::unexpected(read.error());
    }
    // The terminal echoes a typed line end; after Ctrl-D the next output still starts a line.
    // That line end is cosmetic: the password is read whole, so failing to write it is ignored.
    if (line.empty() || line.back() != '\n') (void)write_all(terminal.get(), "\n");
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!is_valid_utf8(line)) {
    wipe(line);
    return fail("stream did not contain valid UTF-8");
  }
  return line;
}

}  // namespace kt
