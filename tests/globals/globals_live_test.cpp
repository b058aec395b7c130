// The globals extraction against the running servers. Roles are cluster-wide and the servers
// are shared with concurrent tests, so every test creates roles of its own (unique names) in
// a database of its own; the relevance filter of that database picks only those roles, and
// the memberships and settings files name only relevant roles.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "globals/globals_live.h"
#include "output/output.h"
#include "output/tree.h"
#include "pg_exec.h"
#include "round_trip.h"
#include "server/connection.h"
#include "server/snapshot.h"
#include "sql/format.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// A database with an arbitrary name, dropped when it goes.
class NamedDatabase {
 public:
  // Runs against the "postgres" database, since the new one can't be connected to before it
  // exists. The name goes through quote_role because callers may pass spaces, quotes and
  // backslashes. server_ and name_ are set before the body runs; if the statement throws, the
  // object was never constructed and its destructor doesn't run.
  NamedDatabase(test::ServerInfo server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {
    test::exec_sql(server_, "postgres", "create database " + quote_role(name_));
  }
  // Connects to "postgres" because PostgreSQL refuses to drop the database a session is connected
  // to. "with (force)" ends sessions still open on it, and "if exists" makes an already dropped
  // database no error. Exceptions are swallowed: one leaving a destructor would terminate the
  // whole test program.
  ~NamedDatabase() {
    try {
      test::exec_sql(server_, "postgres", "drop database if exists " + quote_role(name_) + " with (force)");
    } catch (...) {
    }
  }
  // Not copyable: each copy would drop the same database, the first of them while the others still
  // use it.
  NamedDatabase(const NamedDatabase&) = delete;
  NamedDatabase& operator=(const NamedDatabase&) = delete;

  const std::string& name() const { return name_; }
  // Runs in the database itself, unlike the create and drop statements, so objects made here are
  // the ones the extraction sees.
  test::SqlRows exec(const std::string& sql) const { return test::exec_sql(server_, name_, sql); }

 private:
  test::ServerInfo server_;
  std::string name_;
};

// Path of a role's file relative to the output directory, which is how the keys of a Files map are
// written. The encoding matters for names such as the one with quotes and a backslash in the
// attributes test.
std::string role_file(const std::string& role) {
  return "globals/roles/" + encode_path_component(role) + ".sql";
}

// Statements joined the way the globals files join them.
std::string statements(std::vector<std::string> pieces) {
  std::string out;
  // Each piece already ends in a newline, so the extra "\n" between two pieces shows as a blank
  // line: {"a;\n", "b;\n"} gives "a;\n\nb;\n". Nothing is added before the first piece or after
  // the last, and an empty list gives an empty string.
  for (const auto& piece : pieces) out += (out.empty() ? "" : "\n") + piece;
  return out;
}

// What one extraction left behind: the text it printed to stdout, and its files as relative path
// to content. Files is an ordered map, so lists of expected paths in the tests are written in byte
// order, where "globals/role_memberships.sql" comes before "globals/roles/".
struct GlobalsRun {
  std::string out;
  Files files;
};

// Fixture for the tests that call the extraction in-process. The parameter is the name of a
// server, and each TEST_P runs once for every name given at the instantiation below.
class GlobalsLive : public ::testing::TestWithParam<const char*> {
 protected:
  test::ServerInfo server() const { return test::server(GetParam()); }

