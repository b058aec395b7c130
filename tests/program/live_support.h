// Helpers of the end-to-end tests: the fixture database, running an extraction (the built
// binary, or the driver in process with captured output), and comparing output trees.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/cli.h"
#include "pg_exec.h"
#include "round_trip.h"
#include "servers.h"
#include "test_support.h"

namespace kt::test {

// A fresh database of `server` holding tests/fixtures/live_fixture.sql and live_fixture_*.sql,
// dropped when it goes.
class FixtureDatabase {
 public:
  explicit FixtureDatabase(const ServerInfo& server);
  const std::string& name() const { return db_.name(); }
  const ServerInfo& server() const { return db_.server(); }

 private:
  ScratchDatabase db_;
};

// The two servers the trees are compared on, with the name of their golden tree.
struct GoldenServer {
  ServerInfo server;
  std::string golden;  // the golden tree it writes: "pg16", "pg17"
  // The major version of the pg_dump to read it with: 17 or 18, never older than the server.
  std::string pg_dump;
};
std::vector<GoldenServer> golden_servers();

// tests/fixtures/<name>.
std::filesystem::path fixture_path(const std::string& name);

// The options with which the golden trees are written: the `scratch` schema excluded and
// the fixture's exclusions file (`shell` shell-only, pg_trgm left out of the manifest).
std::vector<std::string> golden_options();

// What a live extraction of the fixture database warns about on standard error: the objects it
// writes as plain tables or leaves out, which the tree does not hold.
std::string fixture_warnings();

// A command line that reaches `database` of `server` and writes into `out`; one connection,
// no globals.
Cli live_cli(const ServerInfo& server, const std::string& database, const std::filesystem::path& out);

// What an in-process run returned and printed.
struct CapturedRun {
  Result<void> result;
  std::string out;
  std::string err;
};

// Runs `run` with the standard streams captured and the connection variables of the
// environment cleared (no password, no password file, no schema or exclusion variables).
CapturedRun capture_run(const std::function<Result<void>()>& run);

// ---------------------------------------------------------------------------------------
// Trees

// Every regular file below `root` (symbolic links left out): see Tree.
Tree read_tree(const std::filesystem::path& root);

// Extracts `database` of `server` live and through every real pg_dump that can read the server
// (both with --no-globals), and expects the dump road to succeed without a word on standard
// error and to give the live tree byte for byte.
void expect_pg_dump_gives_live_tree(const ServerInfo& server, const std::string& database);


// The first difference between two trees, as a message naming the file and showing both
// contents; none when they are equal.
std::optional<std::string> tree_difference(const Tree& expected, const Tree& actual);

// The files of `tree` whose path starts with one of `prefixes` (or equals one).
Tree subtree(const Tree& tree, const std::vector<std::string>& prefixes);
// `tree` without the files whose path starts with one of `prefixes`.
Tree without(const Tree& tree, const std::vector<std::string>& prefixes);

// Compares the tree below `out` with tests/fixtures/golden/<golden>/ and the run's standard
// output (database name and output directory replaced by <database> and <out>) with
// tests/fixtures/golden/<golden>.out. With KT_UPDATE_GOLDEN=1 in the environment it rewrites
// both from the run instead.
void expect_golden(const std::string& golden, const std::filesystem::path& out,
                   const std::string& stdout_text, const std::string& database);

// The golden tree of a server (for one kept as the files in which it differs from another,
// that other tree with those files).
Tree golden_tree(const std::string& golden);

}  // namespace kt::test
