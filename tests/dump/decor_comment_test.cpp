/*
 * Feeds single COMMENT ON statements to `apply_comment` and checks both its result and the
 * DumpModel it leaves behind. Tables of cases pair a statement with the edit expected of a sample
 * model, or with the exact error message; the constraint tests compare whole models, so a comment
 * landing on a second record shows up too. Where statements build on each other (replacing,
 * removing, appending), one model takes them in order. An unknown object is an error for kinds
 * such as tables and casts, while a domain's check may be commented on before it is there.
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

// Each row gives a statement and the edit it should make to the sample model; `{}` expects no
// edit. Doubled quotes fold to one in both kinds of quoting: the identifier `"Odd ""S"""` names
// the schema `Odd "S"`, and the literal `'it''s'` reads `it's`.
TEST(CommentOn, SetsTheCommentOfTheNamedRecord) {
  expect_applies(
      apply_comment,
      {
          {"COMMENT ON SCHEMA app IS 'Application; it''s main'",
           [](DumpModel& m) { m.schemas()["app"].comment = "Application; it's main"; }},
          {"COMMENT ON SCHEMA \"Odd \"\"S\"\"\" IS 'odd'",
           [](DumpModel& m) { m.schemas()["Odd \"S\""].comment = "odd"; }},
          {"COMMENT ON TYPE app.mood IS 'How it''s going'",
           [](DumpModel& m) {
             m.types()[{"app", "mood"}].comment = "How it's going";
           }},
          {"COMMENT ON DOMAIN app.posint IS 'd'",
           [](DumpModel& m) {
             // Domains are held apart from the other types, so the kind word has to fit the
             // record: `TYPE app.posint` and `DOMAIN app.mood` are both expected to fail in the
             // Errors test.
             m.domains()[{"app", "posint"}].comment = "d";
           }},
          {"COMMENT ON SEQUENCE app.seq IS 's'",
           [](DumpModel& m) {
             // This sequence has a record of its own in `sequences()`. One that belongs to an
             // identity column is looked for on the column instead, which has its own test below.
             m.sequences()[{"app", "seq"}].comment = "s";
           }},
          {"COMMENT ON TABLE app.orders IS 't'",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].comment = "t";
           }},
          // The leading words with any white space between them.
          {"COMMENT\u00a0\u00a0ON\nTABLE app.orders IS 't'",
           [](DumpModel& m) {
             // The separators here are two U+00A0 characters and a newline. In UTF-8 each U+00A0
             // takes two bytes, so a scan for ASCII blanks alone would not find the words `COMMENT
             // ON TABLE`.
             m.tables()[{"app", "orders"}].comment = "t";
           }},
          {"COMMENT ON TABLE \"Odd \"\"S\"\"\".\"Mixed Case\" IS 't'",
           [](DumpModel& m) {
             // The name is split at the dot outside the quotes and each part unquoted on its own,
             // giving the key `Odd "S"`, `Mixed Case`. The case and the blank inside the quotes
             // have to survive, or the lookup misses.
             m.tables()[{"Odd \"S\"", "Mixed Case"}].comment = "t";
           }},
          // TABLE finds the table first, then the view, then the materialized view.
          {"COMMENT ON TABLE app.shared IS 't'",
           [](DumpModel& m) {
             m.tables()[{"app", "shared"}].comment = "t";
           }},
          {"COMMENT ON TABLE app.v IS 't'",
           [](DumpModel& m) {
             // `app.v` is both a view and a materialized view, as the two rows for it below show.
             // With TABLE the view wins, and the materialized view of the same name must stay
             // without a comment.
             m.views()[{"app", "v"}].comment = "t";
           }},
          {"COMMENT ON TABLE app.mv IS 't'",
           [](DumpModel& m) {
             // `app.mv` is neither a table nor a view, so the search gets to its third and last
             // place. Under the stricter kind word VIEW the same name is an error.
             m.materialized_views()[{"app", "mv"}].comment = "t";
           }},
          {"COMMENT ON VIEW app.v IS 'v'",
           [](DumpModel& m) {
             m.views()[{"app", "v"}].comment = "v";
           }},
          {"COMMENT ON MATERIALIZED VIEW app.v IS 'mv'",
           [](DumpModel& m) {
             m.materialized_views()[{"app", "v"}].comment = "mv";
           }},
          {"COMMENT ON INDEX app.idx IS 'i'",
           [](DumpModel& m) {
             // The statement gives the index's name but not its table, while the model groups
             // indexes by table. Entries 0 and 2 both take the comment and entry 1 does not: the
             // search goes on after its first hit.
             auto& group = m.indexes()[{"app", "orders"}];
             group.indexes[0].comment = "i";
             group.indexes[2].comment = "i";
           }},
          {"COMMENT ON INDEX app.idx2 IS 'i'",
           [](DumpModel& m) {
             // This index sits in the group of another relation, so the search has to go through
             // the groups rather than stop at one. The schema still counts: `other.idx` is an
             // error.
             m.indexes()[{"app", "shared"}].indexes[0].comment = "i";
           }},
          {"COMMENT ON TRIGGER t ON app.orders IS 'tr'",
           [](DumpModel& m) {
             // A trigger's name is looked up only within the relation after ON. As with indexes,
             // each entry that matches takes the comment, here 0 and 2, and not just the first.
             auto& group = m.triggers()[{"app", "orders"}];
             group.triggers[0].comment = "tr";
             group.triggers[2].comment = "tr";
           }},
          {"COMMENT ON RULE r ON app.orders IS 'ru'", [](DumpModel& m) { m.rules()[0].comment = "ru"; }},
          // A policy is found by its name and its table.
          {"COMMENT ON POLICY p ON app.shared IS 'it''s p'",
           [](DumpModel& m) { m.policies()[1].comment = "it's p"; }},
          {"COMMENT ON FUNCTION app.f(integer, text) IS 'f2'",
           [](DumpModel& m) {
             // Overloads share one key and sit in a list, so the argument types pick the entry:
             // `(integer)` is entry 0, `(integer, text)` entry 1 and `()` entry 2.
             m.functions()[{"app", "f"}][1].comment = "f2";
           }},
          {"COMMENT ON FUNCTION app.f() IS 'f0'",
           [](DumpModel& m) {
             // An empty argument list is a signature like the others. It must match the overload
             // without arguments, not serve as a wildcard that takes the first entry.
             m.functions()[{"app", "f"}][2].comment = "f0";
           }},
          // Only the types count; an IS inside the parentheses is no keyword.
          {"COMMENT ON FUNCTION app.f(\"is\" integer) IS 'f1'",
           [](DumpModel& m) {
             m.functions()[{"app", "f"}][0].comment = "f1";
           }},
          {"COMMENT ON PROCEDURE app.p(INOUT a text, IN b bigint) IS 'p'",
           [](DumpModel& m) {
             // Argument modes and names are dropped before the comparison: `INOUT a text, IN b
             // bigint` comes down to `text, bigint`. With `text` alone the name is found but no
             // overload fits, which is an error.
             m.procedures()[{"app", "p"}][0].comment = "p";
           }},
          {"COMMENT ON AGGREGATE app.cnt(*) IS 'n'",
           [](DumpModel& m) {
             // `(*)` is how SQL writes the argument list of an aggregate that takes no arguments,
             // so it has to be matched as a signature of its own.
             m.aggregates()[{"app", "cnt"}][0].comment = "n";
           }},
          {"COMMENT ON AGGREGATE app.agg(integer) IS 'a'",
           [](DumpModel& m) {
             m.aggregates()[{"app", "agg"}][0].comment = "a";
           }},
          // Operators are found by schema, symbol and operand types.
          {"COMMENT ON OPERATOR app.=== (bigint, bigint) IS 'eq'",
           [](DumpModel& m) { m.operators()[1].comment = "eq"; }},
          {"COMMENT ON COLLATION app.c IS 'c'",
           [](DumpModel& m) {
             m.collations()[{"app", "c"}].comment = "c";
           }},
          {"COMMENT ON STATISTICS app.st IS 'st'",
           [](DumpModel& m) {
             m.statistics()[{"app", "st"}].comment = "st";
           }},
          {"COMMENT ON TEXT SEARCH DICTIONARY app.d IS 'd'",
           [](DumpModel& m) {
             m.ts_dictionaries()[{"app", "d"}].comment = "d";
           }},
          {"COMMENT ON TEXT SEARCH CONFIGURATION app.cfg IS 'cfg'",
           [](DumpModel& m) {
             m.ts_configurations()[{"app", "cfg"}].comment = "cfg";
           }},
          // Any case, any white space after the kind word; an escape string reads its escapes.
          {"comment on table\n\tapp.orders is E'a\\\\b'",
           [](DumpModel& m) {
             // Two layers of escaping apply. The C++ literal gives the SQL text `E'a\\b'`, whose
             // escape string stands for `a\b`, three characters with a single backslash. Without
             // the `E` prefix handling both backslashes would stay.
             m.tables()[{"app", "orders"}].comment = "a\\b";
           }},
          {"COMMENT ON EXTENSION hstore IS 'data type for storing sets of (key, value) pairs'",
           [](DumpModel& m) {
             // An extension is named without a schema, so the check for qualified names must not
             // apply to it. The parentheses and the comma belong to the literal and must not be
             // read as an argument list.
             m.extensions()[0].comment = "data type for storing sets of (key, value) pairs";
           }},
          {"COMMENT ON CAST (integer AS app.mood) IS 'c'", [](DumpModel& m) { m.casts()[0].comment = "c"; }},
          // IS NULL changes nothing and looks no further.
          {"COMMENT ON TABLE app.orders IS NULL", {}},
          {"COMMENT ON FOREIGN TABLE app.ft IS null", {}},
          {"COMMENT ON TABLE app.never IS NULL", {}},
      });
}

// Comments on the columns of a relation go into a list of name and text pairs on that relation, in
// the order in which they arrive. An attribute of a composite type holds its comment itself.
TEST(CommentOn, ColumnCommentsAccumulate) {
  expect_applies(apply_comment,
                 {
                     {"COMMENT ON COLUMN app.orders.id IS 'Order number'",
                      [](DumpModel& m) {
                        // Of the three parts of the name the last is the column and the first two
                        // are the relation. With two parts, as in `orders.c`, what is left for the
                        // relation is a bare name, which is refused.
                        m.tables()[{"app", "orders"}].column_comments = {{"id", "Order number"}};
                      }},
                     // The relation need not have the column.
                     {"COMMENT ON COLUMN app.orders.nope IS 'n'",
                      [](DumpModel& m) {
                        m.tables()[{"app", "orders"}].column_comments = {{"nope", "n"}};
                      }},
                     {"COMMENT ON COLUMN app.v.x IS 'x'",
                      [](DumpModel& m) {
                        m.views()[{"app", "v"}].column_comments = {{"x", "x"}};
                      }},
                     {"COMMENT ON COLUMN app.mv.\"N n\" IS 'x'",
                      [](DumpModel& m) {
                        // The relation is searched for among tables, views and materialized views,
                        // as the statement does not say which it is. The column's name is stored
                        // unquoted, `N n`, with its case and blank kept.
                        m.materialized_views()[{"app", "mv"}].column_comments = {{"N n", "x"}};
                      }},
                     {"COMMENT ON COLUMN \"Odd \"\"S\"\"\".\"Mixed Case\".\"qté\" IS 'Quantité'",
                      [](DumpModel& m) {
                        m.tables()[{"Odd \"S\"", "Mixed Case"}].column_comments = {{"qté", "Quantité"}};
                      }},
                     // The attributes of a composite type keep their comments.
                     {"COMMENT ON COLUMN app.address.street IS 'Street'",
                      [](DumpModel& m) {
                        // `app.address` is a type, not a relation, and here the attribute has to
                        // exist: `app.address.city` is an error, while an unknown column of a
                        // table is accepted. `std::get` throws if the body holds another kind of
                        // type.
                        std::get<CompositeType>(m.types()[{"app", "address"}].body).attributes[0].comment = "Street";
                      }},
                 });

  // The rows above look at one statement each, so they cannot show what a second one does. Here a
  // single model takes three in a row, two of them for the same column.
  DumpModel model = sample_model();
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON COLUMN app.orders.id IS 'one'")));
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON COLUMN app.orders.total IS 'sum'")));
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON COLUMN app.orders.id IS 'two'")));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The second comment on `id` is appended and does not overwrite the first, so `id` is listed
  // twice with `two` last. Code that reads this list must expect repeated names. The parentheses
  // around `Pairs{...}` keep the macro from splitting its argument at the commas.
  EXPECT_EQ(model.tables().at({"app", "orders"}).column_comments,
            (Pairs{{"id", "one"}, {"total", "sum"}, {"id", "two"}}));
}

// A table's own comment is a single optional value, so a later one overwrites it, unlike the list
// kept for columns. NULL and the empty string must not be confused: the first leaves the model
// alone, the second clears the comment.
TEST(CommentOn, LaterCommentsReplaceAndEmptyOnesRemove) {
  DumpModel model = sample_model();
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON TABLE app.orders IS 'first'")));
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON TABLE app.orders IS 'second'")));
  EXPECT_EQ(model.tables().at({"app", "orders"}).comment, "second");
  // IS NULL keeps the comment in place.
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON TABLE app.orders IS NULL")));
  // NULL is handled before the object is looked up, which is why the table of cases also accepts
  // it for `app.never`, a table that does not exist, and for FOREIGN TABLE, a kind that is refused
  // with a text.
  EXPECT_EQ(model.tables().at({"app", "orders"}).comment, "second");
  // An empty comment removes it, as on the server (pg_dump writes one for a public schema
  // whose standard comment was dropped).
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON TABLE app.orders IS ''")));
  // Removal has to give `nullopt`, not an empty string, so that a table whose comment was cleared
  // equals one that never had a comment.
  EXPECT_EQ(model.tables().at({"app", "orders"}).comment, std::nullopt);

  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON COLUMN app.orders.id IS 'one'")));
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON COLUMN app.orders.total IS 'sum'")));
  // For a column, the empty text removes what the list holds under that name instead of adding a
  // pair with an empty text.
  ASSERT_TRUE(apply_comment(model, stmt("COMMENT ON COLUMN app.orders.id IS ''")));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The list goes from `id`, `total` to `total` alone: the pair of the other column keeps its
  // place and its text.
  EXPECT_EQ(model.tables().at({"app", "orders"}).column_comments, (Pairs{{"total", "sum"}}));
}

TEST(CommentOn, SequenceOfAnIdentityColumnGoesToItsColumn) {
  // The identity column's sequence, which ALTER TABLE … ADD GENERATED named, has the comment;
  // pg_dump writes no CREATE SEQUENCE for it.
  DumpModel model = sample_model();
  // The sequence is put in another schema than `app.orders`, its table, so the lookup can succeed
  // only by the sequence's own qualified name, not by the table's schema or by a name made from
  // table and column.
  SequenceDef sequence = named<SequenceDef>("Odd \"S\"", "Id Seq");
  std::get<generation::Identity>(model.tables().at({"app", "orders"}).columns[0].generation).sequence =
      sequence;
  // `outcome` gives the result as text, `ok` or the error's message, so a failing assertion prints
  // the reason instead of a bare false.
  ASSERT_EQ(outcome(apply_comment(model, stmt("COMMENT ON SEQUENCE \"Odd \"\"S\"\"\".\"Id Seq\" IS 's'"))),
            "ok");
  // The column received a copy earlier, so setting the comment on the local variable only builds
  // the expected value. Comparing the whole sequence also shows that its other fields were left
  // alone.
  sequence.comment = "s";
  EXPECT_EQ(std::get<generation::Identity>(model.tables().at({"app", "orders"}).columns[0].generation).sequence,
            sequence);
  // Once every identity sequence has its name, a sequence the dump never created is an error.
  EXPECT_EQ(outcome(apply_comment(model, stmt("COMMENT ON SEQUENCE app.orders_id_seq IS 's'"))),
            "COMMENT ON SEQUENCE for a sequence the dump never created");
  // Where an identity column's sequence has no name (sample_model's app.orders), one that none
  // names is taken for it and dropped; `Odd "S"` has no identity column.
  expect_applies(apply_comment, {{"COMMENT ON SEQUENCE app.orders_id_seq IS 's'", {}}});
  expect_fails(apply_comment, {{"COMMENT ON SEQUENCE \"Odd \"\"S\"\"\".s IS 's'",
                                "COMMENT ON SEQUENCE for a sequence the dump never created"}});
}

// A constraint is looked up on its table: the primary key, a unique, check or exclusion
// constraint, a column's NOT NULL (of a name of its own or of the server's), else one of the
// table's foreign keys.
TEST(CommentOn, ConstraintsOfATable) {
  // Builds the same model afresh on each call. The cases need that twice: once for the model the
  // statement is applied to and once for the expected one, so no comment carries over from case to
  // case.
  const auto model_with_constraints = [] {
    DumpModel model = sample_model();
    TableDef& orders = model.tables().at({"app", "orders"});
    orders.primary_key = {"id"};
    orders.pk_name = "orders_pkey";
    UniqueConstraintDef unique;
    unique.name = "u";
    unique.columns = {"total"};
    orders.unique_constraints = {unique};
    // This name needs quoting in SQL, so the statement must spell it `"Chk ""1"""` while the
    // record holds `Chk "1"`. The lookup has to compare the unquoted form.
    orders.check_constraints = {CheckConstraintDef{"Chk \"1\"", "CHECK ((total > 0))", "total"}};
    orders.exclusion_constraints = {ExclusionConstraintDef{"x", "EXCLUDE USING gist (total WITH =)"}};
    orders.columns[0].not_null = true;
    // Column 0 names its NOT NULL constraint and column 1 does not. The first is found as
    // `id_required`; the second only under the name the server would give it, made of table,
    // column and suffix: `orders_total_not_null`.
    orders.columns[0].not_null_name = "id_required";
    orders.columns[1].not_null = true;
    ForeignKeyDef key;
    key.name = "orders_fk";
    // Foreign keys are not part of the TableDef but sit in a map of their own under the same key,
    // so a lookup that stops at the table's record would miss `orders_fk`.
    model.foreign_keys()[{"app", "orders"}] = TableForeignKeys{"app", "orders", {key}};
    return model;
  };
  using Field = std::function<std::optional<std::string>&(DumpModel&)>;
  const auto orders = [](DumpModel& m) -> TableDef& { return m.tables().at({"app", "orders"}); };
  // Each case gives a constraint's name as SQL spells it and a way to reach the field that takes
  // its comment. The lambdas return `auto&` because the loop assigns through the result; a plain
  // `auto` would hand back a copy. They capture `orders` by reference, so it must outlive this
  // list.
  const std::vector<std::pair<std::string, Field>> cases = {
      {"orders_pkey", [&](DumpModel & m) -> auto& {return orders(m).pk_comment;
}
}  // namespace
, {"u", [&](DumpModel& m) -> auto& {return orders(m).unique_constraints[0].comment;
}  // namespace kt
}
, {"\"Chk \"\"1\"\"\"", [&](DumpModel& m) -> auto& {return orders(m).check_constraints[0].comment;
}
}
, {"x", [&](DumpModel& m) -> auto& {return orders(m).exclusion_constraints[0].comment;
}
}
, {"id_required", [&](DumpModel& m) -> auto& {return orders(m).columns[0].not_null_comment;
}
}
, {"orders_total_not_null", [&](DumpModel& m) -> auto& {return orders(m).columns[1].not_null_comment;
}
}
, {"orders_fk",
   [](DumpModel& m) -> auto& {return m.foreign_keys().at({"app", "orders"}).foreign_keys[0].comment;
}
}
,
}
;
for (const auto& [name, field] : cases) {
  DumpModel model = model_with_constraints();
  // The name is used twice in its SQL spelling: as an identifier, where its doubled quotes fold,
  // and inside the literal, where double quotes are ordinary characters. So the expected text is
  // `it's ` followed by the name just as written in the case.
  const std::string text = "COMMENT ON CONSTRAINT " + name + " ON app.orders IS 'it''s " + name + "'";
  ASSERT_EQ(outcome(apply_comment(model, stmt(text))), "ok") << text;
  DumpModel expected = model_with_constraints();
  field(expected) = "it's " + name;
  // Both models come from the same builder and differ from it in one field at most, so an empty
  // difference proves that the comment reached this field and no other constraint.
  EXPECT_EQ(model_difference(model, expected), "") << text;
  // IS NULL keeps it.
  ASSERT_EQ(outcome(apply_comment(model, stmt("COMMENT ON CONSTRAINT " + name + " ON app.orders IS NULL"))),
            "ok");
  EXPECT_EQ(model_difference(model, expected), "") << text;
}
// One model serves all the refused statements. It is compared with a fresh one after each, so a
// change made before the refusal would be seen at the statement that caused it.
DumpModel model = model_with_constraints();
// `orders_id_not_null` would be the server's name for column 0, but that column has the name
// `id_required`, and the made-up name must not match as well. A missing table gives the same
// message as a missing constraint, whereas a missing domain has a message of its own.
for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
         {"COMMENT ON CONSTRAINT orders_id_not_null ON app.orders IS 'x'",
          "COMMENT ON CONSTRAINT for a constraint the dump never created"},
         {"COMMENT ON CONSTRAINT c ON app.nothing IS 'x'",
          "COMMENT ON CONSTRAINT for a constraint the dump never created"},
         {"COMMENT ON CONSTRAINT c ON DOMAIN app.mood IS 'x'",
          "COMMENT ON CONSTRAINT for a domain the dump never created"},
         {"COMMENT ON CONSTRAINT c ON orders IS 'x'",
          "expected a schema-qualified name, got the bare `orders` (a pg_dump stream qualifies every "
          "reference)"},
     }) {
  EXPECT_EQ(outcome(apply_comment(model, stmt(text))), message) << text;
  EXPECT_EQ(model_difference(model, model_with_constraints()), "") << text;
}
}

// A domain's constraint is looked up among its validated checks, then those added NOT VALID; a
// comment on a check the domain does not have yet waits for it (see the dispatch tests).
TEST(CommentOn, ConstraintsOfADomain) {
  DumpModel model = sample_model();
  DomainDef& posint = model.domains().at({"app", "posint"});
  posint.constraints = {DomainConstraint{"Pos \"1\"", "CHECK ((VALUE > 0))"}};
  posint.not_valid_constraints = {DomainConstraint{"late", "CHECK ((VALUE < 9))"}};
  // The copy has to be taken here, after the constraints are in place and before the first
  // comment: earlier it would lack the checks, later it would already hold what the test wants to
  // see.
  DumpModel expected = model;
  ASSERT_EQ(
      outcome(apply_comment(
          model, stmt("COMMENT ON CONSTRAINT \"Pos \"\"1\"\"\" ON DOMAIN app.posint IS 'it''s positive'"))),
      "ok");
  ASSERT_EQ(outcome(apply_comment(model, stmt("COMMENT ON CONSTRAINT late ON DOMAIN app.posint IS 'later'"))),
            "ok");
  expected.domains().at({"app", "posint"}).constraints[0].comment = "it's positive";
  // The lists of validated and NOT VALID checks are separate, and both comments are expected at
  // index 0 of their own list. A search that ended with the validated ones would treat `late` as
  // not there yet.
  expected.domains().at({"app", "posint"}).not_valid_constraints[0].comment = "later";
  EXPECT_EQ(model_difference(model, expected), "");
  // Unlike on a table, an unknown constraint on a known domain is no error. Only the domain has to
  // exist; the comment is then parked in the model.
  ASSERT_EQ(outcome(apply_comment(model, stmt("COMMENT ON CONSTRAINT c ON DOMAIN app.posint IS 'x'"))), "ok");
  // The key nests the domain's qualified name with the constraint's name, so checks called `c` on
  // two domains can wait side by side without overwriting each other.
  expected.pending_domain_check_comments[{{"app", "posint"}, "c"}] = "x";
  EXPECT_EQ(model_difference(model, expected), "");
}

// Messages are compared in full, so rewording one in the parser means changing it here. They tell
// two misses apart: `names an overload` when the routine's name is known but no signature fits, as
// for `app.f(int4)`, and `for a routine` when that kind has no such name, as for `FUNCTION app.p`,
// which is a procedure.
TEST(CommentOn, Errors) {
  // Shared by the rows whose only mistake is the bare `orders`. The schema is never guessed, even
  // though `app.orders` is in the sample model.
  const std::string bare_orders =
      "expected a schema-qualified name, got the bare `orders` (a pg_dump stream qualifies every reference)";
  // Some rows check near misses. A quoted `"IS"` is a name, so the keyword is still wanted. Types
  // are compared as spelled: `int4` does not match `integer`. A cast needs both sides to fit, so
  // `(text AS app.mood)` and `(integer AS app.other)` fail although `(integer AS app.mood)` is
  // there. An operator needs its schema, its symbol and its operand types.
  expect_fails(
      apply_comment,
      {
          {"COMMENT ON CONSTRAINT c ON app.orders IS 'x'",
           "COMMENT ON CONSTRAINT for a constraint the dump never created"},
          {"COMMENT ON DATABASE db IS 'x'", "kelpie has no parser for this COMMENT ON object kind"},
          {"COMMENT ONTABLE app.orders IS 'x'", "expected the leading words `COMMENT ON`"},
          {"COMMENT ON TABLESPACE ts IS 'x'",
           "expected a schema-qualified name, got the bare `SPACE ts` (a pg_dump stream qualifies every "
           "reference)"},
          {"COMMENT ON TABLE app.orders", "expected `IS '<text>'` on a COMMENT"},
          {"COMMENT ON TABLE app.\"IS\"", "expected `IS '<text>'` on a COMMENT"},
          {"COMMENT ON TABLE app.orders IS x", "expected a quoted string literal, got: x"},
          {"COMMENT ON TABLE app.orders IS 'x", "expected a quoted string literal, got: 'x"},
          {"COMMENT ON EXTENSION hstore IS nothing", "expected a quoted string literal, got: nothing"},
          {"COMMENT ON TABLE orders IS 'x'", bare_orders},
          {"COMMENT ON SCHEMA public IS 'x'", "COMMENT ON SCHEMA for a schema the dump never created"},
          {"COMMENT ON TYPE app.posint IS 'x'", "COMMENT ON TYPE for a type the dump never created"},
          {"COMMENT ON DOMAIN app.mood IS 'x'", "COMMENT ON DOMAIN for a domain the dump never created"},
          {"COMMENT ON TABLE app.none IS 'x'", "COMMENT ON TABLE for a relation the dump never created"},
          {"COMMENT ON VIEW app.mv IS 'x'", "COMMENT ON VIEW for a view the dump never created"},
          {"COMMENT ON MATERIALIZED VIEW app.shared IS 'x'",
           "COMMENT ON MATERIALIZED VIEW for a view the dump never created"},
          {"COMMENT ON COLUMN app.none.c IS 'x'", "COMMENT ON COLUMN for a relation the dump never created"},
          {"COMMENT ON COLUMN orders.c IS 'x'", bare_orders},
          {"COMMENT ON COLUMN app.address.city IS 'x'", "COMMENT ON COLUMN for an attribute the dump never created"},
          {"COMMENT ON INDEX app.none IS 'x'", "COMMENT ON INDEX for an index the dump never created"},
          {"COMMENT ON INDEX other.idx IS 'x'", "COMMENT ON INDEX for an index the dump never created"},
          {"COMMENT ON TRIGGER t ON app.shared IS 'x'",
           "COMMENT ON TRIGGER for a relation the dump never created"},
          {"COMMENT ON TRIGGER t app.orders IS 'x'", "expected `<name> ON <relation>`"},
          {"COMMENT ON TRIGGER zz ON app.orders IS 'x'", "COMMENT ON TRIGGER for a trigger the dump never created"},
          {"COMMENT ON EXTENSION postgis IS 'x'", "COMMENT ON EXTENSION for an extension the dump never created"},
          {"COMMENT ON RULE r ON app.shared IS 'x'", "COMMENT ON RULE for a rule the dump never created"},
          {"COMMENT ON CAST (text AS app.mood) IS 'x'", "COMMENT ON CAST for a cast the dump never created"},
          {"COMMENT ON CAST (integer AS app.other) IS 'x'", "COMMENT ON CAST for a cast the dump never created"},
          {"COMMENT ON CAST integer IS 'x'", "expected `(<source> AS <target>)` after COMMENT ON CAST, got `integer`"},
          {"COMMENT ON CAST (integer) IS 'x'", "expected `(<source> AS <target>)` on a COMMENT ON CAST"},
          {"COMMENT ON RULE r ON orders IS 'x'", bare_orders},
          {"COMMENT ON POLICY q ON app.shared IS 'x'",
           "COMMENT ON POLICY for a policy the dump never created"},
          {"COMMENT ON POLICY p ON orders IS 'x'", bare_orders},
          {"COMMENT ON FUNCTION app.f(int4) IS 'x'",
           "COMMENT ON FUNCTION names an overload the dump never created"},
          {"COMMENT ON FUNCTION app.h(integer) IS 'x'",
           "COMMENT ON FUNCTION for a routine the dump never created"},
          {"COMMENT ON FUNCTION app.f IS 'x'", "expected an argument list on a routine reference"},
          {"COMMENT ON FUNCTION app .f(integer) IS 'x'",
           "expected a schema-qualified name, got the bare `app` (a pg_dump stream qualifies every "
           "reference)"},
          // A procedure is not a function.
          {"COMMENT ON FUNCTION app.p(text, bigint) IS 'x'",
           "COMMENT ON FUNCTION for a routine the dump never created"},
          {"COMMENT ON PROCEDURE app.p(text) IS 'x'",
           "COMMENT ON PROCEDURE names an overload the dump never created"},
          {"COMMENT ON PROCEDURE app.f(integer) IS 'x'",
           "COMMENT ON PROCEDURE for a routine the dump never created"},
          {"COMMENT ON AGGREGATE app.agg(text) IS 'x'",
           "COMMENT ON AGGREGATE names an overload the dump never created"},
          {"COMMENT ON AGGREGATE app.f(integer) IS 'x'",
           "COMMENT ON AGGREGATE for an aggregate the dump never created"},
          {"COMMENT ON OPERATOR app.<> (integer, integer) IS 'x'",
           "COMMENT ON OPERATOR for an operator the dump never created"},
          {"COMMENT ON OPERATOR app.=== (text, text) IS 'x'",
           "COMMENT ON OPERATOR for an operator the dump never created"},
          {"COMMENT ON OPERATOR === (integer, integer) IS 'x'",
           "expected a schema-qualified operator, got `===`"},
          {"COMMENT ON COLLATION app.x IS 'x'",
           "COMMENT ON COLLATION for a collation the dump never created"},
          {"COMMENT ON STATISTICS app.x IS 'x'",
           "COMMENT ON STATISTICS for an object the dump never created"},
          {"COMMENT ON TEXT SEARCH DICTIONARY app.x IS 'x'",
           "COMMENT ON TEXT SEARCH DICTIONARY for an object the dump never created"},
          {"COMMENT ON TEXT SEARCH CONFIGURATION app.x IS 'x'",
           "COMMENT ON TEXT SEARCH CONFIGURATION for an object the dump never created"},
          {"COMMENT ON FOREIGN TABLE app.orders IS 'x'",
           "kelpie has no parser for `COMMENT ON FOREIGN TABLE`"},
          {"COMMENT ON DEFAULT PRIVILEGES IS 'x'",
           "kelpie has no parser for `COMMENT ON DEFAULT PRIVILEGES`"},
      });
}

}  // namespace
}  // namespace kt
