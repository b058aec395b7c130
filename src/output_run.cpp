// A run's hold on its output tree: the lock, the commit, and the undoing of a run that ends
// without committing, by an error or by a signal.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "output_tree.h"

namespace kt {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// While it lives, the signals that end a run interactively are taken on a thread of their own:
// the tree is abandoned, then the process ends by the signal as it would have without it.
// Threads started meanwhile inherit the blocked signals, so that none of them is ended first.
class InterruptHandler {
 public:
  explicit InterruptHandler(OutputTree& tree) : tree_(tree) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterruptSignals) sigaddset(&set, sig);
    if (::pthread_sigmask(SIG_BLOCK, &set, &previous_) != 0) return;
    blocked_ = true;
    signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signal_fd_ < 0 || stop_fd_ < 0) return;
    try {
      thread_ = std::thread([this] { wait(); });
    } catch (const std::system_error&) {
      // without the thread the signals stay blocked until the run ends, then take effect
    }
  }

  ~InterruptHandler() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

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
      tree_.abandon();
      ::signal(sig, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, sig);
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
    }
  }

  OutputTree& tree_;
  sigset_t previous_{};
  bool blocked_ = false;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace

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

Result<void> OutputRun::commit() {
  KT_TRY(state_->tree->commit());
  state_->committed = true;
  return {};
}

OutputRun::~OutputRun() {
  if (!state_) return;
  if (!state_->committed) state_->tree->abandon();
  state_->interrupts.reset();
  state_->tree->close();
}

}  // namespace kt
