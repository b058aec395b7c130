// What the tree does not hold is reported alike on both roads: a live extraction and a real
// pg_dump of the same database read with --from-dump print the same warnings, one per kind with
// its count, and write the same tree; the tree loads back into a new database and gives itself.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cluster.h"
#include "live_support.h"
#include "round_trip.h"
#include "server/snapshot.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The fixture's warnings, in kind order; `pg17` adds the access method of a partitioned table,
// and `not_null_comment` the comment on a domain's NOT NULL constraint (both PostgreSQL 17 and
// later).
std::vector<std::string> expected_warnings(bool pg17, bool not_null_comment) {
  std::vector<std::string> lines = {
      "warning: 1 event trigger left out: the tree does not hold them",
      "warning: 1 publication left out: the tree does not hold them",
      "warning: 1 foreign-data wrapper left out: the tree does not hold them",
      "warning: 1 foreign server left out: the tree does not hold them",
      "warning: 1 user mapping left out: the tree does not hold them",
      "warning: 2 procedural languages not made by an extension left out: the tree does not hold them",
      "warning: 1 transform left out: the tree does not hold them",
      "warning: 2 extension members with privileges changed since their extension made them left out: the tree "
      "does not hold them",
      "warning: 2 built-in objects with changed privileges left out: the tree does not hold them",
      "warning: 7 columns' privileges left out: the tree does not hold them",
      "warning: 1 dependency on an extension (DEPENDS ON EXTENSION) left out: the tree does not hold them",
      "warning: 3 access methods other than heap of tables or materialized views left out: the tree does not "
      "hold them",
  };
  if (pg17) lines.push_back("warning: 1 access method of a partitioned table left out: the tree does not hold them");
  if (not_null_comment)
    lines.push_back("warning: 1 comment on a domain's NOT NULL constraint left out: the tree does not hold them");
  lines.push_back(
      "warning: 1 role-wide default privilege setting left out: only the globals/ tree holds them, less "
      "their grants to LOGIN or built-in roles");
  return lines;
}

// A partitioned table with an access method (PostgreSQL 17 and later).
constexpr char kPartitionedAccessMethod[] = R"(
create table "lo"."parted" ("a" integer) partition by list ("a") using heap;
)";

// A domain whose NOT NULL constraint has a name and a comment (PostgreSQL 17 and later).
constexpr char kDomainNotNull[] = R"(
create domain "lo"."positive" as integer constraint "positive_nn" not null check (value > 0);
comment on constraint "positive_nn" on domain "lo"."positive" is 'never null';
)";

// The fixture file and what the server and the pg_dump that reads it add to it.
std::string left_out_fixture(bool pg17, bool not_null_comment) {
  std::string text = read_file(fixture_path("left_out_fixture.sql"));
  if (pg17) text += kPartitionedAccessMethod;
  if (not_null_comment) text += kDomainNotNull;
  return text;
}

void load_fixture(const ScratchDatabase& db, bool pg17, bool not_null_comment) {
  db.exec(left_out_fixture(pg17, not_null_comment));
}

// A user's schema named as the diff tool's, beside one of its own.
constexpr char kDiffToolSchema[] = R"(
create schema "app";
create table "app"."orders" ("id" integer primary key);
create schema "brindle";
create table "brindle"."state" ("id" integer primary key, "note" text);
create function "brindle"."touch" () returns integer language sql as 'select 1';
)";

// Role-wide default privileges of a group role {owner} and of a LOGIN role {login}: to the
// group {group}, to {login} and to a built-in role.
constexpr char kRoleWideDefaultPrivileges[] = R"(
create schema "app" authorization {owner};
create table "app"."orders" ("id" integer primary key);
alter table "app"."orders" owner to {owner};
alter default privileges for role {owner} grant select on tables to {login}, {group};
alter default privileges for role {owner} grant select, insert on tables to {login} with grant option;
alter default privileges for role {owner} grant execute on functions to {login};
alter default privileges for role {owner} grant select on sequences to pg_monitor;
alter default privileges for role {login} grant usage on types to {group};
)";

// Privileges on configuration parameters, cluster-wide.
constexpr char kParameterPrivileges[] = R"(
grant set on parameter work_mem to {group};
grant alter system on parameter log_min_duration_statement to {group} with grant option;
)";

// One case of the table: a database made from `fixture` by a superuser ({owner} is a role
// without LOGIN, {login} one with, {group} another without, all made for the case), extracted
// with `args` live and through a real pg_dump, and the warning lines both roads print, in order.
// With `globals` the globals/ tree is written too, from a real `pg_dumpall --globals-only` on
// the dump road, and the `globals` subcommand is run on both roads as well.
struct WarningCase {
  std::string name;
  std::string fixture;
  std::vector<std::string> args;
  std::vector<std::string> warnings;
  bool globals = false;
};

