// The live driver's standard output and standard error, its failure policies and prune, on
// real servers: in process with pass tables of our own, and through the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/console.h"
#include "live_support.h"
#include "output/output.h"
#include "output/tree.h"
#include "run/driver.h"
#include "run/extract.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The live run of `cli` with `table`, its settings resolved as the run resolves them.
Result<void> run_live_with(const Cli& cli, const std::vector<PassEntry>& table) {
  std::shared_ptr<const Settings> settings = KT_TRY(resolve_settings(cli));
  return extract_live_with(*settings, table);
}

// A pass that checks its connection, prints "pass {name}" and writes public/{name}/x.sql,
// or, when it is to fail, prints the line and fails with "{name} broke: disk on fire".
PassEntry fake_pass(std::string_view name, bool fails = false) {
  return {
      name,
      [name, fails](Client& client, const Settings&, const Discoveries&, OutputTree& tree) -> Result<void> {
        KT_TRY(client.query_one("select 1"));
        print_out(fmt::format("pass {}", name));
        if (fails) return fail_with(fmt::format("{} broke", name), Error("disk on fire"));
        return write_object_file(tree, "public", name, "x", "select 1;\n");
      }};
}

struct DriverRun {
  CapturedRun run;
  fs::path out;
};

DriverRun run_driver(const ScratchDatabase& db, const TempDir& dir, const std::vector<PassEntry>& table,
                     size_t jobs, bool continue_on_error) {
  fs::path out = dir.path() / ("tree-j" + std::to_string(jobs) + (continue_on_error ? "-c" : ""));
  Cli cli = live_cli(db.server(), db.name(), out);
  cli.jobs = jobs;
  cli.continue_on_error = continue_on_error;
  return {capture_run([&] { return run_live_with(cli, table); }), out};
}

// The lines up to the passes' own, then the pass lines sorted (a pool runs them in any
// order), then the rest.
std::vector<std::string> with_pass_lines_sorted(const std::string& out) {
  std::vector<std::string> lines = lines_of(out);
  auto first = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("pass "); });
  auto last = std::find_if(first, lines.end(), [](const auto& l) { return !l.starts_with("pass "); });
  std::sort(first, last);
  return lines;
}

