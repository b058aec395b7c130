// Default privileges that took privileges away (from PUBLIC, from the role itself, role-wide and
// in a schema) and memberships with their own INHERIT and SET options, on the servers: the live
// tree, the trees through real pg_dump 17 and 18 (with a globals dump of the same cluster) are
// one tree, and the tree loaded into a new database gives the same tree, the same default ACLs
// and the same schema dump back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pg_exec.h"
#include "round_trip.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// The parameter is the name that test::server turns into connection data, so each body runs once
// per server in the list given to the instantiation below.
class PrivilegesFidelity : public ::testing::TestWithParam<const char*> {
 protected:
  test::ServerInfo server() const { return test::server(GetParam()); }
};

// The live tree serves as the reference. It is first compared with literal text, so a mistake that
// both roads share would still show, then with the trees made from dumps, and last the database is
// reloaded and compared.
TEST_P(PrivilegesFidelity, BothRoadsAndTheReloadKeepRevokesAndMembershipOptions) {
  const test::ServerInfo srv = server();
  // The roles are declared before the database and so outlive it: locals are destroyed in reverse
  // order, and PostgreSQL refuses to drop a role that still owns objects or appears in default
  // ACLs.
  test::ScratchRole owner(srv, "kt_pf_owner");
  test::ScratchRole reader(srv, "kt_pf_reader");
  test::ScratchRole group(srv, "kt_pf_group");
  // NOINHERIT matters here: the grant below gives this role INHERIT TRUE, which is written out
  // only because it differs from the role's own attribute. The reader is the opposite case, an
  // inheriting role whose grant says INHERIT FALSE.
  test::ScratchRole member(srv, "kt_pf_member", "noinherit");
  test::ScratchDatabase db(srv, "kt_pf");
  // Fills in the role names. The text arrives as a parameter, so fmt cannot check it at compile
  // time and needs fmt::runtime; a literal brace in the SQL would have to be doubled.
  const auto args = [&](const std::string& text) {
    return fmt::format(fmt::runtime(text), fmt::arg("owner", owner.sql()), fmt::arg("reader", reader.sql()),
                       fmt::arg("group", group.sql()), fmt::arg("member", member.sql()));
  };
  // Memberships belong to the cluster, not to one database, so they can be granted from the
  // postgres database.
  test::exec_sql(srv, "postgres",
                 args("grant {group} to {member} with inherit true, set false;"
                      "grant {group} to {reader} with admin option, inherit false;"));
  // The statements leave a net state, not a history. On sequences in "other", for example, the
  // reader first gets SELECT, UPDATE and USAGE with grant option and then loses the option for
  // SELECT alone, which leaves one plain privilege and two with the option.
  db.exec(args(
      "create schema app authorization {owner}; create schema other;"
      "create table app.t (a int); alter table app.t owner to {owner};"
      "grant select on app.t to {group}, {member};"
      // Role-wide: what PUBLIC and the role itself lose, beside grants.
      "alter default privileges for role {owner} revoke execute on functions from public;"
      "alter default privileges for role {owner} grant execute on functions to {reader};"
      "alter default privileges for role {owner} revoke usage on types from public;"
      "alter default privileges for role {owner} revoke delete, truncate on tables from {owner};"
      "alter default privileges for role {owner} grant select on tables to {owner} with grant option;"
      "alter default privileges for role {owner} revoke all on sequences from {owner};"
      "alter default privileges for role {owner} revoke create on schemas from {owner};"
      "alter default privileges for role postgres revoke execute on functions from public;"
      // In a schema a revoke takes back what the schema granted, no more.
      "alter default privileges for role {owner} in schema app grant insert, update on tables to {reader};"
      "alter default privileges for role {owner} in schema app revoke update on tables from {reader};"
      "alter default privileges for role {owner} in schema app grant usage on types to {owner};"
      "alter default privileges for role {owner} in schema app revoke execute on functions from public;"
      "alter default privileges for role {owner} in schema other grant all on sequences to {reader}"
      "  with grant option;"
      "alter default privileges for role {owner} in schema other"
      "  revoke grant option for select on sequences from {reader};"));

  test::TempDir dir;
  test::ProcessResult live = test::run_extraction(srv, db.name(), dir.path() / "live", {});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const test::Tree tree = test::files_below(dir.path() / "live");
  const std::string role = "alter default privileges for role " + owner.sql() + " ";
  // Lines come by role, then by object type, a revoke ahead of the grants. EXECUTE is the only
  // privilege a function has and USAGE the only one of a type, so both read "all". The owner's
  // SELECT on tables appears because the built-in one has no grant option.
  EXPECT_EQ(tree.at("globals/default_privileges.sql"),
            role + "revoke delete, truncate on tables from " + owner.sql() + ";\n\n" + role +
                "grant select on tables to " + owner.sql() + " with grant option;\n\n" + role +
                "revoke all on sequences from " + owner.sql() + ";\n\n" + role +
                "revoke all on functions from public;\n\n" + role + "grant all on functions to " +
                reader.sql() + ";\n\n" + role + "revoke all on types from public;\n\n" + role +
                "revoke create on schemas from " + owner.sql() +
                ";\n\n"
                "alter default privileges for role \"postgres\" revoke all on functions from public;\n");
  // UPDATE was granted and taken back, so only INSERT is left. The revoke of EXECUTE from PUBLIC
  // gives no line: the schema had granted nothing that it could take back.
  EXPECT_EQ(tree.at("app/default_privileges.sql"),
            role + "in schema \"app\" grant insert on tables to " + reader.sql() + ";\n\n" + role +
                "in schema \"app\" grant all on types to " + owner.sql() + ";\n");
  // One grantee needs two statements, since the grant option applies to a whole GRANT: SELECT
  // without it, UPDATE and USAGE with it.
  EXPECT_EQ(tree.at("other/default_privileges.sql"),
            role + "in schema \"other\" grant select on sequences to " + reader.sql() + ";\n\n" + role +
                "in schema \"other\" grant update, usage on sequences to " + reader.sql() +
                " with grant option;\n");
  EXPECT_EQ(tree.at("globals/role_memberships.sql"),
            "grant " + group.sql() + " to " + member.sql() + " with inherit true, set false;\n\n" + "grant " +
                group.sql() + " to " + reader.sql() + " with admin option, inherit false;\n");

  // The dump road, with the globals dump pg_dumpall writes for these roles.
  std::string globals_dump;
  // The member must be NOINHERIT in the dump too. Were it INHERIT, its INHERIT TRUE would match
  // the attribute, the option would be left out and the trees would differ.
  for (const test::ScratchRole* r : {&owner, &reader, &group, &member}) {
    globals_dump += "CREATE ROLE " + r->sql() + ";\nALTER ROLE " + r->sql() + " WITH NOSUPERUSER " +
                    (r == &member ? "NOINHERIT" : "INHERIT") +
                    " NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS;\n";
  }
  // The grants name postgres as their grantor, and one of the default privileges belongs to it, so
  // the dump creates that role as well.
  globals_dump += args(
      "CREATE ROLE postgres;\n"
      "ALTER ROLE postgres WITH SUPERUSER INHERIT CREATEROLE CREATEDB LOGIN REPLICATION BYPASSRLS;\n"
      "GRANT {group} TO {member} WITH INHERIT TRUE, SET FALSE GRANTED BY postgres;\n"
      "GRANT {group} TO {reader} WITH ADMIN OPTION, INHERIT FALSE GRANTED BY postgres;\n");
  const fs::path globals_file = dir.path() / "globals.sql";
  test::write_file(globals_file, globals_dump);
  std::vector<std::string> majors = {"18"};
  // pg_dump refuses a server of a newer major version than its own, so 17 is left out for the PG18
  // server.
  if (srv.name != "PG18") majors.insert(majors.begin(), "17");
  for (const std::string& major : majors) {
    const fs::path out = dir.path() / ("dump" + major);
    // Each major gets its own work and output directories, so neither run sees files of the other.
    // The globals file supplies the roles and memberships, which a dump of a single database does
    // not contain.
    test::ProcessResult dumped = test::extract_through_pg_dump(
        srv, major, db.name(), dir.path() / major, out, {"--from-globals-dump", globals_file.string()});
    ASSERT_EQ(dumped.status, 0) << dumped.out << dumped.err;
    EXPECT_EQ(test::describe_tree_differences("live", tree, "pg_dump " + major, test::files_below(out)), "");
  }

  // The reload.
  test::RoundTrip trip = test::round_trip(srv, db.name(), {}, true);
  EXPECT_EQ(trip.problems(), "");
  // Fatal, because the checks below dereference the reloaded database.
  ASSERT_TRUE(trip.reloaded);
  // The catalog rows are compared directly as well, so that a default privilege lost by the
  // renderer cannot hide behind two equal trees.
  EXPECT_EQ(trip.reloaded->exec(test::kDefaultAclRows), db.exec(test::kDefaultAclRows));
  // Both databases are dumped with the same major, so a difference comes from their contents and
  // not from the tool.
  EXPECT_EQ(test::sorted_schema_dump(srv, "18", trip.reloaded->name()),
            test::sorted_schema_dump(srv, "18", db.name()));
}

INSTANTIATE_TEST_SUITE_P(Servers, PrivilegesFidelity, ::testing::ValuesIn(test::kVersionServers));

}  // namespace
}  // namespace kt
