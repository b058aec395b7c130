// The pool size, the judging of pass outcomes, the failure summary, and the serial and
// pooled runs of a pass table over real connections.
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/task_pool.h"
#include "output/tree.h"
#include "pg_exec.h"
#include "run/extract.h"
#include "server/connection.h"

namespace kt {
namespace {

// The empty braces make a Result<void> that holds a value, which is a success. The index is the
// pass's place in the table, and the collecting tests below expect results in that order, whatever
// order the outcomes arrive in.
PassOutcome succeeded(std::string name, size_t index) {
  return {std::move(name), index, {}};
}

PassOutcome failed(std::string name, size_t index, Error error) {
  return {std::move(name), index, std::unexpected(std::move(error))};
}

// The inner error is the cause and the outer text is added as context in front of it, so
// chained("early", "cause") prints on one line as "early: cause".
Error chained(std::string outer, std::string inner) {
  return Error(std::move(inner)).add_context(std::move(outer));
}

// Throws instead of asserting, since a fatal gtest assertion can only stand in a function that
// returns void. The exception then fails the calling test.
std::shared_ptr<Client> must_connect() {
  auto settings = test::server_settings(test::pg17());
  auto client = connect(*settings);
  if (!client) throw std::runtime_error(client.error().one_line());
  return *client;
}

// Each open connection has a server process of its own, so this number tells which connection of a
// pool ran a pass.
int backend_pid(Client& client) {
  return client.query_one("select pg_catalog.pg_backend_pid()")->int4(0).value();
}

TEST(PoolSize, IsTheJobsOrTheCpuCountCappedAtThePassCount) {
  struct Case {
    size_t jobs, cpus, passes, expected;
  };
  // Zero jobs leaves the choice to the CPU count: 8 CPUs for 23 passes give 8, and 64 give 23. A
  // number of jobs that is set ignores the CPUs, so 30 jobs on 4 CPUs give 23. The result is never
  // below 1, even with 0 CPUs or 0 passes.
  const Case cases[] = {
      {1, 8, 23, 1},   {0, 8, 23, 8},    {0, 64, 23, 23}, {0, 1, 23, 1}, {0, 0, 23, 1},
      {30, 4, 23, 23}, {100, 1, 23, 23}, {4, 8, 3, 3},    {0, 8, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pool_size(c.jobs, c.cpus, c.passes), c.expected)
        << "jobs " << c.jobs << ", cpus " << c.cpus << ", passes " << c.passes;
  }
  // The count depends on the machine that runs the test, so only its lower bound can be checked
  // here.
  EXPECT_GE(usable_cpus(), 1u);
}

// The usable CPUs are the ones the process may run on, not the ones the machine has.
TEST(UsableCpus, FollowTheAffinityMask) {
  // The mask is kept so that it can be put back: the tests after this one may run in the same
  // process and should have all its CPUs again.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "needs two CPUs to narrow the mask to";
  cpu_set_t two;
  CPU_ZERO(&two);
  // Takes the first two CPUs of the saved mask, not simply 0 and 1, which the process may not be
  // allowed to use. A saved mask of 2, 3 and 5 gives 2 and 3.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  // Read while the mask is narrow, but compared only after the saved mask is back, so a wrong
  // count cannot leave the narrow one in place.
  size_t usable = usable_cpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usable, 2u);
}

TEST(EnsurePoolNotEmpty, RefusesAnEmptyPool) {
  auto empty = ensure_pool_not_empty({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().one_line(), "internal error: extraction pool is empty");
}

// Marks the error with the code for a lost connection. Its text varies between the outcomes below,
// and the code has to survive the context that is added on the way to the run's error.
Error lost(std::string message) {
  return Error(std::move(message)).set_code(kConnectionLost);
}

// In the first case the failures arrive with indexes 13, 23 and 4, and the one with 4 is returned.
// Worker failures carry 23, above the other indexes here, so one is returned only when no pass has
// failed itself.
TEST(CollectPassResults, FailFastReturnsTheFailureWithTheLowestIndex) {
  struct Case {
    std::string label;
    std::vector<PassOutcome> outcomes;
    // Without a value, the call must succeed and give an empty list of failures.
    std::optional<std::string> error;
  };
  std::vector<Case> cases;
  cases.push_back({"two failures out of order",
                   {succeeded("extensions", 0), failed("indexes", 13, Error("late")),
                    failed("worker", 23, Error("panicked")),
                    failed("sequences", 4, chained("early", "cause")), succeeded("schemas", 1)},
                   "sequences extraction failed: early: cause"});
  cases.push_back(
      {"only a worker failed",
       {failed("worker", 23, Error("panicked")), succeeded("schemas", 1), succeeded("extensions", 0)},
       "worker extraction failed: panicked"});
  cases.push_back({"nothing failed", {succeeded("schemas", 1), succeeded("extensions", 0)}, std::nullopt});
  cases.push_back({"no outcomes", {}, std::nullopt});
  // Not a const reference, because each case's outcomes are moved into the call.
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Failing fast hands the error to the caller and prints nothing, so standard error must stay
    // empty in the failing cases too.
    testing::internal::CaptureStderr();
    auto result = collect_pass_results(std::move(c.outcomes), false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().one_line(), *c.error);
    } else {
      ASSERT_TRUE(result) << result.error().one_line();
      EXPECT_TRUE(result->empty());
    }
  }
}

