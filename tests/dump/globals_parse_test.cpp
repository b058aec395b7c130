// Reading `pg_dumpall --globals-only` statements into roles, logins, memberships and settings.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dump/globals.h"
#include "dump/sql.h"
#include "dump/reader.h"
#include "test_support.h"

namespace kt {

// Googletest finds a PrintTo by argument-dependent lookup, so the three for the globals records
// stand in kt itself, outside the unnamed namespace below. An absent rolvaliduntil prints as
// (none), which keeps it apart from one that holds an empty string.
void PrintTo(const RoleRecord& role, std::ostream* os) {
  *os << "{" << role.rolname << " super=" << role.rolsuper << " createdb=" << role.rolcreatedb
      << " createrole=" << role.rolcreaterole << " inherit=" << role.rolinherit
      << " replication=" << role.rolreplication << " bypassrls=" << role.rolbypassrls
      << " connlimit=" << role.rolconnlimit << " validuntil=" << role.rolvaliduntil.value_or("(none)") << "}";
}

// The member comes before the group, the reverse of `GRANT <group> TO <member>`. The flags follow
// in the order of the braced records in the tests: {"app", "grp", true, false, false} prints
// admin=1 inherit=0 set=0, and then the member's own INHERIT attribute.
void PrintTo(const MembershipRecord& m, std::ostream* os) {
  *os << "{member=" << m.member << " roleid=" << m.roleid << " admin=" << m.admin_option
      << " inherit=" << m.inherit_option << " set=" << m.set_option
      << " member_inherits=" << m.member_inherits << "}";
}

// A setting without a database applies in every database, hence the (every) printed for nullopt.
// An empty database name is a value of its own and prints nothing after db=.
void PrintTo(const RoleSetting& s, std::ostream* os) {
  *os << "{" << s.role << ": " << s.setting << " db=" << s.database.value_or("(every)") << "}";
}

namespace {

// Builds an expected record from the defaults, so that a case spells out only what its statements
// change.
RoleRecord role(std::string name, const std::function<void(RoleRecord&)>& change = {}) {
  RoleRecord record;
  record.rolname = std::move(name);
  // The default argument is an empty std::function, and calling one throws std::bad_function_call.
  if (change) change(record);
  return record;
}

// Reports a failed parse without ending the caller: the ASSERT macros need a function returning
// void, and this one returns the dump. After a failure the caller goes on with an empty dump, so a
// test that indexes into the result must first assert its size.
GlobalsDump parse_ok(const std::string& text) {
  Result<GlobalsDump> parsed = parse_globals_dump(text);
  // The streamed part is evaluated only when the expectation fails, so error() is not reached
  // after a parse that succeeded.
  EXPECT_TRUE(parsed.has_value()) << text << "\n-> " << parsed.error().one_line();
  return parsed.value_or(GlobalsDump{});
}

// The reverse of parse_ok: here a parse that succeeds is the failure. It then returns an empty
// string, which differs from the messages the tests compare it with.
std::string parse_error(const std::string& text) {
  Result<GlobalsDump> parsed = parse_globals_dump(text);
  EXPECT_FALSE(parsed.has_value()) << text;
  return parsed ? std::string() : parsed.error().one_line();
}

// ---- Roles and their attributes --------------------------------------------------------------

struct RoleCase {
  // Becomes the last part of the test's name, for which googletest takes only letters, digits and
  // underscores, and no name twice in one suite.
  std::string name;
  std::string dump;
  // Compared as a whole, so an attribute that the case does not set must come out with its
  // default.
  RoleRecord expected;
  // Stands beside the record because the parser keeps login in the set login_roles and not in
  // RoleRecord.
  bool login = false;
};

// Without a printer googletest shows a parameter of this kind as raw bytes; the name is enough to
// find the case.
void PrintTo(const RoleCase& c, std::ostream* os) {
  *os << c.name;
}

class GlobalsRoleAttributes : public testing::TestWithParam<RoleCase> {};

// Each case is about one role, however many statements it takes: a later ALTER must change the
// record already there and not add another.
TEST_P(GlobalsRoleAttributes, GiveTheRecordAndLogin) {
  const RoleCase& c = GetParam();
  GlobalsDump globals = parse_ok(c.dump);
  // An ASSERT, because the next lines dereference begin(), which needs an entry.
  ASSERT_EQ(globals.roles.size(), 1u) << c.dump;
  EXPECT_EQ(globals.roles.begin()->first, c.expected.rolname);
  EXPECT_EQ(globals.roles.begin()->second, c.expected) << c.dump;
  // Checks both directions: a case with login false fails if the name is still in the set, as it
  // would be if NOLOGIN after LOGIN did not take it out.
  EXPECT_EQ(globals.login_roles.contains(c.expected.rolname), c.login) << c.dump;
  EXPECT_TRUE(globals.memberships.empty());
  EXPECT_TRUE(globals.settings.empty());
}

// The connection limit cases fix what counts as a number: 0 and +7 are taken, while `x`, a missing
// value and 4294967296, which is beyond 32 bits, leave the default and raise no error. That
// default is -1, since setting 5 and then -1 gives the plain record again. An empty or unquoted
// VALID UNTIL likewise counts as none, and the word after it is still read: `VALID UNTIL infinity
// LOGIN` gives a login role.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalsRoleAttributes,
    testing::Values(
        RoleCase{"PlainCreateKeepsTheDefaults", "CREATE ROLE x;", role("x")},
        RoleCase{"CreateThenAlterAsPgDumpallWritesIt",
                 "CREATE ROLE \"app\";\nALTER ROLE \"app\" WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB "
                 "NOLOGIN "
                 "NOREPLICATION NOBYPASSRLS;",
                 role("app")},
        RoleCase{
            "EveryFlagSet",
            "CREATE ROLE x;\nALTER ROLE x WITH SUPERUSER NOINHERIT CREATEROLE CREATEDB LOGIN REPLICATION "
            "BYPASSRLS;",
            role("x",
                 [](RoleRecord& r) {
                   // LOGIN is in the statement too, but it is checked through the case's last
                   // field, as the record has no place for it.
                   r.rolsuper = r.rolcreaterole = r.rolcreatedb = r.rolreplication = r.rolbypassrls = true;
                   // Inherit is the one flag here that starts out true, so it takes the NO form to
                   // move it from its default.
                   r.rolinherit = false;
                 }),
            true},
        RoleCase{"LoginThenNologinEndsWithoutLogin", "CREATE ROLE x WITH LOGIN;\nALTER ROLE x WITH NOLOGIN;",
                 role("x")},
        RoleCase{"NologinThenLoginEndsWithLogin", "CREATE ROLE x NOLOGIN;\nALTER ROLE x LOGIN;", role("x"),
                 true},
        RoleCase{"LaterStatementContinuesTheRecord",
                 "CREATE ROLE x WITH CONNECTION LIMIT 3 NOINHERIT;\nALTER ROLE x WITH CREATEDB;",
                 role("x",
                      [](RoleRecord& r) {
                        // The limit and NOINHERIT come from the CREATE and must survive an ALTER
                        // that names only CREATEDB; an ALTER that began a fresh record would lose
                        // both.
                        r.rolconnlimit = 3;
                        r.rolinherit = false;
                        r.rolcreatedb = true;
                      })},
        RoleCase{"LowerCaseAttributeWords", "CREATE ROLE x WITH login superuser nocreatedb;",
                 role("x", [](RoleRecord& r) { r.rolsuper = true; }), true},
        RoleCase{"CreateUserDoesNotImplyLogin", "CREATE USER u;", role("u")},
        RoleCase{"AlterUserIsAlterRole", "CREATE USER u;\nALTER USER u WITH LOGIN CREATEROLE;",
                 role("u", [](RoleRecord& r) { r.rolcreaterole = true; }), true},
        RoleCase{"QuotedNameLosesItsQuotes", "CREATE ROLE \"Odd \"\"Role\"\"\";", role("Odd \"Role\"")},
        RoleCase{"ConnectionLimit", "CREATE ROLE x WITH NOLOGIN CONNECTION LIMIT 10;",
                 role("x", [](RoleRecord& r) { r.rolconnlimit = 10; })},
        RoleCase{"ConnectionLimitZero", "CREATE ROLE x CONNECTION LIMIT 0;",
                 role("x", [](RoleRecord& r) { r.rolconnlimit = 0; })},
        RoleCase{"ConnectionLimitWithSign", "CREATE ROLE x CONNECTION LIMIT +7 LOGIN;",
                 role("x", [](RoleRecord& r) { r.rolconnlimit = 7; }), true},
        RoleCase{"ConnectionLimitNotANumber", "CREATE ROLE x CONNECTION LIMIT x;", role("x")},
        RoleCase{"ConnectionLimitOutOfRange", "CREATE ROLE x CONNECTION LIMIT 4294967296;", role("x")},
        RoleCase{"ConnectionLimitMissing", "CREATE ROLE x CONNECTION LIMIT;", role("x")},
        RoleCase{"ConnectionLimitLaterUnset",
                 "CREATE ROLE x CONNECTION LIMIT 5;\nALTER ROLE x CONNECTION LIMIT -1;", role("x")},
        RoleCase{"PasswordAndValidUntil",
                 "CREATE ROLE x;\nALTER ROLE x WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB LOGIN "
                 "NOREPLICATION NOBYPASSRLS PASSWORD 'SCRAM-SHA-256$4096:c2FsdA==$a2V5:c2VydmVy' VALID UNTIL "
                 "'2030-01-01 00:00:00+00';",
                 role("x", [](RoleRecord& r) { r.rolvaliduntil = "2030-01-01 00:00:00+00"; }), true},
        RoleCase{"PasswordOfSeveralWordsIsSkippedWhole",
                 "CREATE ROLE x PASSWORD 'not a LOGIN word' CREATEDB;",
                 role("x", [](RoleRecord& r) { r.rolcreatedb = true; })},
        RoleCase{"EscapeStringPasswordIsSkippedWhole",
                 "CREATE ROLE x PASSWORD E'it\\'s a LOGIN \\\\ word' CREATEDB VALID UNTIL 'infinity';",
                 role("x",
                      [](RoleRecord& r) {
                        // The password holds a backslash before its inner quote. Read as a plain
                        // literal it would end there, and the LOGIN inside it would count as an
                        // attribute; the case expects no login, and CREATEDB still read after the
                        // closing quote.
                        r.rolcreatedb = true;
                        r.rolvaliduntil = "infinity";
                      })},
        RoleCase{"PasswordNull", "CREATE ROLE x ENCRYPTED PASSWORD NULL LOGIN;", role("x"), true},
        RoleCase{"ValidUntilInfinity", "CREATE ROLE x VALID UNTIL 'infinity';",
                 role("x", [](RoleRecord& r) { r.rolvaliduntil = "infinity"; })},
        RoleCase{"ValidUntilFollowedByOtherAttributes",
                 "CREATE ROLE x VALID UNTIL '2031-06-30 12:00:00+02' CONNECTION LIMIT 4;",
                 role("x",
                      [](RoleRecord& r) {
                        // The literal contains a blank, so a reader that split the list at blanks
                        // would cut it short and then stumble over the rest before it reached
                        // CONNECTION LIMIT.
                        r.rolvaliduntil = "2031-06-30 12:00:00+02";
                        r.rolconnlimit = 4;
                      })},
        RoleCase{"ValidUntilEmptyIsNone", "CREATE ROLE x VALID UNTIL '';", role("x")},
        RoleCase{"ValidUntilNotALiteralIsNone", "CREATE ROLE x VALID UNTIL infinity LOGIN;", role("x"), true},
        RoleCase{"ValidUntilReplacedLater",
                 "CREATE ROLE x VALID UNTIL '2030-01-01';\nALTER ROLE x VALID UNTIL 'it''s';",
                 role("x", [](RoleRecord& r) { r.rolvaliduntil = "it's"; })}),
    [](const testing::TestParamInfo<RoleCase>& info) { return info.param.name; });

// Statements for different roles may be interleaved, and the tablespace between them neither adds
// a role nor disturbs those around it, although it names a as its owner.
TEST(GlobalsRoles, SeveralRolesKeyedByName) {
  GlobalsDump globals = parse_ok(
      "CREATE ROLE b;\nCREATE ROLE a;\nALTER ROLE a WITH LOGIN;\nCREATE TABLESPACE t OWNER a LOCATION "
      "'/srv/t';\nCREATE ROLE \"B\";");
  // Roles b, a and "B" come in that order in the dump, but the map is ordered by bytes, which puts
  // B before a. The quoted "B" keeps its case and stays a role apart from b.
  EXPECT_EQ(globals.roles,
            (std::map<std::string, RoleRecord>{{"B", role("B")}, {"a", role("a")}, {"b", role("b")}}));
  EXPECT_EQ(globals.login_roles, (std::set<std::string>{"a"}));
}

TEST(GlobalsRoles, TablespacesChangeNothing) {
  EXPECT_EQ(parse_ok("CREATE TABLESPACE fast OWNER postgres LOCATION '/srv/pg/fast';"), GlobalsDump{});
  // Text without a statement is an error, unlike a dump whose statements are read and change
  // nothing, as on the line before.
  EXPECT_EQ(parse_error(""), "dump line 1: the input is empty, with no SQL statement");
}

// parse_role_attributes works on the caller's dump by reference, so it must change nothing there
// until the whole list has been read.
TEST(GlobalsRoles, AFailedAttributeListLeavesTheDumpAsItWas) {
  GlobalsDump globals = parse_ok("CREATE ROLE x CONNECTION LIMIT 2;");
  const GlobalsDump before = globals;
  // The bad word stands last on purpose: LOGIN and CREATEDB are good, and applying them before
  // BOGUS is met would show in the comparison. The 7 is the line number that the message has to
  // carry.
  Result<void> result = parse_role_attributes(globals, "x", "LOGIN CREATEDB BOGUS", 7);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().one_line(),
            "dump line 7: kelpie does not recognise the role attribute `BOGUS` (in a statement for role x)");
  EXPECT_EQ(globals, before);
  // Role y is not in the dump yet, so this also catches an entry created for it before the list
  // fails.
  Result<void> fresh = parse_role_attributes(globals, "y", "NOLOGIN NONSENSE", 8);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(globals, before);
}