  // Runs extract_globals against `database` inside a snapshot, into a new directory.
  GlobalsRun run(const std::string& database) {
    std::shared_ptr<Settings> settings = test::server_settings(server(), database);
    test::TempDir dir;
    // A subdirectory of the temporary directory, which is removed when `dir` goes out of scope.
    // That is why the files are read into the result before the return.
    settings->output_dir = dir.path() / "out";
    auto client = connect(*settings);
    EXPECT_TRUE(client) << client.error().one_line();
    // gtest's ASSERT macros only work in functions returning void, so the failure is recorded by
    // the EXPECT and an empty run is returned instead of dereferencing a failed connection.
    if (!client) return {};
    EXPECT_TRUE(begin_snapshot(**client));
    OutputTree tree(settings->output_dir, WriteMode::direct);
    ::testing::internal::CaptureStdout();
    // Only this call lies between the start and the end of the capture, so `out` holds the
    // extraction's own messages and can be compared exactly.
    Result<void> result = extract_globals(**client, *settings, tree);
    GlobalsRun run;
    run.out = ::testing::internal::GetCapturedStdout();
    // Checked after the capture has ended: gtest prints failures to stdout, and an earlier check
    // would put its message into run.out rather than in the test log.
    EXPECT_TRUE(result) << result.error().one_line();
    EXPECT_TRUE(commit_snapshot(**client));
    run.files = test::files_below(settings->output_dir);
    return run;
  }
};

// One role for each way of becoming relevant, next to roles that must stay out, so a failure names
// the kind that was missed. The final comparison covers the exact set of files, which also catches
// a role written without cause.
TEST_P(GlobalsLive, RelevantRolesAreOwnersGranteesAndTheirGroups) {
  const test::ServerInfo srv = server();
  test::ScratchRole table_owner(srv, "kt_gl_towner");
  test::ScratchRole table_reader(srv, "kt_gl_treader");
  test::ScratchRole function_owner(srv, "kt_gl_fowner");
  test::ScratchRole function_user(srv, "kt_gl_fuser");
  test::ScratchRole type_owner(srv, "kt_gl_tyowner");
  test::ScratchRole type_user(srv, "kt_gl_tyuser");
  test::ScratchRole schema_owner(srv, "kt_gl_nsowner");
  test::ScratchRole schema_user(srv, "kt_gl_nsuser");
  test::ScratchRole defacl_role(srv, "kt_gl_daclrole");
  test::ScratchRole defacl_grantee(srv, "kt_gl_daclgrantee");
  test::ScratchRole group(srv, "kt_gl_group");
  test::ScratchRole outer_group(srv, "kt_gl_outer");
  // Belongs to the same group as a relevant role but owns nothing and is granted nothing in the
  // database. Relevance spreads from a member up to its groups, not from a group down to its
  // members.
  test::ScratchRole bystander(srv, "kt_gl_bystander");
  // Owns a table below, yet no file is expected for it: the login attribute alone keeps it out.
  test::ScratchRole login_owner(srv, "kt_gl_login", "login");
  test::ScratchRole rolewide(srv, "kt_gl_rolewide");
  test::ScratchRole rolewide_grantee(srv, "kt_gl_rwgrantee");
  test::ScratchRole rolewide_public(srv, "kt_gl_rwpublic");
  // Owners of the kinds whose files name their owner, outside relations, routines and types.
  test::ScratchRole collation_owner(srv, "kt_gl_collowner");
  test::ScratchRole statistics_owner(srv, "kt_gl_statowner");
  test::ScratchRole dictionary_owner(srv, "kt_gl_dictowner");
  test::ScratchRole configuration_owner(srv, "kt_gl_cfgowner");
  test::ScratchRole operator_owner(srv, "kt_gl_opowner");
  // Declared after the roles on purpose. Locals are destroyed in reverse order, so the database
  // and the objects in it go first; PostgreSQL refuses to drop a role that still owns objects or
  // holds privileges. The other tests keep the same order.
  test::ScratchDatabase db(srv, "kt_gl");
  // Memberships belong to the cluster, not to a database, so any connection will do. They form the
  // chain reader to group to outer: the reader is relevant through its table grant, the group
  // through the reader, and the outer group through the group, which takes two steps upwards.
  test::exec_sql(srv, "postgres",
                 fmt::format("grant {group} to {reader}; grant {group} to {bystander};"
                             "grant {outer} to {group} with admin option; grant pg_monitor to {reader};",
                             fmt::arg("group", group.sql()), fmt::arg("reader", table_reader.sql()),
                             fmt::arg("bystander", bystander.sql()), fmt::arg("outer", outer_group.sql())));
  // The select grant also names pg_read_all_data, a predefined role. It is a grantee like the
  // reader but has no entry in the expected files, so being named in an ACL isn't enough for such
  // roles.
  db.exec(fmt::format(
      "create schema s;"
      "create table s.t (a int); alter table s.t owner to {table_owner};"
      "grant select on s.t to {table_reader}, pg_read_all_data;"
      "create function s.f() returns int language sql as 'select 1';"
      "alter function s.f() owner to {function_owner}; grant execute on function s.f() to {function_user};"
      "create type s.ty as (a int); alter type s.ty owner to {type_owner};"
      "grant usage on type s.ty to {type_user};"
      "create schema s2 authorization {schema_owner}; grant usage on schema s2 to {schema_user};"
      "alter default privileges for role {defacl_role} in schema s grant select on tables to "
      "{defacl_grantee};"
      "create table s.by_login (a int); alter table s.by_login owner to {login_owner};"
      // A role-wide entry makes its role and its grantees relevant, a role that keeps none of
      // its own privileges too.
      "alter default privileges for role {rolewide} grant select on tables to {rolewide_grantee};"
      "alter default privileges for role {rolewide_public} revoke all on types from {rolewide_public};"
      "create collation s.c (provider = libc, locale = 'C'); alter collation s.c owner to {collation_owner};"
      "create table s.t2 (a int, b int); create statistics s.st on a, b from s.t2;"
      "alter statistics s.st owner to {statistics_owner};"
      "create text search dictionary s.d (template = simple);"
      "alter text search dictionary s.d owner to {dictionary_owner};"
      "create text search configuration s.cfg (parser = default);"
      "alter text search configuration s.cfg owner to {configuration_owner};"
      "create operator s.=== (function = int4eq, leftarg = int4, rightarg = int4);"
      "alter operator s.=== (int4, int4) owner to {operator_owner};",
      fmt::arg("table_owner", table_owner.sql()), fmt::arg("table_reader", table_reader.sql()),
      fmt::arg("function_owner", function_owner.sql()), fmt::arg("function_user", function_user.sql()),
      fmt::arg("type_owner", type_owner.sql()), fmt::arg("type_user", type_user.sql()),
      fmt::arg("schema_owner", schema_owner.sql()), fmt::arg("schema_user", schema_user.sql()),
      fmt::arg("defacl_role", defacl_role.sql()), fmt::arg("defacl_grantee", defacl_grantee.sql()),
      fmt::arg("login_owner", login_owner.sql()), fmt::arg("rolewide", rolewide.sql()),
      fmt::arg("rolewide_grantee", rolewide_grantee.sql()), fmt::arg("rolewide_public", rolewide_public.sql()),
      fmt::arg("collation_owner", collation_owner.sql()),
      fmt::arg("statistics_owner", statistics_owner.sql()),
      fmt::arg("dictionary_owner", dictionary_owner.sql()),
      fmt::arg("configuration_owner", configuration_owner.sql()),
      fmt::arg("operator_owner", operator_owner.sql())));

  // `this->` is needed: the variable being declared is already in scope in its own initializer and
  // hides the method of the same name.
  GlobalsRun run = this->run(db.name());
  EXPECT_EQ(run.out, "Extracting globals...\n");

  std::vector<std::string> relevant = {table_owner.name(),
                                       table_reader.name(),
                                       function_owner.name(),
                                       function_user.name(),
                                       type_owner.name(),
                                       type_user.name(),
                                       schema_owner.name(),
                                       schema_user.name(),
                                       defacl_role.name(),
                                       defacl_grantee.name(),
                                       rolewide.name(),
                                       rolewide_grantee.name(),
                                       rolewide_public.name(),
                                       group.name(),
                                       outer_group.name(),
                                       collation_owner.name(),
                                       statistics_owner.name(),
                                       dictionary_owner.name(),
                                       configuration_owner.name(),
                                       operator_owner.name()};
  std::sort(relevant.begin(), relevant.end());
  Files expected;
  // These roles were created without attributes, so their files hold the bare statement: an
  // attribute at its default, such as nologin, isn't written.
  for (const auto& name : relevant) expected[role_file(name)] = "create role \"" + name + "\";\n";
  // The bystander shares a group with a relevant role; the outer group is relevant through
  // the group; pg_monitor and the login role are never relevant.
  expected["globals/role_memberships.sql"] =
      statements({"grant \"" + outer_group.name() + "\" to \"" + group.name() + "\" with admin option;\n",
                  "grant \"" + group.name() + "\" to \"" + table_reader.name() + "\";\n"});
  // The role-wide entry is written for the roles it names.
  expected["globals/default_privileges.sql"] =
      statements({"alter default privileges for role \"" + rolewide.name() + "\" grant select on tables to \"" +
                      rolewide_grantee.name() + "\";\n",
                  "alter default privileges for role \"" + rolewide_public.name() + "\" revoke all on types from \"" +
                      rolewide_public.name() + "\";\n"});
  // Compares the paths before the contents. The order matters, because operator[] in the loop
  // inserts an empty string for a missing path and would hide that it was missing. Comparing paths
  // first also reports a missing or extra file as such, not as a difference in text.
  EXPECT_EQ(test::keys(run.files), test::keys(expected));
  for (const auto& [path, text] : expected) EXPECT_EQ(run.files[path], text) << path;
}

// Each role is relevant by owning or reading a table, so that its file is written at all; the
// contents of the files are what is under test.
TEST_P(GlobalsLive, RoleFilesCarryTheRoleAttributes) {
  const test::ServerInfo srv = server();
  // Sets nearly every attribute away from its default. "nologin" is the default and is missing
  // from the expected text, while "connection limit 0" and "valid until 'infinity'" must be kept:
  // a limit of 0 is different from no limit, and an explicit infinity is different from no date.
  test::ScratchRole everything(
      srv, "kt_gl_attrs",
      "nologin createdb createrole noinherit replication bypassrls connection limit 0 "
      "valid until 'infinity'");
  test::ScratchRole super(srv, "kt_gl_super", "superuser connection limit 5");
  // The last argument puts a space, double quotes, an apostrophe, a backslash and a non-ASCII
  // letter into the name. They have to survive both the quoting in the statement and the encoding
  // of the file name.
  test::ScratchRole odd(srv, "kt_gl_odd", "", " \"it's\" \\ é");
  test::ScratchDatabase db(srv, "kt_gl");
  db.exec(
      fmt::format("create table t1 (a int); alter table t1 owner to {}; create table t2 (a int); alter table "
                  "t2 owner to {};"
                  "grant select on t1 to {};",
                  everything.sql(), super.sql(), odd.sql()));

  GlobalsRun run = this->run(db.name());
  // Compares whole maps, so any further file fails the test too. No role here has a membership, a
  // setting or default privileges, hence there are no files for those.
  EXPECT_EQ(
      run.files,
      (Files{
          {role_file(everything.name()),
           "create role \"" + everything.name() +
               "\" createdb createrole noinherit replication bypassrls connection limit 0 valid "
               "until 'infinity';\n"},
          {role_file(super.name()), "create role \"" + super.name() + "\" superuser connection limit 5;\n"},
          {role_file(odd.name()), "create role " + odd.sql() + ";\n"},
      }));
}

// A membership is written only when the group and the member are both relevant. Of the five grants
// below, the two between `group` and `member` qualify.
TEST_P(GlobalsLive, MembershipsCarryAdminOptionAndOneLinePerGrantor) {
  const test::ServerInfo srv = server();
  test::ScratchRole group(srv, "kt_gl_mgroup");
  test::ScratchRole admin(srv, "kt_gl_madmin");
  test::ScratchRole member(srv, "kt_gl_mmember");
  test::ScratchRole login_member(srv, "kt_gl_mlogin", "login");
  test::ScratchRole login_group(srv, "kt_gl_mlgroup", "login");
  test::ScratchDatabase db(srv, "kt_gl");
  // The order of the statements counts: `admin` must hold the admin option on the group before it
  // can be named as grantor in the third one. PostgreSQL keeps a separate membership row per
  // grantor, so the third statement adds a second row for the pair instead of changing the first.
  test::exec_sql(srv, "postgres",
                 fmt::format("grant {group} to {admin} with admin option;"
                             "grant {group} to {member};"
                             // The same pair again, from another grantor, with the admin option.
                             "grant {group} to {member} with admin option granted by {admin};"
                             "grant {group} to {login_member};"
                             "grant {login_group} to {member};",
                             fmt::arg("group", group.sql()), fmt::arg("admin", admin.sql()),
                             fmt::arg("member", member.sql()), fmt::arg("login_member", login_member.sql()),
                             fmt::arg("login_group", login_group.sql())));
  // Makes exactly `group`, as owner, and `member`, as grantee, relevant. The remaining roles
  // appear only in memberships.
  db.exec(fmt::format("create table t (a int); alter table t owner to {}; grant select on t to {};",
                      group.sql(), member.sql()));

  GlobalsRun run = this->run(db.name());
  // The admin belongs to the group but owns nothing: not relevant, so its membership goes.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"globals/role_memberships.sql", role_file(group.name()),
                                      role_file(member.name())}));
  // Two rows for one pair give two lines, the plain one first. The grantor isn't written, so the
  // lines differ only in the admin option.
  EXPECT_EQ(run.files["globals/role_memberships.sql"],
            statements({"grant \"" + group.name() + "\" to \"" + member.name() + "\";\n",
                        "grant \"" + group.name() + "\" to \"" + member.name() + "\" with admin option;\n"}));
}

