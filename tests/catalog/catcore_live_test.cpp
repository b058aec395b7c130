// The shared catalog loaders, the row loop, and the extensions, schemas and default
// privileges passes against the running servers. Each test builds its objects in a database
// of its own (and roles of its own), on PostgreSQL 16 and 17.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "catalog/default_privileges_live.h"
#include "catalog/extensions.h"
#include "catalog/extensions_live.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/schemas.h"
#include "catalog/schemas_live.h"
#include "catalog_live_support.h"
#include "output/tree.h"
#include "pg_exec.h"
#include "server/connection.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// Checks the catalog loaders and three passes against real servers by building objects with SQL in
// a scratch database, reading them back through a client and comparing with literal values. Tests
// of the loaders take settings from settings_for, open a client and call the loader directly;
// tests of whole passes go through run, which repeats those steps and collects the files. The
// loaders' maps are keyed by OID, so expected entries are found with oid_of. Decoder tests feed
// literal rows instead, to reach shapes a real catalog would not give. The temporary directory is
// shared by all runs of one test, and each run clears its tree first.
class CatcoreLive : public test::LivePassTest {
 protected:
  // Gives new settings on each call, so what one run changes does not reach the next. The output
  // root is a child of the temporary directory, not the directory itself, so run can delete it
  // whole and later ask whether the pass created it.
  std::shared_ptr<Settings> settings_for(const test::ScratchDatabase& db) {
    auto settings = test::server_settings(server(), db.name());
    settings->output_dir = out_.path() / "tree";
    return settings;
  }

  // Runs `pass` on `db` with the settings that `adjust` leaves, into a fresh output root; the
  // pass must succeed and record every file it writes.
  test::PassRun run(test::Pass pass, const test::ScratchDatabase& db,
                    const std::function<void(Settings&)>& adjust = {}) {
    auto settings = settings_for(db);
    // Clearing comes first because one test runs a pass several times into the same path, and
    // files left by an earlier run would be read back as output of this one. A path that does not
    // exist yet is no error here.
    fs::remove_all(settings->output_dir);
    // The changes are made before the client is opened, so the connection and the pass see the
    // same settings. They come after the clearing, so an adjustment that moved output_dir would
    // write to a place that was not emptied.
    if (adjust) adjust(*settings);
    auto client = client_for(*settings);
    // The missing connection is already a test failure at this point. The caller gets a run with
    // ok false and no files, and goes on to its own expectations.
    if (!client) return {};
    test::PassRun run = test::run_pass(pass, *client, *settings);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns a PassRun.
    EXPECT_TRUE(run.ok) << run.error;
    // A pass that selects nothing may leave no output root at all, so the two counts are compared
    // only when there is a tree to count.
    if (fs::exists(settings->output_dir)) {
      EXPECT_EQ(run.recorded, run.files.size()) << "every file written is recorded";
    }
    return run;
  }

  // Takes any expression that casts to oid, so regprocedure and regnamespace work as well as
  // regclass. The cast to int4 matches the int32_t keys of the maps: an OID above 2147483647 comes
  // out negative, and stoi accepts the sign.
  int32_t oid_of(const test::ScratchDatabase& db, const std::string& regclass_expr) {
    return std::stoi(*test::exec_scalar(server(), db.name(), "select (" + regclass_expr + ")::oid::int4"));
  }

  test::TempDir out_;
};

// Collects what one grantee holds, without regard to order. A multiset keeps duplicates, so a
// privilege listed twice would still break a comparison with the expected set.
std::multiset<std::string> privilege_names(const std::vector<AclItem>& items, const std::string& grantee) {
  std::multiset<std::string> names;
  for (const AclItem& item : items)
    if (item.grantee == grantee) names.insert(item.privilege_type);
  return names;
}

// ---- fetch_privileges -----------------------------------------------------------------------

