// Schemas whose directory would take the place of the layout's own names at the top of the
// tree (the cluster globals' globals/, the extension manifest extensions.sql) stop the run
// before anything is written, on the live road and on the dump road alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

constexpr char kGlobalsError[] =
    "Error: schema \"globals\" collides with the cluster globals: both would be written to the directory "
    "globals/ of the output tree. Leave the cluster globals out ({}) or the schema (--exclude globals)\n";
constexpr char kManifestError[] =
    "Error: schema \"extensions.sql\" collides with the extension manifest: its directory would take the "
    "place of the file extensions.sql of the output tree. Leave the schema out (--exclude extensions.sql)\n";

// Both schemas, each with a table; the live database and the dump describe the same.
constexpr char kSchemaSql[] =
    "create schema globals; create table globals.t (a integer);"
    "create schema \"extensions.sql\"; create table \"extensions.sql\".u (b integer);";
constexpr char kSchemaDump[] =
    "CREATE SCHEMA globals;\n"
    "CREATE TABLE globals.t (a integer);\n"
    "CREATE SCHEMA \"extensions.sql\";\n"
    "CREATE TABLE \"extensions.sql\".u (b integer);\n";
constexpr char kGlobalsDump[] = "CREATE ROLE kt_layout_role;\n";

struct Case {
  std::string label;
  std::vector<std::string> args;   // before the output directory
  std::string error;               // the whole standard error; empty: the run succeeds
  std::vector<std::string> files;  // some of the files a successful run writes
};

// Runs every case into a fresh output directory: a refused run exits 1 with the message and
// leaves no output directory behind; an accepted one writes the schema below globals/.
void run_cases(const std::vector<Case>& cases,
               const std::function<ProcessResult(const std::vector<std::string>&, const fs::path&)>& run) {
  for (const auto& c : cases) {
    TempDir dir;
    fs::path out = dir.path() / "tree";
    ProcessResult result = run(c.args, out);
    if (!c.error.empty()) {
      EXPECT_EQ(result.status, 1) << c.label << "\n" << result.out << result.err;
      EXPECT_EQ(result.err, c.error) << c.label;
      EXPECT_FALSE(fs::exists(out)) << c.label;
      continue;
    }
    EXPECT_EQ(result.status, 0) << c.label << "\n" << result.out << result.err;
    std::set<std::string> written = paths_below(out);
    for (const auto& file : c.files) EXPECT_TRUE(written.contains(file)) << c.label << ": " << file;
  }
}

TEST(LayoutCollision, LiveRoad) {
  ScratchDatabase db(pg17(), "kt_layout");
  db.exec(kSchemaSql);
  const std::vector<Case> cases = {
      {"globals with the cluster globals",
       {"--exclude", "extensions.sql"},
       fmt::format(kGlobalsError, "--no-globals"),
       {}},
      {"globals without the cluster globals",
       {"--exclude", "extensions.sql", "--no-globals"},
       "",
       {"globals/schema.sql", "globals/tables/t.sql"}},
      {"extensions.sql", {"--exclude", "globals", "--no-globals"}, kManifestError, {}},
      {"extensions.sql in a pool", {"--exclude", "globals", "--jobs", "4"}, kManifestError, {}},
      {"both left out", {"--exclude", "globals,extensions.sql", "--prune"}, "", {"public/schema.sql"}},
  };
  run_cases(cases, [&](const std::vector<std::string>& args, const fs::path& out) {
    return run_extraction(db.server(), db.name(), out, args);
  });
}

TEST(LayoutCollision, DumpRoad) {
  TempDir dumps;
  fs::path dump = dumps.path() / "schema.sql";
  fs::path globals = dumps.path() / "globals.sql";
  write_file(dump, kSchemaDump);
  write_file(globals, kGlobalsDump);
  const std::string from = dump.string();
  const std::vector<Case> cases = {
      {"globals with a globals dump",
       {"--from-dump", from, "--from-globals-dump", globals.string(), "--exclude", "extensions.sql"},
       fmt::format(kGlobalsError, "no --from-globals-dump"),
       {}},
      {"globals with a globals dump and --no-globals",
       {"--from-dump", from, "--from-globals-dump", globals.string(), "--no-globals", "--exclude",
        "extensions.sql"},
       fmt::format(kGlobalsError, "no --from-globals-dump"),
       {}},
      {"globals without a globals dump",
       {"--from-dump", from, "--exclude", "extensions.sql"},
       "",
       {"globals/schema.sql", "globals/tables/t.sql"}},
      {"extensions.sql", {"--from-dump", from, "--exclude", "globals"}, kManifestError, {}},
  };
  run_cases(cases, [&](const std::vector<std::string>& args, const fs::path& out) {
    ProcessOptions options;
    options.clear_env = true;
    std::vector<std::string> argv = args;
    argv.push_back(out.string());
    return run_tool(argv, options);
  });
}

}  // namespace
}  // namespace kt::test