// The options of the memberships among `roles`, one a row: member, group, admin, inherit, set.
test::SqlRows membership_options(const test::ServerInfo& server, const std::vector<std::string>& roles) {
  std::string names;
  // Builds the list for the SQL `in`, for example 'a', 'b'. Names are put between apostrophes
  // without escaping, so they must not contain one, and the list must not be empty, as "in ()" is
  // a syntax error.
  for (const std::string& role : roles) names += (names.empty() ? "'" : ", '") + role + "'";
  // Only the member is matched against the list; the group may be a role outside it, as in the
  // test below. Ordering by all five columns makes two results comparable with ==, whatever order
  // the server stores the rows in.
  return test::exec_sql(server, "postgres",
                        "select m.rolname, g.rolname, am.admin_option::text, am.inherit_option::text, "
                        "am.set_option::text from pg_catalog.pg_auth_members am "
                        "join pg_catalog.pg_roles m on m.oid = am.member "
                        "join pg_catalog.pg_roles g on g.oid = am.roleid "
                        "where m.rolname in (" +
                            names + ") order by 1, 2, 3, 4, 5");
}

// A membership's INHERIT and SET options: INHERIT written where it differs from the member's
// own attribute (which a plain grant takes), SET where it is off; run after the memberships are
// revoked, the file gives the same pg_auth_members rows back.
TEST_P(GlobalsLive, MembershipOptionsAreWrittenAndGiveThemBack) {
  const test::ServerInfo srv = server();
  test::ScratchRole group(srv, "kt_gl_ogrp");
  // Together the four members cover the combinations. This one inherits by default, so "inherit
  // false" differs and is written. `keeps` is noinherit, so "inherit true" is written. `plain` is
  // noinherit with a plain grant, which takes that attribute, so nothing is written. `admin` shows
  // that "set false" follows the admin option in the same "with" list.
  test::ScratchRole neither(srv, "kt_gl_oneither");
  test::ScratchRole keeps(srv, "kt_gl_okeeps", "noinherit");
  test::ScratchRole plain(srv, "kt_gl_oplain", "noinherit");
  test::ScratchRole admin(srv, "kt_gl_oadmin");
  test::ScratchDatabase db(srv, "kt_gl");
  const std::string grants = fmt::format(
      "grant {group} to {neither} with inherit false, set false;"
      "grant {group} to {keeps} with inherit true;"
      "grant {group} to {plain};"
      "grant {group} to {admin} with admin option, set false;",
      fmt::arg("group", group.sql()), fmt::arg("neither", neither.sql()), fmt::arg("keeps", keeps.sql()),
      fmt::arg("plain", plain.sql()), fmt::arg("admin", admin.sql()));
  test::exec_sql(srv, "postgres", grants);
  // Ownership and grants make the group and all four members relevant; otherwise their memberships
  // would be left out of the file.
  db.exec(
      fmt::format("create table t (a int); alter table t owner to {}; grant select on t to {}, {}, {}, {};",
                  group.sql(), neither.sql(), keeps.sql(), plain.sql(), admin.sql()));

  GlobalsRun run = this->run(db.name());
  std::vector<std::pair<std::string, std::string>> lines = {
      {neither.name(), "grant " + group.sql() + " to " + neither.sql() + " with inherit false, set false;\n"},
      {keeps.name(), "grant " + group.sql() + " to " + keeps.sql() + " with inherit true;\n"},
      {plain.name(), "grant " + group.sql() + " to " + plain.sql() + ";\n"},
      {admin.name(), "grant " + group.sql() + " to " + admin.sql() + " with admin option, set false;\n"},
  };
  // The file lists the members of the group by name. The names are generated at run time, so the
  // expected lines are sorted by them here instead of being written in a fixed order.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const auto& [member, line] : lines) expected.push_back(line);
  const std::string file = run.files["globals/role_memberships.sql"];
  EXPECT_EQ(file, statements(expected));

  const std::vector<std::string> members = {neither.name(), keeps.name(), plain.name(), admin.name()};
  const test::SqlRows before = membership_options(srv, members);
  // Four rows, one per member. Without this check, two empty results would compare equal at the
  // end and the round trip would prove nothing.
  ASSERT_EQ(before.size(), 4u);
  // The roles themselves stay, so the memberships file can be run on its own afterwards, without
  // the role files.
  test::exec_sql(srv, "postgres",
                 fmt::format("revoke {} from {}, {}, {}, {};", group.sql(), neither.sql(), keeps.sql(),
                             plain.sql(), admin.sql()));
  // Shows that the revoke removed every row, so the rows compared next can only come from running
  // the file.
  ASSERT_TRUE(membership_options(srv, members).empty());
  test::exec_sql(srv, "postgres", file);
  EXPECT_EQ(membership_options(srv, members), before);
}