TEST_P(CatcoreLive, PrivilegesOfTables) {
  // Roles are declared before the database, so the database object is destroyed first. The order
  // matters because PostgreSQL refuses to drop a role while objects or grants still refer to it.
  test::ScratchRole owner(server(), "cc_owner");
  test::ScratchRole reader(server(), "cc_reader");
  test::ScratchDatabase db(server(), "kt_cc_priv");
  // Each table stands for one state of the ACL column. It is null until the first grant or revoke,
  // which writes the defaults out in full; granting to READER and revoking again therefore leaves
  // t_default with a stored ACL equal to its defaults, while t_null stays null. Substitution is by
  // exact case, so the keyword "owner to" is left alone.
  db.exec(
      test::with_roles("create schema app;"
                       "create table app.t_null (a int);"
                       "create table app.t_default (a int);"
                       "create table app.t_none (a int);"
                       "revoke all on app.t_none from current_user;"
                       "grant select on app.t_default to READER; revoke select on app.t_default from READER;"
                       "create table app.t_public (a int);"
                       "grant select on app.t_public to public;"
                       "create table app.t_grant (a int);"
                       "alter table app.t_grant owner to OWNER;"
                       "grant select, update on app.t_grant to READER;"
                       "grant delete on app.t_grant to READER with grant option;"
                       "revoke truncate on app.t_grant from OWNER;"
                       "create view app.v as select 1 as x;"
                       "grant select on app.v to READER;",
                       owner, reader));
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);

  Result<PrivilegeMap> map = fetch_privileges(*client, kTablePrivileges);
  ASSERT_TRUE(map) << map.error().one_line();

  // A NULL ACL gives no entry; an ACL equal to the default gives an entry with no difference.
  EXPECT_FALSE(map->contains(oid_of(db, "'app.t_null'::regclass")));
  // An OID that is missing from the map gives an empty list and not an error, so a caller need not
  // ask first whether the object has an entry.
  EXPECT_TRUE(object_privileges(*map, oid_of(db, "'app.t_null'::regclass")).empty());
  int32_t t_default = oid_of(db, "'app.t_default'::regclass");
  ASSERT_TRUE(map->contains(t_default));
  // Both sides are vectors, so this holds only if the loader returns the actual and the default
  // items in the same order.
  EXPECT_EQ(map->at(t_default).actual, map->at(t_default).defaults);
  EXPECT_TRUE(object_privileges(*map, t_default).empty());
  // An empty ACL (everything revoked from the owner) still gives an entry, with the defaults.
  int32_t t_none = oid_of(db, "'app.t_none'::regclass");
  ASSERT_TRUE(map->contains(t_none));
  EXPECT_TRUE(map->at(t_none).actual.empty());
  EXPECT_EQ(map->at(t_none).defaults, map->at(t_default).defaults);
  // The entry's last two fields tell grant (true) from revoke (false), and whether the grant
  // option goes with it. Here nothing is held and the full set is the default, so the difference
  // is a revoke of every table privilege from postgres, shortened to "all".
  EXPECT_EQ(object_privileges(*map, t_none), (std::vector<AclEntry>{{"postgres", {"all"}, false, false}}));

  // The owner's defaults are the full table set of the server's version.
  std::multiset<std::string> full{"DELETE",  "INSERT",   "REFERENCES", "SELECT",
                                  "TRIGGER", "TRUNCATE", "UPDATE"};
  // The version number is the major version times 10000, so 170000 is the first release of 17,
  // where MAINTAIN was added to the table privileges.
  if (client->server_version() >= 170000) full.insert("MAINTAIN");
  EXPECT_EQ(privilege_names(map->at(t_default).defaults, "postgres"), full);

  // PUBLIC is the empty grantee.
  const ObjectAcl& t_public = map->at(oid_of(db, "'app.t_public'::regclass"));
  EXPECT_EQ(std::count(t_public.actual.begin(), t_public.actual.end(), AclItem{"", "SELECT", false}), 1);
  EXPECT_EQ(object_privileges(*map, oid_of(db, "'app.t_public'::regclass")),
            (std::vector<AclEntry>{{"", {"select"}, true, false}}));

  // The owner still holds everything but TRUNCATE, so only that one is listed, as a revoke, and it
  // comes before the grants. The reader's three privileges become two entries because "with grant
  // option" applies to a whole grant statement: select and update go without it, delete with it.
  EXPECT_EQ(object_privileges(*map, oid_of(db, "'app.t_grant'::regclass")),
            (std::vector<AclEntry>{{owner.name(), {"truncate"}, false, false},
                                   {reader.name(), {"select", "update"}, true, false},
                                   {reader.name(), {"delete"}, true, true}}));

  // The view is not a table; the view source finds it.
  int32_t view = oid_of(db, "'app.v'::regclass");
  EXPECT_FALSE(map->contains(view));
  // The long form names the catalog, its schema, ACL and owner columns and an extra condition.
  // That condition is put into the query as SQL, so it has to use the query's own alias "obj";
  // here it picks views, which share pg_class with tables.
  Result<PrivilegeMap> views = fetch_privileges(*client, "pg_class", "relnamespace", "relacl", 'r',
                                                "relowner", "and \"obj\".\"relkind\" = 'v'");
  ASSERT_TRUE(views) << views.error().one_line();
  EXPECT_EQ(object_privileges(*views, view),
            (std::vector<AclEntry>{{reader.name(), {"select"}, true, false}}));
}

TEST_P(CatcoreLive, PrivilegesOfFunctionsAndSchemas) {
  test::ScratchRole reader(server(), "cc_reader");
  test::ScratchDatabase db(server(), "kt_cc_priv");
  // PUBLIC may execute every new routine by default. Revoking that on the function makes a
  // difference to report, while the procedure keeps the default and gains only the grant to the
  // reader.
  db.exec(
      test::substitute("create schema app;"
                       "create function app.f() returns int language sql as 'select 1';"
                       "revoke execute on function app.f() from public;"
                       "create procedure app.p() language sql as 'select 1';"
                       "grant execute on procedure app.p() to READER;"
                       "grant usage on schema app to READER;",
                       {{"READER", reader.name()}}));
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);

  Result<PrivilegeMap> functions = fetch_privileges(*client, kFunctionPrivileges);
  ASSERT_TRUE(functions) << functions.error().one_line();
  // The empty grantee is PUBLIC and the false is a revoke. EXECUTE is the only privilege a
  // function has, so losing it reads as "all".
  EXPECT_EQ(object_privileges(*functions, oid_of(db, "'app.f()'::regprocedure")),
            (std::vector<AclEntry>{{"", {"all"}, false, false}}));
  // Functions and procedures are both rows of pg_proc, so each source has to leave out the other's
  // kind.
  EXPECT_FALSE(functions->contains(oid_of(db, "'app.p()'::regprocedure")));

  Result<PrivilegeMap> procedures = fetch_privileges(*client, kProcedurePrivileges);
  ASSERT_TRUE(procedures) << procedures.error().one_line();
  EXPECT_EQ(object_privileges(*procedures, oid_of(db, "'app.p()'::regprocedure")),
            (std::vector<AclEntry>{{reader.name(), {"all"}, true, false}}));

  Result<PrivilegeMap> schemas = fetch_privileges(*client, kSchemaPrivileges);
  ASSERT_TRUE(schemas) << schemas.error().one_line();
  // A schema has two privileges, USAGE and CREATE, so usage alone keeps its name and is not
  // shortened to "all".
  EXPECT_EQ(object_privileges(*schemas, oid_of(db, "'app'::regnamespace")),
            (std::vector<AclEntry>{{reader.name(), {"usage"}, true, false}}));
}

