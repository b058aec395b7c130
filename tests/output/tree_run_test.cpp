// A run's hold on its output tree: staged files that change nothing until the commit, the
// directory lock, leftovers of killed runs, and two paths that reach one file on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/output.h"
#include "output/tree.h"
#include "output_test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using test::OutputFixture;

// An earlier run's tree, its files a day old.
void plant_earlier_tree(const OutputFixture& f) {
  test::write_file(f.root() / "extensions.sql", "create extension x;\n");
  test::write_file(f.root() / "s/schema.sql", "create schema s;\n");
  test::write_file(f.root() / "s/tables/same.sql", "create table same ();\n");
  test::write_file(f.root() / "s/tables/changed.sql", "create table changed (a int);\n");
  test::write_file(f.root() / "s/notes.txt", "kept\n");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : fs::recursive_directory_iterator(f.root())) {
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), old_time);
  }
}

// Writes the next run's files: one the same, one changed, new ones in a directory that was
// there, in a new kind directory and in a new schema directory, the manifest changed twice.
void write_next_tree(OutputTree& tree) {
  ASSERT_TRUE(write_extension_manifest(tree, "create extension y;\n"));
  ASSERT_TRUE(write_file(tree, "s", "schema.sql", "create schema s;\n"));
  ASSERT_TRUE(write_object_file(tree, "s", "tables", "same", "create table same ();\n"));
  ASSERT_TRUE(write_object_file(tree, "s", "tables", "changed", "create table changed (b int);\n"));
  ASSERT_TRUE(write_object_file(tree, "s", "tables", "new", "create table new ();\n"));
  ASSERT_TRUE(write_object_file(tree, "s", "views", "v", "create view v;\n"));
  ASSERT_TRUE(write_file(tree, "t", "schema.sql", "create schema t;\n"));
  ASSERT_TRUE(write_object_file(tree, "t", "tables", "u", "create table u ();\n"));
  ASSERT_TRUE(write_extension_manifest(tree, "create extension z;\n"));
}

const std::map<std::string, std::string> kNextTree = {
    {"extensions.sql", "create extension z;\n"},   {"s/schema.sql", "create schema s;\n"},
    {"s/tables/same.sql", "create table same ();\n"}, {"s/tables/changed.sql", "create table changed (b int);\n"},
    {"s/tables/new.sql", "create table new ();\n"},   {"s/views/v.sql", "create view v;\n"},
    {"s/notes.txt", "kept\n"},                        {"t/schema.sql", "create schema t;\n"},
    {"t/tables/u.sql", "create table u ();\n"},
};

// Staged, the tree does not change until the commit: a run that ends without it leaves every
// entry as it was (an earlier tree, or no root at all), on its writing threads or not; a
// committed run leaves the new tree and no temporary.
TEST(OutputRun, StagedFilesChangeNothingUntilTheCommit) {
  for (bool background : {false, true}) {
    for (bool earlier : {true, false}) {
      SCOPED_TRACE(fmt::format("background {}, earlier tree {}", background, earlier));
      OutputFixture f;
      if (earlier) plant_earlier_tree(f);
      const auto before = test::tree_snapshot(f.root());
      {
        auto run = OutputRun::open(f.new_tree(WriteMode::staged));
        ASSERT_TRUE(run) << run.error().one_line();
        std::optional<BackgroundWrites> writes;
        if (background) writes.emplace(f.output_tree());
        write_next_tree(writes ? writes->tree() : f.output_tree());
        if (writes) {
          ASSERT_TRUE(writes->finish());
        }
      }
      EXPECT_EQ(test::tree_snapshot(f.root()), before);
      EXPECT_EQ(fs::exists(f.root()), earlier);

      {
        auto run = OutputRun::open(f.new_tree(WriteMode::staged));
        ASSERT_TRUE(run) << run.error().one_line();
        f.output_tree().write_targets.targets.clear();
        std::optional<BackgroundWrites> writes;
        if (background) writes.emplace(f.output_tree());
        write_next_tree(writes ? writes->tree() : f.output_tree());
        if (writes) {
          ASSERT_TRUE(writes->finish());
        }
        ASSERT_TRUE(run->commit());
      }
      auto expected = kNextTree;
      if (!earlier) expected.erase("s/notes.txt");
      EXPECT_EQ(test::files_below(f.root()), expected);
      for (const auto& entry : fs::recursive_directory_iterator(f.root())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".kt-")) << entry.path();
      }
    }
  }
}

