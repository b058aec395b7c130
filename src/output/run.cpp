// A run's hold on its output tree: the lock, the commit, and the undoing of a run that ends
// without committing, by an error or by a signal.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/console.h"
#include "base/threads.h"
#include "output/tree.h"

namespace kt {

namespace {

// The signal that came while a run's files were being put in place, which the run put off until
// it has told what came of it; 0 for none.
std::atomic<int> g_deferred_signal{0};

// Ends the process by `sig`, as the signal would have without the run's handling. (Every line
// the run printed went out whole when it was printed.)
[[noreturn]] void end_by_signal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

// While it lives, the signals that end a run interactively (`interrupt_signals`) are taken on
// a thread of their own: the tree is abandoned, then the process ends by the signal as it would
// have without it. Threads started meanwhile inherit the blocked signals, so that none of them
// is ended first.
//
// While the run puts its files in place, a signal is put off instead: the renames and the
// prune that follows go to their end, and the run then ends by the signal, having said what
// came of the step.
class InterruptHandler {
 public:
  explicit InterruptHandler(OutputTree& tree) : tree_(tree) {
    const sigset_t set = interrupt_signals();
    if (::pthread_sigmask(SIG_BLOCK, &set, &previous_) != 0) return;
    blocked_ = true;
    signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signal_fd_ < 0 || stop_fd_ < 0) return;
    try {
      thread_ = Thread([this] { wait(); }, kThreadStackBytes);
    } catch (const std::system_error&) {
      // without the thread the signals stay blocked until the run ends, then take effect
    }
  }

  ~InterruptHandler() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      (void)thread_.join();  // `wait` throws nothing
    }
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

  // The files are put in place from now on: a signal that comes is put off until
  // `end_placing`. False when a signal came first and is ending the process.
  bool begin_placing() {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    placing_ = true;
    return true;
  }

  // The files are in place, or failed to be: the signal put off meanwhile, or 0.
  int end_placing() {
    std::lock_guard lock(mutex_);
    placing_ = false;
    return deferred_;
  }

  // Waits until a signal has been put off, a minute at most: the test hook's pause.
  void await_deferred() {
    std::unique_lock lock(mutex_);
    deferred_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return deferred_ != 0; });
  }

 private:
  void wait() {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      if (::read(signal_fd_, &info, sizeof info) != sizeof info) continue;
      const int sig = static_cast<int>(info.ssi_signo);
      {
        std::lock_guard lock(mutex_);
        if (placing_) {
          // The first one is acted on once the files are in place; the others change nothing.
          if (deferred_ == 0) deferred_ = sig;
          deferred_changed_.notify_all();
          continue;
        }
        ending_ = true;
      }
      try {
        tree_.abandon();
      } catch (...) {
        // the process ends all the same
      }
      end_by_signal(sig);
    }
  }

  OutputTree& tree_;
  sigset_t previous_{};
  bool blocked_ = false;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable deferred_changed_;
  bool placing_ = false;  // the files are being put in place
  bool ending_ = false;   // a signal is ending the process
  int deferred_ = 0;      // the signal put off while placing
  Thread thread_;
};

// The descriptor named by KT_TEST_COMMIT_PAUSE_FD, a hook for tests: the commit writes a line
// to it right after its first rename, then waits until a signal has come (a minute at most),
// so that a test can send one while the files are being put in place. Read only here.
std::optional<int> commit_pause_descriptor() {
  const char* text = std::getenv("KT_TEST_COMMIT_PAUSE_FD");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > INT_MAX) return std::nullopt;
  return static_cast<int>(fd);
}

// What came of the step a signal came in, for standard error.
std::string placing_outcome(int sig, std::optional<bool> succeeded, bool undone) {
  const std::string_view name = signal_name(sig);
  if (succeeded == true) {
    return fmt::format(
        "Interrupted by {} while the files were being put in place: they were all put in place first, and the "
        "output directory holds the new tree",
        name);
  }
  if (undone) {
    return fmt::format(
        "Interrupted by {} while the files were being put in place, which failed and was undone: the output "
        "directory is as it was",
        name);
  }
  return fmt::format(
      "Interrupted by {} while the files were being put in place, which failed: see the error below", name);
}

}  // namespace

void end_by_deferred_interrupt() {
  if (const int sig = g_deferred_signal.exchange(0); sig != 0) end_by_signal(sig);
}

struct OutputRun::State {
  OutputTree* tree = nullptr;
  std::optional<InterruptHandler> interrupts;
  bool committed = false;
};

OutputRun::OutputRun(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputRun::OutputRun(OutputRun&& other) noexcept = default;

Result<OutputRun> OutputRun::open(OutputTree& tree) {
  KT_TRY(tree.open_root(true, tree.root_path()));
  auto state = std::make_unique<State>();
  state->tree = &tree;
  if (tree.mode() == WriteMode::staged) state->interrupts.emplace(tree);
  return OutputRun(std::move(state));
}

Result<void> OutputRun::commit(const std::function<Result<void>()>& then) {
  OutputTree& tree = *state_->tree;
  InterruptHandler* interrupts = state_->interrupts ? &*state_->interrupts : nullptr;
  // A signal that came first is abandoning the run and ending the process.
  if (interrupts != nullptr && !interrupts->begin_placing()) return fail("the run was interrupted");
  // However the step ends, a signal put off meanwhile is told, then acted on once the run has
  // told the rest (see `end_by_deferred_interrupt`).
  std::optional<bool> succeeded;  // none when the step ends by an exception
  struct Placing {
    InterruptHandler* interrupts;
    OutputTree& tree;
    const std::optional<bool>& succeeded;
    ~Placing() {
      if (interrupts == nullptr) return;
      const int sig = interrupts->end_placing();
      if (sig == 0) return;
      g_deferred_signal.store(sig);
      try {
        print_err(placing_outcome(sig, succeeded, tree.commit_undone()));
      } catch (...) {
        // memory ran out: the signal still ends the run
      }
    }
  } placing{interrupts, tree, succeeded};

  if (const std::optional<int> fd = interrupts != nullptr ? commit_pause_descriptor() : std::nullopt) {
    tree.pause_after_first_rename([interrupts, fd = *fd] {
      constexpr char kLine[] = "renamed\n";
      (void)!::write(fd, kLine, sizeof kLine - 1);
      ::close(fd);
      interrupts->await_deferred();
    });
  }
  Result<void> result = tree.commit();
  if (result) state_->committed = true;
  if (result && then) result = then();
  succeeded = result.has_value();
  return result;
}

OutputRun::~OutputRun() {
  if (!state_) return;
  if (!state_->committed) state_->tree->abandon();
  state_->interrupts.reset();
  state_->tree->close();
}

}  // namespace kt
