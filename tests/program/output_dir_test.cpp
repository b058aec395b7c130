// The output directory across whole runs: many schemas under a low limit on open files, a dump
// run that fails (its tree stays as it was), two names of one file, and output directories
// that cannot be one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// A dump of `schemas` schemas of one table each, `tag` in each table's comment.
std::string many_schemas_dump(int schemas, const std::string& tag) {
  std::string dump;
  for (int s = 0; s < schemas; ++s) {
    dump += fmt::format("CREATE SCHEMA s{0};\nCREATE TABLE s{0}.t (id integer);\n", s);
    dump += fmt::format("COMMENT ON TABLE s{}.t IS '{}';\n", s, tag);
  }
  return dump;
}

size_t files_in_kind(const fs::path& root, const std::string& kind) {
  size_t count = 0;
  for (const auto& path : paths_below(root)) {
    if (path.find("/" + kind + "/") != std::string::npos) ++count;
  }
  return count;
}

// Queued files hold no directory descriptor: 600 schemas are written under a limit of 256 open
// files, into a fresh tree and into one that holds every file with other bytes, on both roads.
TEST(OutputDirectory, ManySchemasUnderALowLimitOnOpenFiles) {
  constexpr int kSchemas = 600;
  TempDir dir;
  {
    const fs::path out = dir.path() / "dump-tree";
    for (const std::string tag : {"first", "second"}) {
      SCOPED_TRACE("dump road, " + tag);
      write_file(dir.path() / "dump.sql", many_schemas_dump(kSchemas, tag));
      ScopedOpenFileLimit limit(256);
      ProcessResult run = run_tool({"--from-dump", (dir.path() / "dump.sql").string(), "--no-globals", out.string()});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(files_in_kind(out, "tables"), size_t{kSchemas});
    EXPECT_NE(read_file(out / "s599/tables/t.sql").find("'second'"), std::string::npos);
  }

  ScratchDatabase db(pg17(), "kt_manyschemas");
  std::string sql;
  for (int s = 0; s < kSchemas; ++s) sql += fmt::format("create schema s{0}; create table s{0}.t (id int4);\n", s);
  db.exec(sql);
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("live road, --jobs " + jobs);
    const fs::path out = dir.path() / ("live-tree" + jobs);
    for (int round = 0; round < 2; ++round) {
      if (round == 1) db.exec(fmt::format("comment on table s{}.t is 'changed'", kSchemas - 1));
      ScopedOpenFileLimit limit(256);
      ProcessResult run = run_extraction(db.server(), db.name(), out, {"--jobs", jobs, "--no-globals"});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(files_in_kind(out, "tables"), size_t{kSchemas});
    EXPECT_NE(read_file(out / "s599/tables/t.sql").find("'changed'"), std::string::npos);
  }
}

// A run under a limit on open files too low for it, into a directory that was not there (nor
// its parent), fails with the system's word for it and leaves no directory behind, with none of
// the files and directories it had put in it: on the dump road and on the live road with one
// connection. The limits run from one at which the run cannot even read the dump or load the
// client library to ones at which it may write the whole tree, which it then does (and does at
// 64, which keeps fewer directories open); at some of them the run fails once it has begun to
// write the tree.
TEST(OutputDirectory, ARunOutOfOpenFilesRemovesTheDirectoryItCreated) {
  constexpr int kSchemas = 600;
  TempDir dir;
  const fs::path dump = dir.path() / "dump.sql";
  write_file(dump, many_schemas_dump(kSchemas, "limited"));
  ScratchDatabase db(pg17(), "kt_fewfiles");
  std::string sql;
  for (int s = 0; s < kSchemas; ++s) sql += fmt::format("create schema s{0}; create table s{0}.t (id int4);\n", s);
  db.exec(sql);

  const fs::path parent = dir.path() / "new";
  const fs::path out = parent / "tree";
  const std::vector<std::string> roads[] = {{"--from-dump", dump.string()}, {"--jobs", "1"}};
  for (const std::vector<std::string>& road : roads) {
    size_t failed_writing = 0;
    for (unsigned long limit : {6ul, 8ul, 12ul, 16ul, 20ul, 24ul, 64ul}) {
      SCOPED_TRACE(fmt::format("{}, at most {} open files", fmt::join(road, " "), limit));
      ProcessOptions options = extraction_options(db.server(), db.name());
      options.open_file_limit = limit;
      std::vector<std::string> args = road;
      args.insert(args.end(), {"--no-globals", out.string()});
      ProcessResult run = run_tool(args, options);
      if (limit == 64) {
        EXPECT_EQ(run.status, 0) << run.err;
      }
      if (run.status == 0) {
        EXPECT_EQ(files_in_kind(out, "tables"), size_t{kSchemas});
        fs::remove_all(parent);
        continue;
      }
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
      EXPECT_NE(run.err.find("Too many open files"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(parent)) << tree_snapshot(parent).size() << " entries left";
      fs::remove_all(parent);
      if (run.err.find(out.string() + "/") != std::string::npos) ++failed_writing;
    }
    EXPECT_GT(failed_writing, 0u);
  }
}

constexpr char kFirstDump[] =
    "CREATE SCHEMA s;\n"
    "CREATE TABLE s.a (id integer);\n"
    "CREATE TABLE s.b (id integer);\n"
    "CREATE VIEW s.v AS SELECT 1 AS one;\n";

// The second version changes a table, adds a schema and ends with views and text search
// configurations, written last.
constexpr char kSecondDump[] =
    "CREATE SCHEMA s;\n"
    "CREATE TABLE s.a (id integer, note text);\n"
    "CREATE TABLE s.b (id integer);\n"
    "CREATE SCHEMA t;\n"
    "CREATE TABLE t.c (id integer);\n"
    "CREATE VIEW s.v AS SELECT 2 AS two;\n"
    "CREATE VIEW s.w AS SELECT 3 AS three;\n"
    "CREATE TEXT SEARCH CONFIGURATION s.cfg (PARSER = pg_catalog.\"default\");\n";

// A dump run that fails, however late, leaves the output directory exactly as it was; so does
// one that meets two names of one file, which it names.
TEST(OutputDirectory, AFailedDumpRunLeavesTheTreeAsItWas) {
  TempDir dir;
  const fs::path out = dir.path() / "tree";
  const fs::path dump = dir.path() / "dump.sql";
  write_file(dump, kFirstDump);
  ProcessResult first = run_tool({"--from-dump", dump.string(), "--no-globals", "--prune", out.string()});
  ASSERT_EQ(first.status, 0) << first.err;

  struct Case {
    std::string label;
    std::string dump;
    std::function<void()> prepare;  // what the case changes in the tree first
    std::string error;              // a piece of the error
  };
  const Case cases[] = {
      {"a statement it cannot read at the end of the dump",
       std::string(kSecondDump) + "CREATE BOGUS thing;\n", [] {}, "CREATE BOGUS thing"},
      {"a file it cannot write among the last",
       kSecondDump, [&] { fs::create_directories(out / "s/text_search_configs/cfg.sql"); },
       fmt::format("Failed to write: {}", (out / "s/text_search_configs/cfg.sql").string())},
      {"two names of one file",
       kSecondDump, [&] {
         fs::remove(out / "s/tables/b.sql");
         fs::create_hard_link(out / "s/tables/a.sql", out / "s/tables/b.sql");
       },
       "which are one file on this file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    write_file(dump, c.dump);
    const auto before = tree_snapshot(out);
    ProcessResult run = run_tool({"--from-dump", dump.string(), "--no-globals", "--prune", out.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(tree_snapshot(out), before);
    if (c.label == "two names of one file") {
      // Both objects and both paths are named, in the order the writing threads met them.
      for (const std::string& piece : std::vector<std::string>{"Error: filename collision: tables: create table", "\"s\".\"a\" (",
                                      "\"s\".\"b\" (", (out / "s/tables/a.sql").string(),
                                      (out / "s/tables/b.sql").string()}) {
        EXPECT_NE(run.err.find(piece), std::string::npos) << piece << "\n" << run.err;
      }
    }
  }

  fs::remove_all(out / "s/text_search_configs");
  fs::remove(out / "s/tables/b.sql");
  ProcessResult last = run_tool({"--from-dump", dump.string(), "--no-globals", "--prune", out.string()});
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(paths_below(out), (std::set<std::string>{"extensions.sql", "public/schema.sql", "s/schema.sql", "s/tables/a.sql", "s/tables/b.sql",
                                                     "s/views/v.sql", "s/views/w.sql",
                                                     "s/text_search_configs/cfg.sql", "t/schema.sql",
                                                     "t/tables/c.sql"}));
}

// An output directory that cannot be one: an empty name is a usage error (exit status 2), a
// symbolic link to nothing is named as such.
TEST(OutputDirectory, EmptyNamesAndDanglingLinks) {
  TempDir dir;
  const fs::path dump = dir.path() / "dump.sql";
  write_file(dump, kFirstDump);
  const fs::path link = dir.path() / "link";
  fs::create_directory_symlink(dir.path() / "gone", link);
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::optional<std::string> schema_directory;
    int status;
    std::string error;  // the start of standard error
  };
  const Case cases[] = {
      {"empty OUTPUT_DIR", {"--from-dump", dump.string(), ""}, std::nullopt, 2,
       "error: OUTPUT_DIR is empty: name the directory to write the tree into\n"},
      {"empty SCHEMA_DIRECTORY", {"--from-dump", dump.string()}, "", 2,
       "error: SCHEMA_DIRECTORY is set but empty: name the directory to write the tree into\n"},
      {"empty OUTPUT_DIR of globals", {"--from-dump", dump.string(), "globals", ""}, std::nullopt, 2,
       "error: OUTPUT_DIR is empty: name the directory to write the tree into\n"},
      {"dangling link", {"--from-dump", dump.string(), link.string()}, std::nullopt, 1,
       fmt::format("Error: output directory {} is a symbolic link to {}, which does not exist: create the "
                   "directory it names, or remove the link\n",
                   link.string(), (dir.path() / "gone").string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProcessOptions options;
    options.env["SCHEMA_DIRECTORY"] = c.schema_directory;
    options.cwd = dir.path();
    ProcessResult run = run_tool(c.args, options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
    EXPECT_EQ(paths_below(dir.path()), std::set<std::string>{"dump.sql"});
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  }
}

// Without --prune, files at the tree's positions that a run did not write stay, and the run
// says how many and which, and that --prune removes them, on both roads alike; the `globals` run
// answers for the globals/ tree alone. With --prune both roads name the files they removed.
// Other files are none of the tree's.
TEST(OutputDirectory, FilesTheRunDidNotWriteAreToldOf) {
  ScratchDatabase db(pg17(), "kt_stale");
  db.exec(
      "create schema \"app\";"
      "create table \"app\".\"t\" (\"id\" int4);"
      "create table \"app\".\"gone\" (\"id\" int4);");
  TempDir dir;
  const fs::path schema_dump = dir.path() / "schema.sql";
  const fs::path globals_dump = dir.path() / "globals.sql";
  write_file(schema_dump,
             "CREATE SCHEMA app;\nCREATE TABLE app.t (id integer);\nCREATE TABLE app.gone (id integer);\n");
  write_file(globals_dump, "CREATE ROLE postgres;\n");
  const std::vector<std::string> dump_road = {"--from-dump", schema_dump.string()};
  const std::vector<std::string> globals_from_dumps = {"--from-dump", schema_dump.string(), "--from-globals-dump",
                                                       globals_dump.string(), "globals"};
  const std::vector<std::string> others = {"notes.txt", "app/tables/notes.md", ".git/x.sql"};

  struct Case {
    std::string label;
    std::vector<std::string> args;   // before the output directory
    std::vector<std::string> stale;  // at the tree's positions, there before the run
    bool removed;                    // --prune removes the stale files
    std::string warning;             // the whole of standard error, {} the output directory
  };
  const std::string listing = "  app/tables/old.sql\n  globals/roles/gone.sql\n  old/views/v.sql\n";
  const std::string three =
      "warning: 3 files in {} were not written by this run (objects no longer in the database?); --prune "
      "removes them\n" +
      listing;
  const std::string in_globals =
      "warning: 1 file in {}/globals was not written by this run (a role the database no longer names?); a "
      "run of the whole tree with --prune removes it\n  globals/roles/gone.sql\n";
  const std::vector<std::string> stale = {"app/tables/old.sql", "old/views/v.sql", "globals/roles/gone.sql"};
  const std::vector<Case> cases = {
      {"live", {}, stale, false, three},
      {"live, one file",
       {},
       {"app/indexes/old.sql"},
       false,
       "warning: 1 file in {} was not written by this run (an object no longer in the database?); --prune "
       "removes it\n  app/indexes/old.sql\n"},
      {"live, nothing stale", {}, {}, false, ""},
      {"live with --prune", {"--prune"}, stale, true, ""},
      {"dump road", dump_road, stale, false, three},
      {"dump road with --prune", {"--from-dump", schema_dump.string(), "--prune"}, stale, true, ""},
      {"globals", {"globals"}, stale, false, in_globals},
      {"globals with --prune, which it does not do", {"--prune", "globals"}, stale, false, in_globals},
      {"globals from dumps", globals_from_dumps, stale, false, in_globals},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = dir.path() / ("tree" + std::to_string(n++));
    for (const std::string& path : c.stale) write_file(out / path, "-- stale\n");
    for (const std::string& path : others) write_file(out / path, "-- kept\n");
    std::vector<std::string> args = c.args;
    args.push_back(out.string());
    ProcessResult run = run_tool(args, extraction_options(db.server(), db.name()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, fmt::format(fmt::runtime(c.warning), out.string()));
    for (const std::string& path : c.stale) EXPECT_EQ(fs::exists(out / path), !c.removed) << path;
    for (const std::string& path : others) EXPECT_TRUE(fs::exists(out / path)) << path;
    if (c.removed) {
      EXPECT_NE(run.out.find("\nPruned 3 stale file(s) from " + fs::canonical(out).string() + "\n" + listing),
                std::string::npos)
          << run.out;
    }
  }

  // The case itself: a table dropped since the tree was written.
  const fs::path out = dir.path() / "dropped";
  ASSERT_EQ(run_extraction(db.server(), db.name(), out, {}).status, 0);
  db.exec("drop table \"app\".\"gone\"");
  ProcessResult rerun = run_extraction(db.server(), db.name(), out, {});
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(rerun.err, "warning: 1 file in " + out.string() +
                           " was not written by this run (an object no longer in the database?); --prune "
                           "removes it\n  app/tables/gone.sql\n");
  EXPECT_TRUE(fs::exists(out / "app/tables/gone.sql"));
}

}  // namespace
}  // namespace kt::test