// Of the settings made below, those of the relevant roles are kept if they apply to every database
// or to this one. Left out are the role's setting for another database, the setting of a role that
// isn't relevant, and the setting of the database itself, which names no role.
TEST_P(GlobalsLive, SettingsOfRelevantRolesForEveryDatabaseAndThisOne) {
  const test::ServerInfo srv = server();
  test::ScratchRole first(srv, "kt_gl_set_a");
  // The name holds a double quote, an apostrophe and a backslash, so its settings line needs
  // proper identifier quoting for the role as well as for the database.
  test::ScratchRole second(srv, "kt_gl_set_b", "", " \"q'\\");
  test::ScratchRole unrelated(srv, "kt_gl_set_c");
  // A database name that needs quoting both as an identifier and as a literal.
  NamedDatabase db(srv, test::unique_name("kt_gl") + " it's \"q\" \\");
  // Makes `first` relevant as owner and `second` as grantee. `unrelated` gets a setting but no tie
  // to this database.
  db.exec(fmt::format("create table t (a int); alter table t owner to {}; grant select on t to {};",
                      first.sql(), second.sql()));
  test::exec_sql(
      srv, "postgres",
      fmt::format(
          "alter role {first} set work_mem = '64MB';"
          "alter role {first} set statement_timeout = '5s';"
          "alter role {first} in database {db} set search_path = \"$user\", public, \"a,b\", ' x ', '';"
          "alter role {first} in database postgres set work_mem = '1MB';"
          "alter role {second} in database {db} set search_path = '';"
          "alter role {unrelated} set work_mem = '2MB';"
          "alter database {db} set work_mem = '3MB';",
          fmt::arg("first", first.sql()), fmt::arg("second", second.sql()),
          fmt::arg("unrelated", unrelated.sql()), fmt::arg("db", quote_role(db.name()))));

  GlobalsRun run = this->run(db.name());
  const std::string in_db = " in database " + quote_role(db.name());
  // For `first`, settings for every database come before those for this one. search_path is a
  // list, so each element becomes a literal of its own: "a,b" stays one element despite its comma,
  // "$user" changes from double to single quotes, and the empty element stays ''. Quoting the
  // whole value once would turn the list into a single schema name.
  EXPECT_EQ(run.files["globals/settings.sql"],
            statements({"alter role \"" + first.name() + "\" set work_mem to '64MB';\n",
                        "alter role \"" + first.name() + "\" set statement_timeout to '5s';\n",
                        "alter role \"" + first.name() + "\"" + in_db +
                            " set search_path to '$user', 'public', 'a,b', ' x ', '';\n",
                        "alter role " + second.sql() + in_db + " set search_path to '';\n"}));
  EXPECT_EQ(
      test::keys(run.files),
      (std::vector<std::string>{role_file(first.name()), role_file(second.name()), "globals/settings.sql"}));
}

