// Fidelity checks of a written tree against real servers: running an extraction (live, or
// through a real pg_dump and --from-dump), loading every file of a tree into a database, and
// the round trip that puts both together: extract a database, load the tree into a new
// database created from template0, extract that one and compare the two trees byte for byte.
// Header-only, for the live test programs (every test program links libpq).
//
// Typical use, for a database `db` that a test filled:
//
//   expect_round_trip(db.server(), db.name());
//
// (with a pg_dump major version as fifth argument to compare the two databases' schema dumps
// too), or round_trip() itself to look at the trees; and, for the dump road,
// extract_through_pg_dump() beside run_extraction().
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pg_exec.h"
#include "servers.h"
#include "test_support.h"

namespace kt::test {

// Every regular file below an output root: path relative to the root ("/"-separated) to
// content.
using Tree = std::map<std::string, std::string>;

// The variables that would otherwise steer a run away from the test server: no password, no
// password file, no TLS files, no schema, exclusion or output variables.
inline std::map<std::string, std::optional<std::string>> isolated_connection_env() {
  return {
      {"PGPASSWORD", std::nullopt},        {"PGPASSFILE", "/nonexistent/kt-e2e-pgpass"},
      {"PGSSLMODE", std::nullopt},         {"PGSSLCERT", std::nullopt},
      {"PGSSLKEY", std::nullopt},          {"PGSSLROOTCERT", std::nullopt},
      {"PGCONNECT_TIMEOUT", std::nullopt}, {"SCHEMA_DIRECTORY", std::nullopt},
      {"SCHEMA_EXCLUDE", std::nullopt},    {"SCHEMA_EXCLUSIONS", std::nullopt},
  };
}

// The options of a run of the built binary that reaches `database` of `server` (as "postgres"
// over the Unix socket, chosen through the PG* variables).
inline ProcessOptions extraction_options(const ServerInfo& server, const std::string& database) {
  ProcessOptions options;
  options.env = isolated_connection_env();
  options.env["PGHOST"] = server.socket.string();
  options.env["PGPORT"] = std::to_string(server.port);
  options.env["PGUSER"] = "postgres";
  options.env["PGDATABASE"] = database;
  return options;
}

// Runs the built binary against `database` of `server` (see extraction_options) with `args`,
// then the output directory `out`.
inline ProcessResult run_extraction(const ServerInfo& server, const std::string& database,
                                    const std::filesystem::path& out, const std::vector<std::string>& args) {
  const ProcessOptions options = extraction_options(server, database);
  std::vector<std::string> argv = args;
  argv.push_back(out.string());
  return run_tool(argv, options);
}

// The real pg_dump versions that can read a test server: never older than the server.
inline std::vector<std::string> pg_dump_majors(const std::string& server_name) {
  if (server_name == "PG18") return {"18"};
  return {"17", "18"};
}

// Writes a schema-only dump of `database` made by the real pg_dump of major version
// `pg_dump_major` ("17" or "18", never older than the server) into `file`.
inline ProcessResult run_pg_dump(const ServerInfo& server, const std::string& pg_dump_major,
                                 const std::string& database, const std::filesystem::path& file,
                                 const std::vector<std::string>& pg_dump_options = {}) {
  std::vector<std::string> command = {(tests_dir() / "tools" / "pg-dump").string(),
                                      pg_dump_major,
                                      server.socket.string(),
                                      std::to_string(server.port),
                                      database,
                                      file.string(),
                                      "-s"};
  command.insert(command.end(), pg_dump_options.begin(), pg_dump_options.end());
  return run_process(command);
}

// The dump road: a pg_dump of `database` (with `pg_dump_options` besides -s) into
// `work`/schema.sql, then the binary with `args`, --from-dump and that file, writing into `out`.
// The result of whichever step failed first.
inline ProcessResult extract_through_pg_dump(const ServerInfo& server, const std::string& pg_dump_major,
                                             const std::string& database, const std::filesystem::path& work,
                                             const std::filesystem::path& out,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& pg_dump_options = {}) {
  std::filesystem::create_directories(work);
  const std::filesystem::path dump = work / "schema.sql";
  ProcessResult dumped = run_pg_dump(server, pg_dump_major, database, dump, pg_dump_options);
  if (dumped.status != 0) return dumped;
  std::vector<std::string> dump_args = args;
  dump_args.insert(dump_args.end(), {"--from-dump", dump.string()});
  return run_extraction(server, database, out, dump_args);
}

// The lines of a schema-only pg_dump that describe the database, sorted: without comments,
// blank lines and the \restrict and \unrestrict lines, whose key changes with every run. Two
// databases with the same objects give the same lines, whatever order their objects were made in.
inline std::vector<std::string> schema_dump_lines(const std::string& dump) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(dump))
    if (!line.empty() && !line.starts_with("--") && !line.starts_with("\\restrict") &&
        !line.starts_with("\\unrestrict"))
      lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines of a schema-only dump of `database` made by the real pg_dump of major version