TEST(GlobalsRoles, LeadingWithIsDroppedOnlyInUpperCase) {
  GlobalsDump globals;
  // Called without the statement reader, so the blanks around the list reach the function as they
  // are and must not hide the leading WITH.
  ASSERT_TRUE(parse_role_attributes(globals, "x", "  WITH LOGIN ", 1));
  EXPECT_TRUE(globals.login_roles.contains("x"));
  // "WITH" with nothing after it is an empty list.
  ASSERT_TRUE(parse_role_attributes(globals, "y", "WITH", 1));
  // The empty list still creates the record, with its defaults; at() would throw if y had none.
  EXPECT_EQ(globals.roles.at("y"), role("y"));
}

// ---- Settings -------------------------------------------------------------------------------

struct SettingCase {
  std::string name;
  // One ALTER ... SET statement; the test demands exactly one setting from it.
  std::string dump;
  // Braced as role, setting, database. The last is written as {} or std::nullopt where the setting
  // is for every database.
  RoleSetting expected;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.name;
}

class GlobalsRoleSettings : public testing::TestWithParam<SettingCase> {};

TEST_P(GlobalsRoleSettings, GiveTheSetting) {
  const SettingCase& c = GetParam();
  GlobalsDump globals = parse_ok(c.dump);
  // Guards the settings[0] below, which is undefined on an empty vector.
  ASSERT_EQ(globals.settings.size(), 1u) << c.dump;
  EXPECT_EQ(globals.settings[0], c.expected) << c.dump;
  // A setting alone creates no role.
  EXPECT_TRUE(globals.roles.empty());
}