// A direct run writes at once and leaves what it wrote when it fails.
TEST(OutputRun, DirectFilesAreWrittenAtOnce) {
  OutputFixture f;
  plant_earlier_tree(f);
  {
    auto run = OutputRun::open(f.new_tree(WriteMode::direct));
    ASSERT_TRUE(run);
    write_next_tree(f.output_tree());
  }
  EXPECT_EQ(test::files_below(f.root()), kNextTree);
}

TEST(OutputRun, ASecondRunIntoTheDirectoryFailsAtOnce) {
  OutputFixture f;
  auto first = OutputRun::open(f.new_tree(WriteMode::staged));
  ASSERT_TRUE(first);
  const fs::path other = f.base() / "." / "out";  // the same directory, named otherwise
  OutputTree second_tree(other, WriteMode::direct);
  auto second = OutputRun::open(second_tree);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().one_line(),
            fmt::format("output directory {} is in use by another run, which holds its lock until it ends; run "
                        "again once it has ended, or write to another directory",
                        other.string()));
  first = std::unexpected(Error("ended"));
  OutputTree third_tree(other, WriteMode::direct);
  EXPECT_TRUE(OutputRun::open(third_tree));
}

TEST(OutputRun, ADanglingLinkAsTheRootIsNamed) {
  OutputFixture f;
  fs::create_directory_symlink(f.base() / "gone", f.root());
  for (WriteMode mode : {WriteMode::direct, WriteMode::staged}) {
    auto run = OutputRun::open(f.new_tree(mode));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().one_line(),
              fmt::format("output directory {} is a symbolic link to {}, which does not exist: create the "
                          "directory it names, or remove the link",
                          f.root().string(), (f.base() / "gone").string()));
  }
  EXPECT_FALSE(fs::exists(f.base() / "gone"));
}

// The commit removes files of the writer's temporary name form left by killed runs, in the
// layout's directories; nothing else, and not on a failed run.
TEST(OutputRun, TheCommitRemovesLeftoversOfKilledRuns) {
  OutputFixture f;
  const std::vector<std::string> leftovers = {".kt-4242-0.tmp", "s/.kt-1-17.tmp", "s/tables/.kt-99-3.tmp"};
  const std::vector<std::string> kept = {
      ".kt-.tmp",          "s/.kt-1-.tmp",         "s/tables/.kt-a-1.tmp", "s/tables/kt-1-2.tmp",
      ".kt-1-2.tmp.keep",  "s/tables/x.kt-1-2.tmp", ".git/.kt-1-2.tmp",     "s/tables/deeper/.kt-1-2.tmp",
      "s/tables/t.sql"};
  for (const auto& name : leftovers) f.put("out/" + name);
  for (const auto& name : kept) f.put("out/" + name);
  fs::create_directories(f.root() / ".kt-7-7.tmp");
  {
    auto run = OutputRun::open(f.new_tree(WriteMode::staged));
    ASSERT_TRUE(run);
  }
  EXPECT_EQ(test::paths_below(f.root()).size(), leftovers.size() + kept.size());
  {
    auto run = OutputRun::open(f.new_tree(WriteMode::staged));
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->commit());
  }
  std::set<std::string> expected(kept.begin(), kept.end());
  EXPECT_EQ(test::paths_below(f.root()), expected);
  EXPECT_TRUE(fs::is_directory(f.root() / ".kt-7-7.tmp"));
}

// Two of the run's paths that are one file on disk (here hard links, as a file system that
// folds case gives one file for two names) fail naming both objects, direct and staged; a
// staged run then leaves the tree as it was.
TEST(OutputRun, TwoPathsOfOneFileAreACollision) {
  for (auto mode : {std::optional<WriteMode>(), std::optional(WriteMode::direct), std::optional(WriteMode::staged)}) {
    SCOPED_TRACE(mode ? (*mode == WriteMode::staged ? "staged" : "direct") : "no run");
    OutputFixture f;
    test::write_file(f.root() / "s/tables/Foo.sql", "create table \"Foo\" ();\n");
    fs::create_hard_link(f.root() / "s/tables/Foo.sql", f.root() / "s/tables/foo.sql");
    const auto before = test::tree_snapshot(f.root());
    Result<void> second;
    {
      std::optional<Result<OutputRun>> run;
      if (mode) run.emplace(OutputRun::open(f.new_tree(*mode)));
      ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "Foo", "create table \"Foo\" ();\n"));
      second = write_object_file(f.output_tree(), "s", "tables", "foo", "create table foo ();\n");
    }
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().one_line(),
              fmt::format("filename collision: tables: create table \"Foo\" (); and tables: create table foo (); "
                          "are written to {} and {}, which are one file on this file system (it folds case or "
                          "normalises names, or one is a hard link of the other); the second object would "
                          "overwrite the first. Write the tree to a directory that tells the names apart",
                          (f.root() / "s/tables/Foo.sql").string(), (f.root() / "s/tables/foo.sql").string()));
    if (mode == WriteMode::staged) {
      EXPECT_EQ(test::tree_snapshot(f.root()), before);
    }
  }
}