// `pg_dump_major` (`schema_dump_lines`): the schemas of two databases agree when these agree.
// Throws when pg_dump fails.
inline std::vector<std::string> sorted_schema_dump(const ServerInfo& server, const std::string& pg_dump_major,
                                                   const std::string& database) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "schema.sql";
  ProcessResult dumped = run_pg_dump(server, pg_dump_major, database, file);
  if (dumped.status != 0)
    throw std::runtime_error("pg_dump " + pg_dump_major + " of " + database + ": " + dumped.out + dumped.err);
  return schema_dump_lines(read_file(file));
}

// Every privilege of a database's default ACLs, one a row: schema (empty for a role-wide
// list), role, object type, grantee (empty for PUBLIC), privilege, grant option; for comparing
// the default ACLs of two databases.
inline constexpr char kDefaultAclRows[] = R"(
select			coalesce ("n"."nspname", ''),
			"pg_get_userbyid" ("d"."defaclrole"),
			"d"."defaclobjtype"::text,
			case when "e"."grantee" = 0 then '' else "pg_get_userbyid" ("e"."grantee") end,
			"e"."privilege_type",
			"e"."is_grantable"::text
	from		"pg_catalog"."pg_default_acl" "d"
	left join	"pg_catalog"."pg_namespace" "n"
		on	"n"."oid" = "d"."defaclnamespace"
	cross join lateral	"aclexplode" ("d"."defaclacl") "e"
	order by	1, 2, 3, 4, 5, 6
)";

// A file of a tree that did not load, with the server's message of its last attempt.
struct UnloadedFile {
  std::string path;
  std::string error;
};

// The session settings a file of the tree is loaded with: those of pg_dump's own scripts that
// matter here. Function bodies are not checked (a body may name objects of files not loaded
// yet), and the search path is empty, so that every name a file uses must be qualified.
inline constexpr char kLoadSession[] =
    "set check_function_bodies = off;\n"
    "set search_path = '';\n"
    "set client_min_messages = warning;\n"
    "set standard_conforming_strings = on;\n";

// Whether a file of the tree sets default privileges, which apply to every object made after
// them: such files are loaded last, as pg_dump's scripts set them last.
inline bool sets_default_privileges(const std::string& path) {
  return path == "default_privileges.sql" || path.ends_with("/default_privileges.sql");
}

// Loads the files `paths` of `tree` in rounds: each round tries every file not loaded yet, in
// path order, each file whole in one transaction; the rounds go on until every file has loaded
// or a round loads none. Adds the files that never loaded, with their last error, to
// `unloaded`.
inline void load_in_rounds(SqlSession& session, const Tree& tree, const std::vector<std::string>& paths,
                           std::vector<UnloadedFile>& unloaded) {
  std::map<std::string, std::string> pending;  // path -> last error
  for (const std::string& path : paths) pending[path];
  while (!pending.empty()) {
    size_t loaded = 0;
    for (auto it = pending.begin(); it != pending.end();) {
      std::optional<std::string> error = session.try_exec(tree.at(it->first));
      if (!error) {
        it = pending.erase(it);
        ++loaded;
      } else {
        it->second = *error;
        ++it;
      }
    }
    if (loaded == 0) break;
  }
  for (const auto& [path, error] : pending) unloaded.push_back({path, error});
}