constexpr char kDiffToolWarning[] =
    "warning: the schema brindle left out: it is the schema-diff tool's own schema, which the tree never "
    "holds";
constexpr char kGrantsWarning[] =
    "warning: 3 role-wide default privilege grants to LOGIN or built-in roles left out: the globals/ tree "
    "holds no such role";
constexpr char kParametersWarning[] =
    "warning: the privileges on 2 configuration parameters left out: the tree does not hold them";

// The table; the first case's fixture and warnings depend on the server and on the pg_dump
// that reads it.
std::vector<WarningCase> warning_cases(bool pg17, bool not_null_comment) {
  return {
      {"objects the tree does not hold", left_out_fixture(pg17, not_null_comment), {"--no-globals"},
       expected_warnings(pg17, not_null_comment), false},
      {"a schema named brindle", kDiffToolSchema, {"--no-globals"}, {kDiffToolWarning}, false},
      {"a schema named brindle, excluded", kDiffToolSchema, {"--no-globals", "-x", "brindle"}, {}, false},
      {"a schema named brindle, a shell", kDiffToolSchema, {"--no-globals", "--exclusions", "SHELL_ONLY"}, {},
       false},
      {"role-wide default privileges without the globals/ tree", kRoleWideDefaultPrivileges, {"--no-globals"},
       {"warning: 4 role-wide default privilege settings left out: only the globals/ tree holds them, less "
        "their grants to LOGIN or built-in roles"},
       false},
      {"role-wide default privileges granted to LOGIN and built-in roles", kRoleWideDefaultPrivileges, {},
       {kGrantsWarning},
       true},
      {"privileges on configuration parameters",
       std::string(kRoleWideDefaultPrivileges) + kParameterPrivileges, {},
       {kGrantsWarning, kParametersWarning},
       true},
      {"a schema named brindle, with the globals/ tree", std::string(kDiffToolSchema) + kParameterPrivileges,
       {}, {kDiffToolWarning, kParametersWarning}, true},
  };
}

// The lines of standard error that are warnings, in order.
std::vector<std::string> warning_lines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(err))
    if (line.starts_with("warning: ")) lines.push_back(line);
  return lines;
}

// The roles a case names, made on its server for it: roles are cluster-wide, so their names
// are the case's own, and they are dropped when it ends (after its database).
struct CaseRoles {
  explicit CaseRoles(const ServerInfo& server)
      : owner(server, "kt_lo_owner"), login(server, "kt_lo_login", "login"), group(server, "kt_lo_group") {}
  std::string fill(const std::string& text) const {
    return fmt::format(fmt::runtime(text), fmt::arg("owner", owner.sql()), fmt::arg("login", login.sql()),
                       fmt::arg("group", group.sql()));
  }
  ScratchRole owner;
  ScratchRole login;
  ScratchRole group;
};

// The case's arguments, with the exclusions file that makes brindle a shell for SHELL_ONLY.
std::vector<std::string> case_args(const WarningCase& c, const fs::path& dir) {
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    if (arg != "SHELL_ONLY") {
      args.push_back(arg);
      continue;
    }
    const fs::path file = dir / "exclusions.toml";
    write_file(file, "shell_only_schemas = [\"brindle\"]\n");
    args.push_back(file.string());
  }
  return args;
}