// Separates two questions: which entries are written, and which roles become relevant through
// them. A login role can be the subject of a written line and still get no role file.
TEST_P(GlobalsLive, RoleWideDefaultPrivilegesGrantingToPublicOrRelevantRoles) {
  const test::ServerInfo srv = server();
  test::ScratchRole reader(srv, "kt_gl_dreader");
  test::ScratchRole group(srv, "kt_gl_dgroup");
  test::ScratchRole login(srv, "kt_gl_dlogin", "login");
  test::ScratchRole outsider(srv, "kt_gl_doutsider");
  test::ScratchRole stranger(srv, "kt_gl_dstranger");
  test::ScratchRole login_reader(srv, "kt_gl_dlreader", "login");
  test::ScratchDatabase db(srv, "kt_gl");
  // `reader` is relevant already through the table grant, while `stranger` and `outsider` are
  // named nowhere but in default privileges. The entry for schema public has no line in the
  // role-wide file, yet it still makes `outsider` relevant.
  db.exec(fmt::format(
      "create table t (a int); alter table t owner to {group};"
      "grant select on t to {reader};"
      // A login role's defaults count when they grant to PUBLIC or to a group role, which
      // the grant makes relevant; a grant to a login role is left out. Only what goes beyond
      // the built-in default is a grant: PUBLIC's EXECUTE on functions, which the entry
      // keeps, gives no line.
      "alter default privileges for role {login} grant execute on functions to {reader};"
      "alter default privileges for role {login} grant select on tables to public;"
      "alter default privileges for role {login} grant select on tables to {stranger};"
      "alter default privileges for role {group} grant select on tables to {login_reader};"
      "alter default privileges for role {group} grant insert, select on tables to {reader};"
      "alter default privileges for role {group} grant usage on sequences to {reader};"
      "alter default privileges for role {group} revoke execute on functions from public;"
      "alter default privileges for role {group} in schema public grant select on tables to {outsider};",
      fmt::arg("group", group.sql()), fmt::arg("reader", reader.sql()), fmt::arg("login", login.sql()),
      fmt::arg("stranger", stranger.sql()), fmt::arg("outsider", outsider.sql()),
      fmt::arg("login_reader", login_reader.sql())));

  GlobalsRun run = this->run(db.name());
  // The privileges come out in a fixed order, so "insert, select" in the input is expected as
  // "select, insert". EXECUTE is the only privilege on functions, so granting it is written as
  // "all". Taking it from PUBLIC removes a built-in default, which needs a revoke line. Within a
  // role the order is tables, sequences, functions, with PUBLIC before named grantees.
  std::vector<std::pair<std::string, std::string>> by_role = {
      {group.name(), statements({"alter default privileges for role \"" + group.name() +
                                     "\" grant select, insert on tables to \"" + reader.name() + "\";\n",
                                 "alter default privileges for role \"" + group.name() +
                                     "\" grant usage on sequences to \"" + reader.name() + "\";\n",
                                 "alter default privileges for role \"" + group.name() +
                                     "\" revoke all on functions from public;\n"})},
      {login.name(), statements({"alter default privileges for role \"" + login.name() +
                                     "\" grant select on tables to public;\n",
                                 "alter default privileges for role \"" + login.name() +
                                     "\" grant select on tables to \"" + stranger.name() + "\";\n",
                                 "alter default privileges for role \"" + login.name() +
                                     "\" grant all on functions to \"" + reader.name() + "\";\n"})},
  };
  // The order of the two blocks depends on the role names, which are generated, so it is settled
  // here by sorting.
  std::sort(by_role.begin(), by_role.end());
  // Each block ends in a newline already, so the added "\n" leaves the same blank line between the
  // roles as between two statements.
  EXPECT_EQ(run.files["globals/default_privileges.sql"], by_role[0].second + "\n" + by_role[1].second);
  // The grantees of the per-schema entry and of the role-wide ones are relevant; the login
  // roles are not.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"globals/default_privileges.sql", role_file(group.name()),
                                      role_file(outsider.name()), role_file(reader.name()),
                                      role_file(stranger.name())}));
}