// Both worker outcomes have index 23 and must keep the order they arrived in, task 2 before task
// 1. Ordering by index therefore has to be stable.
TEST(CollectPassResults, ContinueOnErrorWarnsInPassOrderWithWorkersLast) {
  std::vector<PassOutcome> outcomes = {
      failed("worker", 23, Error("extraction worker task panicked: task 2 panicked")),
      failed("indexes", 13, Error("late")),
      succeeded("extensions", 0),
      failed("worker", 23, Error("extraction worker task panicked: task 1 panicked")),
      failed("sequences", 4, chained("early", "cause")),
  };
  testing::internal::CaptureStderr();
  auto failures = collect_pass_results(std::move(outcomes), true);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "warning: sequences extraction failed, continuing: early: cause\n"
      "warning: indexes extraction failed, continuing: late\n"
      "warning: worker extraction failed, continuing: extraction worker task panicked: task 2 panicked\n"
      "warning: worker extraction failed, continuing: extraction worker task panicked: task 1 panicked\n");
  // When continuing, failed passes still give a successful result: a list in the order of the
  // warnings. Each entry keeps the pass's name apart from its error, without the "extraction
  // failed" words of the warning.
  ASSERT_TRUE(failures);
  ASSERT_EQ(failures->size(), 4u);
  EXPECT_EQ((*failures)[0].pass, "sequences");
  EXPECT_EQ((*failures)[0].error, "early: cause");
  EXPECT_EQ((*failures)[1].pass, "indexes");
  EXPECT_EQ((*failures)[3].error, "extraction worker task panicked: task 1 panicked");
}