// With no_privileges nothing is sent: the client below fails every statement.
TEST_P(CatcoreLive, NoPrivilegesSendsNoQuery) {
  test::ScratchDatabase db(server(), "kt_cc_nopriv");
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);
  // The division by zero fails inside an open transaction, and the server then refuses further
  // statements until a rollback. The next line makes sure of that state, since without it the
  // success below would prove nothing.
  EXPECT_FALSE(client->batch_execute("begin; select 1/0"));
  ASSERT_FALSE(client->query("select 1")) << "the transaction should be aborted";

  settings->no_privileges = true;
  // On this connection a query could only fail, so success with an empty map shows that the flag
  // is tested before anything is sent.
  Result<PrivilegeMap> skipped = load_privileges(*client, *settings, kTablePrivileges);
  ASSERT_TRUE(skipped) << skipped.error().one_line();
  EXPECT_TRUE(skipped->empty());

  settings->no_privileges = false;
  // The counter-check: the same call on the same connection fails once the flag is off, so it was
  // the flag that made the first call succeed.
  EXPECT_FALSE(load_privileges(*client, *settings, kTablePrivileges));
}

TEST_P(CatcoreLive, PrivilegeRowsDecode) {
  test::ScratchDatabase db(server(), "kt_cc_rows");
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);
  // Literal rows let the test choose kinds and orders freely. Kind 'a' goes to the actual list;
  // the other kinds here go to the defaults, the unknown 'x' included. Object 7 thus gets one
  // actual item and two defaults, and object 8 one actual item.
  auto rows = client->query(
      "select * from (values (7, 'a', '', 'SELECT', false), (7, 'd', 'o', 'SELECT', true),"
      " (7, 'x', 'o', 'UPDATE', false), (8, 'a', 'r', 'USAGE', true))"
      " v (oid, kind, grantee, privilege_type, is_grantable) order by 1, 2");
  ASSERT_TRUE(rows) << rows.error().one_line();
  PrivilegeMap map;
  ASSERT_TRUE(decode_privilege_rows(*rows, map));
  // The size is checked before the lookups because operator[] adds an empty entry for a missing
  // key and would hide its absence.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map[7].actual, (std::vector<AclItem>{{"", "SELECT", false}}));
  EXPECT_EQ(map[7].defaults, (std::vector<AclItem>{{"o", "SELECT", true}, {"o", "UPDATE", false}}));
  EXPECT_EQ(map[8].actual, (std::vector<AclItem>{{"r", "USAGE", true}}));

  // With the owner as sixth column: 'o' gives an object its entry and owner, and the default
  // rows (no oid) are listed once per owner.
  auto owned = client->query(
      "select * from (values (7, 'o', null, null, null::bool, 10), (null, 'd', 'o', 'SELECT', true, 10),"
      " (7, 'a', 'r', 'SELECT', false, 10), (8, 'o', null, null, null, 11),"
      " (null, 'd', 'p', 'USAGE', false, 11), (null, 'd', 'p', 'CREATE', false, 11),"
      " (9, 'o', null, null, null, 12)) v (oid, kind, grantee, privilege_type, is_grantable, owner)");
  ASSERT_TRUE(owned) << owned.error().one_line();
  PrivilegeMap by_owner;
  ASSERT_TRUE(decode_privilege_rows(*owned, by_owner));
  EXPECT_EQ(by_owner.size(), 3u);
  EXPECT_EQ(by_owner[7].actual, (std::vector<AclItem>{{"r", "SELECT", false}}));
  EXPECT_EQ(by_owner[7].defaults, (std::vector<AclItem>{{"o", "SELECT", true}}));
  EXPECT_TRUE(by_owner[8].actual.empty());
  // Object 8 has its 'o' row before the two default rows of owner 11, so the defaults must reach
  // an object even when they arrive after it. They keep the order of the rows, USAGE before
  // CREATE.
  EXPECT_EQ(by_owner[8].defaults, (std::vector<AclItem>{{"p", "USAGE", false}, {"p", "CREATE", false}}));
  // No default rows exist for owner 12. The 'o' row alone is enough to give object 9 an entry,
  // with both lists empty.
  EXPECT_EQ(by_owner[9], ObjectAcl{});

  // PUBLIC is written as an empty string, so a null grantee on an 'a' row is a decoding error and
  // is not taken for PUBLIC. Only the 'o' rows above may leave these columns null.
  auto bad = client->query(
      "select 1 as oid, 'a' as kind, null::text as grantee, 'SELECT' as privilege_type, false as "
      "is_grantable");
  ASSERT_TRUE(bad);
  PrivilegeMap ignored;
  Result<void> result = decode_privilege_rows(*bad, ignored);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().one_line().starts_with("error retrieving column grantee: "))
      << result.error().one_line();
}

// ---- comment and argument-type loaders ------------------------------------------------------

