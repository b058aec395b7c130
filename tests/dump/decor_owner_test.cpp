/*
 * Drives the ALTER … OWNER TO parser, `apply_owner`, directly rather than through the dispatcher,
 * so the expected messages carry no line prefix. Successful statements are paired with a change
 * made by hand to a second sample model, and the two models are then compared as a whole, which
 * also catches an owner set on the wrong record. Failing statements must give the exact message
 * and leave the model as it was. The cases lean on names that the sample model deliberately
 * repeats across kinds, such as `app.shared` and `app.v`, so altering that model can change what
 * they prove.
 */
#include <gtest/gtest.h>

#include <string>

#include "decor_model.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"

namespace kt {
namespace {

using namespace decor_test;

// Each case starts from a fresh sample model, so no owner carries over from one statement to the
// next and the cases can be reordered freely.
TEST(AlterOwner, SetsTheOwnerOfTheNamedRecord) {
  expect_applies(
      apply_owner,
      {
          {"ALTER SCHEMA app OWNER TO kt_owner", [](DumpModel& m) { m.schemas()["app"].owner = "kt_owner"; }},
          {"ALTER SCHEMA \"Odd \"\"S\"\"\" OWNER TO postgres",
           [](DumpModel& m) { m.schemas()["Odd \"S\""].owner = "postgres"; }},
          {"ALTER TYPE app.mood OWNER TO o",
           [](DumpModel& m) {
             m.types()[{"app", "mood"}].owner = "o";
           }},
          {"ALTER DOMAIN app.posint OWNER TO o",
           [](DumpModel& m) {
             // Types and domains are looked up separately: `ALTER TYPE app.posint` and `ALTER
             // DOMAIN app.mood` both fail in the Errors test below.
             m.domains()[{"app", "posint"}].owner = "o";
           }},
          {"ALTER SEQUENCE app.seq OWNER TO o",
           [](DumpModel& m) {
             m.sequences()[{"app", "seq"}].owner = "o";
           }},
          {"ALTER TABLE app.orders OWNER TO o",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].owner = "o";
           }},
          // TABLE and FOREIGN TABLE find the table, else the view, else the materialized view.
          {"ALTER TABLE app.shared OWNER TO o",
           [](DumpModel& m) {
             // The sample also has a view `app.shared`; its owner must stay untouched, or the
             // whole-model comparison fails.
             m.tables()[{"app", "shared"}].owner = "o";
           }},
          {"ALTER TABLE app.v OWNER TO o",
           [](DumpModel& m) {
             // No table is called `app.v`, so the search moves on to the views and stops there;
             // the materialized view of the same name keeps its owner.
             m.views()[{"app", "v"}].owner = "o";
           }},
          {"ALTER FOREIGN TABLE app.mv OWNER TO o",
           [](DumpModel& m) {
             // `app.mv` is neither a table nor a view, so this case reaches the last step of the
             // search.
             m.materialized_views()[{"app", "mv"}].owner = "o";
           }},
          {"ALTER VIEW app.v OWNER TO o",
           [](DumpModel& m) {
             m.views()[{"app", "v"}].owner = "o";
           }},
          {"ALTER MATERIALIZED VIEW app.v OWNER TO o",
           [](DumpModel& m) {
             // The same name as in the case above, but the kind word sends the lookup straight to
             // the materialized views, past the view `app.v`.
             m.materialized_views()[{"app", "v"}].owner = "o";
           }},
          {"ALTER FUNCTION app.f(integer, text) OWNER TO o",
           [](DumpModel& m) {
             // The sample lists the overloads of `app.f` as (integer), (integer, text) and (), so
             // the two-argument reference must pick index 1.
             m.functions()[{"app", "f"}][1].owner = "o";
           }},
          // Named arguments: only the types are compared.
          {"ALTER FUNCTION app.f(a integer) OWNER TO o",
           [](DumpModel& m) {
             m.functions()[{"app", "f"}][0].owner = "o";
           }},
          {"ALTER PROCEDURE app.p(INOUT p_a text, IN p_b bigint) OWNER TO o",
           [](DumpModel& m) {
             // Argument modes are dropped along with the names: `INOUT p_a text, IN p_b bigint` is
             // matched as text, bigint.
             m.procedures()[{"app", "p"}][0].owner = "o";
           }},
          {"ALTER AGGREGATE app.cnt(*) OWNER TO o",
           [](DumpModel& m) {
             // `(*)` matches the aggregate recorded with an empty argument list.
             m.aggregates()[{"app", "cnt"}][0].owner = "o";
           }},
          {"ALTER OPERATOR app.=== (integer, integer) OWNER TO o",
           [](DumpModel& m) { m.operators()[0].owner = "o"; }},
          {"ALTER COLLATION app.c OWNER TO o",
           [](DumpModel& m) {
             m.collations()[{"app", "c"}].owner = "o";
           }},
          {"ALTER STATISTICS app.st OWNER TO o",
           [](DumpModel& m) {
             m.statistics()[{"app", "st"}].owner = "o";
           }},
          {"ALTER TEXT SEARCH DICTIONARY app.d OWNER TO o",
           [](DumpModel& m) {
             m.ts_dictionaries()[{"app", "d"}].owner = "o";
           }},
          {"ALTER TEXT SEARCH CONFIGURATION app.cfg OWNER TO o",
           [](DumpModel& m) {
             m.ts_configurations()[{"app", "cfg"}].owner = "o";
           }},
          // A quoted role keeps its case, blanks and quotes; words after the role are ignored.
          {"ALTER TABLE app.orders OWNER TO \"Kt_E2E \"\"Writer\"\"\" CASCADE",
           [](DumpModel& m) {
             // Inside the quotes each doubled quote stands for one, so `"Kt_E2E ""Writer"""` is
             // stored as `Kt_E2E "Writer"`.
             m.tables()[{"app", "orders"}].owner = "Kt_E2E \"Writer\"";
           }},
          {"alter table app.orders owner to Mixed",
           [](DumpModel& m) {
             // The keywords match in lower case too, while an unquoted role is stored as written,
             // not folded to `mixed`.
             m.tables()[{"app", "orders"}].owner = "Mixed";
           }},
          // TO is skipped in any case; a role written right after an upper-case TO is read too.
          {"ALTER TABLE app.orders OWNER to o",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].owner = "o";
           }},
          {"ALTER TABLE app.orders OWNER TO\"Q\"",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].owner = "Q";
           }},
          {"ALTER TABLE app.orders OWNER TO",
           [](DumpModel& m) {
             m.tables()[{"app", "orders"}].owner = "";
           }},
          // The sequence of an identity column, which the dump never created.
          {"ALTER SEQUENCE app.orders_id_seq OWNER TO o", {}},
      });
}