// The cases without the globals/ tree, on the shared servers: live (on one connection and on a
// pool) and through every pg_dump that reads the server, the same standard error and the same
// tree.
TEST(LeftOut, BothRoadsWarnAlikeAndWriteOneTree) {
  for (const auto& [server, golden, pg_dump_major] : golden_servers()) {
    SCOPED_TRACE(golden + " with pg_dump " + pg_dump_major);
    // pg_dump 17 writes no comment on a domain's NOT NULL constraint: it is left out on the live
    // road alone there, so the case is made where pg_dump 18 reads the server.
    const bool not_null_comment = pg_dump_major == "18";
    const bool pg17 = server.name != "PG16";
    const std::vector<WarningCase> cases = warning_cases(pg17, not_null_comment);
    for (const WarningCase& c : cases) {
      if (c.globals) continue;
      SCOPED_TRACE(c.name);
      const CaseRoles roles(server);
      ScratchDatabase db(server, "kt_left_out", "template0");
      db.exec(roles.fill(c.fixture));
      TempDir dir;
      const std::vector<std::string> args = case_args(c, dir.path());
      ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", args);
      ASSERT_EQ(live.status, 0) << live.out << live.err;
      EXPECT_EQ(lines_of(live.err), c.warnings);
      // One connection counts before the passes, a pool beside them: the words and the tree are one.
      for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE("-j " + jobs);
        std::vector<std::string> pool_args = args;
        pool_args.insert(pool_args.end(), {"-j", jobs});
        ProcessResult run = run_extraction(server, db.name(), dir.path() / ("live-j" + jobs), pool_args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, live.err);
        EXPECT_EQ(describe_tree_differences("live", read_tree(dir.path() / "live"), "-j " + jobs,
                                            read_tree(dir.path() / ("live-j" + jobs))),
                  "");
      }

      ProcessResult dump =
          extract_through_pg_dump(server, pg_dump_major, db.name(), dir.path(), dir.path() / "dump", args);
      ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
      EXPECT_EQ(dump.err, live.err);
      const Tree live_tree = read_tree(dir.path() / "live");
      EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", read_tree(dir.path() / "dump")), "");
      if (&c == &cases.front()) {
        EXPECT_TRUE(live_tree.contains("lo/functions/transformed.sql"));
      }
      // A shell-only brindle gets its own file alone.
      const bool shell = c.args.size() > 1 && c.args[1] == "--exclusions";
      EXPECT_EQ(subtree(live_tree, {"brindle/"}).size(), shell ? 1u : 0u);
      if (shell) {
        EXPECT_TRUE(live_tree.contains("brindle/schema.sql"));
      }
    }
  }
}

// The cases with the globals/ tree, each on a cluster of its own (the privileges on parameters
// are the cluster's), of the major version of the machine's pg_dumpall, which reads no newer
// server: the live run and the dump run with that globals dump print the same warnings, and so do
// the `globals` runs of both roads (but for the schemas' warnings, which a globals run has not).
// The live road alone warns of a server below the supported floor.
TEST(LeftOut, BothRoadsWarnAlikeOfWhatTheGlobalsTreeLeavesOut) {
  const std::optional<fs::path> pg_dumpall = client_program(15, "pg_dumpall");
  if (!pg_dumpall) GTEST_SKIP() << "no pg_dumpall 15 below /usr/lib/postgresql";
  const std::string floor = "warning: " + version_floor_warning(150000).value();
  for (const WarningCase& c : warning_cases(false, false)) {
    if (!c.globals) continue;
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The server runs as another user when the tests run as root.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    Cluster cluster(15, dir.path() / "pg15");
    ASSERT_EQ(cluster.start().status, 0) << cluster.start().out << cluster.start().err;
    const ServerInfo server = cluster.server();
    const CaseRoles roles(server);
    exec_sql(server, "postgres", "create database shop template template0");
    exec_sql(server, "shop", roles.fill(c.fixture));
    const fs::path globals_dump = dir.path() / "globals.sql";
    ProcessResult dumpall = run_client_pg_dumpall(*pg_dumpall, server, globals_dump, {"--globals-only"});
    ASSERT_EQ(dumpall.status, 0) << dumpall.err;
    const std::vector<std::string> args = case_args(c, dir.path());

    ProcessResult live = run_extraction(server, "shop", dir.path() / "live", args);
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    std::vector<std::string> expected = c.warnings;
    expected.insert(expected.begin(), floor);
    EXPECT_EQ(lines_of(live.err), expected);
    std::vector<std::string> dump_args = args;
    dump_args.insert(dump_args.end(), {"--from-globals-dump", globals_dump.string()});
    ProcessResult dump =
        extract_through_pg_dump(server, "17", "shop", dir.path(), dir.path() / "dump", dump_args);
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    EXPECT_EQ(lines_of(dump.err), c.warnings);
    EXPECT_EQ(describe_tree_differences("live", read_tree(dir.path() / "live"), "dump",
                                        read_tree(dir.path() / "dump")),
              "");

    // The globals runs warn of what the globals/ tree leaves out alone.
    std::vector<std::string> globals_warnings;
    for (const std::string& line : c.warnings)
      if (line != kDiffToolWarning) globals_warnings.push_back(line);
    ProcessResult live_globals = run_extraction(server, "shop", dir.path() / "live-globals", {"globals"});
    ASSERT_EQ(live_globals.status, 0) << live_globals.out << live_globals.err;
    EXPECT_EQ(warning_lines(live_globals.err), [&] {
      std::vector<std::string> lines = globals_warnings;
      lines.insert(lines.begin(), floor);
      return lines;
    }());
    ProcessResult dump_globals =
        run_extraction(server, "shop", dir.path() / "dump-globals",
                       {"--from-dump", (dir.path() / "schema.sql").string(), "--from-globals-dump",
                        globals_dump.string(), "globals"});
    ASSERT_EQ(dump_globals.status, 0) << dump_globals.out << dump_globals.err;
    EXPECT_EQ(lines_of(dump_globals.err), globals_warnings);
    EXPECT_EQ(read_tree(dir.path() / "dump-globals"), subtree(read_tree(dir.path() / "live"), {"globals/"}));
    EXPECT_EQ(read_tree(dir.path() / "live-globals"), read_tree(dir.path() / "dump-globals"));
  }
}