// Loads every file of `tree` into `database` of `server` as "postgres", in rounds (see
// load_in_rounds): first every file but those that set default privileges, then those. The
// files that never loaded, in path order within each of the two parts; none when the whole
// tree loaded.
inline std::vector<UnloadedFile> load_tree(const ServerInfo& server, const std::string& database,
                                           const Tree& tree) {
  SqlSession session(server, database);
  if (std::optional<std::string> error = session.try_exec(kLoadSession))
    throw std::runtime_error("load_tree: setting up the session: " + *error);
  std::vector<std::string> objects, default_privileges;
  for (const auto& [path, text] : tree)
    (sets_default_privileges(path) ? default_privileges : objects).push_back(path);
  std::vector<UnloadedFile> unloaded;
  load_in_rounds(session, tree, objects, unloaded);
  load_in_rounds(session, tree, default_privileges, unloaded);
  return unloaded;
}

// One line per file that differs between two trees, then the first few differing files in
// full; empty when the trees are equal. The labels name the two sides ("live", "dump").
inline std::string describe_tree_differences(const std::string& label_a, const Tree& a,
                                             const std::string& label_b, const Tree& b) {
  std::set<std::string> paths;
  for (const auto& [path, _] : a) paths.insert(path);
  for (const auto& [path, _] : b) paths.insert(path);
  std::vector<std::string> differing;
  std::string shown;
  size_t shown_count = 0;
  for (const auto& path : paths) {
    auto in_a = a.find(path);
    auto in_b = b.find(path);
    if (in_a != a.end() && in_b != b.end() && in_a->second == in_b->second) continue;
    if (in_b == b.end())
      differing.push_back("only " + label_a + ": " + path);
    else if (in_a == a.end())
      differing.push_back("only " + label_b + ": " + path);
    else
      differing.push_back("differs: " + path);
    if (shown_count++ < 5) {
      shown += "\n--- " + label_a + " " + path + (in_a == a.end() ? " (none)\n" : ":\n");
      if (in_a != a.end()) shown += in_a->second;
      shown += "--- " + label_b + " " + path + (in_b == b.end() ? " (none)\n" : ":\n");
      if (in_b != b.end()) shown += in_b->second;
    }
  }
  if (differing.empty()) return "";
  std::string text = std::to_string(differing.size()) + " file(s) differ:\n";
  for (const auto& line : differing) text += "  " + line + "\n";
  return text + shown;
}

// The lines that only one of two sorted line lists holds, each prefixed with the label of its
// side; empty when they agree.
inline std::string describe_line_differences(const std::string& label_a, const std::vector<std::string>& a,
                                             const std::string& label_b, const std::vector<std::string>& b) {
  std::vector<std::string> only_a, only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  std::string text;
  for (const std::string& line : only_a) text += "  only " + label_a + ": " + line + "\n";
  for (const std::string& line : only_b) text += "  only " + label_b + ": " + line + "\n";
  return text;
}

// What a round trip found.
struct RoundTrip {
  std::string failure;                 // a step that failed outright (an extraction), else empty
  Tree extracted;                      // the tree of the source database
  std::vector<UnloadedFile> unloaded;  // its files that did not load into the new database
  Tree reextracted;                    // the tree of the new database
  // The new database, to compare with the source (its ACLs, a pg_dump of it); dropped with the
  // last copy of this.
  std::shared_ptr<ScratchDatabase> reloaded;
  // With a pg_dump to compare the databases: `schema_dump_lines` of each.
  std::vector<std::string> source_schema;
  std::vector<std::string> reloaded_schema;

