#include "server/batches.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace kt {

namespace {

// Runs one batch inside a savepoint, rolled back when the batch fails.
Result<void> in_batch_savepoint(Client& client, const BatchFn& fn, size_t begin, size_t end) {
  KT_TRY_CTX(client.batch_execute("savepoint \"kelpie_batch\""), "Failed to set the savepoint of a batch");
  Result<void> result = fn(client, begin, end);
  if (!result) {
    // The batch's own error is the one returned, and it fails the pass. A rollback can only
    // fail when the connection itself does, and then every later statement on it fails too.
    (void)client.batch_execute("rollback to savepoint \"kelpie_batch\"");
    return result;
  }
  return context(client.batch_execute("release savepoint \"kelpie_batch\""),
                 "Failed to release the savepoint of a batch");
}

}  // namespace

// The batches of one call of `run`: taken in item order, each by one connection.
struct WorkShare::Group {
  const BatchFn* fn = nullptr;
  std::vector<size_t> bounds;  // batch i holds the items [bounds[i], bounds[i + 1])
  size_t batches() const { return bounds.size() - 1; }
  size_t next = 0;     // the next batch to take
  size_t running = 0;  // taken and not finished
  bool failed = false;
  std::vector<std::optional<Error>> errors;  // by batch
  std::exception_ptr thrown;                 // what the first batch that threw threw
};

WorkShare::WorkShare(size_t workers, size_t pass_count, size_t batch_limit, bool shared_connection)
    : workers_(std::max<size_t>(workers, 1)),
      batch_limit_(batch_limit),
      shared_connection_(shared_connection),
      passes_left_(pass_count) {}

ClientWorkShare::ClientWorkShare(Client& client, WorkShare* share)
    : client_(client), previous_(client.work_share_) {
  client_.work_share_ = share;
}

ClientWorkShare::~ClientWorkShare() {
  client_.work_share_ = previous_;
}

size_t WorkShare::batch_size(size_t count, BatchSizes sizes) const {
  size_t size = sizes.max;
  // a few batches per connection, so that connections that become free late still get some
  if (workers_ > 1) size = std::clamp((count + workers_ * 4 - 1) / (workers_ * 4), sizes.min, sizes.max);
  if (batch_limit_ != 0) size = std::min(size, batch_limit_);
  return std::max<size_t>(size, 1);
}

std::vector<size_t> WorkShare::batch_bounds(size_t count, BatchSizes sizes) const {
  const size_t size = batch_size(count, sizes);
  std::vector<size_t> bounds;
  if (shared_connection_ && batch_limit_ == 0) {
    // On a shared connection the last batch's files are made while the connection idles, so the
    // batches shrink towards the end: each half the one before, down to an eighth of the full
    // size (and not below the pass's least). Cut from the end; what is left over goes first.
    const size_t least = std::max(sizes.min, std::min(size, count) / 8);
    std::vector<size_t> sizes_from_end;
    size_t left = count;
    for (size_t next = least; left > 0; next = std::min(size, next * 2)) {
      sizes_from_end.push_back(std::min(next, left));
      left -= sizes_from_end.back();
    }
    bounds.push_back(0);
    for (auto it = sizes_from_end.rbegin(); it != sizes_from_end.rend(); ++it) bounds.push_back(bounds.back() + *it);
    return bounds;
  }
  for (size_t begin = 0; begin < count; begin += size) bounds.push_back(begin);
  bounds.push_back(count);
  return bounds;
}

void WorkShare::run_batch(Group& group, size_t index, Client& client, bool own_savepoint) {
  const size_t begin = group.bounds[index];
  const size_t end = group.bounds[index + 1];
  Result<void> result;
  std::exception_ptr thrown;
  try {
    result = own_savepoint && client.in_transaction() ? in_batch_savepoint(client, *group.fn, begin, end)
                                                      : (*group.fn)(client, begin, end);
  } catch (...) {
    // Made an error of by the pass's thread: keeping it allocates nothing, so that the batch
    // is counted finished however memory stands.
    thrown = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  if (thrown) {
    if (!group.thrown) group.thrown = std::move(thrown);
    group.failed = true;
  } else if (!result) {
    group.errors[index] = std::move(result).error();
    group.failed = true;
  }
  --group.running;
  changed_.notify_all();
}

Result<void> WorkShare::run(Client& client, size_t count, BatchSizes sizes, const BatchFn& fn) {
  Group group;
  group.fn = &fn;
  group.bounds = batch_bounds(count, sizes);
  group.errors.resize(group.batches());
  std::unique_lock lock(mutex_);
  if ((workers_ > 1 || shared_connection_) && group.batches() > 1) {
    groups_.push_back(&group);
    changed_.notify_all();
  }
  while (!group.failed && group.next < group.batches()) {
    const size_t index = group.next++;
    ++group.running;
    lock.unlock();
    // the pass's own savepoint covers the batches on its connection
    run_batch(group, index, client, false);
    lock.lock();
  }
  std::erase(groups_, &group);
  changed_.wait(lock, [&] { return group.running == 0; });
  if (group.thrown) return std::unexpected(thrown_error(group.thrown, "a batch"));
  // On a shared connection, a batch that fails ends the transaction's use for the batches the
  // other thread runs meanwhile: their "transaction is aborted" only follows from that failure,
  // which is the one told.
  constexpr char kInFailedTransaction[] = "25P02";
  std::optional<Error>* first = nullptr;
  for (auto& error : group.errors) {
    if (!error) continue;
    if (error->code() != kInFailedTransaction) return std::unexpected(std::move(*error));
    if (!first) first = &error;
  }
  if (first) return std::unexpected(std::move(**first));
  return {};
}

void WorkShare::pass_finished() {
  std::lock_guard lock(mutex_);
  --passes_left_;
  changed_.notify_all();
}

void WorkShare::passes_ended() {
  std::lock_guard lock(mutex_);
  passes_left_ = 0;
  changed_.notify_all();
}

void WorkShare::help(Client& client) {
  std::unique_lock lock(mutex_);
  while (true) {
    Group* group = nullptr;
    for (Group* candidate : groups_) {
      if (!candidate->failed && candidate->next < candidate->batches()) {
        group = candidate;
        break;
      }
    }
    if (group != nullptr) {
      const size_t index = group->next++;
      ++group->running;
      lock.unlock();
      // on a shared connection the batch is inside the pass's savepoint already
      run_batch(*group, index, client, !shared_connection_);
      lock.lock();
      continue;
    }
    if (passes_left_ == 0) return;
    changed_.wait(lock);
  }
}

Result<void> run_batches(Client& client, size_t count, BatchSizes sizes, const BatchFn& fn) {
  if (count == 0) return {};
  if (WorkShare* share = client.work_share()) return share->run(client, count, sizes, fn);
  return fn(client, 0, count);
}

}  // namespace kt