// Both statements run on one model, which `expect_applies` cannot do because it builds a new one
// for each case.
TEST(AlterOwner, TheLaterChangeWins) {
  DumpModel model = sample_model();
  ASSERT_TRUE(apply_owner(model, stmt("ALTER TABLE app.orders OWNER TO first")));
  ASSERT_TRUE(apply_owner(model, stmt("ALTER TABLE app.orders OWNER TO second")));
  // `at` throws on a missing key, where `[]` would quietly add an empty table.
  EXPECT_EQ(model.tables().at({"app", "orders"}).owner, "second");
}

// Lookup failures come in two forms: a name absent from the kind's records, as with
// `app.h(integer)`, and a known name with no matching argument list, as with `app.f(int4)`. The
// latter shows that type names are compared as spelled, since the sample has `app.f(integer)`.
TEST(AlterOwner, Errors) {
  // A bare name is refused before any lookup; `orders` is not tried in schema `app`, although a
  // table of that name exists there.
  const std::string bare_orders =
      "expected a schema-qualified name, got the bare `orders` (a pg_dump stream qualifies every reference)";
  // The message shows which check stopped the statement. DATABASE is not recognised as a kind at
  // all, whereas INDEX is, so it gets the action message for RENAME and the message naming its
  // kind for OWNER TO. The function named `"OWNER"` checks that a quoted name is not mistaken for
  // the action.
  expect_fails(
      apply_owner,
      {
          {"ALTER DATABASE db OWNER TO o", "kelpie has no parser for this ALTER object kind"},
          {"ALTER TABLE app.orders RENAME TO x", "kelpie has no parser for this ALTER action"},
          {"ALTER FUNCTION app.\"OWNER\"(integer) RENAME TO x", "kelpie has no parser for this ALTER action"},
          // The kind check comes after the action check.
          {"ALTER INDEX app.idx RENAME TO x", "kelpie has no parser for this ALTER action"},
          {"ALTER INDEX app.idx OWNER TO o", "kelpie has no parser for `ALTER INDEX … OWNER TO`"},
          {"ALTER EXTENSION hstore OWNER TO o", "kelpie has no parser for `ALTER EXTENSION … OWNER TO`"},
          {"ALTER TRIGGER t ON app.orders OWNER TO o", "kelpie has no parser for `ALTER TRIGGER … OWNER TO`"},
          {"ALTER DEFAULT PRIVILEGES OWNER TO o",
           "kelpie has no parser for `ALTER DEFAULT PRIVILEGES … OWNER TO`"},
          {"ALTER TABLE orders OWNER TO o", bare_orders},
          {"ALTER SCHEMA public OWNER TO o", "ALTER SCHEMA … OWNER TO for a schema the dump never created"},
          {"ALTER TYPE app.posint OWNER TO o", "ALTER TYPE … OWNER TO for a type the dump never created"},
          {"ALTER DOMAIN app.mood OWNER TO o", "ALTER DOMAIN … OWNER TO for a domain the dump never created"},
          {"ALTER SEQUENCE \"Odd \"\"S\"\"\".s OWNER TO o",
           "ALTER SEQUENCE … OWNER TO for a sequence the dump never created"},
          {"ALTER TABLE app.none OWNER TO o", "ALTER TABLE … OWNER TO for a relation the dump never created"},
          {"ALTER VIEW app.mv OWNER TO o", "ALTER VIEW … OWNER TO for a view the dump never created"},
          {"ALTER MATERIALIZED VIEW app.shared OWNER TO o",
           "ALTER MATERIALIZED VIEW … OWNER TO for a view the dump never created"},
          {"ALTER FUNCTION app.h(integer) OWNER TO o",
           "ALTER FUNCTION … OWNER TO for a routine the dump never created"},
          {"ALTER FUNCTION app.f(int4) OWNER TO o", "ALTER FUNCTION … OWNER TO names an unknown overload"},
          {"ALTER PROCEDURE app.p() OWNER TO o", "ALTER PROCEDURE … OWNER TO names an unknown overload"},
          {"ALTER PROCEDURE app.f(integer) OWNER TO o",
           "ALTER PROCEDURE … OWNER TO for a routine the dump never created"},
          {"ALTER AGGREGATE app.f(integer) OWNER TO o",
           "ALTER AGGREGATE … OWNER TO for an aggregate the dump never created"},
          {"ALTER AGGREGATE app.agg(bigint) OWNER TO o",
           "ALTER AGGREGATE … OWNER TO names an unknown overload"},
          {"ALTER FUNCTION app.f OWNER TO o", "expected an argument list on a routine reference"},
          {"ALTER OPERATOR app.<> (integer, integer) OWNER TO o",
           "ALTER OPERATOR … OWNER TO for an operator the dump never created"},
          // An operator class reads as an operator whose reference begins with CLASS.
          {"ALTER OPERATOR CLASS app.ops USING btree OWNER TO o",
           "ALTER OPERATOR … OWNER TO for an operator the dump never created"},
          {"ALTER COLLATION app.x OWNER TO o",
           "ALTER COLLATION … OWNER TO for a collation the dump never created"},
          {"ALTER STATISTICS app.x OWNER TO o",
           "ALTER STATISTICS … OWNER TO for an object the dump never created"},
          {"ALTER TEXT SEARCH DICTIONARY app.x OWNER TO o",
           "ALTER TEXT SEARCH DICTIONARY … OWNER TO for an unknown object"},
          {"ALTER TEXT SEARCH CONFIGURATION app.x OWNER TO o",
           "ALTER TEXT SEARCH CONFIGURATION … OWNER TO for an unknown object"},
      });
}

}  // namespace
}  // namespace kt
