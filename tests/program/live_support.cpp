/*
 * Gives the live tests their fixture database, an in-process run with captured output, and
 * comparisons of written trees with golden ones. A tree is handled as a map from relative path to
 * file text, so reading, filtering, overlaying and comparing all work in memory. A golden check
 * reads the run's output directory, then either rewrites the stored files or compares them with
 * what was read. Some golden trees are stored only as differences from a base, so the base has to
 * be current before such a tree is rewritten or compared.
 */
#include "live_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>

namespace kt::test {

namespace fs = std::filesystem;

namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa" and ends. An empty search text would
// match at every position, hence the early return.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// This compares characters, not path components: "app/" selects only what lies in that directory,
// while "app" would also match "apple/x.sql". An empty prefix matches every path, an empty list
// none.
bool has_prefix(const std::string& path, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// A golden tree kept as the files in which it differs from another one, its base: PostgreSQL 18
// writes the tree of 17 but for the partitions whose NOT NULL constraints have names of their
// own, which 17 does not name. Its standard output is that of its base.
std::optional<std::string> golden_base(const std::string& golden) {
  if (golden == "pg18") return "pg17";
  return std::nullopt;
}

fs::path golden_dir(const std::string& golden) {
  return fixture_path("golden") / golden;
}
fs::path golden_stdout(const std::string& golden) {
  return fixture_path("golden") / (golden_base(golden).value_or(golden) + ".out");
}

// The 1-based number of the first line where the texts differ.
size_t first_differing_line(const std::string& a, const std::string& b) {
  std::vector<std::string> la = lines_of(a), lb = lines_of(b);
  size_t i = 0;
  while (i < la.size() && i < lb.size() && la[i] == lb[i]) ++i;
  return i + 1;
}

}  // namespace

FixtureDatabase::FixtureDatabase(const ServerInfo& server) : db_(server, "kt_e2e") {
  // live_fixture.sql first, then the per-kind additions live_fixture_*.sql in name order.
  db_.exec(read_file(fixture_path("live_fixture.sql")));
  std::vector<fs::path> parts;
  // The bare live_fixture.sql lacks the underscore after "fixture", so it is not picked up and run
  // a second time.
  for (const auto& entry : fs::directory_iterator(fixture_path(""))) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("live_fixture_") && name.ends_with(".sql")) parts.push_back(entry.path());
  }
  // Directory iteration has no specified order, and a later part may rely on objects of an earlier
  // one.
  std::sort(parts.begin(), parts.end());
  for (const auto& part : parts) db_.exec(read_file(part));
}

std::vector<GoldenServer> golden_servers() {
  // PostgreSQL 18 writes the tree of 17 but for the files of golden/pg18 (see golden_base).
  return {{pg16(), "pg16", "17"}, {pg17(), "pg17", "17"}, {pg18(), "pg18", "18"}};
}

fs::path fixture_path(const std::string& name) {
  return tests_dir() / "fixtures" / name;
}

std::vector<std::string> golden_options() {
  return {"--exclude", "scratch", "--exclusions", fixture_path("live_exclusions.toml").string()};
}

// The golden test compares this with the whole of standard error, so wording, counts and line
// order must match exactly. A fixture change that alters the warnings has to be matched here.
std::string fixture_warnings() {
  return "warning: 1 table that inherits written as a plain table\n"
         "warning: 1 base type left out: the tree does not hold them\n"
         "warning: 1 operator class left out: the tree does not hold them\n"
         "warning: 1 operator family left out: the tree does not hold them\n"
         "warning: 1 text search parser left out: the tree does not hold them\n"
         "warning: 1 text search template left out: the tree does not hold them\n";
}

Cli live_cli(const ServerInfo& server, const std::string& database, const fs::path& out) {
  Cli cli;
  cli.output_dir = out;
  cli.database = database;
  cli.user = "postgres";
  cli.host = server.socket.string();
  cli.port = server.port;
  cli.jobs = 1;
  cli.no_globals = true;
  return cli;
}

CapturedRun capture_run(const std::function<Result<void>()>& run) {
  // The changed environment lasts until this function returns, so it covers the whole of the run.
  ScopedEnv env(isolated_connection_env());
  CapturedRun captured;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    captured.result = run();
  } catch (...) {
    // GoogleTest allows one capture per stream at a time, so both must be ended before the
    // exception leaves, or the next capture would abort the test program. The captured text is
    // dropped.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    throw;
  }
  captured.out = testing::internal::GetCapturedStdout();
  captured.err = testing::internal::GetCapturedStderr();
  return captured;
}

Tree read_tree(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The test for a regular file follows links, so links need a check of their own.
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    // Keys are relative with forward slashes, which lets trees from different directories be
    // compared.
    tree[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  }
  return tree;
}