std::vector<std::string> head_lines(const ScratchDatabase& db, const fs::path& out) {
  return {"Connecting to database '" + db.name() + "' as 'postgres'...", "Output directory: " + out.string(),
          "Found 1 schemas to extract"};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LiveDriver, PrintsItsLinesInOrderSeriallyAndWithAPool) {
  ScratchDatabase db(pg17(), "kt_e2e");
  TempDir dir;
  const std::vector<PassEntry> table = {fake_pass("alpha"), fake_pass("beta"), fake_pass("gamma")};
  struct Case {
    size_t jobs;
    std::vector<std::string> pool_line;
  };
  const Case cases[] = {
      {1, {}},
      {2, {"Extracting with 2 parallel connections (shared snapshot)"}},
      // Never more connections than passes.
      {8, {"Extracting with 3 parallel connections (shared snapshot)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("--jobs " + std::to_string(c.jobs));
    DriverRun r = run_driver(db, dir, table, c.jobs, false);
    ASSERT_TRUE(r.run.result) << r.run.result.error().one_line();
    std::vector<std::string> expected =
        concat(concat(head_lines(db, r.out), c.pool_line),
               {"pass alpha", "pass beta", "pass gamma",
                "Wrote: 1 alpha, 1 beta, 1 gamma (3 files under " + r.out.string() + ")",
                "Schema extraction complete."});
    EXPECT_EQ(with_pass_lines_sorted(r.run.out), expected);
    EXPECT_EQ(r.run.err, "");
  }
}

TEST(LiveDriver, FailFastEndsWithTheFirstFailureInPassOrder) {
  ScratchDatabase db(pg17(), "kt_e2e");
  TempDir dir;
  const std::vector<PassEntry> table = {fake_pass("alpha"), fake_pass("beta", true), fake_pass("gamma", true),
                                        fake_pass("delta")};
  struct Case {
    size_t jobs;
    std::vector<std::string> ran;  // the pass lines, sorted
    std::vector<std::string> pool_line;
  };
  const Case cases[] = {
      // One connection: nothing runs after the failing pass.
      {1, {"pass alpha", "pass beta"}, {}},
      // A pool starts no pass once one has failed: the four start at once here, and those
      // that had not yet started when a failure came never do. The error is still the lowest
      // failing index.
      {4, {"pass alpha", "pass beta"}, {"Extracting with 4 parallel connections (shared snapshot)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("--jobs " + std::to_string(c.jobs));
    DriverRun r = run_driver(db, dir, table, c.jobs, false);
    ASSERT_FALSE(r.run.result);
    // The error names the pass, whichever pass a pool printed last.
    EXPECT_EQ(r.run.result.error().chain(),
              (std::vector<std::string>{"beta extraction failed", "beta broke", "disk on fire"}));
    // No judging output, no prune, no summary, no completion line. In a pool gamma and delta
    // run when they started before beta or gamma failed.
    std::vector<std::string> out = with_pass_lines_sorted(r.run.out);
    if (c.jobs > 1) {
      std::erase(out, "pass delta");
      std::erase(out, "pass gamma");
    }
    EXPECT_EQ(out, concat(concat(head_lines(db, r.out), c.pool_line), c.ran));
    EXPECT_EQ(r.run.err, "");
  }
}

TEST(LiveDriver, ContinueOnErrorWarnsInPassOrderAndEndsWithThePartialTreeError) {
  ScratchDatabase db(pg17(), "kt_e2e");
  TempDir dir;
  // With a pool the passes finish in any order; the warnings and the summary follow pass order.
  const std::vector<PassEntry> table = {fake_pass("alpha"), fake_pass("beta", true), fake_pass("gamma", true),
                                        fake_pass("delta")};
  for (size_t jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    DriverRun r = run_driver(db, dir, table, jobs, true);
    ASSERT_FALSE(r.run.result);
    EXPECT_EQ(r.run.result.error().chain(),
              (std::vector<std::string>{"2 extraction pass(es) failed; the tree is partial (see above)"}));
    std::vector<std::string> pool_line;
    if (jobs > 1) pool_line = {"Extracting with 4 parallel connections (shared snapshot)"};
    EXPECT_EQ(with_pass_lines_sorted(r.run.out),
              concat(concat(head_lines(db, r.out), pool_line),
                     {"pass alpha", "pass beta", "pass delta", "pass gamma",
                      "Wrote: 1 alpha, 1 delta (2 files under " + r.out.string() + ")"}));
    EXPECT_EQ(r.run.err,
              "warning: beta extraction failed, continuing: beta broke: disk on fire\n"
              "warning: gamma extraction failed, continuing: gamma broke: disk on fire\n"
              "2 extraction passes failed under --continue-on-error (the tree is partial):\n"
              "  - beta: beta broke: disk on fire\n"
              "  - gamma: gamma broke: disk on fire\n");
  }
}

// A worker that ends abnormally loses the outcomes of the passes it ran, so prune cannot know
// which kinds are complete and keeps the earlier files of every kind of the table.
TEST(LiveDriver, AWorkerThatEndsAbnormallyKeepsEveryEarlierFileFromPrune) {
  ScratchDatabase db(pg17(), "kt_e2e");
  TempDir dir;
  const PassEntry throws = {"views",
                            [](Client&, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
                              throw std::runtime_error("out of cheese");
                            }};
  const std::vector<PassEntry> table = {fake_pass("tables"), throws, fake_pass("rules")};
  fs::path out = dir.path() / "tree";
  for (const char* kind : {"tables", "views", "rules", "indexes"})
    write_file(out / "public" / kind / "old.sql", "x");
  Cli cli = live_cli(db.server(), db.name(), out);
  cli.jobs = 2;
  cli.continue_on_error = true;
  cli.prune = true;
  CapturedRun run = capture_run([&] { return run_live_with(cli, table); });
  ASSERT_FALSE(run.result);
  EXPECT_NE(run.err.find("extraction worker task panicked: "), std::string::npos) << run.err;
  // Every kind of the table is spared; a directory no pass writes is stale as ever.
  for (const char* kind : {"tables", "views", "rules"})
    EXPECT_TRUE(fs::exists(out / "public" / kind / "old.sql")) << kind;
  EXPECT_FALSE(fs::exists(out / "public" / "indexes" / "old.sql"));
}

// A pass whose catalog query the server refuses aborts nothing but itself: the passes after it
// on the same connection, the globals and the commits still run in the snapshot.
TEST(LiveDriver, AServerErrorFailsOnlyItsOwnPass) {
  ScratchDatabase db(pg17(), "kt_e2e");
  TempDir dir;
  const PassEntry refused = {
      "beta", [](Client& client, const Settings&, const Discoveries&, OutputTree&) -> Result<void> {
        KT_TRY(client.query_one("select 1 / 0"));
        return {};
      }};
  const std::vector<PassEntry> table = {fake_pass("alpha"), refused, fake_pass("gamma"), fake_pass("delta")};
  for (size_t jobs : {1, 2}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    fs::path out = dir.path() / ("tree-j" + std::to_string(jobs));
    Cli cli = live_cli(db.server(), db.name(), out);
    cli.jobs = jobs;
    cli.continue_on_error = true;
    cli.no_globals = false;
    CapturedRun run = capture_run([&] { return run_live_with(cli, table); });
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().chain(),
              (std::vector<std::string>{"1 extraction pass(es) failed; the tree is partial (see above)"}));
    EXPECT_EQ(run.err,
              "warning: beta extraction failed, continuing: ERROR: division by zero\n"
              "1 extraction pass failed under --continue-on-error (the tree is partial):\n"
              "  - beta: ERROR: division by zero\n");
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Extracting globals...");
    EXPECT_EQ(lines.back(), "Wrote: 1 alpha, 1 delta, 1 gamma (3 files under " + out.string() + ")");
  }
}

// The binary end to end: --prune removes the .sql files the run did not write and the
// directories left empty.
TEST(LiveDriver, PruneRemovesStaleFiles) {
  FixtureDatabase db(pg17());
  const Tree golden = golden_tree("pg17");
  std::vector<std::string> args = golden_options();
  args.insert(args.end(), {"--prune", "--jobs", "1"});

  TempDir dir;
  fs::path out = dir.path() / "tree";
  write_file(out / "app/views/gone.sql", "create view\t\t\"app\".\"gone\"\n\tas\nselect 1;\n");
  write_file(out / "old_schema/tables/t.sql", "create table \"old_schema\".\"t\" ();\n");
  write_file(out / "notes.txt", "kept: not a .sql file\n");
  ProcessResult run = run_extraction(db.server(), db.name(), out, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, fixture_warnings());
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 5], "Pruned 2 stale file(s) from " + fs::canonical(out).string());
  EXPECT_EQ(lines[lines.size() - 4], "  app/views/gone.sql");
  EXPECT_EQ(lines[lines.size() - 3], "  old_schema/tables/t.sql");
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("Wrote: "));
  EXPECT_EQ(lines.back(), "Schema extraction complete.");
  Tree expected = golden;
  expected["notes.txt"] = "kept: not a .sql file\n";
  auto difference = tree_difference(expected, read_tree(out));
  EXPECT_FALSE(difference) << *difference;
  EXPECT_FALSE(fs::exists(out / "old_schema"));
}