// Name and value are joined by ` to ` whichever of TO and = the statement uses, and the blanks
// around both are dropped. In `application_name TO 'a=b'` the split is at TO, so the = stays in
// the value. Quotes around the name go, those around a value stay. Escape strings become plain
// literals: `E'b\\c'` turns into `'b\c'`, while a doubled quote stays doubled.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalsRoleSettings,
    testing::Values(
        SettingCase{"ListValue",
                    "ALTER ROLE app SET search_path TO 'app', 'public';",
                    {"app", "search_path to 'app', 'public'", std::nullopt}},
        SettingCase{"InDatabaseWithEquals",
                    "ALTER ROLE app IN DATABASE db1 SET work_mem = '64MB';",
                    {"app", "work_mem to '64MB'", "db1"}},
        SettingCase{"QuotedRoleAndDatabase",
                    "ALTER ROLE \"Odd \"\"R\"\"\" IN DATABASE \"My DB\" SET statement_timeout TO '5s';",
                    {"Odd \"R\"", "statement_timeout to '5s'", "My DB"}},
        SettingCase{
            "AlterUser", "ALTER USER app SET lock_timeout TO '1s';", {"app", "lock_timeout to '1s'", {}}},
        SettingCase{"PartsTrimmed",
                    "ALTER ROLE app SET   work_mem   TO   '1MB'  ;",
                    {"app", "work_mem to '1MB'", {}}},
        SettingCase{"EqualsInsideTheValueAfterTo",
                    "ALTER ROLE app SET application_name TO 'a=b';",
                    {"app", "application_name to 'a=b'", {}}},
        SettingCase{"UnquotedValueKeptAsWritten",
                    "ALTER ROLE app SET work_mem TO 64MB;",
                    {"app", "work_mem to 64MB", {}}},
        // pg_dumpall quotes a name that is not a plain lower-case identifier; the server stores
        // it without the quotes, and so does the setting.
        SettingCase{"QuotedMixedCaseName",
                    "ALTER ROLE app SET \"DateStyle\" TO 'ISO, MDY';",
                    {"app", "DateStyle to 'ISO, MDY'", {}}},
        SettingCase{"QuotedDottedName",
                    "ALTER ROLE app SET \"app.tenant\" TO 'north';",
                    {"app", "app.tenant to 'north'", {}}},
        // A value with a backslash comes as an escape-string literal.
        SettingCase{"EscapeStringValueMadePlain",
                    "ALTER ROLE app SET \"app.dir\" TO E'C:\\\\data\\\\it''s';",
                    {"app", "app.dir to 'C:\\data\\it''s'", {}}},
        SettingCase{"EscapeStringListElement",
                    "ALTER ROLE app SET search_path TO 'a', E'b\\\\c';",
                    {"app", "search_path to 'a', 'b\\c'", {}}},
        SettingCase{
            "OtherEscapesRead", "ALTER ROLE app SET x.y TO E'tab\\t';", {"app", "x.y to 'tab\t'", {}}}),
    [](const testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

// Settings are a list in statement order, not grouped by role: the two for b stay on either side
// of the one for a.
TEST(GlobalsRoleSettings, KeepStatementOrder) {
  GlobalsDump globals = parse_ok(
      "ALTER ROLE b SET work_mem TO '2MB';\nALTER ROLE a IN DATABASE d SET work_mem TO '1MB';\n"
      "ALTER ROLE b SET search_path TO 's';");
  EXPECT_EQ(globals.settings, (std::vector<RoleSetting>{{"b", "work_mem to '2MB'", std::nullopt},
                                                        {"a", "work_mem to '1MB'", "d"},
                                                        {"b", "search_path to 's'", std::nullopt}}));
}

// ---- Memberships ----------------------------------------------------------------------------

struct GrantCase {
  std::string name;
  std::string dump;
  // Braced as member, group, admin, inherit, set. Fields left off at the end take their defaults,
  // which for inherit and set is true.
  MembershipRecord expected;
};

void PrintTo(const GrantCase& c, std::ostream* os) {
  *os << c.name;
}

class GlobalsRoleGrants : public testing::TestWithParam<GrantCase> {};

// Comparing the whole vector covers its size as well, so no index needs guarding. A grant creates
// no role record for either of its names.
TEST_P(GlobalsRoleGrants, GiveTheMembership) {
  const GrantCase& c = GetParam();
  GlobalsDump globals = parse_ok(c.dump);
  EXPECT_EQ(globals.memberships, std::vector<MembershipRecord>{c.expected}) << c.dump;
  EXPECT_TRUE(globals.roles.empty());
}

// Several cases use keywords as role names: in `GRANT grp TO admin GRANTED BY boss` the member is
// admin and no admin option is given, and a grantor called admin gives none either. Options are
// split at commas and may come in any order or case, so `set false , admin option,inherit false`
// yields admin true with inherit and set false.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalsRoleGrants,
    testing::Values(
        GrantCase{"AdminOptionAllQuoted",
                  "GRANT \"grp\" TO \"app\" WITH ADMIN OPTION GRANTED BY \"boss\";",
                  {"app", "grp", true}},
        GrantCase{"GrantedByOnly", "GRANT grp TO app GRANTED BY boss;", {"app", "grp", false}},
        GrantCase{"MemberNamedAdmin", "GRANT grp TO admin GRANTED BY boss;", {"admin", "grp", false}},
        GrantCase{"GrantorNamedAdmin",
                  "GRANT grp TO app WITH INHERIT TRUE GRANTED BY admin;",
                  {"app", "grp", false}},
        GrantCase{
            "MemberNamedGranted", "GRANT grp TO granted GRANTED BY postgres;", {"granted", "grp", false}},
        GrantCase{"Plain", "GRANT grp TO app;", {"app", "grp", false}},
        GrantCase{"Version16AdminAndInherit",
                  "GRANT grp TO app WITH ADMIN OPTION, INHERIT TRUE GRANTED BY postgres;",
                  {"app", "grp", true}},
        GrantCase{"Version16InheritAndSetFalse",
                  "GRANT grp TO app WITH INHERIT FALSE, SET FALSE GRANTED BY postgres;",
                  {"app", "grp", false, false, false}},
        GrantCase{"AdminTrueForm", "GRANT grp TO app WITH ADMIN TRUE;", {"app", "grp", true}},
        GrantCase{"AdminFalseForm", "GRANT grp TO app WITH ADMIN FALSE;", {"app", "grp", false}},
        GrantCase{"OptionsInAnyOrderAndCase",
                  "grant grp to app with set false , admin option,inherit false;",
                  {"app", "grp", true, false, false}},
        GrantCase{"SetAlone", "GRANT grp TO app WITH SET FALSE;", {"app", "grp", false, true, false}},
        GrantCase{"QuotedNamesWithQuotesAndBlanks",
                  "GRANT \"Report Readers\" TO \"a \"\"b\"\"\" GRANTED BY x;",
                  {"a \"b\"", "Report Readers", false}},
        GrantCase{"LowerCaseKeywords",
                  "grant grp to app with admin option granted by boss;",
                  {"app", "grp", true}}),
    [](const testing::TestParamInfo<GrantCase>& info) { return info.param.name; });