TEST_P(CatcoreLive, CommentAndArgumentTypeLoaders) {
  test::ScratchDatabase db(server(), "kt_cc_loaders");
  // The column comments are set in the order c4, c2, c1, so a result in column order cannot come
  // from the order of creation. Dropping c2 leaves a gap in the column numbers. The quoted
  // "App"."T" differs from app.t in case only, for the lookups by name.
  db.exec(
      "create schema app;"
      "create function app.none() returns int language sql as 'select 1';"
      "create function app.some(integer, character varying, text[], inout x numeric, out y text)"
      "  language sql as 'select 1::numeric, ''a''::text';"
      "comment on function app.none() is 'no ''args''';"
      "create table app.t (c1 int, c2 int, c3 int, c4 int);"
      "comment on column app.t.c4 is 'fourth';"
      "comment on column app.t.c2 is 'second';"
      "comment on column app.t.c1 is 'first';"
      "alter table app.t drop column c2;"
      "comment on table app.t is 'the table';"
      "create view app.v as select 1 as x;"
      "comment on view app.v is 'the view';"
      "comment on column app.v.x is 'view column';"
      "create schema \"App\";"
      "create table \"App\".\"T\" (a int);"
      "comment on table \"App\".\"T\" is 'upper';");
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);

  Result<OidCommentMap> proc_comments = fetch_comments_by_oid(*client, "pg_catalog.pg_proc");
  ASSERT_TRUE(proc_comments) << proc_comments.error().one_line();
  int32_t none = oid_of(db, "'app.none()'::regprocedure");
  EXPECT_EQ(lookup_comment(*proc_comments, none), "no 'args'");
  // OIDs are unique only within one catalog, so each map covers a single catalog and a table's OID
  // finds nothing among the routine comments. The reverse is checked below.
  EXPECT_EQ(lookup_comment(*proc_comments, oid_of(db, "'app.t'::regclass")), std::nullopt);
  Result<OidCommentMap> class_comments = fetch_comments_by_oid(*client, "pg_catalog.pg_class");
  ASSERT_TRUE(class_comments) << class_comments.error().one_line();
  EXPECT_EQ(lookup_comment(*class_comments, oid_of(db, "'app.t'::regclass")), "the table");
  EXPECT_EQ(lookup_comment(*class_comments, none), std::nullopt);

  Result<ArgTypeMap> arg_types = fetch_proc_arg_types(*client);
  ASSERT_TRUE(arg_types) << arg_types.error().one_line();
  // Having no arguments and being unknown are different answers, so the entry must be there and be
  // empty.
  ASSERT_TRUE(arg_types->contains(none)) << "a routine without arguments has an empty list";
  EXPECT_EQ(arg_types->at(none), std::vector<std::string>{});
  // The list holds the input types only, which is also how regprocedure identifies a routine: the
  // inout argument counts and the out argument y does not. Types come under their standard names,
  // so int4 reads "integer" and varchar "character varying".
  EXPECT_EQ(
      lookup_arg_types(*arg_types, oid_of(db, "'app.some(int4, varchar, text[], numeric)'::regprocedure")),
      (std::vector<std::string>{"integer", "character varying", "text[]", "numeric"}));

  Result<ColumnCommentMap> columns = fetch_column_comments(*client);
  ASSERT_TRUE(columns) << columns.error().one_line();
  // The list follows the position in the table, and the dropped c2 is gone from between its
  // neighbours.
  EXPECT_EQ(lookup_column_comments(*columns, "app", "t"),
            (std::vector<ColumnComment>{{"c1", "first"}, {"c4", "fourth"}}));
  EXPECT_EQ(lookup_column_comments(*columns, "app", "v"), (std::vector<ColumnComment>{{"x", "view column"}}));
  EXPECT_EQ(lookup_column_comments(*columns, "app", "T"), std::vector<ColumnComment>{});

  Result<NameCommentMap> all = fetch_relation_comments(*client);
  ASSERT_TRUE(all) << all.error().one_line();
  EXPECT_EQ(lookup_comment(*all, "app", "t"), "the table");
  EXPECT_EQ(lookup_comment(*all, "app", "v"), "the view");
  EXPECT_EQ(lookup_comment(*all, "App", "T"), "upper");
  EXPECT_EQ(lookup_comment(*all, "app", "T"), std::nullopt) << "lookups are exact";
  // With a relation kind the loader narrows to that kind, so the table found above is now missing
  // while the view remains.
  Result<NameCommentMap> views = fetch_relation_comments(*client, 'v');
  ASSERT_TRUE(views) << views.error().one_line();
  EXPECT_EQ(lookup_comment(*views, "app", "v"), "the view");
  EXPECT_EQ(lookup_comment(*views, "app", "t"), std::nullopt);
}

TEST_P(CatcoreLive, LaterRowsReplaceEarlierOnesAndBadColumnsFail) {
  test::ScratchDatabase db(server(), "kt_cc_rows");
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);

  // The sort key is the comment, so OID 1 is seen with 'a' first and 'b' second, and the map must
  // end with 'b'.
  auto oid_rows = client->query("select * from (values (1, 'a'), (2, 'x'), (1, 'b')) v (o, c) order by c");
  ASSERT_TRUE(oid_rows);
  OidCommentMap oid_map;
  ASSERT_TRUE(decode_oid_comment_rows(*oid_rows, oid_map));
  EXPECT_EQ(oid_map, (OidCommentMap{{1, "b"}, {2, "x"}}));

  // The third column serves only to fix the order, and the decoder passes over it. Routine 1 ends
  // with the whole second list, {b,c}, and not with the two lists joined; the empty array still
  // gives routine 3 an entry.
  auto arg_rows = client->query(
      "select * from (values (1, '{a}'::text[], 1), (1, '{b,c}', 2), (3, '{}', 3)) v order by 3");
  ASSERT_TRUE(arg_rows);
  ArgTypeMap arg_map;
  ASSERT_TRUE(decode_proc_arg_type_rows(*arg_rows, arg_map));
  EXPECT_EQ(arg_map, (ArgTypeMap{{1, {"b", "c"}}, {3, {}}}));

  auto name_rows = client->query(
      "select * from (values ('s', 'n', 'one', 1), ('s', 'n', 'two', 2), ('s', 'N', 'x', 3)) v "
      "order by 4");
  ASSERT_TRUE(name_rows);
  Result<NameCommentMap> names = decode_relation_comment_rows(*name_rows);
  ASSERT_TRUE(names);
  // The key is the pair of schema and name with case kept, so 'n' and 'N' are two entries and only
  // the first has a later row to replace it.
  EXPECT_EQ(*names, (NameCommentMap{{{"s", "n"}, "two"}, {{"s", "N"}, "x"}}));
  NameCommentMap types;
  // The type decoder fills a map it is given where the relation decoder returns one, but the same
  // rows must lead to the same content.
  ASSERT_TRUE(decode_type_comment_rows(*name_rows, types));
  EXPECT_EQ(types, *names);

  struct Case {
    const char* sql;
    // The decoders differ in their parameters and results, so each case wraps its own in a lambda
    // of one common shape.
    std::function<Result<void>(std::span<const Row>)> decode;
    const char* prefix;
  } cases[] = {
      {"select 1, null::text",
       [](std::span<const Row> rows) {
         OidCommentMap map;
         return decode_oid_comment_rows(rows, map);
       },
       "error retrieving column 1: "},
      {"select 'x', '{}'::text[]",
       [](std::span<const Row> rows) {
         // The text 'x' stands where an integer OID is expected, so decoding fails at column 0
         // although the array after it is valid.
         ArgTypeMap map;
         return decode_proc_arg_type_rows(rows, map);
       },
       "error retrieving column 0: "},
      {"select 's', null::text, 'c'",
       [](std::span<const Row> rows) -> Result<void> {
         // This decoder returns a map, so the lambda passes on an error and drops the value on
         // success. Its return type has to be written out because the plain {} gives nothing to
         // deduce it from.
         KT_TRY(decode_relation_comment_rows(rows));
         return {};
       },
       "error retrieving column 1: "},
      {"select 's' as nspname, 'r' as relname, 'c' as attname, 5 as description",
       [](std::span<const Row> rows) {
         // Column comments are read by name and not by position, so the message carries the name.
         // The integer 5 is refused and not converted to text.
         ColumnCommentMap map;
         return decode_column_comment_rows(rows, map);
       },
       "error retrieving column description: "},
  };
  for (const Case& c : cases) {
    auto rows = client->query(c.sql);
    // The server must accept each statement, so that the failure tested next can come only from
    // the decoder.
    ASSERT_TRUE(rows) << c.sql;
    Result<void> result = c.decode(*rows);
    ASSERT_FALSE(result) << c.sql;
    EXPECT_TRUE(result.error().one_line().starts_with(c.prefix)) << result.error().one_line();
  }
}