// A file where app/views/ should be makes the real views pass fail at the schema app: the
// binary stops there, or with --continue-on-error finishes the run, reports the failure and
// keeps (under --prune) what earlier runs wrote for views.
TEST(LiveDriver, AFailingRealPassStopsTheRunOrLeavesAPartialTree) {
  FixtureDatabase db(pg17());
  const Tree golden = golden_tree("pg17");
  std::vector<std::string> args = golden_options();
  args.insert(args.end(), {"--jobs", "1"});
  const std::string stale_view = "create view\t\t\"Sales/EU\".\"old\"\n\tas\nselect 1;\n";

  TempDir fail_fast_dir;
  fs::path out = fail_fast_dir.path() / "tree";
  write_file(out / "app/views", "in the way\n");
  ProcessResult run = run_extraction(db.server(), db.name(), out, args);
  EXPECT_EQ(run.status, 1);
  const std::string head =
      fixture_warnings() + "Error: views extraction failed\n\nCaused by:\n    0: Failed to create directory: " +
      (out / "app/views").string() + "\n    1: ";
  ASSERT_TRUE(run.err.starts_with(head)) << run.err;
  const std::string reason = lines_of(run.err.substr(head.size())).at(0);
  EXPECT_EQ(run.err, head + reason + "\n");
  // The passes after views did not run; nothing was judged, pruned or summed up.
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Extracting views...");

  TempDir continuing_dir;
  out = continuing_dir.path() / "tree";
  write_file(out / "app/views", "in the way\n");
  write_file(out / "Sales%2FEU/views/old.sql", stale_view);
  write_file(out / "app/sequences/old.sql", "create sequence\t\t\"app\".\"old\";\n");
  args.insert(args.end(), {"--continue-on-error", "--prune"});
  run = run_extraction(db.server(), db.name(), out, args);
  EXPECT_EQ(run.status, 1);
  const std::string error = "Failed to create directory: " + (out / "app/views").string() + ": " + reason;
  EXPECT_EQ(run.err, fixture_warnings() + fmt::format("warning: views extraction failed, continuing: {0}\n"
                                 "1 extraction pass failed under --continue-on-error (the tree is partial):\n"
                                 "  - views: {0}\n"
                                 "Error: 1 extraction pass(es) failed; the tree is partial (see above)\n",
                                 error));
  lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Extracting materialized views..."), lines.end())
      << run.out;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Pruned 1 stale file(s) from " + fs::canonical(out).string());
  EXPECT_EQ(lines[lines.size() - 2], "  app/sequences/old.sql");
  EXPECT_TRUE(lines.back().starts_with("Wrote: ")) << lines.back();

  // The views of the schemas before app were written; the pass stopped at app.
  Tree expected = without(golden, {"app/views/", "ext_mixed/views/", "public/views/"});
  expected["app/views"] = "in the way\n";
  expected["Sales%2FEU/views/old.sql"] = stale_view;
  auto difference = tree_difference(expected, read_tree(out));
  EXPECT_FALSE(difference) << *difference;
}

}  // namespace
}  // namespace kt::test