TEST(GlobalsRoleGrants, OnePerStatementInOrder) {
  // The first two differ only in the grantor, which the record does not hold, so they come out
  // equal; both are kept, as duplicates are not merged.
  GlobalsDump globals = parse_ok("GRANT g TO a GRANTED BY x;\nGRANT g TO a GRANTED BY y;\nGRANT f TO b;");
  EXPECT_EQ(globals.memberships,
            (std::vector<MembershipRecord>{{"a", "g", false}, {"a", "g", false}, {"b", "f", false}}));
}

// A grant without an INHERIT option takes its member's INHERIT attribute as the dump has set it
// by then; every membership notes the member's attribute as the dump leaves it.
TEST(GlobalsRoleGrants, InheritFollowsTheMemberUnlessGiven) {
  // Four grants cover the combinations: a NOINHERIT member without and with an explicit option, a
  // member left at the default, and a member with no CREATE ROLE in the dump.
  GlobalsDump globals = parse_ok(
      "CREATE ROLE app;\nALTER ROLE app WITH NOINHERIT NOLOGIN;\nCREATE ROLE usr;\n"
      "GRANT grp TO app;\nGRANT grp TO app WITH INHERIT TRUE GRANTED BY x;\n"
      "GRANT grp TO usr;\nGRANT grp TO unknown;");
  // Inherit is the fourth field and the member's own attribute the sixth. The first grant takes
  // false from app; the second has its own TRUE, yet the sixth field still says false. The unknown
  // member counts as inheriting.
  EXPECT_EQ(globals.memberships,
            (std::vector<MembershipRecord>{{"app", "grp", false, false, true, false},
                                           {"app", "grp", false, true, true, false},
                                           {"usr", "grp", false, true, true, true},
                                           {"unknown", "grp", false, true, true, true}}));
}

