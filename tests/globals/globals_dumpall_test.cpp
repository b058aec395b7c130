// The two roads to the globals/ tree on one real cluster: the live extraction, and a real
// `pg_dumpall --globals-only` read together with a real `pg_dump -s` of the database. The
// pg_dumpall at hand is the one of the machine's own PostgreSQL client, and pg_dumpall refuses
// servers newer than itself, so this test starts a server of the client's major version
// (tests/tools/pg-cluster) instead of using the shared test servers. The cluster is its own,
// so every role of the dump is one the test made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cluster.h"
#include "output/output.h"
#include "pg_exec.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// The newest major version whose pg_dumpall the machine has and pg-cluster can start.
std::optional<int> client_major() {
  for (int major : {18, 17, 16, 15}) {
    if (test::client_program(major, "pg_dumpall")) return major;
  }
  return std::nullopt;
}

// Roles, memberships and settings of the cluster. Per-database role settings are left out:
// pg_dumpall has not written them since PostgreSQL 11 (pg_dump --create does), so only the
// live road can see them. Privileges on configuration parameters are not carried: both roads
// leave them out with a warning.
constexpr char kCluster[] = R"(
create role "Report Readers";
create role app_owner noinherit createdb connection limit 5 valid until '2030-01-01 00:00:00+00';
create role app_user login password 'secret';
create role "Odd ""Group""" bypassrls;
create role auditor connection limit 0;
create role writer;
create role idle_owner;
create role idle_reader;
grant "Report Readers" to app_owner with admin option;
grant "Report Readers" to app_user;
grant app_owner to app_user;
grant pg_read_all_data to "Report Readers";
grant "Odd ""Group""" to auditor;
grant writer to auditor with admin option;
alter role app_owner set search_path = "$user", app, public, ' x ', '';
alter role app_owner set "DateStyle" = 'ISO, MDY';
alter role app_owner set "app.data_dir" = 'C:\data\it''s';
alter role auditor set statement_timeout = '30s';
alter role app_user set work_mem = '8MB';
grant set on parameter work_mem to writer;
grant alter system on parameter log_min_duration_statement to auditor with grant option;
)";

// The database: owners and grantees of several kinds (auditor only owns a text search
// dictionary), a login owner, and role-wide default privileges, among them a functions entry
// that grants beside revoking PUBLIC's built-in EXECUTE, one between roles that only it
// makes relevant, privileges held with grant option (beside plain ones of the same grantee, as
// the whole set, and the role's own), and revokes from PUBLIC and from the role itself, of a
// group role and of a login role.
constexpr char kShop[] = R"(
create schema app authorization app_owner;
grant usage on schema app to "Report Readers";
create table app.orders (a int);
alter table app.orders owner to app_owner;
grant select on app.orders to "Report Readers", app_user;
create table app.audit (a int);
grant select on app.audit to writer;
create table app.by_login (a int);
alter table app.by_login owner to app_user;
create text search dictionary app.dict (template = simple);
alter text search dictionary app.dict owner to auditor;
alter default privileges for role app_owner grant select on tables to "Report Readers";
alter default privileges for role app_owner grant execute on functions to "Report Readers";
alter default privileges for role app_owner grant select on tables to app_user;
alter default privileges for role postgres grant select on tables to public;
alter default privileges for role idle_owner grant select on tables to idle_reader;
alter default privileges for role app_owner grant insert, update on tables to "Report Readers" with grant option;
alter default privileges for role app_owner grant all on sequences to "Report Readers" with grant option;
alter default privileges for role app_owner grant usage on schemas to writer with grant option;
alter default privileges for role app_owner grant create on schemas to writer;
alter default privileges for role app_owner grant usage on types to app_owner with grant option;
alter default privileges for role idle_owner grant select on tables to idle_reader with grant option;
alter default privileges for role app_owner revoke execute on functions from public;
alter default privileges for role app_owner revoke delete on tables from app_owner;
alter default privileges for role app_user revoke usage on types from public;
alter default privileges for role app_user revoke all on sequences from app_user;
)";

