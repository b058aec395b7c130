// The pure pieces of the cluster globals: the relevance closure, the renderers and the
// writers of the globals/ files. No server needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "globals/globals.h"
#include "output/output.h"
#include "output/tree.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// ---- role_closure ---------------------------------------------------------------------------

TEST(GlobalsRoleClosure, FollowsMembershipsUpwardOnly) {
  struct Case {
    const char* label;
    Names seed;
    std::vector<MembershipRecord> memberships;
    Names expected;
  };
  const Case cases[] = {
      {"empty seed stays empty", {}, {{"a", "g", false}}, {}},
      {"no memberships: seed sorted, duplicates dropped", {"b", "a", "b"}, {}, {"a", "b"}},
      {"direct group", {"r"}, {{"r", "g", false}}, {"g", "r"}},
      // A group's other members are not pulled in.
      {"other members of a group stay out", {"r"}, {{"r", "g", false}, {"x", "g", false}}, {"g", "r"}},
      // The chain is listed against its order: several passes are needed.
      {"chain in reverse list order",
       {"a"},
       {{"c", "d", false}, {"b", "c", false}, {"a", "b", false}},
       {"a", "b", "c", "d"}},
      {"cycle ends", {"a"}, {{"a", "b", false}, {"b", "a", false}}, {"a", "b"}},
      {"byte order", {"b"}, {{"b", "A", true}, {"b", "a", false}}, {"A", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(role_closure(c.seed, c.memberships), c.expected);
  }
}

// ---- render_role ----------------------------------------------------------------------------

RoleRecord role(std::string name) {
  RoleRecord record;
  record.rolname = std::move(name);
  return record;
}

TEST(GlobalsRenderRole, AttributeWords) {
  struct Case {
    const char* label;
    RoleRecord role;
    std::string expected;
  };
  RoleRecord super_limited = role("admin");
  super_limited.rolsuper = true;
  super_limited.rolconnlimit = 5;
  RoleRecord everything = role("all");
  everything.rolsuper = everything.rolcreatedb = everything.rolcreaterole = everything.rolreplication =
      everything.rolbypassrls = true;
  everything.rolinherit = false;
  everything.rolconnlimit = 0;
  everything.rolvaliduntil = "2030-01-01 00:00:00+00";
  RoleRecord noinherit = role("n");
  noinherit.rolinherit = false;
  RoleRecord zero = role("z");
  zero.rolconnlimit = 0;
  RoleRecord quotes = role("we\"ird");
  quotes.rolvaliduntil = "it's";

  const Case cases[] = {
      {"defaults", role("plain"), "create role \"plain\";\n"},
      {"superuser with limit", super_limited, "create role \"admin\" superuser connection limit 5;\n"},
      {"every word in order", everything,
       "create role \"all\" superuser createdb createrole noinherit replication bypassrls connection limit 0 "
       "valid until '2030-01-01 00:00:00+00';\n"},
      {"noinherit", noinherit, "create role \"n\" noinherit;\n"},
      {"limit zero is a limit", zero, "create role \"z\" connection limit 0;\n"},
      {"quotes doubled", quotes, "create role \"we\"\"ird\" valid until 'it''s';\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(render_role(c.role), c.expected);
  }
}

// ---- memberships ----------------------------------------------------------------------------

TEST(GlobalsRenderMemberships, KeepsRelevantPairsSortedByMemberThenGroup) {
  const Names relevant = {"a", "b", "c", "g\"q", "z"};
  const std::vector<MembershipRecord> memberships = {
      // The same pair from two grantors: two lines, the one without admin option first,
      // whatever order the source lists them in.
      {"b", "c", true},         {"a", "z", true},
      {"a", "outsider", false},  // group not relevant: dropped although the member is
      {"outsider", "c", false},  // member not relevant: dropped
      {"b", "c", false},        {"c", "g\"q", false},
  };
  EXPECT_EQ(render_memberships(relevant, memberships),
            "grant \"z\" to \"a\" with admin option;\n"
            "\n"
            "grant \"c\" to \"b\";\n"
            "\n"
            "grant \"c\" to \"b\" with admin option;\n"
            "\n"
            "grant \"g\"\"q\" to \"c\";\n");
  EXPECT_EQ(render_memberships(relevant, {}), "");
  EXPECT_EQ(render_memberships({}, memberships), "");
}

// The INHERIT option is written where it differs from what a plain grant gives the member (its
// own INHERIT attribute), SET where it is off; the admin option comes first.
TEST(GlobalsRenderMemberships, InheritAndSetOptions) {
  struct Case {
    MembershipRecord membership;
    const char* expected;
  } cases[] = {
      {{"m", "g", false, true, true, true}, "grant \"g\" to \"m\";\n"},
      {{"m", "g", false, false, true, false}, "grant \"g\" to \"m\";\n"},
      {{"m", "g", false, false, true, true}, "grant \"g\" to \"m\" with inherit false;\n"},
      {{"m", "g", false, true, true, false}, "grant \"g\" to \"m\" with inherit true;\n"},
      {{"m", "g", false, true, false, true}, "grant \"g\" to \"m\" with set false;\n"},
      {{"m", "g", true, false, false, true},
       "grant \"g\" to \"m\" with admin option, inherit false, set false;\n"},
      {{"m", "g", true, true, true, true}, "grant \"g\" to \"m\" with admin option;\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_membership(c.membership), c.expected);

  // One pair from several grantors with other options: ordered by the options, not the source.
  const std::vector<MembershipRecord> memberships = {{"m", "g", false, true, true, true},
                                                     {"m", "g", false, true, false, true},
                                                     {"m", "g", false, false, true, true}};
  EXPECT_EQ(render_memberships(Names{"g", "m"}, memberships),
            "grant \"g\" to \"m\" with inherit false;\n\n"
            "grant \"g\" to \"m\" with set false;\n\n"
            "grant \"g\" to \"m\";\n");
}

// ---- settings -------------------------------------------------------------------------------

TEST(GlobalsRenderSetting, ListsAndPlainValues) {
  struct Case {
    const char* entry;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"work_mem=64MB", "work_mem to '64MB'"},
      {"search_path=\"$user\", public", "search_path to '$user', 'public'"},
      {"search_path=a,,b", "search_path to 'a', 'b'"},
      {"search_path=\"a,b\", c", "search_path to 'a,b', 'c'"},
      {"search_path=\"we\"\"ird\"", "search_path to 'we\"ird'"},
      {"search_path=\"it's\"", "search_path to 'it''s'"},
      // A quote closes, and the next character is read as usual.
      {"search_path=\"a\"b,c", "search_path to 'ab', 'c'"},
      // Unicode white space around elements goes (U+00A0 no-break space).
      {"search_path=\xC2\xA0x\xC2\xA0, y", "search_path to 'x', 'y'"},
      // Quoted text stays as it is: white space in it, and the empty element (the empty list
      // of SET search_path TO '' is stored as one).
      {"search_path=\"\"", "search_path to ''"},
      {"search_path=\" x \", \"\", a", "search_path to ' x ', '', 'a'"},
      {"search_path= \"a\"b ,c", "search_path to 'ab', 'c'"},
      {"search_path=", "search_path to ''"},
      {"search_path= , ", "search_path to ''"},
      {"temp_tablespaces=t1,t2", "temp_tablespaces to 't1', 't2'"},
      {"local_preload_libraries=a", "local_preload_libraries to 'a'"},
      {"shared_preload_libraries=a,b", "shared_preload_libraries to 'a', 'b'"},
      {"session_preload_libraries=a", "session_preload_libraries to 'a'"},
      // Names are case-sensitive: not a list.
      {"Search_Path=a,b", "Search_Path to 'a,b'"},
      {"DateStyle=ISO, MDY", "DateStyle to 'ISO, MDY'"},
      {"application_name=it's", "application_name to 'it''s'"},
      {"x.opt=a=b", "x.opt to 'a=b'"},
      {"work_mem= 64MB ", "work_mem to ' 64MB '"},
      {"noequals", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(render_setting(c.entry), c.expected);
  }
}

TEST(GlobalsRenderRoleSettings, EveryDatabaseBeforeThisOneWithinEachRole) {
  const std::vector<RoleSettingRow> rows = {
      {"b", "work_mem to '1MB'", true},          {"b", "work_mem to '2MB'", false},
      {"a", "search_path to 'x'", true},         {"a", "work_mem to '3MB'", false},
      {"a", "statement_timeout to '5s'", false}, {"b", "search_path to 'y'", true},
  };
  EXPECT_EQ(render_role_settings(rows, "my \"db\""),
            "alter role \"a\" set work_mem to '3MB';\n"
            "\n"
            "alter role \"a\" set statement_timeout to '5s';\n"
            "\n"
            "alter role \"a\" in database \"my \"\"db\"\"\" set search_path to 'x';\n"
            "\n"
            "alter role \"b\" set work_mem to '2MB';\n"
            "\n"
            "alter role \"b\" in database \"my \"\"db\"\"\" set work_mem to '1MB';\n"
            "\n"
            "alter role \"b\" in database \"my \"\"db\"\"\" set search_path to 'y';\n");
  EXPECT_EQ(render_role_settings({}, "db"), "");
  EXPECT_EQ(render_role_setting({"r\"q", "work_mem to '1MB'", false}, "db"),
            "alter role \"r\"\"q\" set work_mem to '1MB';\n");
}

// ---- role-wide default privileges -------------------------------------------------------------

// The role-wide rows as the live query gives them: each list's stored privileges (kind "a") with
// the built-in default of its role and object type (kind "d") beside them. What the list keeps
// of the built-in default gives no line; what it lost is revoked.
TEST(GlobalsRoleWideDefaultPrivileges, WhatDiffersFromTheBuiltInDefault) {
  // A functions list of "r" that granted EXECUTE to "g" (PUBLIC and the owner keep their
  // built-in EXECUTE beside it), a types list that lost PUBLIC's USAGE, and a tables list of
  // "s" equal to its built-in default.
  const std::vector<DefaultPrivilegeRecord> records = {
      {"", "r", "f", "", "EXECUTE", "a"},  {"", "r", "f", "r", "EXECUTE", "a"},
      {"", "r", "f", "g", "EXECUTE", "a"}, {"", "r", "f", "", "EXECUTE", "d"},
      {"", "r", "f", "r", "EXECUTE", "d"}, {"", "r", "T", "r", "USAGE", "a"},
      {"", "r", "T", "", "USAGE", "d"},    {"", "r", "T", "r", "USAGE", "d"},
      {"", "s", "r", "s", "SELECT", "a"},  {"", "s", "r", "s", "SELECT", "d"},
  };
  EXPECT_EQ(render_default_privileges(std::nullopt, records),
            "alter default privileges for role \"r\" grant all on functions to \"g\";\n\n"
            "alter default privileges for role \"r\" revoke all on types from public;\n");
}

TEST(GlobalsRoleWideDefaultPrivileges, PrivilegesHeldWithGrantOption) {
  // A types list of "r" that granted USAGE with grant option to "g" and to "r" itself: no
  // built-in grant has the grant option, so neither is a repeat of one.
  const std::vector<DefaultPrivilegeRecord> records = {
      {"", "r", "T", "", "USAGE", "a", false},
      {"", "r", "T", "r", "USAGE", "a", true},
      {"", "r", "T", "g", "USAGE", "a", true},
      {"", "r", "T", "", "USAGE", "d", false},
      {"", "r", "T", "r", "USAGE", "d", false},
      // A grantee holding part of a set with grant option and part without.
      {"", "r", "r", "g", "SELECT", "a", true},
      {"", "r", "r", "g", "INSERT", "a", false},
  };
  EXPECT_EQ(render_default_privileges(std::nullopt, records),
            "alter default privileges for role \"r\" grant insert on tables to \"g\";\n\n"
            "alter default privileges for role \"r\" grant select on tables to \"g\" with grant option;\n\n"
            "alter default privileges for role \"r\" grant all on types to \"g\" with grant option;\n\n"
            "alter default privileges for role \"r\" grant all on types to \"r\" with grant option;\n");
}

// ---- writers --------------------------------------------------------------------------------

TEST(GlobalsWriteFiles, WritesEachNonEmptyFile) {
  test::TempDir dir;
  Settings settings;
  settings.output_dir = dir.path() / "out";

  GlobalsRecords records;
  records.relevant = {"grp", "r/slash"};
  records.roles = {role("grp"), role("r/slash")};
  records.memberships = {{"r/slash", "grp", false}, {"r/slash", "elsewhere", false}};
  records.default_privileges = {{"", "grp", "r", "", "SELECT", "a"}};
  records.settings = {{"grp", "work_mem to '1MB'", true}};
  OutputTree tree(settings.output_dir, WriteMode::direct);
  ASSERT_TRUE(write_globals_files(tree, records, "db"));

  EXPECT_EQ(test::files_below(settings.output_dir),
            (std::map<std::string, std::string>{
                {"globals/roles/grp.sql", "create role \"grp\";\n"},
                {"globals/roles/r%2Fslash.sql", "create role \"r/slash\";\n"},
                {"globals/role_memberships.sql", "grant \"grp\" to \"r/slash\";\n"},
                {"globals/default_privileges.sql",
                 "alter default privileges for role \"grp\" grant select on tables to public;\n"},
                {"globals/settings.sql", "alter role \"grp\" in database \"db\" set work_mem to '1MB';\n"},
            }));
  std::lock_guard lock(tree.written_files.mutex);
  EXPECT_EQ(tree.written_files.paths.size(), 5u);
}

TEST(GlobalsWriteFiles, NothingRelevantWritesNothing) {
  test::TempDir dir;
  Settings settings;
  settings.output_dir = dir.path() / "out";
  GlobalsRecords records;
  // Memberships of roles that are not relevant and a list holding only what its owner keeps of
  // the built-in default.
  records.memberships = {{"a", "b", false}};
  records.default_privileges = {{"", "grp", "r", "grp", "SELECT", "a"},
                                {"", "grp", "r", "grp", "SELECT", "d"}};
  OutputTree tree(settings.output_dir, WriteMode::direct);
  ASSERT_TRUE(write_globals_files(tree, records, "db"));
  EXPECT_FALSE(fs::exists(settings.output_dir));
}

TEST(GlobalsWriteFiles, AClaimedPathWithOtherTextIsACollision) {
  test::TempDir dir;
  Settings settings;
  settings.output_dir = dir.path();
  // A schema named "globals" wrote its own default privileges first.
  OutputTree tree(settings.output_dir, WriteMode::direct);
  ASSERT_TRUE(kt::write_file(
      tree, "globals", "default_privileges.sql",
      "alter default privileges for role \"grp\" in schema \"globals\" grant select on tables to "
      "public;\n"));
  const DefaultPrivilegeRecord records[] = {{"", "grp", "r", "", "SELECT", "a"}};
  Result<void> result = write_global_default_privileges_file(tree, records);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().one_line().find("filename collision"), std::string::npos)
      << result.error().one_line();
  // The first file is left as it was.
  EXPECT_NE(test::read_file(dir.path() / "globals" / "default_privileges.sql").find("in schema"),
            std::string::npos);
}

}  // namespace
}  // namespace kt
