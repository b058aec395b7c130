#include "run/extract.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include "base/console.h"
#include "base/text.h"
#include "base/task_pool.h"
#include "base/threads.h"
#include "output/output.h"

namespace kt {

size_t pool_size(size_t jobs, size_t cpus, size_t pass_count) {
  size_t size = jobs != 0 ? jobs : std::max<size_t>(cpus, 1);
  return std::min(size, std::max<size_t>(pass_count, 1));
}

Result<void> ensure_pool_not_empty(const std::vector<std::shared_ptr<Client>>& pool) {
  if (pool.empty()) return fail("internal error: extraction pool is empty");
  return {};
}

namespace {

// The relations of this database on which another session holds, or waits for, an ACCESS
// EXCLUSIVE lock: the only lock mode that makes a reader wait.
const char* const kExclusiveLocksQuery = R"(
select distinct		"n"."nspname",
			"c"."relname"
	from		"pg_catalog"."pg_locks" "l"
	join		"pg_catalog"."pg_class" "c"
		on	"c"."oid" = "l"."relation"
	join		"pg_catalog"."pg_namespace" "n"
		on	"n"."oid" = "c"."relnamespace"
	where		"l"."locktype" = 'relation'
		and	"l"."mode" = 'AccessExclusiveLock'
		and	"l"."pid" is distinct from "pg_backend_pid" ()
		and	"l"."database" = (
				select	"d"."oid"
				from	"pg_catalog"."pg_database" "d"
				where	"d"."datname" = "current_database" ()
			)
	order by	1, 2
)";

// Names the relations a pass that outwaited the lock wait timeout was waiting for, asked once
// the wait was given up: those another session keeps locked. The error says so in place of the
// client's account, which could not name them.
void name_locked_relations(Error& error, Client& client, const Settings& settings) {
  std::vector<std::string> relations;
  if (auto rows = client.query(kExclusiveLocksQuery)) {
    for (const Row& row : *rows) {
      auto schema = row.text(0);
      auto name = row.text(1);
      if (schema && name) relations.push_back(fmt::format("\"{}\".\"{}\"", *schema, *name));
    }
  }
  if (relations.empty()) return;
  std::string held =
      relations.size() == 1
          ? fmt::format("for a lock on {}, which another session holds in ACCESS EXCLUSIVE mode", relations.front())
          : fmt::format("for a lock on one of {}, which other sessions hold in ACCESS EXCLUSIVE mode",
                        join(relations, ", "));
  error.replace_message(lock_wait_message(settings.lock_wait_timeout),
                        lock_wait_message(settings.lock_wait_timeout, held));
}

}  // namespace

bool lost_connection(const Result<void>& result) {
  return !result && result.error().code() == kConnectionLost;
}

bool ends_the_run(const Result<void>& result) {
  return !result && (result.error().code() == kConnectionLost || result.error().code() == kOutOfMemory);
}

namespace {

// Runs the pass inside a savepoint of its own when the client is in a transaction.
Result<void> run_pass_in_savepoint(const PassEntry& pass, Client& client, const Settings& settings,
                                   const Discoveries& found, OutputTree& tree) {
  if (!client.in_transaction()) return pass.run(client, settings, found, tree);
  KT_TRY_CTX(client.batch_execute("savepoint \"kelpie_pass\""),
             fmt::format("Failed to set the savepoint of the {} pass", pass.name));
  Result<void> result = pass.run(client, settings, found, tree);
  if (!result) {
    // The pass's own error is the outcome; a lost connection cannot roll back, and says so there.
    if (!client.batch_execute("rollback to savepoint \"kelpie_pass\"")) return result;
    if (result.error().code() == kLockNotAvailable) name_locked_relations(result.error(), client, settings);
    return result;
  }
  return context(client.batch_execute("release savepoint \"kelpie_pass\""),
                 fmt::format("Failed to release the savepoint of the {} pass", pass.name));
}

}  // namespace

Result<void> run_pass(const PassEntry& pass, Client& client, const Settings& settings,
                      const Discoveries& found, OutputTree& tree) {
  // The pass's files reach the disk on the run's workers while it reads on; it has ended once
  // the last of them is written.
  BackgroundWrites writes(tree);
  Result<void> result = run_pass_in_savepoint(pass, client, settings, found, writes.tree());
  Result<void> written = writes.finish();
  if (result && !written) return written;
  return result;
}

std::vector<PassOutcome> run_passes_serially(const std::vector<PassEntry>& table, Client& client,
                                             const Settings& settings, const Discoveries& found,
                                             OutputTree& tree, bool continue_on_error, size_t batch_limit) {
  // A second thread shares the connection: while one thread renders and writes the files of a
  // batch, the other reads the next batch.
  WorkShare share(1, table.size(), batch_limit, true);
  ClientWorkShare current(client, &share);
  // The helper stops once no pass is left, however this thread leaves.
  struct Helper {
    WorkShare& share;
    TaskGroup group;
    ~Helper() {
      share.passes_ended();
      (void)group.wait();  // `help` throws nothing: a batch's failure is its outcome
    }
  } helper{share, TaskGroup(pool_of(tree))};
  try {
    helper.group.run([&] { share.help(client); });
  } catch (const std::bad_alloc&) {
    // without it, the batches run one after the other on this thread
  }
  std::vector<PassOutcome> outcomes;
  for (size_t index = 0; index < table.size(); ++index) {
    Result<void> result = run_pass(table[index], client, settings, found, tree);
    share.pass_finished();
    bool failed = !result;
    bool ends = ends_the_run(result);
    outcomes.push_back({std::string(table[index].name), index, std::move(result)});
    // Nothing more can be read over a lost connection, nor made without memory.
    if (failed && (!continue_on_error || ends)) break;
  }
  return outcomes;
}