// Role-wide privileges held with grant option: a grantee's plain privileges and its grantable
// ones are two statements, each "all" when it is the whole set, and the file, run in another
// database, gives the same default ACLs back. The role's own grant option is a grant too.
TEST_P(GlobalsLive, RoleWideGrantOptionsAreWrittenAndGiveTheDefaultAclsBack) {
  const test::ServerInfo srv = server();
  test::ScratchRole reader(srv, "kt_gl_oreader");
  test::ScratchRole group(srv, "kt_gl_ogroup");
  test::ScratchDatabase db(srv, "kt_gl");
  // Covers the cases per object type: on tables, some privileges grantable and others plain; on
  // sequences, the full set grantable; on functions and types, a single privilege that is the full
  // set; on schemas, one grantable and one plain. The types grant goes from the group to itself,
  // where the only addition is the grant option.
  const std::string grants = fmt::format(
      "alter default privileges for role {group} grant select on tables to {reader} with grant option;"
      "alter default privileges for role {group} grant insert, update on tables to {reader};"
      "alter default privileges for role {group} grant all on sequences to {reader} with grant option;"
      "alter default privileges for role {group} grant execute on functions to {reader} with grant option;"
      "alter default privileges for role {group} grant usage on types to {group} with grant option;"
      "alter default privileges for role {group} grant usage on schemas to {reader} with grant option;"
      "alter default privileges for role {group} grant create on schemas to {reader};",
      fmt::arg("group", group.sql()), fmt::arg("reader", reader.sql()));
  // The grants are run in the same call, after the table exists. The table makes both roles
  // relevant independently of the default privileges.
  db.exec(
      fmt::format("create table t (a int); alter table t owner to {group}; grant select on t to {reader};",
                  fmt::arg("group", group.sql()), fmt::arg("reader", reader.sql())) +
      grants);

  GlobalsRun run = this->run(db.name());
  const std::string role = "alter default privileges for role \"" + group.name() + "\" grant ";
  const std::string to_reader = " to \"" + reader.name() + "\"";
  // Where a grantee has both kinds, the plain statement comes first. They can't be merged, since
  // "with grant option" applies to every privilege of its statement: one statement with insert,
  // update and select would make all three grantable.
  EXPECT_EQ(run.files["globals/default_privileges.sql"],
            statements({role + "insert, update on tables" + to_reader + ";\n",
                        role + "select on tables" + to_reader + " with grant option;\n",
                        role + "all on sequences" + to_reader + " with grant option;\n",
                        role + "all on functions" + to_reader + " with grant option;\n",
                        role + "all on types to \"" + group.name() + "\" with grant option;\n",
                        role + "create on schemas" + to_reader + ";\n",
                        role + "usage on schemas" + to_reader + " with grant option;\n"}));

  // Default privileges are stored per database and roles per cluster, so a second database on the
  // same server starts without the entries but knows both roles. Running the file there tests it
  // alone, with nothing left over from the first database.
  test::ScratchDatabase copy(srv, "kt_gl_copy");
  copy.exec(run.files["globals/default_privileges.sql"]);
  // Compares what the server stored, not the text of the statements, so it also holds where the
  // file words a grant differently from the input, such as "all" for EXECUTE.
  EXPECT_EQ(copy.exec(test::kDefaultAclRows), db.exec(test::kDefaultAclRows));
}