// `--schema brindle` names the diff tool's own schema, which no run extracts: both roads refuse
// it as a usage error saying so, and write nothing, where the database has such a schema.
TEST(LeftOut, SchemaBrindleIsRefusedOnBothRoads) {
  const ServerInfo server = pg17();
  ScratchDatabase db(server, "kt_left_out", "template0");
  db.exec(kDiffToolSchema);
  TempDir dir;
  const std::string refusal =
      "Error: --schema names brindle, the schema-diff tool's own schema, which the tree never holds\n";
  ProcessResult live =
      run_extraction(server, db.name(), dir.path() / "live", {"--schema", "app", "--schema", "brindle"});
  EXPECT_EQ(live.status, 2);
  EXPECT_EQ(live.err, refusal);
  EXPECT_TRUE(read_tree(dir.path() / "live").empty());
  ProcessResult dump = extract_through_pg_dump(server, "17", db.name(), dir.path(), dir.path() / "dump",
                                               {"--schema", "brindle", "--no-globals"});
  EXPECT_EQ(dump.status, 2);
  EXPECT_EQ(dump.err, refusal);
  EXPECT_TRUE(read_tree(dir.path() / "dump").empty());
  // Its own schema alone is extracted, without a word of brindle.
  ProcessResult app =
      run_extraction(server, db.name(), dir.path() / "app", {"--schema", "app", "--no-globals"});
  ASSERT_EQ(app.status, 0) << app.err;
  EXPECT_EQ(app.err, "");
}

// The tree loads back and gives itself, but for the function that names a transform, which
// cannot load where the transform is not.
TEST(LeftOut, TheTreeLoadsBackIntoANewDatabase) {
  for (const ServerInfo& server : {pg16(), pg17(), pg18()}) {
    SCOPED_TRACE(server.name);
    ScratchDatabase db(server, "kt_left_out", "template0");
    load_fixture(db, server.name != "PG16", false);
    db.exec("drop function \"lo\".\"transformed\" (integer, text)");
    expect_round_trip(server, db.name());
  }
}

// A rule renamed "_RETURN" that is not a view's ON SELECT rule: the server lets a rule be
// renamed so but refuses to create one, so no tree could make it again. Both roads end the run
// with an error naming the rule and its table, and write nothing.
TEST(LeftOut, ARuleRenamedReturnEndsTheRunOnBothRoads) {
  const std::string refusal =
      "the rule \"_RETURN\" on \"lo\".\"t\" is not a view's ON SELECT rule, yet has the name the server keeps "
      "for those";
  for (const auto& [server, golden, pg_dump_major] : golden_servers()) {
    SCOPED_TRACE(golden + " with pg_dump " + pg_dump_major);
    ScratchDatabase db(server, "kt_left_out", "template0");
    db.exec(R"(
create schema "lo";
create table "lo"."t" ("a" integer);
create rule "r" as on insert to "lo"."t" do instead nothing;
alter rule "r" on "lo"."t" rename to "_RETURN";
create view "lo"."v" as select "a" from "lo"."t";
create rule "v_update" as on update to "lo"."v" do instead nothing;
)");
    TempDir dir;
    ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", {"--no-globals"});
    EXPECT_EQ(live.status, 1) << live.err;
    EXPECT_NE(live.err.find(refusal), std::string::npos) << live.err;
    EXPECT_TRUE(read_tree(dir.path() / "live").empty());

    ProcessResult dump = extract_through_pg_dump(server, pg_dump_major, db.name(), dir.path(),
                                                 dir.path() / "dump", {"--no-globals"});
    EXPECT_EQ(dump.status, 1) << dump.err;
    EXPECT_NE(dump.err.find("CREATE RULE \"_RETURN\""), std::string::npos) << dump.err;
    EXPECT_NE(dump.err.find(refusal), std::string::npos) << dump.err;
    EXPECT_TRUE(read_tree(dir.path() / "dump").empty());
  }
}

}  // namespace
}  // namespace kt::test
