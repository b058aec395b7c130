#include "base/threads.h"

#include <cxxabi.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace kt {

struct ThreadState {
  std::move_only_function<void()> body;
  std::exception_ptr thrown;
};

namespace {

extern "C" void* run_thread(void* arg) {
  std::shared_ptr<ThreadState> state = std::move(*static_cast<std::shared_ptr<ThreadState>*>(arg));
  delete static_cast<std::shared_ptr<ThreadState>*>(arg);
  try {
    state->body();
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being cancelled: the unwinding must go on
  } catch (...) {
    // Keeping it takes no allocation: the exception lives on until the joiner lets go of it.
    state->thrown = std::current_exception();
  }
  state->body = nullptr;
  return nullptr;
}

}  // namespace

void test_allocation_point(const char* place) {
  static const char* const target = std::getenv("KT_TEST_ALLOCATION_FAILS_ON");
  static std::atomic<bool> done{false};
  if (target == nullptr || std::strcmp(target, place) != 0 || done.exchange(true)) return;
  auto block = std::make_unique_for_overwrite<char[]>(size_t{1} << 30);
  *static_cast<volatile char*>(block.get()) = 0;  // the allocation is not elided
}

void test_pause_point(const char* place) {
  static const char* const target = std::getenv("KT_TEST_PAUSE_ON");
  if (target == nullptr || std::strcmp(target, place) != 0) return;
  const timespec pause{0, 20'000'000};
  ::nanosleep(&pause, nullptr);
}

void fit_thread_heaps_to_address_space() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // What glibc reserves for the heap of a thread (twice the largest block it serves from one).
  constexpr rlim_t kThreadHeapBytes = rlim_t{64} << 20;
  const rlim_t thread_heaps = limit.rlim_cur / 4 / kThreadHeapBytes;
  // The main heap is one of the arenas counted.
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<rlim_t>(thread_heaps + 1, 1024)));
}

size_t usable_cpus() {
  // The mask grows until it holds every CPU the kernel knows of (more than cpu_set_t's 1024 on
  // the largest machines).
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    int rc = sched_getaffinity(0, size, set);
    int error = errno;
    int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? static_cast<size_t>(count) : 1;
    if (error != EINVAL) return 1;
  }
  return 1;
}

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

Thread::Thread(std::move_only_function<void()> body, size_t stack_bytes) {
  auto state = std::make_shared<ThreadState>();
  state->body = std::move(body);
  auto handed = std::make_unique<std::shared_ptr<ThreadState>>(state);
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "starting a thread");
  error = ::pthread_attr_setstacksize(&attributes, std::max<size_t>(stack_bytes, PTHREAD_STACK_MIN));
  // The new thread takes the signal mask of this one, with the run's interrupting signals added.
  const sigset_t blocked = interrupt_signals();
  sigset_t previous;
  const bool masked = ::pthread_sigmask(SIG_BLOCK, &blocked, &previous) == 0;
  if (error == 0) error = ::pthread_create(&id_, &attributes, run_thread, handed.get());
  if (masked) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "starting a thread");
  handed.release();  // the thread's own now
  state_ = std::move(state);
}

Thread::Thread(Thread&& other) noexcept : id_(other.id_), state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join_quietly();
    id_ = other.id_;
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  join_quietly();
}

std::exception_ptr Thread::join() {
  if (!state_) return nullptr;
  ::pthread_join(id_, nullptr);
  std::exception_ptr thrown = std::move(state_->thrown);
  state_.reset();
  return thrown;
}

void Thread::detach() {
  if (!state_) return;
  ::pthread_detach(id_);
  state_.reset();
}

void Thread::join_quietly() noexcept {
  if (state_) (void)join();
}

}  // namespace kt