TEST_P(GlobalsLive, ADatabaseWithoutRelevantRolesGetsNoFiles) {
  test::ScratchDatabase db(server(), "kt_gl");
  // The table belongs to the role the test connects as, and that role gets no file either.
  db.exec("create table t (a int);");
  GlobalsRun run = this->run(db.name());
  EXPECT_EQ(run.out, "Extracting globals...\n");
  // Neither the memberships nor the settings and default privileges leave an empty file behind
  // when there is nothing to write.
  EXPECT_EQ(run.files, Files{});
}

// Feeds the row decoders with made-up rows from a plain SELECT, so no roles or databases are
// created. The column aliases have to match the names the decoders look up.
TEST_P(GlobalsLive, SettingRowsSkipEntriesWithoutEquals) {
  std::shared_ptr<Settings> settings = test::server_settings(server());
  auto client = connect(*settings);
  ASSERT_TRUE(client) << client.error().one_line();
  auto rows = (*client)->query(
      "select 'r'::text \"role\", true \"in_this_db\", array['work_mem=1MB', 'broken', 'search_path=a, b'] "
      "\"setconfig\"");
  ASSERT_TRUE(rows) << rows.error().one_line();
  auto decoded = decode_role_setting_rows(*rows);
  ASSERT_TRUE(decoded) << decoded.error().one_line();
  // 'broken' has no equals sign and gives no row, while the entries before and after it are still
  // decoded. work_mem keeps its value as one literal; search_path is split at the comma and each
  // name is quoted without the space before it.
  EXPECT_EQ(*decoded, (std::vector<RoleSettingRow>{{"r", "work_mem to '1MB'", true},
                                                   {"r", "search_path to 'a', 'b'", true}}));

  // A column of the wrong shape is an error naming the column.
  auto bad = (*client)->query("select 'm'::text \"member\", null::text \"roleid\", true \"admin_option\"");
  // The query itself succeeds, as a null is valid SQL; the failure has to come from the decoder.
  ASSERT_TRUE(bad);
  auto memberships = decode_membership_rows(*bad);
  ASSERT_FALSE(memberships);
  EXPECT_NE(memberships.error().one_line().find("error retrieving column roleid"), std::string::npos)
      << memberships.error().one_line();
}

// Runs every TEST_P above once per listed server. The GlobalsBinary tests below are plain tests
// and run against one server only.
INSTANTIATE_TEST_SUITE_P(Servers, GlobalsLive, ::testing::ValuesIn(test::kVersionServers));

// ---- Through the built binary -----------------------------------------------------------------

// The binary against `database` of PostgreSQL 17 as "postgres" over the Unix socket, with the
// connection variables of the environment replaced.
test::ProcessResult run_binary(const std::string& database, const std::vector<std::string>& args) {
  test::ServerInfo srv = test::pg17();
  test::ProcessOptions options;
  // Covers the variables a developer's shell may have set, so that the outcome doesn't depend on
  // them. PGHOST holds a directory, which libpq takes as the location of a Unix socket. PGPASSFILE
  // names a path that doesn't exist, to keep the user's own password file out. Entries with
  // nullopt carry no value at all, which is different from an empty string.
  options.env = {
      {"PGHOST", srv.socket.string()},
      {"PGPORT", std::to_string(srv.port)},
      {"PGUSER", "postgres"},
      {"PGDATABASE", database},
      {"PGPASSWORD", std::nullopt},
      {"PGPASSFILE", "/nonexistent/kt-globals-pgpass"},
      {"PGSSLMODE", std::nullopt},
      {"PGSSLCERT", std::nullopt},
      {"PGSSLKEY", std::nullopt},
      {"PGSSLROOTCERT", std::nullopt},
      {"PGCONNECT_TIMEOUT", std::nullopt},
      {"SCHEMA_DIRECTORY", std::nullopt},
      {"SCHEMA_EXCLUDE", std::nullopt},
      {"SCHEMA_EXCLUSIONS", std::nullopt},
  };
  return test::run_tool(args, options);
}