TEST_P(CatcoreLive, ExtensionMemberFilterLeavesOutMembers) {
  test::ScratchDatabase db(server(), "kt_cc_ext");
  // The extension brings its own type into the same schema as the enum, so schema alone cannot
  // tell a member from a type made by hand.
  db.exec(
      "create schema ext;"
      "create extension citext schema ext;"
      "create type ext.mine as enum ('a');");
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);
  // The filter is a piece of SQL that is added to the caller's query, and its second argument is
  // an expression in that query's own aliases, here "t"."oid". The statement shows that a type
  // outside the extension passes the filter.
  std::string sql =
      "\nselect\t\t\t\"t\".\"typname\"::text\n"
      "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
      "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
      "\t\ton\t\"n\".\"oid\" = \"t\".\"typnamespace\"\n"
      "\twhere\t\t\"n\".\"nspname\" = 'ext'\n"
      "\t\tand\t\"t\".\"typtype\" <> 'b'\n"
      "\t\tand\t\"t\".\"typcategory\" <> 'A'\n"
      "\t\tand\t" +
      ext_member_filter("pg_catalog.pg_type", "\"t\".\"oid\"") + "\n\torder by\t1\n";
  auto rows = client->query(sql);
  ASSERT_TRUE(rows) << rows.error().one_line() << sql;
  std::vector<std::string> names;
  for (const Row& row : *rows) names.push_back(*row.text(0));
  EXPECT_EQ(names, std::vector<std::string>{"mine"});

  auto members =
      client->query("select count(*)::int4 from pg_catalog.pg_type t where t.typname = 'citext' and not " +
                    ext_member_filter("pg_catalog.pg_type", "\"t\".\"oid\""));
  ASSERT_TRUE(members) << members.error().one_line();
  // Negating the filter must give exactly the members, so it has to hold together as one condition
  // after "not". The count is 1 because the array type that goes with citext is named _citext and
  // does not match the name.
  EXPECT_EQ(*(*members)[0].int4(0), 1);
}

// ---- the row loop ---------------------------------------------------------------------------

TEST_P(CatcoreLive, RowLoopSkipsExcludedSchemasAndStopsAtTheFirstError) {
  test::ScratchDatabase db(server(), "kt_cc_loop");
  auto settings = settings_for(db);
  // Only "skip" is excluded by the settings. The row in pg_toast is there to show that a system
  // schema is passed over without being named.
  settings->exclude_schemas = {"skip"};
  OutputTree tree(settings->output_dir, WriteMode::direct);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);
  auto rows = client->query(
      "select * from (values ('app', 'a1'), ('skip', 'x'), ('app', 'none'), ('pg_toast', 'y'), ('b', 'fail'),"
      " ('b', 'late')) v (\"schema\", \"name\")");
  ASSERT_TRUE(rows);

  // Records each call of the renderer, which shows the rows that reach it as well as the point
  // where the loop stops.
  std::vector<std::string> seen;
  Result<void> result =
      write_object_rows(*settings, Discoveries{}, tree, *rows, "schema", "things",
                        [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                          std::string name = KT_TRY(row.text("name"));
                          seen.push_back(schema + "." + name);
                          // An empty result means that the object has no file, and the loop goes
                          // on with the next row. An error, as on the next line, ends the loop and
                          // becomes its result.
                          if (name == "none") return std::nullopt;
                          if (name == "fail") return fail("render failed");
                          return RenderedObject{name, "create thing " + name + ";\n"};
                        });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().one_line(), "render failed");
  // The rows of skip and pg_toast never reach the renderer, and neither does b.late, which comes
  // after the failure.
  EXPECT_EQ(seen, (std::vector<std::string>{"app.a1", "app.none", "b.fail"}));
  // What was written before the failure stays on disk, under schema, kind directory and object
  // name. The schema b has no directory, because its only rendered object failed before anything
  // was written.
  EXPECT_EQ(test::read_file(settings->output_dir / "app" / "things" / "a1.sql"), "create thing a1;\n");
  EXPECT_FALSE(fs::exists(settings->output_dir / "app" / "things" / "none.sql"));
  EXPECT_FALSE(fs::exists(settings->output_dir / "b"));

  Result<std::vector<std::pair<std::string, Row>>> kept =
      rows_in_included_schemas(*settings, Discoveries{}, *rows, 0);
  ASSERT_TRUE(kept);
  std::vector<std::string> kept_names;
  for (const auto& [schema, row] : *kept) kept_names.push_back(schema + "." + *row.text(1));
  // The same schema rule without rendering: the two rows in left-out schemas are gone, the order
  // is kept, and b.late is now present since nothing stops the walk. The schema column is given by
  // position here and by name above.
  EXPECT_EQ(kept_names, (std::vector<std::string>{"app.a1", "app.none", "b.fail", "b.late"}));

  auto null_schema = client->query("select null::text \"schema\"");
  ASSERT_TRUE(null_schema);
  Result<void> bad =
      write_object_rows(*settings, Discoveries{}, tree, *null_schema, "schema", "things",
                        [](const Row&, const std::string&) -> Result<RowOutput> { return {}; });
  // A null schema is an error of the loop itself, reported with the column's name, and the row is
  // not silently skipped.
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().one_line().starts_with("error retrieving column schema: "))
      << bad.error().one_line();
}