// ---- Errors ---------------------------------------------------------------------------------

struct ErrorCase {
  std::string name;
  std::string dump;
  // The complete one-line text with its `dump line N: ` prefix, since the test compares for
  // equality and not for a part.
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// pg_dumpall writes the privileges on configuration parameters (PostgreSQL 15 and later) as
// GRANTs and REVOKEs ON PARAMETER: the tree holds none, so they change no role or membership
// and are noted by parameter, for the warning.
TEST(GlobalsParameterPrivileges, AreNotedAndChangeNothingElse) {
  const std::string roles = "CREATE ROLE app;\nCREATE ROLE grp;\nGRANT grp TO app;\n";
  // Covers both GRANT and REVOKE, a quoted name, lower-case keywords, and one statement with two
  // parameters and two grantees.
  const std::string privileges =
      "GRANT SET ON PARAMETER work_mem TO app;\n"
      "GRANT ALTER SYSTEM ON PARAMETER work_mem TO app WITH GRANT OPTION;\n"
      "GRANT ALL ON PARAMETER \"app.tenant\" TO grp GRANTED BY postgres;\n"
      "grant set, alter system on parameter log_min_duration_statement, statement_timeout to app, grp;\n"
      "REVOKE ALL ON PARAMETER wal_level FROM postgres;\n";
  Result<GlobalsDump> with = parse_globals_dump(roles + privileges);
  ASSERT_TRUE(with) << with.error().one_line();
  // A set of names: work_mem is granted twice but noted once, and the list of two parameters gives
  // two entries.
  EXPECT_EQ(with->parameters_with_privileges,
            (std::set<std::string>{"app.tenant", "log_min_duration_statement", "statement_timeout",
                                   "wal_level", "work_mem"}));
  Result<GlobalsDump> without = parse_globals_dump(roles);
  ASSERT_TRUE(without);
  // With this one expected difference removed, comparing the two dumps whole shows that roles,
  // logins, memberships and settings are the same with and without the privileges.
  with->parameters_with_privileges.clear();
  EXPECT_EQ(*with, *without);
  // Any other REVOKE is still no statement of a globals dump.
  EXPECT_EQ(parse_error("REVOKE grp FROM app;"),
            "dump line 1: kelpie has no parser for this globals statement: REVOKE grp FROM app");
}

class GlobalsDumpErrors : public testing::TestWithParam<ErrorCase> {};

// Exact messages are part of the contract here: changing a wording in the parser means changing
// the case with it.
TEST_P(GlobalsDumpErrors, NameWhatWasExpected) {
  EXPECT_EQ(parse_error(GetParam().dump), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalsDumpErrors,
    testing::Values(
        ErrorCase{
            "ObjectGrant", "GRANT SELECT ON TABLE t TO app;",
            "dump line 1: an object GRANT in a globals dump — this looks like a full pg_dumpall rather than "
            "`pg_dumpall --globals-only`"},
        ErrorCase{"GrantWithoutTo", "GRANT grp;", "dump line 1: expected `GRANT <role> TO <role>`"},
        ErrorCase{"GrantWithoutMember", "GRANT grp TO GRANTED BY x;",
                  "dump line 1: expected `GRANT <role> TO <role>`"},
        ErrorCase{"UnknownMembershipOption", "\nGRANT grp TO app WITH ADMIN OPTION, SOMETHING TRUE;",
                  "dump line 2: kelpie does not recognise the membership option `SOMETHING TRUE`"},
        ErrorCase{"MembershipOptionWithoutValue", "GRANT grp TO app WITH INHERIT GRANTED BY x;",
                  "dump line 1: kelpie does not recognise the membership option `INHERIT`"},
        ErrorCase{"CreateRoleWithoutName", "CREATE ROLE;", "dump line 1: a CREATE ROLE with no name"},
        ErrorCase{"CreateUserWithoutName", "CREATE USER \"\";", "dump line 1: a CREATE ROLE with no name"},
        ErrorCase{"AlterRoleWithoutName", "ALTER ROLE ;", "dump line 1: an ALTER ROLE with no name"},
        ErrorCase{"SetWithoutValue", "ALTER ROLE app SET something;",
                  "dump line 1: expected `SET <name> TO <value>`: ALTER ROLE app SET something"},
        ErrorCase{
            "CommentOnRole", "CREATE ROLE app;\nCOMMENT ON ROLE app IS 'the   app';",
            "dump line 2: kelpie has no parser for this globals statement: COMMENT ON ROLE app IS 'the app'"},
        ErrorCase{"CreateDatabase", "CREATE DATABASE shop WITH TEMPLATE = template0;",
                  "dump line 1: kelpie has no parser for this globals statement: CREATE DATABASE shop WITH "
                  "TEMPLATE "
                  "= template0"},
        ErrorCase{"UnknownStatementShowsNoPassword", "ALTER GROUP g PASSWORD 'hunter2' LOGIN;",
                  "dump line 1: kelpie has no parser for this globals statement: ALTER GROUP g PASSWORD "
                  "<redacted>"},
        ErrorCase{
            "LowerCaseWithIsNotDropped", "create role x with login;",
            "dump line 1: kelpie does not recognise the role attribute `WITH` (in a statement for role x)"},
        ErrorCase{
            "UnknownAttributeAfterAPassword",
            "CREATE ROLE x;\n\nALTER ROLE x WITH LOGIN PASSWORD 'hunter2 two' SYSID 5;",
            "dump line 3: kelpie does not recognise the role attribute `SYSID` (in a statement for role x)"},
        ErrorCase{"RenameIsNoAttribute", "ALTER ROLE x RENAME TO y;",
                  "dump line 1: kelpie does not recognise the role attribute `RENAME` (in a statement for "
                  "role x)"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(GlobalsDumpErrorsReader, ReaderErrorsComeUnchanged) {
  const std::string text = "CREATE ROLE x;\nCREATE ROLE \"y;\n";
  // Runs the statement reader on its own to get the error to compare with, so the test does not
  // depend on that error's wording. The quoted name opened on the second line is not closed.
  Result<std::vector<DumpStatement>> reader = split_dump_statements(text);
  ASSERT_FALSE(reader);
  EXPECT_EQ(parse_error(text), reader.error().one_line());
  // The line is that of the statement with the open quote, not the first line of the text.
  EXPECT_TRUE(parse_error(text).starts_with("dump line 2: ")) << parse_error(text);
}

TEST(GlobalsDumpErrorsReader, NoPasswordInAnyMessage) {
  // The secret is placed ahead of a word the parser rejects, because the danger is a message that
  // quotes the statement or goes on reading inside the password. Some cases put it after a blank
  // or an escaped quote, where a reader that ended the literal too early would take it for an
  // attribute.
  for (const std::string& text :
       {std::string("CREATE ROLE x PASSWORD 'hunter2' BOGUS;"),
        std::string("ALTER ROLE x PASSWORD 'hunter2' SET;"), std::string("DROP ROLE x PASSWORD 'hunter2';"),
        std::string("CREATE ROLE x PASSWORD 'a hunter2 b' OOPS;"),
        // An escape string's quote after a backslash does not end it.
        std::string("CREATE ROLE x PASSWORD E'a\\'hunter2 b' OOPS;"),
        std::string("CREATE ROLE x PASSWORD E'a\\\\\\'hunter2' OOPS;")}) {
    std::string message = parse_error(text);
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    // Rejected attribute words are shown in upper case, so a leaked password could appear in that
    // form, which the search above would miss.
    EXPECT_EQ(message.find("HUNTER2"), std::string::npos) << message;
  }
}

// ---- Helpers --------------------------------------------------------------------------------

TEST(GlobalsSkipTwoWords, LeavesTheTextAfterTheSecondWord) {
  // Any whitespace parts the words, newlines included, and a text of two words or fewer leaves an
  // empty rest. Quotes, inner blanks and non-ASCII letters after the second word come back
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE ROLE app", "app"},
      {"CREATE  ROLE   app WITH LOGIN", "app WITH LOGIN"},
      {"CREATE ROLE", ""},
      {"CREATE", ""},
      {"", ""},
      {"CREATE\nROLE\n\"x y\"", "\"x y\""},
      {"ALTER USER \u00e9l\u00e8ve SET x TO 'y'", "\u00e9l\u00e8ve SET x TO 'y'"},
  };
  for (const auto& [text, rest] : cases) EXPECT_EQ(skip_two_words(text), rest) << text;
}

TEST(GlobalsRedactPassword, DropsEverythingFromTheKeyword) {
  // The cut runs to the end of the text, so the VALID UNTIL behind the password goes too; nothing
  // has to find where the literal ends.
  EXPECT_EQ(redact_password("ALTER ROLE x WITH LOGIN PASSWORD 'secret' VALID UNTIL 'y'"),
            "ALTER ROLE x WITH LOGIN PASSWORD <redacted>");
  // The keyword is matched in any case and shown in upper case, and the line break becomes one
  // blank. ENCRYPTED stands before the cut and stays.
  EXPECT_EQ(redact_password("ALTER ROLE x WITH\n  ENCRYPTED password 'secret'"),
            "ALTER ROLE x WITH ENCRYPTED PASSWORD <redacted>");
  // A quoted word is no keyword.
  EXPECT_EQ(redact_password("COMMENT ON ROLE x IS 'no PASSWORD here'"),
            "COMMENT ON ROLE x IS 'no PASSWORD here'");
  EXPECT_EQ(redact_password("COMMENT   ON\tROLE x"), "COMMENT ON ROLE x");
  // Long enough to be shortened. Without a password the result must equal statement_preview, so
  // redaction adds no format of its own and the shortened text ends in the same ellipsis.
  const std::string long_text = "COMMENT ON ROLE x IS '" + std::string(200, 'a') + "'";
  EXPECT_EQ(redact_password(long_text), statement_preview(long_text));
  EXPECT_TRUE(redact_password(long_text).ends_with("…"));
}

}  // namespace
}  // namespace kt