std::optional<std::string> tree_difference(const Tree& expected, const Tree& actual) {
  // The sorted union of both key sets makes the reported difference the first by path, whichever
  // side it is on. Each path is in at least one tree, so once one lookup fails the other iterator
  // is valid.
  std::set<std::string> paths;
  for (const auto& [path, _] : expected) paths.insert(path);
  for (const auto& [path, _] : actual) paths.insert(path);
  for (const auto& path : paths) {
    auto e = expected.find(path);
    auto a = actual.find(path);
    if (a == actual.end()) return "missing from the written tree: " + path + "\n--- expected:\n" + e->second;
    if (e == expected.end())
      return "not expected in the written tree: " + path + "\n--- written:\n" + a->second;
    if (e->second != a->second) {
      return path + " differs (first at line " + std::to_string(first_differing_line(e->second, a->second)) +
             ")\n--- expected:\n" + e->second + "--- written:\n" + a->second;
    }
  }
  return std::nullopt;
}

Tree subtree(const Tree& tree, const std::vector<std::string>& prefixes) {
  Tree result;
  for (const auto& [path, text] : tree) {
    if (has_prefix(path, prefixes)) result[path] = text;
  }
  return result;
}

Tree without(const Tree& tree, const std::vector<std::string>& prefixes) {
  Tree result;
  for (const auto& [path, text] : tree) {
    if (!has_prefix(path, prefixes)) result[path] = text;
  }
  return result;
}

Tree golden_tree(const std::string& golden) {
  if (!fs::is_directory(golden_dir(golden))) {
    throw std::runtime_error("no golden tree " + golden_dir(golden).string() +
                             " (write it with KT_UPDATE_GOLDEN=1 and review it)");
  }
  const std::optional<std::string> base = golden_base(golden);
  if (!base) return read_tree(golden_dir(golden));
  // Files of the derived tree replace those of its base or are added to it. An overlay has no way
  // to say that a base file is absent.
  Tree tree = golden_tree(*base);
  for (auto& [path, text] : read_tree(golden_dir(golden))) tree[path] = std::move(text);
  return tree;
}

void expect_golden(const std::string& golden, const fs::path& out, const std::string& stdout_text,
                   const std::string& database) {
  std::string shown = stdout_text;
  // The database name is replaced only within single quotes, so the same letters elsewhere in the
  // output stay as they are.
  replace_all(shown, "'" + database + "'", "'<database>'");
  replace_all(shown, out.string(), "<out>");
  Tree written = read_tree(out);

  const char* update = std::getenv("KT_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    const std::optional<std::string> base = golden_base(golden);
    // The base is loaded before anything is deleted, and a missing base throws here with the old
    // golden files still in place.
    const Tree base_tree = base ? golden_tree(*base) : Tree{};
    // Clearing the directory first keeps files that the run no longer writes, or that now equal
    // the base, from lingering.
    fs::remove_all(golden_dir(golden));
    for (const auto& [path, text] : written) {
      auto in_base = base_tree.find(path);
      // A full tree stores every file; a derived one stores only files that the base lacks or
      // holds with other text.
      if (!base || in_base == base_tree.end() || in_base->second != text)
        write_file(golden_dir(golden) / path, text);
    }
    // A derived tree shares the base's output file, so rewriting pg18 leaves pg17.out alone.
    if (!base) write_file(golden_stdout(golden), shown);
    std::cout << "[ golden  ] rewrote " << golden_dir(golden).string() << " and "
              << golden_stdout(golden).string() << ": review them before committing\n";
    return;
  }
  auto difference = tree_difference(golden_tree(golden), written);
  // The message is evaluated only when the expectation fails, which is when the optional holds a
  // value to dereference.
  EXPECT_FALSE(difference) << "the tree differs from golden/" << golden << ": " << *difference;
  EXPECT_EQ(shown, read_file(golden_stdout(golden)))
      << "standard output differs from golden/" << golden << ".out";
}

void expect_pg_dump_gives_live_tree(const ServerInfo& server, const std::string& database) {
  TempDir dir;
  ProcessResult live = run_extraction(server, database, dir.path() / "live", {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree live_tree = read_tree(dir.path() / "live");
  // Two empty trees would compare equal, so an empty live tree has to fail before the loop.
  ASSERT_FALSE(live_tree.empty());
  for (const std::string& major : pg_dump_majors(server.name)) {
    SCOPED_TRACE("pg_dump " + major);
    // Each major version gets its own work directory, so no dump or tree is mixed with that of
    // another.
    const std::filesystem::path work = dir.path() / ("pg_dump" + major);
    ProcessResult dump = extract_through_pg_dump(server, major, database, work, work / "tree", {"--no-globals"});
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", read_tree(work / "tree")), "");
  }
}

}  // namespace kt::test
