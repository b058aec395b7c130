// The threads a run starts beside its main one. Each gets a small stack rather than the
// system's default (8 MB of address space a thread, almost none of it ever touched, which a
// limit on the address space such as `ulimit -v` counts in full), starts with the signals that
// end a run blocked (the run's own watcher takes them, see output/run.cpp), and keeps what its
// body throws for the thread that joins it: an exception never ends the process from a thread.
#pragma once

#include <signal.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace kt {

// The stack of a thread the run starts. Nothing a run does on its threads recurses: the
// deepest use is a renderer's or libpq's frames, and the resolver's (getaddrinfo keeps its
// buffers on the stack up to a quarter of it, at most 64 KiB).
inline constexpr size_t kThreadStackBytes = size_t{1} << 20;

// Bounds the heaps that the C library's allocator makes for threads to a quarter of the limit
// on the address space, when there is one (RLIMIT_AS, as `ulimit -v` sets it): each such heap
// reserves 64 MiB of address space, and a run would otherwise make one for nearly every thread
// it starts, many times what it takes. Without a limit nothing changes. Called before any thread
// starts.
void fit_thread_heaps_to_address_space();

// The number of CPUs this process may run on (its affinity mask; 1 when it cannot be told).
size_t usable_cpus();

// The signals that end a run from outside: a terminal's interrupt and quit keys, the end of
// its session, a request to terminate.
sigset_t interrupt_signals();

// A hook for tests: with KT_TEST_ALLOCATION_FAILS_ON naming `place` ("writer": a writing job
// once it has written a batch; "pass": a connection's worker before a pass; "render": the
// rendering of a chunk ahead of the writer, on a worker of the pool or, when none has taken the
// chunk, on the writer's thread; "commit": a thread that puts staged files in place once it has
// renamed one; "table": a record of the run's paths as it takes a new block for their text),
// the first thread to come there asks for a gibibyte, which a test's
// limit on the address space refuses: a real allocation failing where a larger tree would make
// one fail. Does nothing otherwise.
void test_allocation_point(const char* place);

// A hook for tests: with KT_TEST_PAUSE_ON naming `place` ("writer-leaves": a writing job that
// has found no more files to write, before it counts itself gone), every thread that comes
// there sleeps 20 ms, widening the window in which another thread may act. Does nothing
// otherwise.
void test_pause_point(const char* place);

struct ThreadState;

// A thread of the run. Unlike std::thread, a thread still running when its object goes is
// joined, not a reason to end the process.
class Thread {
 public:
  Thread() = default;
  // Starts `body` on a new thread. Throws std::system_error when the system refuses a thread,
  // as std::thread does.
  explicit Thread(std::move_only_function<void()> body, size_t stack_bytes = kThreadStackBytes);
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return state_ != nullptr; }

  // Waits for the thread to end: what its body threw, or null.
  [[nodiscard]] std::exception_ptr join();

  // Lets the thread run on alone; what it throws is dropped.
  void detach();

 private:
  void join_quietly() noexcept;

  pthread_t id_{};
  std::shared_ptr<ThreadState> state_;
};

}  // namespace kt
