// Batches of a pass: how the items are cut, the order and failure rules of a serial run, and a
// pool whose idle connections share the batches of a running pass, over real connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/task_pool.h"
#include "output/tree.h"
#include "pg_exec.h"
#include "run/extract.h"
#include "server/batches.h"
#include "server/connection.h"

namespace kt {
namespace {

std::shared_ptr<Client> must_connect() {
  auto settings = test::server_settings(test::pg17());
  auto client = connect(*settings);
  if (!client) throw std::runtime_error(client.error().one_line());
  return *client;
}

// A connection inside a transaction, as the passes of a run have it.
std::shared_ptr<Client> in_transaction() {
  auto client = must_connect();
  if (!client->batch_execute("begin isolation level repeatable read read only"))
    throw std::runtime_error("begin failed");
  return client;
}

int backend_pid(Client& client) {
  return client.query_one("select pg_catalog.pg_backend_pid()")->int4(0).value();
}

using Range = std::pair<size_t, size_t>;

TEST(BatchSize, IsTheLargestOnOneConnectionAndAFewBatchesPerConnectionInAPool) {
  struct Case {
    size_t workers, limit, count;
    BatchSizes sizes;
    size_t expected;
  };
  const Case cases[] = {
      {1, 0, 10000, {200, 2000}, 2000},  // one connection: the fewest batches allowed
      {1, 0, 500, {200, 2000}, 2000},
      {4, 0, 10000, {200, 2000}, 625},  // 16 batches for 4 connections
      {4, 0, 1000, {200, 2000}, 200},   // never below the pass's minimum
      {4, 0, 100000, {200, 2000}, 2000},
      {8, 0, 3, {1, SIZE_MAX}, 1},
      {4, 3, 10000, {200, 2000}, 3},  // the limit caps every batch
      {1, 1, 10, {100, SIZE_MAX}, 1},
  };
  for (const Case& c : cases) {
    WorkShare share(c.workers, 1, c.limit);
    EXPECT_EQ(share.batch_size(c.count, c.sizes), c.expected)
        << c.workers << " workers, limit " << c.limit << ", " << c.count << " items";
  }
}

// One connection: the pass's thread and one helper share it, so batches may run two at a time,
// every item in at most one batch; the first failed batch in item order is the pass's error.
TEST(SerialBatches, ShareTheConnectionAndStopAtTheFirstFailedBatch) {
  struct Case {
    std::string label;
    size_t count, limit;
    std::optional<size_t> failing_item;
    std::vector<Range> expected;  // sorted; with a failure, the batches up to the failed one
    BatchSizes sizes = {1, SIZE_MAX};
  };
  const Case cases[] = {
      {"one batch without a limit when the items are few", 7, 0, std::nullopt, {{0, 7}}, {10, SIZE_MAX}},
      // the largest batches first, then each half the one before, down to an eighth of the
      // largest, so that little is left to write once the connection has nothing to read
      {"without a limit, batches shrink towards the end",
       1000,
       0,
       std::nullopt,
       {{0, 25}, {25, 225}, {225, 425}, {425, 625}, {625, 825}, {825, 925}, {925, 975}, {975, 1000}},
       {10, 200}},
      {"batches of three", 7, 3, std::nullopt, {{0, 3}, {3, 6}, {6, 7}}},
      {"a failure ends the pass", 7, 2, 3, {{0, 2}, {2, 4}}},
      {"no items, no batch", 0, 2, std::nullopt, {}},
  };
  auto client = in_transaction();
  const int pid = backend_pid(*client);
  Settings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::mutex mutex;
    std::vector<Range> ran;
    std::vector<PassEntry> table = {
        {"batched",
         [&](Client& pass_client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
           return run_batches(pass_client, c.count, c.sizes,
                              [&](Client& batch_client, size_t begin, size_t end) -> Result<void> {
                                EXPECT_EQ(&batch_client, &pass_client);
                                EXPECT_EQ(backend_pid(batch_client), pid);
                                {
                                  std::lock_guard lock(mutex);
                                  ran.emplace_back(begin, end);
                                }
                                if (c.failing_item && *c.failing_item >= begin && *c.failing_item < end)
                                  return failf("item {} failed", *c.failing_item);
                                return {};
                              });
         }}};
    TaskPool workers(1 + writing_workers());
    OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
    auto outcomes = run_passes_serially(table, *client, settings, Discoveries{}, tree, false, c.limit);
    std::sort(ran.begin(), ran.end());
    ASSERT_EQ(outcomes.size(), 1u);
    if (c.failing_item) {
      ASSERT_FALSE(outcomes[0].result);
      EXPECT_EQ(outcomes[0].result.error().one_line(), fmt::format("item {} failed", *c.failing_item));
      // batches after the failed one may have run while it ran, each once
      ASSERT_GE(ran.size(), c.expected.size());
      EXPECT_EQ(std::vector<Range>(ran.begin(), ran.begin() + static_cast<long>(c.expected.size())),
                c.expected);
      EXPECT_EQ(std::adjacent_find(ran.begin(), ran.end()), ran.end());
    } else {
      EXPECT_TRUE(outcomes[0].result) << outcomes[0].result.error().one_line();
      EXPECT_EQ(ran, c.expected);
    }
  }

