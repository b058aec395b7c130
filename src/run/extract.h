// The pass table of a live extraction and the two ways of running it: serially on one
// connection, or through one worker per pool connection drawing passes from a shared counter;
// either way on the workers of the tree's task pool. Also the judging of the outcomes under fail-fast or continue-on-error.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/threads.h"
#include "catalog/pass_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/batches.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One row of the pass table: the pass name (also its kind directory) and the pass, which
// writes its files into the run's tree.
struct PassEntry {
  std::string_view name;
  std::function<LivePass> run;
};

// The result of one pass; `index` is the pass's row in the table, or the pass count for a
// worker that ended abnormally (named "worker").
struct PassOutcome {
  std::string name;
  size_t index = 0;
  Result<void> result;
};

// A failure remembered under --continue-on-error: the pass name and the error on one line.
struct PassFailure {
  std::string pass;
  std::string error;
};

// The passes of a live extraction, one per kind of the layout, in run and report order
// (run/passes.cpp).
std::vector<PassEntry> pass_table();

// Number of connections: `jobs`, or for 0 the CPU count (at least 1); never more than the
// number of passes.
size_t pool_size(size_t jobs, size_t cpus, size_t pass_count);

Result<void> ensure_pool_not_empty(const std::vector<std::shared_ptr<Client>>& pool);

// True for a failure because the connection to the server was lost.
bool lost_connection(const Result<void>& result);

// True for a failure that ends the run under --continue-on-error too: a lost connection, or
// memory that ran out.
bool ends_the_run(const Result<void>& result);

// Runs one pass inside a savepoint of the run's transaction (when one is open), rolled back
// when the pass fails, so that a catalog query the server refused leaves the transaction
// usable for the passes after it and for the globals, instead of failing them all with
// "current transaction is aborted". A pass that outwaited the lock wait timeout gets a
// message naming the relations other sessions keep locked.
Result<void> run_pass(const PassEntry& pass, Client& client, const Settings& settings,
                      const Discoveries& found, OutputTree& tree);

// Runs the table on one connection (a worker of the tree's pool helping with the batches),
// stopping after the first failure unless
// `continue_on_error`, and after a failure that ends the run in any case. `batch_limit` as for `WorkShare`.
std::vector<PassOutcome> run_passes_serially(const std::vector<PassEntry>& table, Client& client,
                                             const Settings& settings, const Discoveries& found,
                                             OutputTree& tree, bool continue_on_error,
                                             size_t batch_limit = 0);

// Whether the passes of a pool go on after a failure: not without `continue_on_error`, nor
// after a failure that ends the run in any case. Shared by the pool's workers.
struct PassStop {
  bool continue_on_error = false;
  std::atomic<bool> stopped{false};
  // Notes the result of a pass that ran.
  void note(const Result<void>& result);
};

// One worker's loop: takes the next pass index from `next_pass` until it passes the table;
// then, with a share, helps with the batches of the passes still running until all have ended.
// With a `stop`, a pass index taken once it has stopped is not run (it counts as ended), and the
// worker's failures are noted in it.
std::vector<PassOutcome> run_extraction_worker(const std::vector<PassEntry>& table, Client& client,
                                               const Settings& settings, const Discoveries& found,
                                               OutputTree& tree, std::atomic<size_t>& next_pass,
                                               WorkShare* share = nullptr, PassStop* stop = nullptr);

// Work of the run that is no pass and writes no file (a count the run reports, for instance):
// it reads on the pool's first connection, inside a savepoint of the run's transaction, before
// that connection takes its first pass, so that its time overlaps the passes the other
// connections run. Its outcome is left in `result`.
struct LeadTask {
  std::function<Result<void>(Client&)> run;
  Result<void> result{};
};

// Runs the table over the pool of connections: one task per connection on the tree's task
// pool (one that no worker starts runs on this thread as it waits).
// Every pass runs at most once; idle connections share the batches of the passes still
// running. Once a pass has failed, unless `continue_on_error`, and once a failure that ends the
// run in any case has come, no further pass starts: the call returns as soon as the passes
// running then have ended, with the outcomes of the passes that ran. A worker that ends
// abnormally becomes one "worker" outcome. `batch_limit` as for `WorkShare`. With a
// `lead_task`, the first connection runs it before any pass.
std::vector<PassOutcome> run_passes_in_pool(const std::vector<PassEntry>& table,
                                            const std::vector<std::shared_ptr<Client>>& pool,
                                            const Settings& settings, const Discoveries& found,
                                            OutputTree& tree, bool continue_on_error,
                                            size_t batch_limit = 0, LeadTask* lead_task = nullptr);

// Judges the outcomes in pass order: without `continue_on_error` the first failure's error,
// under "{pass} extraction failed"; otherwise one warning line per failure on standard error
// and the failure list, unless a failure ends the run (a lost connection, memory that ran
// out): that failure is the run's error then, as without `continue_on_error`.
Result<std::vector<PassFailure>> collect_pass_results(std::vector<PassOutcome> outcomes,
                                                      bool continue_on_error);

void record_pass_failure(std::vector<PassFailure>& failures, std::string_view pass, const Error& error);

// The failure summary printed at the end of a partial run; none for an empty list.
std::optional<std::string> failure_summary(const std::vector<PassFailure>& failures);

// "extraction worker task panicked: {description}".
Error worker_panicked_error(std::string_view description);

// The error of the exception `thrown` that ended worker `task` (counted from 1): for
// std::bad_alloc the out-of-memory error, else the panicked error with the exception's
// message when it has one.
Error worker_error(const std::exception_ptr& thrown, size_t task);

}  // namespace kt