// ---- extensions pass ------------------------------------------------------------------------

TEST_P(CatcoreLive, ExtensionManifest) {
  test::ScratchDatabase db(server(), "kt_cc_extpass");
  // citext is created without a schema and so lands in public, the first existing schema of the
  // default search path. plpgsql is not created here because a new database already has it.
  db.exec(
      "create schema extensions;"
      "create extension citext;"
      "create extension hstore schema extensions;"
      "create extension pg_trgm schema extensions;");

  test::PassRun all = run(extract_extension_manifest, db);
  EXPECT_EQ(all.progress, "Extracting extension manifest...\n");
  // Checked before the content, because operator[] on the file map would answer a missing file
  // with an empty string.
  EXPECT_EQ(test::keys(all.files), std::vector<std::string>{"extensions.sql"});
  // plpgsql is written with "if not exists" because the database it is restored into will have it
  // already, and it gets no comment statement. All the create statements come before all the
  // comments.
  EXPECT_EQ(all.files["extensions.sql"],
            "create extension\t\"citext\"\n\twith\t\tschema \"public\";\n"
            "create extension\t\"hstore\"\n\twith\t\tschema \"extensions\";\n"
            "create extension\t\"pg_trgm\"\n\twith\t\tschema \"extensions\";\n"
            "create extension\tif not exists \"plpgsql\"\n\twith\t\tschema \"pg_catalog\";\n"
            "\ncomment on extension\t\"citext\"\n\tis\t\t'data type for case-insensitive character strings';\n"
            "comment on extension\t\"hstore\"\n\tis\t\t'data type for storing sets of (key, value) pairs';\n"
            "comment on extension\t\"pg_trgm\"\n"
            "\tis\t\t'text similarity measurement and index searching based on trigrams';\n");

  // The star matches any run of characters, so "pg_*" removes pg_trgm and "pl*" removes plpgsql.
  // An excluded extension loses its comment statement too.
  test::PassRun some = run(extract_extension_manifest, db, [](Settings& s) {
    s.exclusions.exclude_extensions = {"pg_*", "pl*"};
    s.exclude_schemas = {"public", "extensions"};  // no schema test applies to extensions
  });
  EXPECT_EQ(some.files["extensions.sql"],
            "create extension\t\"citext\"\n\twith\t\tschema \"public\";\n"
            "create extension\t\"hstore\"\n\twith\t\tschema \"extensions\";\n"
            "\ncomment on extension\t\"citext\"\n\tis\t\t'data type for case-insensitive character strings';\n"
            "comment on extension\t\"hstore\"\n\tis\t\t'data type for storing sets of (key, value) pairs';\n");

  test::PassRun none =
      run(extract_extension_manifest, db, [](Settings& s) { s.exclusions.exclude_extensions = {"*"}; });
  // With nothing left the progress line is still printed, but no file is written, not even an
  // empty one.
  EXPECT_EQ(none.progress, "Extracting extension manifest...\n");
  EXPECT_TRUE(none.files.empty());
}

// ---- schemas pass ---------------------------------------------------------------------------