  // Two batches do run at once: the first waits until the second has started (and read over
  // the connection).
  std::mutex mutex;
  std::condition_variable changed;
  bool second_started = false;
  bool overlapped = false;
  std::vector<PassEntry> table = {
      {"overlapping",
       [&](Client& pass_client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
         return run_batches(pass_client, 2, {1, SIZE_MAX},
                            [&](Client& batch_client, size_t begin, size_t) -> Result<void> {
                              KT_TRY(batch_client.query("select 1"));
                              std::unique_lock lock(mutex);
                              if (begin == 1) {
                                second_started = true;
                                changed.notify_all();
                              } else {
                                overlapped = changed.wait_for(lock, std::chrono::seconds(10),
                                                              [&] { return second_started; });
                              }
                              return {};
                            });
       }}};
  TaskPool workers(1 + writing_workers());
  OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
  auto outcomes = run_passes_serially(table, *client, settings, Discoveries{}, tree, false, 1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].result);
  EXPECT_TRUE(overlapped);
  EXPECT_TRUE(client->in_transaction());

  // Outside a run, all items are one batch.
  std::vector<Range> ran;
  ASSERT_TRUE(run_batches(*client, 5, {1, 2}, [&](Client&, size_t begin, size_t end) -> Result<void> {
    ran.emplace_back(begin, end);
    return {};
  }));
  EXPECT_EQ(ran, (std::vector<Range>{{0, 5}}));
}

TEST(PooledBatches, IdleConnectionsRunTheBatchesOfARunningPass) {
  std::vector<std::shared_ptr<Client>> pool = {in_transaction(), in_transaction(), in_transaction()};
  std::set<int> pool_pids;
  for (auto& client : pool) pool_pids.insert(backend_pid(*client));

  constexpr size_t kItems = 12;
  std::mutex mutex;
  std::condition_variable helped;
  std::map<size_t, std::vector<int>> runs;  // item → backends that ran it
  int pass_pid = 0;
  bool another_ran = false;
  std::vector<PassEntry> table = {
      {"batched",
       [&](Client& pass_client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
         {
           std::lock_guard lock(mutex);
           pass_pid = backend_pid(pass_client);
         }
         return run_batches(pass_client, kItems, {1, SIZE_MAX},
                            [&](Client& batch_client, size_t begin, size_t end) -> Result<void> {
                              const int pid = backend_pid(batch_client);
                              std::unique_lock lock(mutex);
                              for (size_t i = begin; i < end; ++i) runs[i].push_back(pid);
                              if (pid != pass_pid) {
                                another_ran = true;
                                helped.notify_all();
                              }
                              // The pass's first batch holds its connection until a helper has
                              // run a batch, which the idle connections do at once.
                              if (begin == 0 && !helped.wait_for(lock, std::chrono::seconds(60),
                                                                 [&] { return another_ran; }))
                                return fail("no other connection ran a batch");
                              return {};
                            });
       }},
      {"plain",
       [](Client& client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
         KT_TRY(client.query_one("select 1"));
         return {};
       }},
  };
  Settings settings;
  TaskPool workers(pool.size() + writing_workers());
  OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
  auto outcomes = run_passes_in_pool(table, pool, settings, Discoveries{}, tree, true, 1);
  ASSERT_EQ(outcomes.size(), 2u);
  for (const auto& outcome : outcomes)
    EXPECT_TRUE(outcome.result) << outcome.name << ": " << outcome.result.error().one_line();
  ASSERT_EQ(runs.size(), kItems);
  std::set<int> used;
  for (const auto& [item, pids] : runs) {
    ASSERT_EQ(pids.size(), 1u) << "item " << item << " ran " << pids.size() << " times";
    EXPECT_TRUE(pool_pids.contains(pids[0]));
    used.insert(pids[0]);
  }
  EXPECT_GE(used.size(), 2u);
}

TEST(PooledBatches, TheFirstFailedBatchIsThePassErrorAndEveryConnectionStaysUsable) {
  std::vector<std::shared_ptr<Client>> pool = {in_transaction(), in_transaction(), in_transaction()};
  constexpr size_t kItems = 10;
  std::vector<PassEntry> table = {
      {"batched",
       [&](Client& pass_client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
         return run_batches(pass_client, kItems, {1, SIZE_MAX},
                            [&](Client& batch_client, size_t begin, size_t) -> Result<void> {
                              if (begin != 3 && begin != 7) return {};
                              // a statement the server refuses aborts the batch's transaction
                              EXPECT_FALSE(batch_client.query("select 1 / 0"));
                              return failf("item {} failed", begin);
                            });
       }},
      {"after",
       [](Client& client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
         KT_TRY(client.query_one("select 1"));
         return {};
       }},
  };
  Settings settings;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TaskPool workers(pool.size() + writing_workers());
    OutputTree tree(settings.output_dir, WriteMode::direct, &workers);
    auto outcomes = run_passes_in_pool(table, pool, settings, Discoveries{}, tree, true, 1);
    std::map<std::string, const PassOutcome*> by_name;
    for (const auto& outcome : outcomes) by_name[outcome.name] = &outcome;
    ASSERT_TRUE(by_name.contains("batched") && by_name.contains("after"));
    ASSERT_FALSE(by_name["batched"]->result);
    EXPECT_EQ(by_name["batched"]->result.error().one_line(), "item 3 failed");
    EXPECT_TRUE(by_name["after"]->result) << by_name["after"]->result.error().one_line();
    for (auto& client : pool) {
      EXPECT_TRUE(client->in_transaction());
      EXPECT_TRUE(client->query_one("select 1"));
    }
  }
}

}  // namespace
}  // namespace kt
