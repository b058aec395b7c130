// The policies, statistics, operators and casts passes against the running servers: each test
// builds its objects in a database of its own, runs one pass into a fresh directory and reads
// the files back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalog/casts.h"
#include "catalog/casts_live.h"
#include "catalog/operators.h"
#include "catalog/operators_live.h"
#include "catalog/policies.h"
#include "catalog/policies_live.h"
#include "catalog/statistics.h"
#include "catalog/statistics_live.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "test_support.h"

namespace kt {
namespace {

// One fixture serves all four passes, so every test below is repeated for each server of the
// suite.
class MiscPass : public test::LivePassTest {
 protected:
  // Marks an object as a member of the extension pg_buffercache by hand (for kinds that
  // ALTER EXTENSION ... ADD does not take).
  static std::string make_member(const std::string& catalog, const std::string& oid_sql) {
    // The values follow the column order of pg_depend: the member's catalog, oid and sub-id, then
    // the extension's catalog, oid and sub-id, then 'e' for extension membership. The extension
    // must already exist, or the select finds no row and nothing is inserted, without an error.
    // The oid query sits in a scalar subquery, so it may give one row at most.
    return "insert into pg_catalog.pg_depend select '" + catalog + "'::regclass, (" + oid_sql +
           "), 0, 'pg_catalog.pg_extension'::regclass, e.oid, 0, 'e' from pg_catalog.pg_extension e "
           "where e.extname = 'pg_buffercache';";
  }
};

// ---- Policies -------------------------------------------------------------------------------

TEST_P(MiscPass, PoliciesForEachCommand) {
  // The roles are declared before the database and therefore destroyed after it; the server will
  // not drop a role that a policy in some database still names.
  test::ScratchRole writer(server(), "polwriter");
  test::ScratchRole reader(server(), "polreader");
  test::ScratchRole odd(server(), "polodd", "", " \"Odd\"");
  test::ScratchDatabase db(server(), "kt_policies");
  // The uppercase words are placeholders for the scratch roles' quoted names, so no other part of
  // the SQL may contain them. Between them the policies cover each command, both the permissive
  // default and restrictive, and using and with check alone and together. The table app.member
  // joins the extension only after its policy exists, and that policy is expected to stay out.
  db.exec(test::substitute(
      "create schema app;"
      "create schema skipme;"
      "create table app.items (a int, owner_name text, b int);"
      "alter table app.items enable row level security;"
      "create policy p_all on app.items using (a > 0);"
      "create policy p_select on app.items for select to WRITER, READER, ODD"
      "  using (a > 0 and owner_name = current_user);"
      "create policy p_insert on app.items as restrictive for insert to public, WRITER"
      "  with check (b is not null);"
      "create policy p_update on app.items for update using (true) with check (b > a);"
      "create policy p_delete on app.items as restrictive for delete to READER using (a < 10);"
      "comment on policy p_all on app.items is 'it''s every command';"
      "create table app.\"Odd Table\" (x int);"
      "create policy \"it's/odd\" on app.\"Odd Table\" using (x = 1);"
      "create table skipme.hidden (x int);"
      "create policy p on skipme.hidden using (true);"
      "create extension pg_buffercache schema app;"
      "create table app.member (x int);"
      "create policy p on app.member using (true);"
      "alter extension pg_buffercache add table app.member;",
      {{"WRITER", writer.sql()}, {"READER", reader.sql()}, {"ODD", odd.sql()}}));

  // Exclusion rules that name tables do not reach policies.
  test::PassRun run = this->try_run(extract_policies, db, [](Settings& s, Discoveries& found) {
    // Leaving out a whole schema does work on policies: it is what keeps the policy on
    // skipme.hidden out of the files.
    s.exclude_schemas = {"skipme"};
    s.exclusions.pattern = {{"app", "*"}};
    // The table app.items is named here and also matched by the pattern above, yet all five of its
    // policies are expected below.
    found.runtime_managed_objects = {"app.items"};
  });
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting RLS policies...\n");
  // A file's stem is the table's name, an underscore and the policy's name. The slash in
  // "it's/odd" becomes %2F so that it does not open a subdirectory, while the space and the
  // apostrophe stay. Keys come in byte order, which puts "Odd Table" before "items".
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/policies/Odd Table_it's%2Fodd.sql", "app/policies/items_p_all.sql",
                                      "app/policies/items_p_delete.sql", "app/policies/items_p_insert.sql",
                                      "app/policies/items_p_select.sql", "app/policies/items_p_update.sql"}));

  // Roles in name order ("polodd..." < "polreader..." < "polwriter..."), PUBLIC never listed.
  const std::map<std::string, std::string> expected = {
      {"items_p_all",
       "create policy\t\t\"p_all\" on \"app\".\"items\"\n\tfor\t\tall\n\tusing\t\t((a > 0));\n"
       "\ncomment on policy\t\"p_all\"\n\ton\t\t\"app\".\"items\"\n\tis\t\t'it''s every command';\n"},
      {"items_p_select", "create policy\t\t\"p_select\" on \"app\".\"items\"\n\tfor\t\tselect\n\tto\t\t" +
                             odd.sql() + ", " + reader.sql() + ", " + writer.sql() +
                             "\n\tusing\t\t(((a > 0) AND (owner_name = CURRENT_USER)));\n"},
      // The server keeps only PUBLIC when PUBLIC is named with other roles.
      {"items_p_insert",
       "create policy\t\t\"p_insert\" on \"app\".\"items\"\n\tas\t\trestrictive\n"
       "\tfor\t\tinsert\n\twith check\t((b IS NOT NULL));\n"},
      {"items_p_update",
       "create policy\t\t\"p_update\" on \"app\".\"items\"\n\tfor\t\tupdate\n"
       "\tusing\t\t(true)\n\twith check\t((b > a));\n"},
      {"items_p_delete",
       "create policy\t\t\"p_delete\" on \"app\".\"items\"\n\tas\t\trestrictive\n"
       "\tfor\t\tdelete\n\tto\t\t" +
           reader.sql() + "\n\tusing\t\t((a < 10));\n"},
      {"Odd Table_it's%2Fodd",
       "create policy\t\t\"it's/odd\" on \"app\".\"Odd Table\"\n\tfor\t\tall\n\tusing\t\t((x = 1));\n"},
  };
  // The writer puts one pair of parentheses around the server's text, which mostly has a pair
  // already: a > 0 gives ((a > 0)), but true gives (true). Indexing the map with a missing path
  // would add an empty entry, so a lost file shows up as a difference in text.
  for (const auto& [stem, text] : expected)
    EXPECT_EQ(run.files["app/policies/" + stem + ".sql"], text) << stem;

  // Owners and privileges play no part.
  test::PassRun bare = this->try_run(extract_policies, db, [](Settings& s) {
    s.include_schemas = {"app"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  // Including only app selects the same policies as excluding skipme did, so both runs must agree
  // in paths and contents.
  EXPECT_EQ(bare.files, run.files);
}

TEST_P(MiscPass, PolicyStemCollisionStopsThePass) {
  test::ScratchDatabase db(server(), "kt_polclash");
  // Both policies come to the stem a_b_c: table a_b with policy c, and table a with policy b_c.
  // The one on a_b is created first, so creation order cannot be what decides which file is
  // written.
  db.exec(
      "create schema app;"
      "create table app.a_b (x int); create policy c on app.a_b using (true);"
      "create table app.a (x int); create policy b_c on app.a using (false);");
  test::PassRun run = this->try_run(extract_policies, db);
  EXPECT_FALSE(run.ok);
  // The first in query order (table "a") was written and stays.
  EXPECT_EQ(test::keys(run.files), std::vector<std::string>{"app/policies/a_b_c.sql"});
  // The path alone would not tell the two policies apart. The text shows that the file belongs to
  // table a and was not overwritten by the second policy.
  EXPECT_NE(run.files["app/policies/a_b_c.sql"].find("\"b_c\" on \"app\".\"a\""), std::string::npos);
}

// ---- Statistics -----------------------------------------------------------------------------

TEST_P(MiscPass, StatisticsWithKindsColumnsExpressionsAndTargets) {
  test::ScratchRole owner(server(), "statowner");
  test::ScratchDatabase db(server(), "kt_statistics");
  // The objects in app test which schema counts: on_skipped_table lies in app but describes a
  // table of skipme, and on_member_table describes a table owned by the extension. Only app.member
  // is itself made a member, and that insert has to come last, once both the extension and the
  // statistics exist. A target of -1 puts the server's default back, so target_reset must look as
  // if no target had ever been set.
  db.exec(test::substitute(
      "create schema app;"
      "create schema stats;"
      "create schema skipme;"
      "create table app.t (a int, b text, c int, \"D d\" int);"
      "create statistics stats.kinds_two (mcv, ndistinct) on c, a from app.t;"
      "create statistics stats.all_kinds on a, \"D d\" from app.t;"
      "create statistics stats.exprs_only on (lower(b)), (a + c) from app.t;"
      "create statistics stats.mixed (dependencies) on (lower(b)), \"D d\", a from app.t;"
      "create statistics stats.target_zero on a, c from app.t;"
      "alter statistics stats.target_zero set statistics 0;"
      "create statistics stats.target_set on a, b from app.t;"
      "alter statistics stats.target_set set statistics 250;"
      "create statistics stats.target_reset on a, b from app.t;"
      "alter statistics stats.target_reset set statistics 40;"
      "alter statistics stats.target_reset set statistics -1;"
      "alter statistics stats.kinds_two owner to OWNER;"
      "comment on statistics stats.kinds_two is 'it''s two kinds';"
      "create statistics skipme.hidden on a, c from app.t;"
      "create table skipme.t2 (a int, b int);"
      "create statistics app.on_skipped_table on a, b from skipme.t2;"
      "create extension pg_buffercache schema app;"
      "create statistics app.member on a, c from app.t;"
      "create table app.member_table (a int, b int);"
      "alter extension pg_buffercache add table app.member_table;"
      "create statistics app.on_member_table on a, b from app.member_table;" +
          make_member("pg_catalog.pg_statistic_ext",
                      "select oid from pg_catalog.pg_statistic_ext where stxname = 'member'"),
      {{"OWNER", owner.sql()}}));

  test::PassRun run = this->try_run(extract_statistics, db, [](Settings& s) {
    s.exclude_schemas = {"skipme"};
    // This pattern matches everything in stats, yet all seven statistics of that schema are
    // expected: like policies, they are not reached by it.
    s.exclusions.pattern = {{"stats", "*"}};
  });
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting extended statistics...\n");
  // The schema of the statistics object picks the directory and decides on exclusion, not the
  // schema of its table. Hence on_skipped_table is present under app, and so is on_member_table
  // although its table is an extension member.
  EXPECT_EQ(
      test::keys(run.files),
      (std::vector<std::string>{"app/statistics/on_member_table.sql", "app/statistics/on_skipped_table.sql",
                                "stats/statistics/all_kinds.sql", "stats/statistics/exprs_only.sql",
                                "stats/statistics/kinds_two.sql", "stats/statistics/mixed.sql",
                                "stats/statistics/target_reset.sql", "stats/statistics/target_set.sql",
                                "stats/statistics/target_zero.sql"}));

  // Objects not handed to another role belong to the role that created them, here postgres.
  const std::string by_postgres = " owner to \"postgres\";\n";
  // The writer puts no blank line between the two alter statistics statements.
  auto file = [&](const std::string& name, const std::string& body, const std::string& tail = "") {
    // The body ends in a newline. Without a tail one more is added, which makes the blank line
    // before the owner statement. A tail such as target_zero's opens with its own newline and ends
    // with one, so the owner statement follows it directly.
    return "create statistics\t\"stats\".\"" + name + "\"\n" + body + tail + (tail.empty() ? "\n" : "") +
           "alter statistics \"stats\".\"" + name + "\"" + by_postgres;
  };
  // It starts with the newline that ends the column list, so each body stops right after its last
  // column or expression.
  const std::string from_t = "\n\tfrom\t\t\t\"app\".\"t\";\n";
  // Kinds have a fixed order too: (mcv, ndistinct) comes back as (ndistinct, mcv), and a statement
  // that names none gets all three. Expressions follow the plain columns, so mixed, created on
  // lower(b), "D d", a, is written as "a", "D d", lower(b).
  const std::map<std::string, std::string> expected = {
      // Key columns come in column-number order, whatever the statement's order.
      {"kinds_two",
       "create statistics\t\"stats\".\"kinds_two\"\n\t\t\t\t(ndistinct, mcv)\n\ton\t\t\t\"a\", \"c\"" +
           from_t + "\nalter statistics \"stats\".\"kinds_two\" owner to " + owner.sql() +
           ";\n"
           "\ncomment on statistics\t\"stats\".\"kinds_two\"\n\tis\t\t'it''s two kinds';\n"},
      {"all_kinds",
       file("all_kinds", "\t\t\t\t(ndistinct, dependencies, mcv)\n\ton\t\t\t\"a\", \"D d\"" + from_t)},
      {"exprs_only",
       file("exprs_only", "\t\t\t\t(ndistinct, dependencies, mcv)\n\ton\t\t\tlower(b), (a + c)" + from_t)},
      {"mixed", file("mixed", "\t\t\t\t(dependencies)\n\ton\t\t\t\"a\", \"D d\", lower(b)" + from_t)},
      {"target_zero",
       file("target_zero", "\t\t\t\t(ndistinct, dependencies, mcv)\n\ton\t\t\t\"a\", \"c\"" + from_t,
            "\nalter statistics\t\"stats\".\"target_zero\"\n\tset statistics\t0;\n")},
      {"target_set",
       file("target_set", "\t\t\t\t(ndistinct, dependencies, mcv)\n\ton\t\t\t\"a\", \"b\"" + from_t,
            "\nalter statistics\t\"stats\".\"target_set\"\n\tset statistics\t250;\n")},
      {"target_reset",
       file("target_reset", "\t\t\t\t(ndistinct, dependencies, mcv)\n\ton\t\t\t\"a\", \"b\"" + from_t)},
  };
  for (const auto& [name, text] : expected)
    EXPECT_EQ(run.files["stats/statistics/" + name + ".sql"], text) << name;
  // The from clause must name the table with its own schema even though that schema is excluded;
  // without it the statement would look for t2 in the search path.
  EXPECT_NE(run.files["app/statistics/on_skipped_table.sql"].find("\n\tfrom\t\t\t\"skipme\".\"t2\";\n"),
            std::string::npos);

  // Without owners: statement, target and comment only.
  test::PassRun bare = this->try_run(extract_statistics, db, [](Settings& s) {
    s.include_schemas = {"stats"};
    s.no_owner = true;
  });
  // Seven is the number of statistics created in stats; the two expected under app drop out
  // because only stats is included.
  EXPECT_EQ(bare.files.size(), 7u);
  // With the owner statement gone, exactly one blank line still separates the statement from its
  // comment.
  EXPECT_EQ(bare.files["stats/statistics/kinds_two.sql"],
            "create statistics\t\"stats\".\"kinds_two\"\n\t\t\t\t(ndistinct, mcv)\n\ton\t\t\t\"a\", \"c\"" +
                from_t + "\ncomment on statistics\t\"stats\".\"kinds_two\"\n\tis\t\t'it''s two kinds';\n");
  // A target of 0 is a setting of its own, which turns collection off, and must not be mistaken
  // for no target.
  EXPECT_EQ(bare.files["stats/statistics/target_zero.sql"],
            "create statistics\t\"stats\".\"target_zero\"\n\t\t\t\t(ndistinct, dependencies, mcv)\n"
            "\ton\t\t\t\"a\", \"c\"" +
                from_t + "\nalter statistics\t\"stats\".\"target_zero\"\n\tset statistics\t0;\n");
}

// The expressions are written as the server's statistics definition writes them: every one
// that is not a bare function call in parentheses, so that the statement can be run again.
TEST_P(MiscPass, StatisticsExpressionsRunAgain) {
  test::ScratchDatabase db(server(), "kt_statexprs");
  // The first object mixes a cast, a case, a function call and an operator with plain columns. Two
  // of those columns work only in quotes: "Odd Col" for its space and capitals, "select" because
  // it is a reserved word.
  db.exec(
      "create schema app;"
      "create table app.t (a int, b text, c numeric, \"Odd Col\" int, \"select\" int);"
      "create statistics app.s on (b::varchar), (case when a > 0 then 1 else 0 end), lower(b || 'x'),"
      "  (c * 2), a, \"Odd Col\", \"select\" from app.t;"
      "create statistics app.only_cast on ((a + 1)::text), (c * 2) from app.t;");
  // All definitions are joined into one value in name order, so a single comparison covers both
  // objects and does not depend on the order in which they are made again.
  const std::string definitions =
      "select string_agg(pg_catalog.pg_get_statisticsobjdef(oid), ' | ' order by stxname)"
      " from pg_catalog.pg_statistic_ext";
  // This has to be read before the drop below, as it is the only record of what the server printed
  // for the original objects.
  const std::optional<std::string> before = test::exec_scalar(server(), db.name(), definitions);

  test::PassRun run = this->try_run(extract_statistics, db);
  ASSERT_TRUE(run.ok) << run.error;
  // The expressions come back from the server's parsed form, not from the source text: varchar is
  // spelled out as character varying, and the constants gain their types, as in 'x'::text and
  // 2::numeric.
  EXPECT_EQ(run.files["app/statistics/s.sql"],
            "create statistics\t\"app\".\"s\"\n\t\t\t\t(ndistinct, dependencies, mcv)\n"
            "\ton\t\t\t\"a\", \"Odd Col\", \"select\", (b::character varying),"
            " (CASE WHEN a > 0 THEN 1 ELSE 0 END), lower(b || 'x'::text), (c * 2::numeric)\n"
            "\tfrom\t\t\t\"app\".\"t\";\n"
            "\nalter statistics \"app\".\"s\" owner to \"postgres\";\n");
  // The text (a + 1)::text opens with a parenthesis, but that one closes before the cast. It still
  // needs a pair around the whole, so looking at the first character would not be enough to tell.
  EXPECT_NE(run.files["app/statistics/only_cast.sql"].find("\ton\t\t\t((a + 1)::text), (c * 2::numeric)\n"),
            std::string::npos)
      << run.files["app/statistics/only_cast.sql"];

  // Both files, run on the database without the objects, give them back unchanged.
  db.exec("drop statistics app.s, app.only_cast;");
  // The table is kept, and neither file needs the other's object, so the map's path order will do.
  // Each file is sent whole, with its create and its owner statement.
  for (const auto& [path, text] : run.files) db.exec(text);
  EXPECT_EQ(test::exec_scalar(server(), db.name(), definitions), before);
}

// ---- Operators ------------------------------------------------------------------------------

TEST_P(MiscPass, OperatorsWithEveryOption) {
  test::ScratchRole owner(server(), "opowner");
  test::ScratchDatabase db(server(), "kt_operators");
  // The pair <<< and >>> refers to each other across schemas: creating the first makes a shell of
  // >>> in "a.b", which the later create operator fills in. Nothing ever fills in other.!@@, so it
  // stays a shell. Two operators named === share the schema ops and differ only in argument types,
  // and - has no left argument.
  db.exec(test::substitute(
      "create schema ops;"
      "create schema other;"
      "create schema \"a.b\";"
      "create schema skipme;"
      "create function ops.eq(int, int) returns bool language sql immutable as 'select $1 = $2';"
      "create function ops.ne(int, int) returns bool language sql immutable as 'select $1 <> $2';"
      "create function ops.teq(text, text) returns bool language sql immutable as 'select $1 = $2';"
      "create function ops.neg(int) returns int language sql immutable as 'select -$1';"
      "create function ops.lt(int, text) returns bool language sql immutable as 'select true';"
      "create function ops.gt(text, int) returns bool language sql immutable as 'select true';"
      "create operator ops.=== (function = ops.eq, leftarg = int, rightarg = int,"
      "  commutator = ===, negator = !==, restrict = eqsel, join = eqjoinsel, hashes, merges);"
      "create operator ops.!== (function = ops.ne, leftarg = int, rightarg = int,"
      "  commutator = !==, negator = ===, restrict = neqsel, join = neqjoinsel);"
      "create operator ops.=== (function = ops.teq, leftarg = text, rightarg = text);"
      "create operator ops.- (function = ops.neg, rightarg = int);"
      "create operator ops.<<< (function = ops.lt, leftarg = int, rightarg = text,"
      "  commutator = operator(\"a.b\".>>>));"
      "create operator \"a.b\".>>> (function = ops.gt, leftarg = text, rightarg = int,"
      "  commutator = operator(ops.<<<));"
      "create operator ops.@@ (function = ops.eq, leftarg = int, rightarg = int, negator = "
      "operator(other.!@@));"
      "create operator skipme.=== (function = ops.eq, leftarg = int, rightarg = int);"
      "create operator ops.@@@ (function = ops.eq, leftarg = int, rightarg = int);"
      "create extension pg_buffercache schema ops;"
      "alter extension pg_buffercache add operator ops.@@@ (int, int);"
      "comment on operator ops.=== (int, int) is 'it''s equal';"
      "comment on operator ops.- (none, int) is 'negation';"
      "alter operator ops.=== (int, int) owner to OWNER;",
      {{"OWNER", owner.sql()}}));

  // The operator skipme.=== uses a function from ops, so it is its own schema that keeps it out.
  test::PassRun run =
      this->try_run(extract_operators, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting operators...\n");
  // No extension member, nothing of the excluded schema, and no shell operator (other.!@@,
  // named as a negator but never defined).
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{
                "a.b/operators/_gt__gt__gt__text_integer.sql", "ops/operators/_at__at__integer_integer.sql",
                "ops/operators/_bang__eq__eq__integer_integer.sql",
                "ops/operators/_eq__eq__eq__integer_integer.sql", "ops/operators/_eq__eq__eq__text_text.sql",
                "ops/operators/_lt__lt__lt__integer_text.sql", "ops/operators/minus_right_integer.sql"}));

  // This operator sets every option, which fixes their order and the commas, the last option
  // having none. Argument types are spelled int4 inside the definition but integer in the file
  // name and in the owner and comment statements.
  EXPECT_EQ(run.files["ops/operators/_eq__eq__eq__integer_integer.sql"],
            "create operator\t\t\"ops\".=== (\n"
            "\t\t\t\tfunction\t= ops.eq,\n"
            "\t\t\t\tleftarg\t\t= int4,\n"
            "\t\t\t\trightarg\t= int4,\n"
            // Named without a schema, both were made in the search path's (public).
            "\t\t\t\tcommutator\t= operator(\"public\".===),\n"
            "\t\t\t\tnegator\t\t= operator(\"public\".!==),\n"
            "\t\t\t\trestrict\t= eqsel,\n"
            "\t\t\t\tjoin\t\t= eqjoinsel,\n"
            "\t\t\t\thashes,\n"
            "\t\t\t\tmerges\n"
            "\t\t\t);\n"
            "\nalter operator \"ops\".=== (integer, integer) owner to " +
                owner.sql() +
                ";\n"
                "\ncomment on operator\t\"ops\".===\t(integer, integer)\n\tis\t\t'it''s equal';\n");
  // It has the same symbol as the operator above, and only the argument types in the stem keep the
  // two files apart. Options that were not set leave no line behind.
  EXPECT_EQ(run.files["ops/operators/_eq__eq__eq__text_text.sql"],
            "create operator\t\t\"ops\".=== (\n"
            "\t\t\t\tfunction\t= ops.teq,\n"
            "\t\t\t\tleftarg\t\t= text,\n"
            "\t\t\t\trightarg\t= text\n"
            "\t\t\t);\n"
            "\nalter operator \"ops\".=== (text, text) owner to \"postgres\";\n");
  // A prefix operator has no leftarg line, but the statements that refer to it must fill the left
  // position with none. The file name says right for the side that has the argument.
  EXPECT_EQ(run.files["ops/operators/minus_right_integer.sql"],
            "create operator\t\t\"ops\".- (\n"
            "\t\t\t\tfunction\t= ops.neg,\n"
            "\t\t\t\trightarg\t= int4\n"
            "\t\t\t);\n"
            "\nalter operator \"ops\".- (none, integer) owner to \"postgres\";\n"
            "\ncomment on operator\t\"ops\".-\t(none, integer)\n\tis\t\t'negation';\n");
  // A commutator or negator is named by its schema and symbol, a schema holding a dot whole.
  EXPECT_NE(run.files["ops/operators/_lt__lt__lt__integer_text.sql"].find(
                "\t\t\t\tcommutator\t= operator(\"a.b\".>>>)\n"),
            std::string::npos);
  // The other half of the pair: it was only a shell when <<< was created, and after its own
  // definition it points back to ops.
  EXPECT_NE(run.files["a.b/operators/_gt__gt__gt__text_integer.sql"].find(
                "\t\t\t\tcommutator\t= operator(\"ops\".<<<)\n"),
            std::string::npos);
  // The negator is written although other.!@@ has no file of its own. Running the statement makes
  // the shell again, just as the original create operator did.
  EXPECT_NE(run.files["ops/operators/_at__at__integer_integer.sql"].find(
                "\t\t\t\tnegator\t\t= operator(\"other\".!@@)\n"),
            std::string::npos);

  test::PassRun bare = this->try_run(extract_operators, db, [](Settings& s) {
    s.include_schemas = {"ops"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  // With owners off and no comment on this operator, the file ends with the definition.
  EXPECT_EQ(bare.files["ops/operators/_eq__eq__eq__text_text.sql"],
            "create operator\t\t\"ops\".=== (\n"
            "\t\t\t\tfunction\t= ops.teq,\n"
            "\t\t\t\tleftarg\t\t= text,\n"
            "\t\t\t\trightarg\t= text\n"
            "\t\t\t);\n");
}

// ---- Casts ----------------------------------------------------------------------------------

// A base type app.<name> stored like text, so that casts without a function are allowed.
std::string text_like_type(const std::string& schema, const std::string& name) {
  // With app and code, S.N_in becomes app.code_in. The first create type makes only a shell,
  // because the input and output functions have to name the type before it can be defined; the
  // last one completes it with the storage properties of text. Both arguments go in unquoted, so
  // they must be plain lowercase names.
  return test::substitute(
      "create type S.N;"
      "create function S.N_in(cstring) returns S.N language internal immutable strict as 'textin';"
      "create function S.N_out(S.N) returns cstring language internal immutable strict as 'textout';"
      "create type S.N (input = S.N_in, output = S.N_out, like = text);",
      {{"S.", schema + "."}, {"N", name}});
}

TEST_P(MiscPass, CastsOfEveryMethodAndContext) {
  test::ScratchDatabase db(server(), "kt_casts");
  // Types come first, then the functions that use them, then the casts, since each step names
  // objects of the one before. The casts between mood and color run in both directions, which
  // shows that the source's schema picks the directory when both types are user-defined.
  db.exec(
      "create schema app;"
      "create schema other;"
      "create schema skipme;"
      "create type app.mood as enum ('happy', 'sad');"
      "create type other.color as enum ('red');" +
      text_like_type("app", "code") + text_like_type("skipme", "hidden") +
      "create function app.int_to_mood(int) returns app.mood language sql immutable"
      "  as $$select 'happy'::app.mood$$;"
      "create function app.mood_to_color(app.mood) returns other.color language sql immutable"
      "  as $$select 'red'::other.color$$;"
      "create function other.color_to_mood(other.color) returns app.mood language sql immutable"
      "  as $$select 'sad'::app.mood$$;"
      // Function, implicit, from a built-in type: filed under the target's schema.
      "create cast (int as app.mood) with function app.int_to_mood(int) as implicit;"
      // Input/output, assignment, to a built-in type.
      "create cast (app.mood as text) with inout as assignment;"
      // Binary coercible both ways, explicit and implicit.
      "create cast (app.code as text) without function;"
      "create cast (text as app.code) without function as implicit;"
      // Between two user schemas: filed under the source's schema.
      "create cast (app.mood as other.color) with function app.mood_to_color(app.mood);"
      "create cast (other.color as app.mood) with function other.color_to_mood(other.color) as assignment;"
      // The file schema decides, whatever the other type's schema.
      "create cast (skipme.hidden as app.code) without function;"
      "create cast (varchar as skipme.hidden) with inout;"
      // A type of information_schema files the cast there: never extracted.
      "create cast (information_schema.sql_identifier as app.mood) with inout;"
      // The casts of a range type's multirange, and extension members, stay out.
      "create type app.floatrange as range (subtype = float8);"
      "create extension pg_buffercache schema app;"
      "create cast (app.mood as int) with inout;"
      "alter extension pg_buffercache add cast (app.mood as int);");

  test::PassRun run = this->try_run(extract_casts, db, [](Settings& s) {
    s.exclude_schemas = {"skipme"};
    // All of app matches this pattern, yet its five casts are expected below.
    s.exclusions.pattern = {{"app", "*"}};
  });
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting casts...\n");
  // Only the two types' bare names make up the stem, and int appears under its catalog name int4.
  // The cast from skipme.hidden to app.code is missing although its target is in app, because it
  // is filed under skipme.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/casts/code_to_text.sql", "app/casts/int4_to_mood.sql",
                                      "app/casts/mood_to_color.sql", "app/casts/mood_to_text.sql",
                                      "app/casts/text_to_code.sql", "other/casts/color_to_mood.sql"}));
  // An explicit cast, as in code_to_text, has no closing as clause; the other two contexts are
  // spelled as implicit and as assignment.
  const std::map<std::string, std::string> expected = {
      {"app/casts/int4_to_mood.sql",
       "create cast\t\t(int4 as \"app\".\"mood\")\n\twith function\tapp.int_to_mood(integer)\n\tas "
       "implicit;\n"},
      {"app/casts/mood_to_text.sql",
       "create cast\t\t(\"app\".\"mood\" as text)\n\twith inout\n\tas assignment;\n"},
      {"app/casts/code_to_text.sql", "create cast\t\t(\"app\".\"code\" as text)\n\twithout function;\n"},
      {"app/casts/text_to_code.sql",
       "create cast\t\t(text as \"app\".\"code\")\n\twithout function\n\tas implicit;\n"},
      {"app/casts/mood_to_color.sql",
       "create cast\t\t(\"app\".\"mood\" as \"other\".\"color\")\n\twith "
       "function\tapp.mood_to_color(app.mood);\n"},
      {"other/casts/color_to_mood.sql",
       "create cast\t\t(\"other\".\"color\" as \"app\".\"mood\")\n"
       "\twith function\tother.color_to_mood(other.color)\n\tas assignment;\n"},
  };
  // Comparing the whole maps checks paths and texts in one go, so an extra file fails the test
  // just as a wrong one does.
  EXPECT_EQ(run.files, expected);

  // Settings that name no schema of a cast's file leave it out; no setting changes the text.
  test::PassRun other_only = this->try_run(extract_casts, db, [](Settings& s) {
    // The schema skipme, excluded in the first run, is now asked for by name, which brings out its
    // two casts.
    s.include_schemas = {"other", "skipme"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  // The cast from app.mood to other.color is absent although its target lies in an included
  // schema, since its file belongs to app. The one from varchar is filed by its target instead,
  // its source being a built-in type.
  EXPECT_EQ(other_only.files,
            (std::map<std::string, std::string>{
                {"other/casts/color_to_mood.sql", expected.at("other/casts/color_to_mood.sql")},
                {"skipme/casts/hidden_to_code.sql",
                 "create cast\t\t(\"skipme\".\"hidden\" as \"app\".\"code\")\n\twithout function;\n"},
                {"skipme/casts/varchar_to_hidden.sql",
                 "create cast\t\t(varchar as \"skipme\".\"hidden\")\n\twith inout;\n"},
            }));
}

TEST_P(MiscPass, CastsToTwoTypesOfOneNameCollide) {
  test::ScratchDatabase db(server(), "kt_castclash");
  // Both casts lead to app/casts/mood_to_color.sql, because the file name does not carry the
  // target's schema. Only the second is implicit, so the texts differ in their ending as well as
  // in the type.
  db.exec(
      "create schema app; create schema other;"
      "create type app.mood as enum ('a'); create type app.color as enum ('b');"
      "create type other.color as enum ('c');"
      "create cast (app.mood as app.color) with inout;"
      "create cast (app.mood as other.color) with inout as implicit;");
  test::PassRun run = this->try_run(extract_casts, db);
  EXPECT_FALSE(run.ok);
  // The target schemas break the tie: app's cast comes first and stays written.
  EXPECT_EQ(run.files, (std::map<std::string, std::string>{
                           {"app/casts/mood_to_color.sql",
                            "create cast\t\t(\"app\".\"mood\" as \"app\".\"color\")\n\twith inout;\n"}}));
}

// ---- Every pass ---------------------------------------------------------------------------

TEST_P(MiscPass, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_miscwritefail");
  // There is one object for each of the four passes. A pass that finds nothing has nothing to
  // write and would never meet the failure.
  db.exec(
      "create schema app;"
      "create table app.t (a int, b int);"
      "create policy p on app.t using (true);"
      "create statistics app.st on a, b from app.t;"
      "create function app.f(int, int) returns bool language sql as 'select true';"
      "create operator app.=== (function = app.f, leftarg = int, rightarg = int);"
      "create type app.e as enum ('x');"
      "create cast (app.e as int) with inout;");
  // The passes run over the same database, and each has to report the failed write itself rather
  // than end as if it had succeeded.
  for (const test::PassRun& run :
       run_blocked({extract_policies, extract_statistics, extract_operators, extract_casts}, db))
    EXPECT_FALSE(run.ok);
}

// Each test is repeated for every server in the list, so the expected texts above have to hold for
// all of those versions alike.
INSTANTIATE_TEST_SUITE_P(Servers, MiscPass, ::testing::ValuesIn(test::kVersionServers), test::server_name);

}  // namespace
}  // namespace kt