TEST_P(CatcoreLive, SchemasPass) {
  test::ScratchRole owner(server(), "cc_owner");
  test::ScratchRole reader(server(), "cc_reader");
  test::ScratchDatabase db(server(), "kt_cc_schemas");
  db.exec(
      test::with_roles("create schema app authorization OWNER;"
                       "grant usage on schema app to READER;"
                       "revoke create on schema app from OWNER;"
                       "comment on schema app is 'it''s the app';"
                       "create schema plain;"
                       "create schema audit;"
                       "create schema \"Audit\";"
                       "create schema skipme;"
                       "create schema brindle;"
                       "create schema extschema;"
                       "create extension citext schema extschema;"
                       // A schema that is an extension member is extracted all the same.
                       "create schema extmember;"
                       "alter extension citext add schema extmember;",
                       owner, reader));
  // "audit" is in both lists and still gets its schema file, so being shell-only outranks
  // exclusion. Names match by exact case: "AUDIT" does not rescue the excluded "Audit". The two
  // system schemas stay out although they are listed as shell-only.
  auto adjust = [](Settings& s) {
    s.exclude_schemas = {"audit", "skipme", "Audit"};
    s.exclusions.shell_only_schemas = {"audit", "AUDIT", "pg_toast", "information_schema"};
  };

  // The "this->" is needed because the variable run is already in scope in its own initializer and
  // hides the method.
  test::PassRun run = this->run(extract_schemas, db, adjust);
  EXPECT_EQ(run.progress, "Extracting schemas...\n");
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/schema.sql", "audit/schema.sql", "extschema/schema.sql",
                                      "plain/schema.sql", "public/schema.sql"}));
  // By default the owner holds USAGE and CREATE on a schema. The lost CREATE becomes a revoke, and
  // the reader's USAGE, which is no default, a grant after it. The quote in the comment text stays
  // doubled.
  EXPECT_EQ(run.files["app/schema.sql"],
            test::with_roles("create schema\t\t\"app\"\n\tauthorization\t\"OWNER\";\n"
                             "\nrevoke create on schema \"app\" from \"OWNER\";\n"
                             "\ngrant usage on schema \"app\" to \"READER\";\n"
                             "\ncomment on schema\t\"app\"\n\tis\t\t'it''s the app';\n",
                             owner, reader));
  EXPECT_EQ(run.files["plain/schema.sql"], "create schema\t\t\"plain\"\n\tauthorization\t\"postgres\";\n");
  EXPECT_EQ(run.files["audit/schema.sql"], "create schema\t\t\"audit\"\n\tauthorization\t\"postgres\";\n");
  // New databases have public already, so creating it may do nothing, and the owner is set by a
  // separate statement that works either way. The usage of PUBLIC is written because the built-in
  // defaults of a schema give PUBLIC nothing.
  EXPECT_EQ(run.files["public/schema.sql"],
            "create schema\t\tif not exists \"public\";\n"
            "\nalter schema \"public\" owner to \"pg_database_owner\";\n"
            "\ngrant usage on schema \"public\" to public;\n"
            "\ncomment on schema\t\"public\"\n\tis\t\t'standard public schema';\n");

  test::PassRun bare = this->run(extract_schemas, db, [&](Settings& s) {
    // The first run's schema lists are applied again, so the two runs differ only in leaving out
    // owners and privileges. Comments are not affected by either switch.
    adjust(s);
    s.no_privileges = true;
    s.no_owner = true;
  });
  EXPECT_EQ(bare.files["app/schema.sql"],
            "create schema\t\t\"app\";\n\ncomment on schema\t\"app\"\n\tis\t\t'it''s the app';\n");
  EXPECT_EQ(bare.files["public/schema.sql"],
            "create schema\t\tif not exists \"public\";\n\ncomment on schema\t\"public\"\n\tis\t\t'standard "
            "public schema';\n");

  test::PassRun only = this->run(extract_schemas, db, [](Settings& s) {
    s.include_schemas = {"plain"};
    s.exclusions.shell_only_schemas = {"audit"};
  });
  // An include list limits the pass to plain, yet audit appears as well: a shell-only schema does
  // not have to be included.
  EXPECT_EQ(test::keys(only.files), (std::vector<std::string>{"audit/schema.sql", "plain/schema.sql"}));

  test::PassRun nothing =
      this->run(extract_schemas, db, [](Settings& s) { s.include_schemas = {"no_such_schema"}; });
  // A name that matches no schema is not an error; run has already checked that the pass
  // succeeded.
  EXPECT_TRUE(nothing.files.empty());
}

// ---- default privileges pass ----------------------------------------------------------------

TEST_P(CatcoreLive, DefaultPrivilegesPass) {
  test::ScratchRole owner(server(), "cc_owner");
  test::ScratchRole reader(server(), "cc_reader");
  test::ScratchDatabase db(server(), "kt_cc_defacl");
  // The last statement has no schema and so makes a global default, which must not show up in the
  // files of this pass. The schema "empty" has no defaults at all and must get no file.
  db.exec(test::with_roles(
      "create schema app; create schema other; create schema hidden; create schema empty;"
      "alter default privileges for role OWNER in schema app grant select, insert on tables to READER;"
      "alter default privileges for role OWNER in schema app grant all on tables to public;"
      "alter default privileges for role OWNER in schema app grant usage on sequences to READER;"
      "alter default privileges for role OWNER in schema app"
      "  grant select, insert, update, delete, truncate, references, trigger on tables to postgres;"
      "alter default privileges for role OWNER in schema other grant execute on functions to READER;"
      "alter default privileges for role OWNER in schema other grant usage on types to public;"
      "alter default privileges for role OWNER in schema hidden grant select on tables to READER;"
      "alter default privileges for role OWNER grant select on tables to READER;",
      owner, reader));
  // This connection serves the version test and the direct query at the end. The passes in between
  // run on connections of their own.
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);
  // The explicit seven table privileges are everything on 16; 17 adds MAINTAIN.
  std::string seven = client->server_version() >= 170000
                          ? "select, insert, update, delete, truncate, references, trigger"
                          : "all";

  test::PassRun run =
      this->run(extract_default_privileges, db, [](Settings& s) { s.exclude_schemas = {"hidden"}; });
  EXPECT_EQ(run.progress, "Extracting default privileges...\n");
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/default_privileges.sql", "other/default_privileges.sql"}));
  // Whole files are compared, so the order counts: tables before sequences, and PUBLIC, the empty
  // grantee, ahead of named roles. The grant to public reads "all" on both versions because "grant
  // all" also covers MAINTAIN on 17, while the seven privileges spelled out fall one short there.
  EXPECT_EQ(
      run.files["app/default_privileges.sql"],
      test::with_roles(
          "alter default privileges for role \"OWNER\" in schema \"app\" grant all on tables to public;\n"
          "\n"
          "alter default privileges for role \"OWNER\" in schema \"app\" grant select, insert on "
          "tables to \"READER\";\n"
          "\n"
          "alter default privileges for role \"OWNER\" in schema \"app\" grant " +
              seven +
              " on tables to \"postgres\";\n"
              "\n"
              "alter default privileges for role \"OWNER\" in schema \"app\" grant usage on sequences "
              "to \"READER\";\n",
          owner, reader));
  // EXECUTE is the only privilege of functions and USAGE the only one of types, so both become
  // "all". Defaults set for a schema add to the global ones, so the grant on types to public is
  // stored and written although PUBLIC has that right anyway.
  EXPECT_EQ(run.files["other/default_privileges.sql"],
            test::with_roles(
                "alter default privileges for role \"OWNER\" in schema \"other\" grant all on functions to "
                "\"READER\";\n"
                "\n"
                "alter default privileges for role \"OWNER\" in schema \"other\" grant all on types to "
                "public;\n",
                owner, reader));

  test::PassRun off = this->run(extract_default_privileges, db, [](Settings& s) { s.no_privileges = true; });
  EXPECT_EQ(off.progress, "Extracting default privileges...\n");
  // The switch leaves only the progress line: no file is written for any schema.
  EXPECT_TRUE(off.files.empty());

  // The query's rows come out in one order, and every sequence entry keeps its "S".
  auto rows = client->query(default_privileges_query());
  ASSERT_TRUE(rows) << rows.error().one_line();
  Result<std::vector<DefaultPrivilegeRecord>> records = decode_default_privilege_rows(*rows);
  ASSERT_TRUE(records);
  std::set<std::string> schemas;
  bool saw_sequence_default = false;
  for (const DefaultPrivilegeRecord& record : *records) {
    schemas.insert(record.schema);
    // The catalog of default privileges marks sequences with "S", but the server function that
    // returns built-in defaults expects "s" for them. The lower-case letter must not leak into the
    // records, where it would match no sequence entry.
    if (record.objtype == "S" && record.kind == "d") saw_sequence_default = true;
    EXPECT_NE(record.objtype, "s");
  }
  // The query itself excludes nothing the settings name, so "hidden" is present here and it is the
  // pass that drops it. The global entry is absent, as it would add an empty schema name.
  EXPECT_EQ(schemas, (std::set<std::string>{"app", "hidden", "other"}));
  EXPECT_TRUE(saw_sequence_default);
}

