/*
 * Checks how GRANT and REVOKE statements of a dump reach the objects they name. The first tests
 * take the steps one at a time: splitting the privilege words, reading the grantee, and placing an
 * entry in an ordered list. The later ones run apply_grant on the sample model, where the object
 * kind and the qualified name select a record and one AclEntry is added to its privileges. Column
 * privileges and privileges of extension members are noted in skipped_objects instead, and role
 * memberships leave the model as it was. The last test fixes the messages of statements that fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decor_model.h"
#include "dump/parse/decorations.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"

namespace kt {
namespace {

using namespace decor_test;

// Builds the expected entry of a GRANT; the third value, true, tells it from a REVOKE. An empty
// grantee stands for PUBLIC. Entries made by apply_grant hold their privileges in lower case, so
// the expected words must be lower case too.
AclEntry grant(std::string grantee, std::vector<std::string> privileges, bool with_grant_option = false) {
  return AclEntry{std::move(grantee), std::move(privileges), true, with_grant_option};
}

// Takes no grant option, because a revoke entry in these tests never carries one.
AclEntry revoke(std::string grantee, std::vector<std::string> privileges) {
  return AclEntry{std::move(grantee), std::move(privileges), false, false};
}

using Entries = std::vector<AclEntry>;

// Commas alone separate the words, blanks around a word are trimmed, and empty pieces are dropped.
TEST(PrivilegeWords, SplitTrimAndUpperCase) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(privilege_words("SELECT,INSERT"), (Words{"SELECT", "INSERT"}));
  // The pieces are "select", "Update", an empty one and a blank one, so two words remain.
  EXPECT_EQ(privilege_words(" select , Update ,, "), (Words{"SELECT", "UPDATE"}));
  // A space inside a piece does not split it, which keeps privileges of two words whole.
  EXPECT_EQ(privilege_words("alter system"), (Words{"ALTER SYSTEM"}));
  // Only ASCII letters are raised. The bytes of a character such as é pass through unchanged, so
  // the text stays valid UTF-8.
  EXPECT_EQ(privilege_words("éx"), (Words{"éX"}));
  // An empty result is not an error at this level. The caller decides: apply_grant refuses such a
  // statement, whereas ALTER DEFAULT PRIVILEGES accepts it and records nothing.
  EXPECT_EQ(privilege_words(" , ,"), Words{});
}

// PUBLIC in any case becomes the empty name only when it is unquoted. In quotes it is an ordinary
// role of that name, and mixing the two up would turn a grant to one role into a grant to
// everyone.
TEST(Grantees, PublicQuotingAndGrantOption) {
  EXPECT_EQ(read_grantee(" PUBLIC "), (Grantee{"", false}));
  EXPECT_EQ(read_grantee("public"), (Grantee{"", false}));
  // Trailing semicolons are dropped, even more than one, so they never become part of the name.
  EXPECT_EQ(read_grantee("Public;;"), (Grantee{"", false}));
  EXPECT_EQ(read_grantee("\"public\""), (Grantee{"public", false}));
  // The quoted name ends at the single closing quote, the doubled quotes inside become one each,
  // and only the text after the name is read for the grant option.
  EXPECT_EQ(read_grantee("\"Kt_E2E \"\"Writer\"\"\" WITH GRANT OPTION"),
            (Grantee{"Kt_E2E \"Writer\"", true}));
  EXPECT_EQ(read_grantee("reader with grant option;"), (Grantee{"reader", true}));
  EXPECT_EQ(read_grantee("\"WITH\""), (Grantee{"WITH", false}));
}

// An entry is placed by its sort position and not simply put at the end. Entries that compare
// equal keep the order in which they arrived.
TEST(AppendAclEntry, RevokesFirstThenGranteeThenGrantOption) {
  Entries entries;
  // Arrives first but has to end up last: for the same grantee, entries with the grant option
  // follow those without it.
  append_acl_entry(entries, grant("b", {"select"}, true));
  append_acl_entry(entries, grant("b", {"update"}));
  append_acl_entry(entries, grant("a", {"select"}));
  append_acl_entry(entries, grant("", {"select"}));
  append_acl_entry(entries, revoke("z", {"all"}));
  append_acl_entry(entries, grant("b", {"insert"}));
  append_acl_entry(entries, revoke("", {"all"}));
  // The two revokes came fifth and seventh and now lead the list, with PUBLIC's empty name sorting
  // before z. The three entries of b end as update, insert, select: the first two in order of
  // arrival, the one with the grant option behind them.
  EXPECT_EQ(entries,
            (Entries{revoke("", {"all"}), revoke("z", {"all"}), grant("", {"select"}), grant("a", {"select"}),
                     grant("b", {"update"}), grant("b", {"insert"}), grant("b", {"select"}, true)}));
}

TEST(GrantRevoke, AppendsOneEntryToTheNamedRecord) {
  // Each case pairs a statement with the change expected in the model. An empty change means that
  // the statement is accepted and leaves the model as it was.
  expect_applies(
      apply_grant,
      {
          {"GRANT SELECT ON TABLE app.orders TO reader",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].privileges = {grant("reader", {"select"})};
           }},
          // Privileges in privilege order, lower-cased, whatever order the statement used.
          {"GRANT SELECT,INSERT,REFERENCES,DELETE,TRIGGER,TRUNCATE,UPDATE ON TABLE app.orders TO "
           "kt_e2e_reader",
           [](DumpModel& m) {
             // Sorting makes the result independent of how the dump listed the words. Records of
             // default privileges are different, as they keep the order of the statement and upper
             // case.
             m.tables()[{"app", "orders"}].privileges = {
                 grant("kt_e2e_reader",
                       {"select", "insert", "update", "delete", "truncate", "references", "trigger"})};
           }},
          {"GRANT ALL ON TABLE app.orders TO reader",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].privileges = {grant("reader", {"all"})};
           }},
          // A word outside the privilege order comes last.
          {"GRANT frobnicate, select ON TABLE app.orders TO reader",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].privileges = {grant("reader", {"select", "frobnicate"})};
           }},
          {"REVOKE ALL ON TABLE app.orders FROM PUBLIC",
           [](DumpModel& m) {
             // A REVOKE is stored as an entry of its own even though the table has no earlier
             // grant it could cancel, so the list can be written out again as statements.
             m.tables()[{"app", "orders"}].privileges = {revoke("", {"all"})};
           }},
          {"GRANT SELECT,INSERT,UPDATE ON TABLE app.orders TO \"Kt_E2E \"\"Writer\"\"\" WITH GRANT OPTION",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].privileges = {
                 grant("Kt_E2E \"Writer\"", {"select", "insert", "update"}, true)};
           }},
          {"grant select on table app.orders to \"public\"",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].privileges = {grant("public", {"select"})};
           }},
          // TABLE (and FOREIGN TABLE) finds the table, else the view, else the materialized view.
          {"GRANT SELECT ON TABLE app.shared TO r",
           [](DumpModel& m) {
             m.tables()[{"app", "shared"}].privileges = {grant("r", {"select"})};
           }},
          {"GRANT SELECT ON TABLE app.v TO r",
           [](DumpModel& m) {
             m.views()[{"app", "v"}].privileges = {grant("r", {"select"})};
           }},
          {"GRANT SELECT ON FOREIGN TABLE app.mv TO r",
           [](DumpModel& m) {
             // The statement says FOREIGN TABLE, yet it ends at a materialized view, since the
             // name is what finds the relation among the three kinds.
             m.materialized_views()[{"app", "mv"}].privileges = {grant("r", {"select"})};
           }},
          {"GRANT SELECT,UPDATE ON SEQUENCE app.seq TO r",
           [](DumpModel& m) {
             m.sequences()[{"app", "seq"}].privileges = {grant("r", {"select", "update"})};
           }},
          {"GRANT USAGE ON SCHEMA app TO r",
           [](DumpModel& m) { m.schemas()["app"].privileges = {grant("r", {"usage"})}; }},
          {"GRANT ALL ON SCHEMA \"Odd \"\"S\"\"\" TO r",
           [](DumpModel& m) { m.schemas()["Odd \"S\""].privileges = {grant("r", {"all"})}; }},
          {"REVOKE ALL ON TYPE app.mood FROM PUBLIC",
           [](DumpModel& m) {
             m.types()[{"app", "mood"}].privileges = {revoke("", {"all"})};
           }},
          // pg_dump grants on a domain as on a type.
          {"GRANT ALL ON TYPE app.posint TO r",
           [](DumpModel& m) {
             m.domains()[{"app", "posint"}].privileges = {grant("r", {"all"})};
           }},
          {"GRANT USAGE ON DOMAIN app.posint TO r",
           [](DumpModel& m) {
             m.domains()[{"app", "posint"}].privileges = {grant("r", {"usage"})};
           }},
          {"GRANT ALL ON FUNCTION app.f(integer, text) TO r",
           [](DumpModel& m) {
             // The argument types select the overload: (integer, text) is the second function
             // named app.f in the sample model, (integer) the first.
             m.functions()[{"app", "f"}][1].privileges = {grant("r", {"all"})};
           }},
          {"REVOKE ALL ON FUNCTION app.f(a integer) FROM PUBLIC",
           [](DumpModel& m) {
             // The argument name "a" is skipped when matching; only the type counts.
             m.functions()[{"app", "f"}][0].privileges = {revoke("", {"all"})};
           }},
          {"GRANT ALL ON PROCEDURE app.p(IN p_z text, bigint) TO r",
           [](DumpModel& m) {
             // The mode IN and the name p_z are ignored as well, which leaves text and bigint to
             // match.
             m.procedures()[{"app", "p"}][0].privileges = {grant("r", {"all"})};
           }},
          // pg_dump grants on an aggregate as on a function; the function of that name and
          // types comes first.
          {"GRANT ALL ON FUNCTION app.agg(integer) TO r",
           [](DumpModel& m) {
             m.aggregates()[{"app", "agg"}][0].privileges = {grant("r", {"all"})};
           }},
          {"GRANT ALL ON FUNCTION app.g(text) TO r",
           [](DumpModel& m) {
             // A function and an aggregate share the name app.g, so the name alone cannot decide.
             // With (text) the aggregate is meant, with (integer) the function in the next case.
             m.aggregates()[{"app", "g"}][0].privileges = {grant("r", {"all"})};
           }},
          {"GRANT ALL ON FUNCTION app.g(integer) TO r",
           [](DumpModel& m) {
             m.functions()[{"app", "g"}][0].privileges = {grant("r", {"all"})};
           }},
          {"GRANT EXECUTE ON PROCEDURE app.cnt(*) TO r",
           [](DumpModel& m) {
             // An aggregate is found through PROCEDURE too, and (*) is accepted as its argument
             // list.
             m.aggregates()[{"app", "cnt"}][0].privileges = {grant("r", {"execute"})};
           }},
          {"GRANT EXECUTE ON AGGREGATE app.cnt(*) TO r",
           [](DumpModel& m) {
             m.aggregates()[{"app", "cnt"}][0].privileges = {grant("r", {"execute"})};
           }},
          // Role memberships change nothing; column privileges are left out, their columns
          // counted (of a table the dump created or not).
          {"GRANT reader TO \"Odd \"\"Role\"\"\" GRANTED BY postgres", {}},
          {"REVOKE reader FROM writer", {}},
          {"GRANT SELECT(id), UPDATE (total) ON TABLE app.orders TO r",
           [](DumpModel& m) {
             // Each note holds the quoted relation and the quoted column, so names with dots or
             // spaces stay distinct. The privileges of app.orders itself are not touched.
             m.skipped_objects[static_cast<size_t>(SkippedKind::kColumnPrivileges)] = {
                 "\"app\".\"orders\" \"id\"", "\"app\".\"orders\" \"total\""};
           }},
          {"GRANT SELECT(id) ON TABLE app.never TO r",
           [](DumpModel& m) {
             // The table is not looked up for column privileges, so one that the dump never
             // created is no error here. The same table name in a grant on the whole table would
             // be looked up and could fail.
             m.skipped_objects[static_cast<size_t>(SkippedKind::kColumnPrivileges)] = {"\"app\".\"never\" \"id\""};
           }},
          // The sequence of an identity column, which the dump never created.
          {"GRANT SELECT,UPDATE ON SEQUENCE app.orders_id_seq TO r", {}},
      });
}

// A column counts once, however many statements, roles and privileges name it: pg_dump's one
// statement per role and column counts as a statement naming them all. Names fold as the server
// folds them.
TEST(GrantRevoke, EachColumnWithPrivilegesCountsOnce) {
  // All statements of a case go into the same model, and columns is the number of distinct columns
  // they name together.
  struct Case {
    std::vector<std::string> statements;
    size_t columns;
  };
  // In the second case A folds to a, which leaves a and b. In the third, A and "a" are one column,
  // "B" keeps its case and differs from b, so there are three. In the last, "x, y" is a single
  // column despite its comma, and app."T" and "app"."T" are the same table, which makes two.
  const std::vector<Case> cases = {
      {{"GRANT SELECT(a) ON TABLE app.t TO r1", "GRANT SELECT(a),UPDATE(a) ON TABLE app.t TO r2",
        "GRANT SELECT(b) ON TABLE app.t TO r1", "GRANT INSERT(b) ON TABLE app.t TO r1 WITH GRANT OPTION"},
       2},
      {{"GRANT SELECT (a, b), update (A) ON app.t TO r1, r2 WITH GRANT OPTION"}, 2},
      {{"GRANT SELECT (A, \"a\") ON TABLE app.t TO r", "REVOKE UPDATE (\"B\") ON TABLE app.t FROM r",
        "REVOKE GRANT OPTION FOR ALL PRIVILEGES (b) ON TABLE app.t FROM r"},
       3},
      {{"GRANT SELECT (\"x, y\") ON TABLE app.t TO r", "GRANT SELECT (x) ON TABLE app.\"T\" TO r",
        "GRANT SELECT (x) ON TABLE \"app\".\"T\" TO \"to\""},
       2},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    for (const std::string& statement : c.statements)
      EXPECT_EQ(outcome(apply_grant(model, stmt(statement))), "ok") << statement;
    // Asks skipped_counts for the number and not the list for its size, so the test does not
    // depend on where repeated columns are dropped.
    EXPECT_EQ(skipped_counts(model)[static_cast<size_t>(SkippedKind::kColumnPrivileges)], c.columns)
        << c.statements.front();
  }
}

// Runs the ordering through real statements on one sequence, where AppendAclEntry above tests it
// on entries made by hand.
TEST(GrantRevoke, EntriesAccumulateInRenderOrder) {
  DumpModel model = sample_model();
  for (const char* text :
       {"REVOKE ALL ON SEQUENCE app.seq FROM kt_e2e_owner",
        "GRANT SELECT,USAGE ON SEQUENCE app.seq TO kt_e2e_owner",
        "GRANT ALL ON SEQUENCE app.seq TO kt_e2e_reader WITH GRANT OPTION",
        "GRANT SELECT ON SEQUENCE app.seq TO kt_e2e_reader", "GRANT SELECT ON SEQUENCE app.seq TO PUBLIC",
        "GRANT UPDATE ON SEQUENCE app.seq TO kt_e2e_reader"}) {
    ASSERT_EQ(outcome(apply_grant(model, stmt(text))), "ok") << text;
  }
  // The reader's ALL with the grant option was the third statement but comes last. SELECT and
  // UPDATE stay two entries in order of arrival instead of being merged. The owner's revoke stays
  // in front of the later grant, because replaying it afterwards would take that grant back.
  EXPECT_EQ(model.sequences().at({"app", "seq"}).privileges,
            (Entries{revoke("kt_e2e_owner", {"all"}), grant("", {"select"}),
                     grant("kt_e2e_owner", {"select", "usage"}), grant("kt_e2e_reader", {"select"}),
                     grant("kt_e2e_reader", {"update"}), grant("kt_e2e_reader", {"all"}, true)}));
}

// An object the dump never created is taken for a member of an extension only in the schema
// that extension was created in (hstore in `ext` in the sample model); elsewhere, and for a
// reference that does not parse, the grant still fails.
TEST(GrantRevoke, OnlyTheSchemaOfAnExtensionHoldsItsUnseenMembers) {
  // When skipped is true the statement must succeed and leave one note; otherwise it must fail and
  // leave none.
  struct Case {
    std::string statement;
    bool skipped;
  };
  // The same function name passes in ext and fails in app, so the schema decides and not the name.
  // The bare name in the last case has no schema to compare and fails as well.
  const std::vector<Case> cases = {
      {"REVOKE ALL ON FUNCTION ext.hstore_version() FROM PUBLIC", true},
      {"GRANT SELECT ON TABLE ext.settings TO r", true},
      {"REVOKE ALL ON FUNCTION app.hstore_version() FROM PUBLIC", false},
      {"GRANT SELECT ON TABLE app.none TO r", false},
      {"GRANT SELECT ON TABLE none TO r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    DumpModel model = sample_model();
    const std::string result = outcome(apply_grant(model, stmt(c.statement)));
    const auto& members = model.skipped_objects[static_cast<size_t>(SkippedKind::kExtensionMemberPrivileges)];
    EXPECT_EQ(result == "ok", c.skipped) << result;
    // Checked for the failing cases too, so that a refused statement cannot leave a note behind.
    EXPECT_EQ(members.size(), c.skipped ? 1u : 0u);
  }
}

TEST(GrantRevoke, Errors) {
  // Shared by two cases, one on a whole table and one on a column, because both need a qualified
  // relation.
  const std::string bare_orders =
      "expected a schema-qualified name, got the bare `orders` (a pg_dump stream qualifies every reference)";
  // Types are matched as pg_dump spells them, so int4 does not find the overload with integer. A
  // procedure is not found through FUNCTION, although an aggregate is. DOMAIN does not accept the
  // type app.mood, while TYPE above accepts a domain. When a statement has several faults, the
  // message shows which check runs first: an empty privilege list is reported before the
  // unsupported VIEW.
  expect_fails(
      apply_grant,
      {
          {"GRANT ALL ON DATABASE db TO r", "kelpie has no parser for this GRANT/REVOKE object kind"},
          {"GRANT SELECT ON TABLE app.orders", "expected `TO` on a GRANT"},
          {"REVOKE SELECT ON TABLE app.orders TO r", "expected `FROM` on a REVOKE"},
          {"GRANT , ON TABLE app.orders TO r", "a GRANT naming no privileges"},
          {"REVOKE ,, ON TABLE app.orders FROM r", "a REVOKE naming no privileges"},
          // Privileges are read before the kind decides the target.
          {"GRANT , ON VIEW app.v TO r", "a GRANT naming no privileges"},
          {"GRANT SELECT ON VIEW app.v TO r", "kelpie has no parser for `GRANT … ON VIEW`"},
          {"REVOKE SELECT ON MATERIALIZED VIEW app.mv FROM r",
           "kelpie has no parser for `GRANT … ON MATERIALIZED VIEW`"},
          {"GRANT USAGE ON TEXT SEARCH DICTIONARY app.d TO r",
           "kelpie has no parser for `GRANT … ON TEXT SEARCH DICTIONARY`"},
          {"GRANT SELECT ON TABLE orders TO r", bare_orders},
          // Column privileges name their columns on a qualified relation.
          {"GRANT SELECT (id) ON TABLE app.orders", "expected `TO` on a GRANT"},
          {"REVOKE SELECT (id) ON TABLE orders FROM r", bare_orders},
          {"GRANT SELECT (), UPDATE ( ) ON TABLE app.orders TO r", "a GRANT naming no columns"},
          {"GRANT SELECT ON TABLE app.none TO r",
           "GRANT/REVOKE ON TABLE for a relation the dump never created"},
          {"GRANT SELECT ON SEQUENCE \"Odd \"\"S\"\"\".s TO r",
           "GRANT/REVOKE ON SEQUENCE for a sequence the dump never created"},
          {"GRANT USAGE ON SCHEMA public TO r", "GRANT/REVOKE ON SCHEMA for a schema the dump never created"},
          {"GRANT USAGE ON TYPE app.none TO r", "GRANT/REVOKE ON TYPE for a type the dump never created"},
          {"GRANT USAGE ON DOMAIN app.mood TO r",
           "GRANT/REVOKE ON DOMAIN for a domain the dump never created"},
          {"GRANT ALL ON FUNCTION app.f(int4) TO r",
           "GRANT/REVOKE names a routine overload the dump never created"},
          {"GRANT ALL ON FUNCTION app.h() TO r",
           "GRANT/REVOKE names a routine overload the dump never created"},
          {"GRANT ALL ON FUNCTION app.p(text, bigint) TO r",
           "GRANT/REVOKE names a routine overload the dump never created"},
          {"GRANT ALL ON PROCEDURE app.p(text) TO r",
           "GRANT/REVOKE names a routine overload the dump never created"},
          {"GRANT ALL ON FUNCTION app.f TO r", "expected an argument list on a routine reference"},
          // An ordinary function is no aggregate.
          {"GRANT ALL ON AGGREGATE app.f(integer) TO r",
           "GRANT/REVOKE for an aggregate the dump never created"},
          {"GRANT ALL ON AGGREGATE app.agg(text) TO r",
           "GRANT/REVOKE names an aggregate overload the dump never created"},
      });
}

}  // namespace
}  // namespace kt