  // Everything that went wrong, as one message; empty when the round trip holds.
  std::string problems() const {
    if (!failure.empty()) return failure;
    std::string text;
    if (extracted.empty()) text += "the extraction wrote no file\n";
    for (const UnloadedFile& file : unloaded) text += "does not load: " + file.path + ": " + file.error;
    if (std::string lines = describe_line_differences("source", source_schema, "reloaded", reloaded_schema);
        !lines.empty())
      text += "pg_dump -s of the source and of the reloaded database differ:\n" + lines;
    return text + describe_tree_differences("extracted", extracted, "reloaded", reextracted);
  }
};

// The files of a globals/ tree that belong to the database rather than to the cluster: the
// role-wide default privileges (pg_default_acl is kept per database). Roles, memberships and
// role settings are the cluster's.
inline bool is_database_globals_file(const std::string& path) {
  return path == "globals/default_privileges.sql";
}

// Extracts `database` of `server` with `args`, loads the tree with load_tree() into a new
// database created from template0, and extracts that database with the same arguments. Without
// `with_globals` both extractions run with --no-globals: roles belong to the cluster, and the
// new database shares the cluster. With it the globals/ tree is written and compared too, and
// only its database files (is_database_globals_file) are loaded; role settings that name the
// database do not reach the new one. With `pg_dump_major` ("17" or "18"), that pg_dump's
// schema-only dumps of the two databases are compared as well (`sorted_schema_dump`): what the
// tree leaves out of the new database shows.
inline RoundTrip round_trip(const ServerInfo& server, const std::string& database,
                            const std::vector<std::string>& args = {}, bool with_globals = false,
                            const std::string& pg_dump_major = "") {
  RoundTrip trip;
  TempDir dir;
  std::vector<std::string> options = args;
  if (!with_globals && std::find(options.begin(), options.end(), "--no-globals") == options.end())
    options.push_back("--no-globals");
  ProcessResult first = run_extraction(server, database, dir.path() / "extracted", options);
  if (first.status != 0) {
    trip.failure = "extracting " + database + " failed:\n" + first.out + first.err;
    return trip;
  }
  trip.extracted = files_below(dir.path() / "extracted");
  trip.reloaded = std::make_shared<ScratchDatabase>(server, "kt_reload", "template0");
  Tree to_load = trip.extracted;
  std::erase_if(to_load, [](const auto& file) {
    return file.first.starts_with("globals/") && !is_database_globals_file(file.first);
  });
  trip.unloaded = load_tree(server, trip.reloaded->name(), to_load);
  ProcessResult second = run_extraction(server, trip.reloaded->name(), dir.path() / "reloaded", options);
  if (second.status != 0) {
    trip.failure = "extracting the reloaded database failed:\n" + second.out + second.err;
    return trip;
  }
  trip.reextracted = files_below(dir.path() / "reloaded");
  if (!pg_dump_major.empty()) {
    trip.source_schema = sorted_schema_dump(server, pg_dump_major, database);
    trip.reloaded_schema = sorted_schema_dump(server, pg_dump_major, trip.reloaded->name());
  }
  return trip;
}

// The round trip as a test expectation: a failure shows every file that did not load with the
// server's message, the lines in which the two databases' pg_dump differ (with `pg_dump_major`)
// and the files that came back different.
inline void expect_round_trip(const ServerInfo& server, const std::string& database,
                              const std::vector<std::string>& args = {}, bool with_globals = false,
                              const std::string& pg_dump_major = "") {
  const std::string problems = round_trip(server, database, args, with_globals, pg_dump_major).problems();
  EXPECT_TRUE(problems.empty()) << "the round trip of " << database << " on " << server.name
                                << " does not hold:\n"
                                << problems;
}

}  // namespace kt::test