TEST_P(CatcoreLive, GlobalDefaultPrivilegeCursor) {
  test::ScratchDatabase db(server(), "kt_cc_cursor");
  auto settings = settings_for(db);
  auto client = client_for(*settings);
  ASSERT_TRUE(client);
  // The number n only fixes the order and is left out of the selected columns. An empty schema
  // marks a global default. The rows mix both kinds with grantees inside and outside the role
  // list, so each rule of the cursor meets at least one of them.
  auto rows = client->query(
      "select \"schema\", \"for_role\", \"objtype\", \"kind\", \"grantee\", \"privilege_type\", "
      "\"is_grantable\" from (values"
      " (1, '', 'o', 'r', 'd', 'stranger', 'SELECT', false),"
      " (2, '', 'o', 'r', 'a', 'stranger', 'SELECT', true),"
      " (3, '', 'o', 'r', 'a', '', 'INSERT', false),"
      " (4, '', 'o', 'S', 'a', 'app', 'USAGE', true),"
      " (5, '', 'o', 'f', 'a', 'other', 'EXECUTE', false)) v (n, \"schema\", \"for_role\", \"objtype\","
      " \"kind\", \"grantee\", \"privilege_type\", \"is_grantable\") order by n");
  ASSERT_TRUE(rows) << rows.error().one_line();

  std::vector<std::string> roles{"app"};
  GlobalDefaultPrivilegeCursor cursor{*rows, roles};
  std::vector<DefaultPrivilegeRecord> kept;
  // Each call moves past the rows it drops and returns the next one kept. An empty optional marks
  // the end, which is different from an error.
  while (true) {
    Result<std::optional<DefaultPrivilegeRecord>> next = next_global_default_privilege(cursor);
    ASSERT_TRUE(next) << next.error().one_line();
    if (!*next) break;
    kept.push_back(**next);
  }
  // Row 1 stays because a 'd' row is kept whatever its grantee, row 3 because its grantee is
  // PUBLIC and row 4 because "app" is in the role list. Rows 2 and 5 name roles outside it and are
  // dropped. In the record the kind comes after the privilege, unlike in the query.
  EXPECT_EQ(kept, (std::vector<DefaultPrivilegeRecord>{{"", "o", "r", "stranger", "SELECT", "d", false},
                                                       {"", "o", "r", "", "INSERT", "a", false},
                                                       {"", "o", "S", "app", "USAGE", "a", true}}));
  EXPECT_FALSE(next_global_default_privilege(cursor)->has_value()) << "stays at the end";

  // A new cursor starts again at the first row. Without roles only the default row and the grant
  // to PUBLIC are left, which makes 2.
  GlobalDefaultPrivilegeCursor no_roles{*rows, {}};
  size_t count = 0;
  while (auto next = next_global_default_privilege(no_roles)) {
    if (!*next) break;
    ++count;
  }
  EXPECT_EQ(count, 2u);

  // The grant option is read as a boolean: a row without it, or with text in its place, is an
  // error.
  const std::string columns =
      "select '' \"schema\", 'o' \"for_role\", 'r' \"objtype\", 'a' \"kind\", 'app' \"grantee\", "
      "'SELECT' \"privilege_type\"";
  // The first query lacks the column and the second has it as text. The word 'true' is not
  // converted, since the type of the column has to be boolean.
  for (const std::string& query : {columns, columns + ", 'true'::text \"is_grantable\""}) {
    auto bad_rows = client->query(query);
    // Both statements are valid SQL, so the failure expected below comes from decoding the row.
    ASSERT_TRUE(bad_rows) << bad_rows.error().one_line();
    GlobalDefaultPrivilegeCursor bad{*bad_rows, roles};
    EXPECT_FALSE(next_global_default_privilege(bad).has_value()) << query;
  }
}

// Runs every test above once for each listed server. The parameter is the key prefix that the
// fixture uses to find its server, and it also names the instance in the test output.
INSTANTIATE_TEST_SUITE_P(Servers, CatcoreLive, ::testing::ValuesIn(test::kVersionServers), test::server_name);

}  // namespace
}  // namespace kt
