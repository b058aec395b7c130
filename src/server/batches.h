// Batches: a large pass cuts its objects into batches of consecutive items, so that the
// connections of a pool that have no pass left to take can share its work, all inside the
// run's one snapshot. Whatever the batches, the pass writes the same files with the same texts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "server/connection.h"

namespace kt {

// One batch: the items [begin, end) of the pass's list, run on `client`.
using BatchFn = std::function<Result<void>(Client& client, size_t begin, size_t end)>;

// How a pass wants its items cut: batches of at least `min` and at most `max` items.
struct BatchSizes {
  size_t min = 1;
  size_t max = SIZE_MAX;
};

// The batches of the passes that run on the connections of one run. A pass's thread runs
// batches of its own pass on its own connection while the workers that found no pass left to
// take run the others on theirs, each inside a savepoint of its own (rolled back when the batch
// fails), so that a failing batch leaves the helper's transaction usable for the batches after
// it.
//
// With one connection, a second thread may share it: the connection takes their statements one
// at a time, so that one thread reads a batch while the other renders and writes the files of
// the one before. Both then run their batches inside the pass's own savepoint. The batches then
// shrink towards the end of the pass (unless a limit is set), since the files of the last one
// are made while the connection has nothing to read.
class WorkShare {
 public:
  // `workers`: the number of connections; `pass_count`: the passes still to finish.
  // `batch_limit`, when not 0, caps every batch at that many items, whatever the pass asks.
  // `shared_connection`: one connection, which the pass's thread and one helper share.
  WorkShare(size_t workers, size_t pass_count, size_t batch_limit = 0, bool shared_connection = false);

  // The batch size for `count` items: on one connection the largest a pass allows (fewest
  // queries), on several small enough for every connection to get a few batches.
  size_t batch_size(size_t count, BatchSizes sizes) const;

  // Runs the batches of [0, count) as `run_batches` says.
  Result<void> run(Client& client, size_t count, BatchSizes sizes, const BatchFn& fn);

  // A pass has ended (whatever its result).
  void pass_finished();

  // No pass is left to run: the helpers return once their batches are done.
  void passes_ended();

  // Runs the batches that other passes post, on `client`, until every pass has ended.
  void help(Client& client);

 private:
  struct Group;
  // Where the batches of `count` items begin, and where the last ends.
  std::vector<size_t> batch_bounds(size_t count, BatchSizes sizes) const;
  // Runs batch `index` of `group` on `client` and records its result.
  void run_batch(Group& group, size_t index, Client& client, bool own_savepoint);

  size_t workers_;
  size_t batch_limit_;
  bool shared_connection_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Group*> groups_;  // the groups with batches not yet taken
  size_t passes_left_;

};

// Makes `share` the share of `client`'s batches while it lives (none: the batches of a pass on
// `client` run on it alone).
class ClientWorkShare {
 public:
  ClientWorkShare(Client& client, WorkShare* share);
  ~ClientWorkShare();
  ClientWorkShare(const ClientWorkShare&) = delete;
  ClientWorkShare& operator=(const ClientWorkShare&) = delete;

 private:
  Client& client_;
  WorkShare* previous_;
};

// Runs `fn` over the items [0, count) in batches of consecutive items and returns the error of
// the first batch (in item order) that failed. Outside a run's passes the items go in one
// batch. In a serial run the batches run one after the other on `client` and the first failure
// ends the loop. In a pool, batches that no connection has started when one fails are not run.
Result<void> run_batches(Client& client, size_t count, BatchSizes sizes, const BatchFn& fn);

}  // namespace kt