TEST(GlobalsDumpall, ARealGlobalsDumpGivesTheLiveTree) {
  std::optional<int> major = client_major();
  if (!major) GTEST_SKIP() << "no pg_dumpall below /usr/lib/postgresql";
  test::TempDir dir;
  // The server runs as another user when the tests run as root.
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  test::Cluster cluster(*major, dir.path() / "pg");
  ASSERT_EQ(cluster.start().status, 0) << cluster.start().out << cluster.start().err;
  const test::ServerInfo server = cluster.server();
  test::exec_sql(server, "postgres", kCluster);
  test::exec_sql(server, "postgres", "create database shop");
  test::exec_sql(server, "shop", kShop);

  const fs::path globals_dump = dir.path() / "globals.sql";
  const fs::path pg_dumpall = *test::client_program(*major, "pg_dumpall");
  test::ProcessResult dumpall =
      test::run_client_pg_dumpall(pg_dumpall, server, globals_dump, {"--globals-only"});
  ASSERT_EQ(dumpall.status, 0) << dumpall.err;
  const fs::path schema_dump = dir.path() / "shop.sql";
  test::ProcessResult pg_dump =
      test::run_process({(test::tests_dir() / "tools" / "pg-dump").string(), "17", server.socket.string(),
                         std::to_string(server.port), "shop", schema_dump.string(), "-s"});
  ASSERT_EQ(pg_dump.status, 0) << pg_dump.out << pg_dump.err;

  test::ProcessOptions options;
  options.env = {
      {"PGHOST", server.socket.string()},
      {"PGPORT", std::to_string(server.port)},
      {"PGUSER", "postgres"},
      {"PGDATABASE", "shop"},
      {"PGPASSWORD", std::nullopt},
      {"PGPASSFILE", "/nonexistent/kt-pgpass"},
      {"PGSSLMODE", std::nullopt},
      {"PGCONNECT_TIMEOUT", std::nullopt},
      {"SCHEMA_DIRECTORY", std::nullopt},
      {"SCHEMA_EXCLUDE", std::nullopt},
      {"SCHEMA_EXCLUSIONS", std::nullopt},
  };
  const fs::path live_out = dir.path() / "live";
  test::ProcessResult live = test::run_tool({"globals", live_out.string()}, options);
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const fs::path dump_out = dir.path() / "dump";
  test::ProcessResult from_dumps = test::run_tool(
      {"--from-dump", schema_dump.string(), "--from-globals-dump", globals_dump.string(), dump_out.string()},
      options);
  ASSERT_EQ(from_dumps.status, 0) << from_dumps.out << from_dumps.err;
  EXPECT_NE(
      from_dumps.err.find(
          "warning: the privileges on 2 configuration parameters left out: the tree does not hold them\n"),
      std::string::npos)
      << from_dumps.err;
  // Both roads leave out the grant to the LOGIN role app_user and the privileges on parameters
  // with the same words.
  const std::string left_out =
      "warning: 1 role-wide default privilege grant to a LOGIN or built-in role left out: the globals/ tree "
      "holds no such role\n"
      "warning: the privileges on 2 configuration parameters left out: the tree does not hold them\n";
  EXPECT_NE(from_dumps.err.find(left_out), std::string::npos) << from_dumps.err;
  EXPECT_NE(live.err.find(left_out), std::string::npos) << live.err;

  const Files live_tree = test::files_below(live_out / "globals");
  std::vector<std::string> expected = {"default_privileges.sql", "role_memberships.sql", "settings.sql"};
  for (const char* role : {"Odd \"Group\"", "Report Readers", "app_owner", "auditor", "idle_owner", "idle_reader",
                           "writer"})
    expected.push_back("roles/" + encode_path_component(role) + ".sql");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::keys(live_tree), expected);
  EXPECT_EQ(
      live_tree.at("default_privileges.sql"),
      "alter default privileges for role \"app_owner\" revoke delete on tables from \"app_owner\";\n\n"
      "alter default privileges for role \"app_owner\" grant select on tables to \"Report Readers\";\n\n"
      "alter default privileges for role \"app_owner\" grant insert, update on tables to \"Report "
      "Readers\" with grant option;\n\n"
      "alter default privileges for role \"app_owner\" grant all on sequences to \"Report Readers\" "
      "with grant option;\n\n"
      "alter default privileges for role \"app_owner\" revoke all on functions from public;\n\n"
      "alter default privileges for role \"app_owner\" grant all on functions to \"Report Readers\";\n\n"
      "alter default privileges for role \"app_owner\" grant all on types to \"app_owner\" with grant "
      "option;\n\n"
      "alter default privileges for role \"app_owner\" grant create on schemas to \"writer\";\n\n"
      "alter default privileges for role \"app_owner\" grant usage on schemas to \"writer\" with grant "
      "option;\n\n"
      "alter default privileges for role \"app_user\" revoke all on sequences from \"app_user\";\n\n"
      "alter default privileges for role \"app_user\" revoke all on types from public;\n\n"
      "alter default privileges for role \"idle_owner\" grant select on tables to \"idle_reader\" with grant "
      "option;\n\n"
      "alter default privileges for role \"postgres\" grant select on tables to public;\n");
  EXPECT_EQ(test::files_below(dump_out / "globals"), live_tree) << test::read_file(globals_dump);
}

}  // namespace
}  // namespace kt