void PassStop::note(const Result<void>& result) {
  if (!result && (!continue_on_error || ends_the_run(result))) stopped.store(true);
}

std::vector<PassOutcome> run_extraction_worker(const std::vector<PassEntry>& table, Client& client,
                                               const Settings& settings, const Discoveries& found,
                                               OutputTree& tree, std::atomic<size_t>& next_pass,
                                               WorkShare* share, PassStop* stop) {
  ClientWorkShare current(client, share);
  // Every pass taken counts as ended, even one that leaves by an exception, so that the
  // helpers waiting for the last pass stop.
  struct Finished {
    WorkShare* share;
    ~Finished() {
      if (share) share->pass_finished();
    }
  };
  std::vector<PassOutcome> outcomes;
  while (true) {
    size_t index = next_pass.fetch_add(1);
    if (index >= table.size()) break;
    Finished finished{share};
    // Once a pass has failed the run, the passes not yet started are not: they count as ended.
    if (stop != nullptr && stop->stopped.load()) continue;
    test_allocation_point("pass");
    outcomes.push_back(
        {std::string(table[index].name), index, run_pass(table[index], client, settings, found, tree)});
    if (stop != nullptr) stop->note(outcomes.back().result);
  }
  if (share) share->help(client);
  return outcomes;
}

std::vector<PassOutcome> run_passes_in_pool(const std::vector<PassEntry>& table,
                                            const std::vector<std::shared_ptr<Client>>& pool,
                                            const Settings& settings, const Discoveries& found,
                                            OutputTree& tree, bool continue_on_error, size_t batch_limit,
                                            LeadTask* lead_task) {
  struct WorkerResult {
    std::vector<PassOutcome> outcomes;
    std::exception_ptr abnormal;  // what ended the worker, when it did not return
  };
  std::atomic<size_t> next_pass{0};
  PassStop stop{continue_on_error};
  WorkShare share(pool.size(), table.size(), batch_limit);
  std::vector<WorkerResult> results(pool.size());
  auto work = [&](size_t i) {
    try {
      if (i == 0 && lead_task) {
        const PassEntry task{"lead task", [&](Client& client, const Settings&, const Discoveries&,
                                              OutputTree&) { return lead_task->run(client); }};
        lead_task->result = run_pass_in_savepoint(task, *pool[i], settings, found, tree);
      }
      results[i].outcomes =
          run_extraction_worker(table, *pool[i], settings, found, tree, next_pass, &share, &stop);
    } catch (const std::bad_alloc&) {
      // Told once every worker has ended: keeping it allocates nothing. A worker that ended so
      // is a failed pass that ends the run: no further pass starts.
      results[i].abnormal = std::current_exception();
      stop.stopped.store(true);
    } catch (...) {
      results[i].abnormal = std::current_exception();
      if (!continue_on_error) stop.stopped.store(true);
    }
  };
  // A worker the pool does not start in time (it has too few, or none) runs on this thread as
  // it waits: the passes are still all taken, only with less concurrency.
  {
    TaskGroup workers(pool_of(tree));
    for (size_t i = 0; i < pool.size(); ++i) workers.run([&work, i] { work(i); });
    // `work` keeps what ends it: a task throws nothing.
    (void)workers.wait();
  }
  std::vector<PassOutcome> outcomes;
  outcomes.reserve(table.size());
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i].abnormal) {
      outcomes.push_back({"worker", table.size(), std::unexpected(worker_error(results[i].abnormal, i + 1))});
    } else {
      for (auto& outcome : results[i].outcomes) outcomes.push_back(std::move(outcome));
    }
  }
  return outcomes;
}

Result<std::vector<PassFailure>> collect_pass_results(std::vector<PassOutcome> outcomes,
                                                      bool continue_on_error) {
  std::stable_sort(outcomes.begin(), outcomes.end(),
                   [](const PassOutcome& a, const PassOutcome& b) { return a.index < b.index; });
  std::vector<PassFailure> failures;
  for (auto& outcome : outcomes) {
    if (outcome.result) continue;
    // A lost connection ends the run under either policy: the passes after it read nothing;
    // and so does memory that ran out.
    if (!continue_on_error || ends_the_run(outcome.result)) {
      Error error = std::move(outcome.result).error();
      error.add_context(fmt::format("{} extraction failed", outcome.name));
      return std::unexpected(std::move(error));
    }
    print_err(fmt::format("warning: {} extraction failed, continuing: {}", outcome.name,
                          outcome.result.error().one_line()));
    record_pass_failure(failures, outcome.name, outcome.result.error());
  }
  return failures;
}

void record_pass_failure(std::vector<PassFailure>& failures, std::string_view pass, const Error& error) {
  failures.push_back({std::string(pass), error.one_line()});
}

std::optional<std::string> failure_summary(const std::vector<PassFailure>& failures) {
  if (failures.empty()) return std::nullopt;
  std::string text =
      fmt::format("{} extraction {} failed under --continue-on-error (the tree is partial):", failures.size(),
                  failures.size() == 1 ? "pass" : "passes");
  for (const auto& failure : failures) text += fmt::format("\n  - {}: {}", failure.pass, failure.error);
  return text;
}

Error worker_panicked_error(std::string_view description) {
  return Error(fmt::format("extraction worker task panicked: {}", description));
}

Error worker_error(const std::exception_ptr& thrown, size_t task) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return out_of_memory_error(fmt::format("extraction worker task {}", task));
  } catch (const std::exception& e) {
    return worker_panicked_error(fmt::format("task {} panicked with message \"{}\"", task, e.what()));
  } catch (...) {
    return worker_panicked_error(fmt::format("task {} panicked", task));
  }
}

}  // namespace kt