// A lost connection ends the run under --continue-on-error as well: the failures before it in
// pass order are warned about, the lost connection is the run's error, and nothing after it
// (the same loss on other connections) is shown again.
TEST(CollectPassResults, ALostConnectionEndsTheRunWhenContinuing) {
  // In pass order the failures are 4, 6, 10 and 13. Number 4 is an ordinary failure and is warned
  // about, 6 is the first lost connection and becomes the error, and 10 and 13 are not reported.
  std::vector<PassOutcome> outcomes = {
      failed("views", 10, lost("server closed the connection unexpectedly")),
      failed("sequences", 4, Error("broken object")),
      failed("tables", 6, lost("server closed the connection unexpectedly")),
      succeeded("extensions", 0),
      failed("indexes", 13, lost("no connection to the server")),
  };
  testing::internal::CaptureStderr();
  auto result = collect_pass_results(std::move(outcomes), true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: sequences extraction failed, continuing: broken object\n");
  ASSERT_FALSE(result);
  // The chain runs from the outermost context to the cause, so the pass's name comes first.
  EXPECT_EQ(result.error().chain(), (std::vector<std::string>{"tables extraction failed",
                                                              "server closed the connection unexpectedly"}));
  EXPECT_EQ(result.error().code(), kConnectionLost);
}

// An empty list gives no summary at all, so a caller can tell a complete run from a partial one.
// One failure and several differ in "pass" and "passes".
TEST(FailureSummary, CountsThePassesAndListsThemInOrder) {
  EXPECT_EQ(failure_summary({}), std::nullopt);
  EXPECT_EQ(failure_summary({{"views", "boom: why"}}),
            "1 extraction pass failed under --continue-on-error (the tree is partial):\n"
            "  - views: boom: why");
  EXPECT_EQ(failure_summary({{"sequences", "a"}, {"worker", "b"}}),
            "2 extraction passes failed under --continue-on-error (the tree is partial):\n"
            "  - sequences: a\n"
            "  - worker: b");
  EXPECT_EQ(worker_panicked_error("task 3 panicked").chain(),
            std::vector<std::string>{"extraction worker task panicked: task 3 panicked"});
}

// The middle one of three passes fails. Failing fast leaves two outcomes, the failed one last, and
// a pass that was not started has no outcome. Continuing leaves three.
TEST(SerialRun, StopsAfterTheFirstFailureUnlessContinuing) {
  auto client = must_connect();
  Settings settings;
  for (bool continue_on_error : {false, true}) {
    SCOPED_TRACE(continue_on_error ? "continue on error" : "fail fast");
    std::vector<std::string> ran;
    // The entry keeps a reference to ran, so it must be run before the current round of the loop
    // ends. Each pass notes its name before it fails, so a failed pass also counts as run.
    auto pass = [&ran](std::string_view name, bool fails) {
      return PassEntry{
          name,
          [&ran, name, fails](Client& c, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
            KT_TRY(c.query_one("select 1"));
            ran.emplace_back(name);
            if (fails) return fail(std::string(name) + " failed");
            return {};
          }};
    };
    std::vector<PassEntry> table = {pass("a", false), pass("b", true), pass("c", false)};
    // Declared before the tree, which is given a pointer to it: locals are destroyed in reverse
    // order, so the workers outlive the tree.
    TaskPool workers(1 + writing_workers());
    OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
    auto outcomes = run_passes_serially(table, *client, settings, Discoveries{}, tree, continue_on_error);
    std::vector<std::string> expected_ran = {"a", "b"};
    if (continue_on_error) expected_ran.push_back("c");
    EXPECT_EQ(ran, expected_ran);
    ASSERT_EQ(outcomes.size(), expected_ran.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
      EXPECT_EQ(outcomes[i].name, expected_ran[i]);
      EXPECT_EQ(outcomes[i].index, i);
      EXPECT_EQ(outcomes[i].result.has_value(), i != 1);
    }
  }
}

constexpr size_t kPasses = 12;
// The name at position i belongs to pass i, which lets the tests check an outcome's name against
// its index.
const std::array<std::string, kPasses> kNames = {"p0", "p1", "p2", "p3", "p4",  "p5",
                                                 "p6", "p7", "p8", "p9", "p10", "p11"};

// What one pooled run leaves behind. The counters are atomic because passes run on several threads
// at once. Atomics can be neither copied nor moved, so run_pool fills a PoolRun that its caller
// owns.
struct PoolRun {
  std::vector<PassOutcome> outcomes;
  std::array<std::atomic<int>, kPasses> runs{};
  std::array<std::atomic<int>, kPasses> pids{};
};

// Runs a table of kPasses passes over `pool`; each pass counts its run and records the
// backend it ran on; `throwing` (when set) throws from the pass of that index.
void run_pool(PoolRun& run, const std::vector<std::shared_ptr<Client>>& pool, std::optional<size_t> throwing,
              std::function<void()> thrower = {}) {
  std::vector<PassEntry> table;
  for (size_t i = 0; i < kPasses; ++i) {
    table.push_back({kNames[i],
                     [&run, i, throwing, thrower](Client& client, const Settings&, const Discoveries&,
                                                  OutputTree&) -> Result<void> {
                       // Counted before anything can throw, so a pass that throws still shows as
                       // run.
                       run.runs[i]++;
                       run.pids[i] = backend_pid(client);
                       // An empty optional equals no index, so without a throwing pass the
                       // default, empty thrower is never called.
                       if (throwing == i) thrower();
                       return {};
                     }});
  }
  Settings settings;
  TaskPool workers(pool.size() + writing_workers());
  OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
  // Runs with continue_on_error set, so a pass that throws does not keep the others from being
  // run.
  run.outcomes = run_passes_in_pool(table, pool, settings, Discoveries{}, tree, true);
}

TEST(WorkerPool, RunsEveryPassExactlyOnceOnThePoolConnections) {
  std::vector<std::shared_ptr<Client>> pool = {must_connect(), must_connect(), must_connect()};
  std::set<int> pool_pids;
  for (auto& client : pool) pool_pids.insert(backend_pid(*client));

  PoolRun run;
  run_pool(run, pool, std::nullopt);
  ASSERT_EQ(run.outcomes.size(), kPasses);
  // Twelve outcomes with twelve different indexes, each below 12, mean that every pass has exactly
  // one outcome. Names are looked up by index, so the order of the outcomes does not matter.
  std::set<size_t> indices;
  for (const auto& outcome : run.outcomes) {
    EXPECT_TRUE(outcome.result);
    ASSERT_LT(outcome.index, kPasses);
    EXPECT_EQ(outcome.name, kNames[outcome.index]);
    indices.insert(outcome.index);
  }
  EXPECT_EQ(indices.size(), kPasses);
  for (size_t i = 0; i < kPasses; ++i) {
    EXPECT_EQ(run.runs[i], 1) << kNames[i];
    EXPECT_TRUE(pool_pids.contains(run.pids[i])) << kNames[i] << " ran on backend " << run.pids[i];
  }
}

// The exception ends the worker that took p5, and the other two run what is left. p5 has no
// outcome of its own: in its place stands one named "worker" with index 12, which is kPasses and
// so comes after every pass.
TEST(WorkerPool, APassThatThrowsBecomesOneWorkerOutcomeAfterEveryPass) {
  struct Case {
    std::string label;
    std::function<void()> thrower;
    std::string description;  // after "task N "
  };
  // Only a standard exception has a message to quote; a thrown int leaves just the word
  // "panicked".
  const Case cases[] = {
      {"exception with a message", [] { throw std::runtime_error("boom"); },
       "panicked with message \"boom\""},
      {"anything else", [] { throw 42; }, "panicked"},
  };
  std::vector<std::shared_ptr<Client>> pool = {must_connect(), must_connect(), must_connect()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PoolRun run;
    run_pool(run, pool, 5, c.thrower);
    for (size_t i = 0; i < kPasses; ++i) EXPECT_EQ(run.runs[i], 1) << kNames[i];

    size_t workers = 0;
    for (const auto& outcome : run.outcomes) {
      if (outcome.name != "worker") {
        EXPECT_TRUE(outcome.result) << outcome.name;
        EXPECT_NE(outcome.index, 5u);
        continue;
      }
      ++workers;
      EXPECT_EQ(outcome.index, kPasses);
      ASSERT_FALSE(outcome.result);
      const std::string& message = outcome.result.error().one_line();
      bool known = false;
      // Which of the three workers takes p5 is not fixed, so any task number from 1 to 3 is
      // accepted.
      for (int task = 1; task <= 3; ++task) {
        known |= message == fmt::format("extraction worker task panicked: task {} {}", task, c.description);
      }
      EXPECT_TRUE(known) << message;
    }
    EXPECT_EQ(workers, 1u);

    // Feeds the real outcomes to the collecting step, to show that a worker's failure is warned
    // about and listed like that of a pass.
    testing::internal::CaptureStderr();
    auto failures = collect_pass_results(run.outcomes, true);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failures);
    ASSERT_EQ(failures->size(), 1u);
    EXPECT_EQ(failures->back().pass, "worker");
    EXPECT_TRUE(
        err.starts_with("warning: worker extraction failed, continuing: extraction worker task panicked: "))
        << err;
  }
}

}  // namespace
}  // namespace kt

