// The password prompt, driven through a pseudo-terminal that a child process has as its
// controlling terminal.
#include "config/prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "config/settings.h"
#include "test_support.h"

namespace kt {
namespace {

using kt::test::ScopedEnv;
using kt::test::TempDir;
using Vars = std::map<std::string, std::optional<std::string>>;

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Whether the terminal on standard input echoes.
std::string echo_state() {
  termios state{};
  if (tcgetattr(STDIN_FILENO, &state) != 0) return "echo=?";
  return (state.c_lflag & ECHO) ? "echo=on" : "echo=off";
}

std::string describe(const Result<std::string>& result) {
  return result ? "ok:" + *result : "err:" + result.error().one_line();
}

struct TerminalRun {
  std::string report;      // what the child process reported
  std::string transcript;  // everything the terminal displayed
  int status = -1;
};

// Runs `body` in a child process on a new pseudo-terminal. Once the terminal shows
// "Password: ", `input` is typed. The wait for output is bounded only so that a broken
// prompt fails the test instead of hanging it.
TerminalRun run_on_terminal(const std::function<std::string()>& body, const std::string& input) {
  TerminalRun run;
  int report_pipe[2];
  if (pipe(report_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed: " << errno;
    return run;
  }
  if (pid == 0) {
    ::close(report_pipe[0]);
    write_all(report_pipe[1], body());
    _exit(0);
  }
  ::close(report_pipe[1]);
  bool typed = false;
  while (true) {
    pollfd poll_fd{master, POLLIN, 0};
    int ready = poll(&poll_fd, 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << "the terminal went quiet; transcript so far: " << run.transcript;
      kill(pid, SIGKILL);
      break;
    }
    char buffer[1024];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child's side is closed
    run.transcript.append(buffer, static_cast<size_t>(n));
    if (!typed && run.transcript.find("Password: ") != std::string::npos) {
      write_all(master, input);
      typed = true;
    }
  }
  run.report = read_to_end(report_pipe[0]);
  ::close(report_pipe[0]);
  ::close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// Runs `body` in a child process without a controlling terminal.
std::string run_without_terminal(const std::function<std::string()>& body) {
  int report_pipe[2];
  if (pipe(report_pipe) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    ::close(report_pipe[0]);
    setsid();
    write_all(report_pipe[1], body());
    _exit(0);
  }
  ::close(report_pipe[1]);
  std::string report = read_to_end(report_pipe[0]);
  ::close(report_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return report;
}

struct PromptCase {
  std::string name;
  std::string input;
  std::string report;
  friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
};

class PromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTest, ReadsOneLineWithoutEcho) {
  const PromptCase& c = GetParam();
  TerminalRun run = run_on_terminal(
      [] { return describe(read_password_from_terminal("Password: ")) + "|" + echo_state(); }, c.input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report, c.report + "|echo=on");
  // Only the prompt and the echoed line end are shown, never what was typed.
  EXPECT_EQ(run.transcript.rfind("Password: ", 0), 0u) << run.transcript;
  EXPECT_EQ(run.transcript.find("s3cr"), std::string::npos) << run.transcript;
}

INSTANTIATE_TEST_SUITE_P(Cases, PromptTest,
                         ::testing::Values(PromptCase{"Line", "s3cret\n", "ok:s3cret"},
                                           PromptCase{"CarriageReturnEndsLine", "s3cret\r", "ok:s3cret"},
                                           PromptCase{"BlanksKept", " s3cr et \n", "ok: s3cr et "},
                                           PromptCase{"EmptyLine", "\n", "ok:"},
                                           PromptCase{"Utf8", "s3cr\xc3\xa9t\n", "ok:s3cr\xc3\xa9t"},
                                           PromptCase{"OnlyFirstLine", "s3cret\nmore\n", "ok:s3cret"},
                                           // Ctrl-D ends the line: alone it is an empty answer.
                                           PromptCase{"EndOfInput", "\x04", "ok:"},
                                           PromptCase{"EndOfInputAfterText", "s3cret\x04\x04", "ok:s3cret"},
                                           PromptCase{"NotUtf8", "s3cr\xff\n",
                                                      "err:stream did not contain valid UTF-8"}),
                         [](const auto& info) { return info.param.name; });

TEST(PromptSignalTest, InterruptRestoresEcho) {
  TerminalRun run = run_on_terminal(
      [] {
        // The interrupt reaches the whole foreground group; only the reader should die of it.
        signal(SIGINT, SIG_IGN);
        pid_t reader = fork();
        if (reader == 0) {
          signal(SIGINT, SIG_DFL);
          // The reader is meant to die of the interrupt; what it would return does not matter.
          (void)read_password_from_terminal("Password: ");
          _exit(0);
        }
        int wstatus = 0;
        waitpid(reader, &wstatus, 0);
        std::string how = WIFSIGNALED(wstatus) ? "signal=" + std::to_string(WTERMSIG(wstatus)) : "exited";
        return how + "|" + echo_state();
      },
      "\x03");
  EXPECT_EQ(run.report, "signal=" + std::to_string(SIGINT) + "|echo=on");
}

TEST(PromptErrorTest, NoTerminal) {
  std::string report =
      run_without_terminal([] { return describe(read_password_from_terminal("Password: ")); });
  EXPECT_EQ(report.rfind("err:", 0), 0u) << report;
}

// ---------------------------------------------------------------------------------------------
// Through settings resolution.

class PasswordOptionTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv env{Vars{{"HOME", dir.path().string()},
                     {"PGPASSWORD", "from-env"},
                     {"PGPASSFILE", std::nullopt},
                     {"PGCONNECT_TIMEOUT", std::nullopt},
                     {"SCHEMA_EXCLUSIONS", std::nullopt}}};

  static Cli prompting_cli() {
    Cli cli;
    cli.output_dir = "out";
    cli.database = "db";
    cli.user = "me";
    cli.password = true;
    return cli;
  }

  static std::string resolve_password() {
    auto settings = resolve_settings(prompting_cli());
    if (!settings) return "err:" + settings.error().one_line();
    if (!(*settings)->password) return "absent";
    return "ok:" + *(*settings)->password;
  }
};

TEST_F(PasswordOptionTest, TypedLineBeatsPgpassword) {
  // The password file is open to others, so reading it would print a warning.
  kt::test::write_file(dir.path() / ".pgpass", "*:*:*:*:from-file\n");
  TerminalRun run = run_on_terminal(resolve_password, "typed\n");
  EXPECT_EQ(run.report, "ok:typed");
  EXPECT_EQ(run.transcript.find("warning"), std::string::npos) << run.transcript;
}

TEST_F(PasswordOptionTest, EmptyTypedLineIsAnEmptyPassword) {
  TerminalRun run = run_on_terminal(resolve_password, "\n");
  EXPECT_EQ(run.report, "ok:");
}

TEST_F(PasswordOptionTest, NoTerminalFailsResolution) {
  std::string report = run_without_terminal([] {
    auto settings = resolve_settings(prompting_cli());
    if (settings) return std::string("resolved");
    const auto& chain = settings.error().chain();
    return chain.front() + "|causes=" + std::to_string(chain.size() - 1);
  });
  EXPECT_EQ(report, "reading password from the terminal (no TTY available?)|causes=1");
}

TEST_F(PasswordOptionTest, EndOfInputIsAnEmptyPassword) {
  TerminalRun run = run_on_terminal(resolve_password, "\x04");
  EXPECT_EQ(run.report, "ok:");
  // The prompt's line is ended for whatever is printed next.
  EXPECT_EQ(run.transcript.find("Password: \r\n"), 0u) << run.transcript;
}

}  // namespace
}  // namespace kt