// The same in a directory the run created, whose files are written without asking for their
// identity: the second name found taken is a collision naming both objects, the first time a
// name there is found taken and every time after; the same path written again is not. (The
// second name is made a link of the first one's file, as a file system that folds case would
// make it.)
TEST(OutputRun, TwoPathsOfOneFileInADirectoryTheRunCreatedAreACollision) {
  for (auto mode : {std::optional<WriteMode>(), std::optional(WriteMode::direct), std::optional(WriteMode::staged)}) {
    SCOPED_TRACE(mode ? (*mode == WriteMode::staged ? "staged" : "direct") : "no run");
    OutputFixture f;
    std::optional<Result<OutputRun>> run;
    if (mode) run.emplace(OutputRun::open(f.new_tree(*mode)));
    ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "t", "create table t ();\n"));
    for (const std::string name : {"Foo", "Bar"}) {
      SCOPED_TRACE(name);
      const std::string upper = name + ".sql";
      std::string lower = upper;
      lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
      const std::string first = fmt::format("create table \"{}\" ();\n", name);
      const std::string second = fmt::format("create table {} ();\n", lower.substr(0, 3));
      ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", name, first));
      fs::create_hard_link(f.root() / "s/tables" / upper, f.root() / "s/tables" / lower);
      auto written = write_object_file(f.output_tree(), "s", "tables", lower.substr(0, 3), second);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().one_line(),
                fmt::format("filename collision: tables: {} and tables: {} are written to {} and {}, which are one "
                            "file on this file system (it folds case or normalises names, or one is a hard link of "
                            "the other); the second object would overwrite the first. Write the tree to a "
                            "directory that tells the names apart",
                            first.substr(0, first.size() - 1), second.substr(0, second.size() - 1),
                            (f.root() / "s/tables" / upper).string(), (f.root() / "s/tables" / lower).string()));
      EXPECT_EQ(test::read_file(f.root() / "s/tables" / upper), first);
      ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "t", "create table t ();\n"));
    }
  }
}

// Two new files that turn out to be one when they are put in place: the commit fails naming
// both and removes what it had put in place. (The second name is made a link of the first
// one's staged file, as a file system that folds case would make it.)
TEST(OutputRun, NewFilesThatAreOneFailTheCommit) {
  OutputFixture f;
  fs::create_directories(f.root() / "s/tables");
  auto run = OutputRun::open(f.new_tree(WriteMode::staged));
  ASSERT_TRUE(run);
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "Bar", "create table \"Bar\" ();\n"));
  std::string staged;
  for (const auto& entry : fs::directory_iterator(f.root() / "s/tables")) staged = entry.path().filename();
  ASSERT_TRUE(staged.starts_with(".kt-")) << staged;
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "bar", "create table bar ();\n"));
  fs::create_hard_link(f.root() / "s/tables" / staged, f.root() / "s/tables/bar.sql");
  auto committed = run->commit();
  ASSERT_FALSE(committed);
  EXPECT_TRUE(committed.error().one_line().starts_with(
      "filename collision: tables: create table \"Bar\" (); and tables: create table bar (); are written to"))
      << committed.error().one_line();
  EXPECT_FALSE(fs::exists(f.root() / "s/tables/Bar.sql"));
  run = std::unexpected(Error("ended"));
  EXPECT_EQ(test::paths_below(f.root()), std::set<std::string>{"s/tables/bar.sql"});
}

// Queued files hold no directory descriptor: many directories' files wait at once under a
// low limit on open files.
TEST(OutputRun, ManyDirectoriesUnderALowLimitOnOpenFiles) {
  OutputFixture f;
  Result<void> finished;
  {
    test::ScopedOpenFileLimit limit(256);
    BackgroundWrites writes(f.output_tree());
    for (int s = 0; s < 600 && finished; ++s) {
      finished = write_object_file(writes.tree(), fmt::format("s{}", s), "tables", "t", "create table t ();\n");
    }
    auto done = writes.finish();
    if (finished) finished = done;
  }
  ASSERT_TRUE(finished) << finished.error().one_line();
  EXPECT_EQ(test::paths_below(f.root()).size(), 600u);
}

}  // namespace
}  // namespace kt