namespace kt {
namespace {

// A pool stops taking passes once one has failed the run: without --continue-on-error at the
// first failure, and with it once memory has run out; a failure that only fails its pass
// leaves the others to run under --continue-on-error. On one connection the order is fixed, so
// exactly the passes up to the failed one run; on three, the passes the other connections were
// running end, and the slow passes after it are not all started.
TEST(WorkerPool, NoPassStartsOnceOneHasFailedTheRun) {
  // stops says that the failure must keep further passes from starting. throws says that p3 throws
  // instead of returning an error, which also costs the pool the worker that ran it.
  struct Case {
    std::string label;
    bool continue_on_error;
    std::function<Result<void>()> failure;
    bool stops;
    bool throws = false;
  };
  // On one connection the five cases run 4, 12, 4, 4 and 4 passes. On three they run fewer than
  // 12, 12, fewer than 12, 12 and fewer than 12.
  const Case cases[] = {
      {"a failed pass, fail-fast", false, [] { return fail("p3 failed"); }, true},
      {"a failed pass, continuing", true, [] { return fail("p3 failed"); }, false},
      {"a pass that throws, fail-fast", false, []() -> Result<void> { throw std::runtime_error("boom"); }, true,
       true},
      {"a pass that throws, continuing", true, []() -> Result<void> { throw std::runtime_error("boom"); }, false,
       true},
      {"memory ran out, continuing", true, []() -> Result<void> { throw std::bad_alloc(); }, true, true},
  };
  // Opened once and shared by all cases, so a connection on which a pass threw must still serve
  // the next case.
  std::vector<std::shared_ptr<Client>> connections = {must_connect(), must_connect(), must_connect()};
  for (const Case& c : cases) {
    for (size_t size : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(fmt::format("{}, {} connection(s)", c.label, size));
      std::vector<std::shared_ptr<Client>> pool(connections.begin(), connections.begin() + size);
      std::array<std::atomic<int>, kPasses> runs{};
      std::vector<PassEntry> table;
      for (size_t i = 0; i < kPasses; ++i) {
        table.push_back({kNames[i], [&, i](Client& client, const Settings&, const Discoveries&,
                                            OutputTree&) -> Result<void> {
                           // The count comes before the failure, so p3 is counted whether it
                           // returns an error or throws.
                           runs[i]++;
                           if (i == 3) return c.failure();
                           // The passes after the failed one take a while, as real ones do.
                           KT_TRY(client.query_one(i > 3 ? "select pg_catalog.pg_sleep(0.2)" : "select 1"));
                           return {};
                         }});
      }
      Settings settings;
      TaskPool workers(pool.size() + writing_workers());
      OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
      auto outcomes = run_passes_in_pool(table, pool, settings, Discoveries{}, tree, c.continue_on_error);
      size_t ran = 0;
      for (size_t i = 0; i < kPasses; ++i) {
        EXPECT_LE(runs[i], 1) << kNames[i];
        ran += runs[i];
      }
      // Passes are taken in table order, so p0 to p2 have been started before p3 can fail,
      // whatever the size of the pool.
      for (size_t i = 0; i <= 3; ++i) EXPECT_EQ(runs[i], 1) << kNames[i];
      if (size == 1 && (c.stops || c.throws)) {
        // Nothing runs after the failed pass; a worker that a pass threw out of is gone with it.
        EXPECT_EQ(ran, 4u);
      } else if (!c.stops) {
        // Reached when a returned error is continued past, on either pool size, and when a pass
        // throws with three connections, where the two workers left finish the table.
        EXPECT_EQ(ran, kPasses);
      } else {
        // The other connections end the passes they had taken when p3 failed.
        EXPECT_LT(ran, kPasses);
      }
      // A returned error stands under p3 and a thrown one under "worker". The failure is searched
      // for because its place among the outcomes is not fixed on three connections.
      auto failure = std::find_if(outcomes.begin(), outcomes.end(), [](const PassOutcome& o) { return !o.result; });
      ASSERT_NE(failure, outcomes.end());
      EXPECT_TRUE(failure->name == "p3" || failure->name == "worker") << failure->name;
    }
  }
}

}  // namespace
}  // namespace kt