TEST(GlobalsBinary, TheGlobalsSubcommandWritesOnlyTheGlobalsTree) {
  test::ScratchRole owner(test::pg17(), "kt_gl_cmd");
  test::ScratchDatabase db(test::pg17(), "kt_gl");
  db.exec(fmt::format("create table t (a int); alter table t owner to {};", owner.sql()));
  test::TempDir dir;
  // This directory doesn't exist yet; the binary has to create it.
  fs::path out = dir.path() / "tree";

  test::ProcessResult result = run_binary(db.name(), {"globals", out.string()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(test::lines_of(result.out),
            (std::vector<std::string>{"Connecting to database '" + db.name() + "' as 'postgres'...",
                                      "Output directory: " + out.string(), "Extracting globals...",
                                      "Globals extraction complete."}));
  // The database has a table, but only the role file is expected: comparing the whole map shows
  // that the subcommand writes no schema files.
  EXPECT_EQ(test::files_below(out),
            (Files{{role_file(owner.name()), "create role \"" + owner.name() + "\";\n"}}));
}

// An ordinary run, without the subcommand, includes the globals; --no-globals takes out both the
// step and its directory.
TEST(GlobalsBinary, TheLiveRunWritesTheGlobalsUnlessToldNotTo) {
  test::ScratchRole owner(test::pg17(), "kt_gl_live");
  test::ScratchDatabase db(test::pg17(), "kt_gl");
  db.exec(fmt::format("create schema app; alter schema app owner to {};", owner.sql()));
  test::TempDir dir;

  // Runs once with a single job and once with several, since the globals must come after all
  // passes in both cases. Each run has its own directory, so the second can't pass on files of the
  // first.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    fs::path out = dir.path() / (std::string("tree-") + jobs);
    test::ProcessResult result = run_binary(db.name(), {"--jobs", jobs, out.string()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> lines = test::lines_of(result.out);
    // After every pass, before the summary.
    auto globals = std::find(lines.begin(), lines.end(), "Extracting globals...");
    ASSERT_NE(globals, lines.end()) << result.out;
    // Together with the check above, this makes globals[1] valid to read; an ASSERT is needed
    // because an EXPECT would go on and read past the end.
    ASSERT_NE(globals + 1, lines.end());
    EXPECT_TRUE(globals[1].starts_with("Wrote: ")) << result.out;
    EXPECT_TRUE(globals[-1].starts_with("Extracting ")) << result.out;
    Files files = test::files_below(out);
    EXPECT_EQ(files[role_file(owner.name())], "create role \"" + owner.name() + "\";\n");
  }

  fs::path out = dir.path() / "no-globals";
  test::ProcessResult result = run_binary(db.name(), {"--no-globals", out.string()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Extracting globals..."), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(out / "globals"));
  // Shows that the run did extract the schema, so the missing globals directory comes from the
  // option and not from a run that wrote nothing.
  EXPECT_TRUE(fs::exists(out / "app" / "schema.sql"));
}

// A schema's files go into a directory of its name, as app/schema.sql in the test above shows, so
// a schema named globals shares its directory with the cluster's files.
TEST(GlobalsBinary, ASchemaNamedGlobalsCollidingWithTheGlobalsFilesStopsTheRun) {
  test::ScratchRole owner(test::pg17(), "kt_gl_coll");
  test::ScratchDatabase db(test::pg17(), "kt_gl");
  // One entry is for the schema and the other is role-wide, so both the schema and the cluster
  // have default privileges to write.
  db.exec(
      fmt::format("create schema globals;"
                  "alter default privileges for role {0} in schema globals grant select on tables to public;"
                  "alter default privileges for role {0} grant select on tables to public;",
                  owner.sql()));
  test::TempDir dir;
  fs::path out = dir.path() / "tree";

  test::ProcessResult result = run_binary(db.name(), {out.string()});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_TRUE(result.err.starts_with("Error: schema \"globals\" collides with the cluster globals: "))
      << result.err;
  // The run stops before anything is written.
  EXPECT_FALSE(fs::exists(out));
  // Checks stdout as well as the exit status, so a run that fails can't also claim to have
  // completed.
  EXPECT_EQ(result.out.find("Schema extraction complete."), std::string::npos);
}

TEST(GlobalsBinary, TheGlobalsSubcommandNeedsASourceOfGlobals) {
  // One command line and the exact stderr text expected for it; a further case needs only another
  // entry in the array.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The dump path doesn't exist, yet the expected message is about the missing source of globals.
  // The arguments are therefore judged before the file is opened.
  const Case cases[] = {
      {{"--from-dump", "/nonexistent/dump.sql", "globals"},
       "Error: `globals` needs a source of cluster globals: a pg_dump file carries none. Pass "
       "--from-globals-dump <file> from `pg_dumpall --globals-only`\n"},
  };
  for (const auto& c : cases) {
    test::ProcessOptions options;
    // A host directory that doesn't exist: an attempt to connect would fail with another message
    // and break the exact comparison of stderr below.
    options.env = {{"PGHOST", "/nonexistent"}};
    test::ProcessResult result = test::run_tool(c.args, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);
  }
}

}  // namespace
}  // namespace kt
