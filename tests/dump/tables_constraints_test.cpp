// ALTER TABLE … ADD CONSTRAINT: keys, unique, exclusion and check constraints on the table
// record, foreign keys in the table's foreign-key group.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "dump/dispatch.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/tables.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"
#include "dump/sql.h"
#include "dump_test_support.h"

namespace kt {
namespace {

// Gives parse_alter_table one statement, with the same second member each time, so results in this
// test differ only through the text and the model passed in.
Result<void> alter(DumpModel& model, std::string text) {
  return parse_alter_table(model, DumpStatement{std::move(text), 9});
}

// The table declares no columns, although the tests add keys on id, region and others: key, unique
// and foreign key columns are not looked up. NOT NULL does look its column up, so the test for it
// adds columns first.
DumpModel orders_model() {
  DumpModel model;
  TableDef orders;
  orders.schema = "public";
  orders.name = "orders";
  orders.has_local_primary_key = true;
  // The two checks are out of name order on purpose. A statement that adds a check to this list is
  // expected to leave it sorted, while tests that add none expect z_inline to stay first.
  orders.check_constraints = {{"z_inline", "CHECK ((id > 0))", std::nullopt},
                              {"b_inline", "CHECK ((id < 9))", std::nullopt}};
  model.tables()[{"public", "orders"}] = orders;
  return model;
}

// Uses at(), so a model without the table throws instead of quietly gaining an empty record. The
// reference is good only as long as the model is.
TableDef& orders(DumpModel& model) {
  return model.tables().at({"public", "orders"});
}

// Builds the key that a statement without further clauses gives: simple matching, no action on
// update or delete, validated. Cases with more clauses change only the members those clauses set.
ForeignKeyDef foreign_key(std::string name, std::vector<std::string> columns, std::string ref_schema,
                          std::string ref_table, std::vector<std::string> ref_columns) {
  ForeignKeyDef key;
  key.name = std::move(name);
  key.columns = std::move(columns);
  key.ref_schema = std::move(ref_schema);
  key.ref_table = std::move(ref_table);
  // Must be read before the list is moved from in the next line; afterwards the parameter could
  // look empty for any key. An empty list means that the statement named no referenced columns, as
  // in REFERENCES public.p.
  key.references_primary_key = ref_columns.empty();
  key.ref_columns = std::move(ref_columns);
  // Matching is stored as one letter: s for SIMPLE, f for FULL and p for PARTIAL.
  key.match_type = "s";
  // Actions are stored as one letter as well: a for NO ACTION, r for RESTRICT, c for CASCADE, n
  // for SET NULL and d for SET DEFAULT. With no clause the value is a.
  key.update_action = "a";
  key.delete_action = "a";
  key.is_validated = true;
  return key;
}

// One model receives several primary keys in turn, and the expected model is edited along with it.
// Anything left over from an earlier key therefore makes the next comparison fail, so the steps
// depend on their order.
TEST(AddConstraint, SetsThePrimaryKey) {
  DumpModel model = orders_model();
  ASSERT_TRUE(alter(model, "ALTER TABLE ONLY public.orders\n    ADD CONSTRAINT orders_pkey PRIMARY KEY (id)")
                  .has_value());
  DumpModel expected = orders_model();
  orders(expected).primary_key = {"id"};
  orders(expected).pk_name = "orders_pkey";
  EXPECT_EQ(model, expected);

  // A later key replaces the earlier one, name and all.
  ASSERT_TRUE(
      alter(model,
            "ALTER TABLE ONLY public.orders ADD CONSTRAINT \"Other\" PRIMARY KEY (\"Line No\", taken_on) "
            "DEFERRABLE INITIALLY DEFERRED")
          .has_value());
  orders(expected).primary_key = {"Line No", "taken_on"};
  orders(expected).pk_name = "Other";
  // INITIALLY DEFERRED sets a second flag beside the one for DEFERRABLE, and both are expected
  // here.
  orders(expected).pk_deferrable = true;
  orders(expected).pk_deferred = true;
  EXPECT_EQ(model, expected);

  ASSERT_TRUE(
      alter(model, "ALTER TABLE public.orders ADD CONSTRAINT p PRIMARY KEY (id) INCLUDE (x) DEFERRABLE")
          .has_value());
  orders(expected).primary_key = {"id"};
  orders(expected).pk_name = "p";
  orders(expected).pk_include = {"x"};
  // This key is DEFERRABLE without INITIALLY DEFERRED, so only the second flag goes back to false.
  // The first stays true from the step before and needs no line of its own.
  orders(expected).pk_deferred = false;
  EXPECT_EQ(model, expected);

  // A temporal key (PostgreSQL 18): its last column is WITHOUT OVERLAPS.
  ASSERT_TRUE(alter(model,
                    "ALTER TABLE public.orders ADD CONSTRAINT t PRIMARY KEY (id, \"Valid At\" WITHOUT "
                    "OVERLAPS)")
                  .has_value());
  orders(expected).primary_key = {"id", "Valid At"};
  orders(expected).pk_name = "t";
  // The temporal key has no INCLUDE and no DEFERRABLE, so what the previous key set must be gone.
  orders(expected).pk_include.clear();
  orders(expected).pk_deferrable = false;
  orders(expected).pk_without_overlaps = true;
  EXPECT_EQ(model, expected);
  ASSERT_TRUE(
      alter(model, "ALTER TABLE public.orders ADD CONSTRAINT u UNIQUE (id, valid_at WITHOUT OVERLAPS)")
          .has_value());
  // Has to be an assertion that stops the test, since front() on an empty list is undefined.
  ASSERT_EQ(orders(model).unique_constraints.size(), 1u);
  const UniqueConstraintDef& unique = orders(model).unique_constraints.front();
  EXPECT_EQ(unique.columns, (std::vector<std::string>{"id", "valid_at"}));
  // The key columns joined with underscores: id and valid_at give id_valid_at. The words WITHOUT
  // OVERLAPS are no part of the column name and are held by a flag.
  EXPECT_EQ(unique.key_cols, "id_valid_at");
  EXPECT_TRUE(unique.without_overlaps);
}

// The statements are not in name order, so the expected lists show that each kind is sorted by
// name. The order is by bytes, where capitals come first: "B key" stands before a_key.
TEST(AddConstraint, AddsUniqueExclusionAndCheckConstraintsInNameOrder) {
  DumpModel model = orders_model();
  for (std::string statement : {
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT orders_code_key UNIQUE (region, code) DEFERRABLE "
           "INITIALLY "
           "DEFERRED",
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT a_key UNIQUE NULLS NOT DISTINCT (a) INCLUDE (b)",
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT \"B key\" UNIQUE (\"Odd, col\")",
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT no_overlap EXCLUDE USING gist (during WITH &&) "
           "DEFERRABLE",
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT room_excl EXCLUDE USING btree (room WITH =)",
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT positive CHECK ((qty > 0)) NOT VALID",
       })
    ASSERT_TRUE(alter(model, statement).has_value()) << statement;

  DumpModel expected = orders_model();
  TableDef& table = orders(expected);
  // After the name, the columns and the joined columns come the two deferral flags, the INCLUDE
  // columns and NULLS NOT DISTINCT. The comma in "Odd, col" lies inside quotes and does not split
  // the name in two.
  table.unique_constraints = {
      {"B key", {"Odd, col"}, "Odd, col", false, false, {}, false, {}},
      {"a_key", {"a"}, "a", false, false, {"b"}, true, {}},
      {"orders_code_key", {"region", "code"}, "region_code", true, true, {}, false, {}},
  };
  // An exclusion constraint is not taken apart. Its text from EXCLUDE onwards is kept, so
  // DEFERRABLE stays inside the text and has no flag here.
  table.exclusion_constraints = {
      {"no_overlap", "EXCLUDE USING gist (during WITH &&) DEFERRABLE"},
      {"room_excl", "EXCLUDE USING btree (room WITH =)"},
  };
  // The inline checks of CREATE TABLE are sorted with the added one.
  table.check_constraints = {
      {"b_inline", "CHECK ((id < 9))", std::nullopt},
      {"positive", "CHECK ((qty > 0)) NOT VALID", std::nullopt},
      {"z_inline", "CHECK ((id > 0))", std::nullopt},
  };
  EXPECT_EQ(model, expected);
}

// pg_dump adds a validated check apart only when it calls a routine that needs the table: the
// check goes to the table's foreign-key group, in name order beside any other, and a comment on
// it finds it there.
TEST(AddConstraint, AValidatedCheckAddedApartIsTheForeignKeyFiles) {
  // NOT VALID decides where a check goes: the two checks without it end up in the foreign-key
  // group, and the one with it joins the inline checks on the table's record.
  DumpModel model = orders_model();
  for (std::string statement : {
           "ALTER TABLE public.orders\n    ADD CONSTRAINT orders_fits CHECK (public.fits(orders.*))",
           "ALTER TABLE public.orders ADD CONSTRAINT a_fits CHECK (public.all_fit(ARRAY[orders.*]))",
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT positive CHECK ((qty > 0)) NOT VALID",
       })
    ASSERT_TRUE(alter(model, statement).has_value()) << statement;
  // Runs after the checks have been added, because the comment is attached to a record that must
  // already be there. It goes through dispatch_statement since it is not an ALTER TABLE statement.
  ASSERT_TRUE(dispatch_statement(model, {"COMMENT ON CONSTRAINT orders_fits ON public.orders IS 'fits'", 1}));

  DumpModel expected = orders_model();
  orders(expected).check_constraints = {
      {"b_inline", "CHECK ((id < 9))", std::nullopt},
      {"positive", "CHECK ((qty > 0)) NOT VALID", std::nullopt},
      {"z_inline", "CHECK ((id > 0))", std::nullopt},
  };
  TableForeignKeys& group = expected.foreign_keys()[DumpKey{"public", "orders"}];
  // No foreign key has created the group before, so adding the check must also fill in its schema
  // and table.
  group.schema = "public";
  group.table = "orders";
  // a_fits was added second but stands first by name. Only orders_fits carries the comment text as
  // its fourth member, so the comment reached the right check.
  group.checks = {{"a_fits", "CHECK (public.all_fit(ARRAY[orders.*]))", std::nullopt},
                  {"orders_fits", "CHECK (public.fits(orders.*))", std::nullopt, "fits"}};
  EXPECT_EQ(model, expected);
}

TEST(AddConstraint, ReadsWhatTheIndexOfAKeyCarries) {
  struct Case {
    std::string body;  // after ADD CONSTRAINT k
    std::vector<std::string> columns;
    std::vector<std::string> include;
    bool nulls_not_distinct;
    // Each entry is name=value with the quotes around the value removed, so fillfactor='60'
    // becomes fillfactor=60. A tablespace clause after the list adds nothing to it.
    std::vector<std::string> options;
    bool deferrable;
  };
  // What pg_dump writes for keys whose index has INCLUDE columns, NULLS NOT DISTINCT or storage
  // parameters, in the order of the grammar.
  const std::vector<Case> cases = {
      {"UNIQUE (a)", {"a"}, {}, false, {}, false},
      {"UNIQUE NULLS NOT DISTINCT (code, region) INCLUDE (note)",
       {"code", "region"},
       {"note"},
       true,
       {},
       false},
      {"UNIQUE NULLS NOT DISTINCT (note)", {"note"}, {}, true, {}, false},
      {"UNIQUE (region) INCLUDE (note, \"Odd, col\") WITH (fillfactor='60', deduplicate_items='off') "
       "DEFERRABLE",
       {"region"},
       {"note", "Odd, col"},
       false,
       {"fillfactor=60", "deduplicate_items=off"},
       true},
      {"UNIQUE (a) WITH (fillfactor=70) USING INDEX TABLESPACE fast",
       {"a"},
       {},
       false,
       {"fillfactor=70"},
       false},
      // Written by hand: the default NULLS DISTINCT, and an INCLUDE column named like a keyword.
      {"UNIQUE NULLS DISTINCT (a) INCLUDE (\"with\")", {"a"}, {"with"}, false, {}, false},
  };
  // Every case starts from a fresh model under the same constraint name k, so the list holds
  // exactly one entry and no case sees the constraint of another.
  for (const Case& c : cases) {
    DumpModel model = orders_model();
    ASSERT_TRUE(alter(model, "ALTER TABLE ONLY public.orders ADD CONSTRAINT k " + c.body).has_value())
        << c.body;
    ASSERT_EQ(orders(model).unique_constraints.size(), 1u) << c.body;
    const UniqueConstraintDef& unique = orders(model).unique_constraints[0];
    EXPECT_EQ(unique.columns, c.columns) << c.body;
    // Only the key columns are joined. UNIQUE (region) INCLUDE (note, "Odd, col") gives region,
    // without the included columns.
    EXPECT_EQ(unique.key_cols, join(c.columns, "_")) << c.body;
    EXPECT_EQ(unique.include, c.include) << c.body;
    EXPECT_EQ(unique.nulls_not_distinct, c.nulls_not_distinct) << c.body;
    EXPECT_EQ(unique.options, c.options) << c.body;
    EXPECT_EQ(unique.deferrable, c.deferrable) << c.body;
  }

  // A primary key takes its INCLUDE columns and storage parameters alike.
  DumpModel model = orders_model();
  // The clauses are given together because they have to be read one after another: the INCLUDE
  // list, then the storage parameters, then DEFERRABLE. The key that follows has none of them and
  // must empty both lists.
  ASSERT_TRUE(
      alter(model,
            "ALTER TABLE ONLY public.orders\n    ADD CONSTRAINT orders_pk PRIMARY KEY (id, at) INCLUDE "
            "(code) WITH (fillfactor='70') DEFERRABLE")
          .has_value());
  EXPECT_EQ(orders(model).primary_key, (std::vector<std::string>{"id", "at"}));
  EXPECT_EQ(orders(model).pk_include, (std::vector<std::string>{"code"}));
  EXPECT_EQ(orders(model).pk_options, (std::vector<std::string>{"fillfactor=70"}));
  EXPECT_TRUE(orders(model).pk_deferrable);
  // A later key replaces all of it.
  ASSERT_TRUE(
      alter(model, "ALTER TABLE ONLY public.orders ADD CONSTRAINT other PRIMARY KEY (id)").has_value());
  EXPECT_TRUE(orders(model).pk_include.empty());
  EXPECT_TRUE(orders(model).pk_options.empty());
}

// PostgreSQL 18: pg_dump adds a column's NOT NULL constraint marked NOT VALID after the table.
TEST(AddConstraint, ReadsNotNullConstraints) {
  struct Case {
    std::string statement;
    // Empty when the name is the one the server would choose, made of the table, the column and
    // not_null: orders and qty give orders_qty_not_null. Any other name is kept, without quotes
    // and in its own case.
    std::optional<std::string> name;
    bool valid;
    // The default lets the cases that do not mention NO INHERIT leave this member out.
    bool no_inherit = false;
  };
  const std::vector<Case> cases = {
      {"ALTER TABLE public.orders\n    ADD CONSTRAINT nn_qty NOT NULL qty NOT VALID", "nn_qty", false},
      // The name the server chooses is none of the record's.
      {"ALTER TABLE public.orders ADD CONSTRAINT orders_qty_not_null NOT NULL qty NOT VALID", std::nullopt,
       false},
      {"ALTER TABLE public.orders ADD CONSTRAINT \"Q\" NOT NULL qty", "Q", true},
      {"ALTER TABLE public.orders ADD CONSTRAINT q NOT NULL qty NO INHERIT", "q", true, true},
      {"ALTER TABLE public.orders\n    ADD CONSTRAINT orders_qty_not_null NOT NULL qty NO INHERIT NOT VALID",
       std::nullopt, false, true},
      // A column named like the word is a column.
      {"ALTER TABLE public.orders ADD CONSTRAINT v NOT NULL \"valid\" NOT VALID", "v", false},
      {"ALTER TABLE public.orders ADD CONSTRAINT v NOT NULL \"inherit\"", "v", true},
  };
  for (const Case& c : cases) {
    // The shared model declares no columns, and NOT NULL is refused for a column the table does
    // not declare. Two of the columns added here are named like words of the clause, valid and
    // inherit, to show that a quoted name is not read as one.
    DumpModel model = orders_model();
    ColumnDef qty;
    qty.name = "qty";
    qty.data_type = "integer";
    ColumnDef valid = qty;
    valid.name = "valid";
    ColumnDef inherit = qty;
    inherit.name = "inherit";
    orders(model).columns = {qty, valid, inherit};
    // Copied after the columns were added and before the statement runs, so the only differences
    // left to describe are those of the constraint.
    DumpModel expected = model;
    ASSERT_TRUE(alter(model, c.statement).has_value()) << c.statement;
    // Finds the position of the changed column from the statement itself. The search includes the
    // quotes, so the words NOT VALID or NO INHERIT do not count as a column; without either quoted
    // name the column is qty at 0.
    const size_t index = c.statement.find("\"valid\"") != std::string::npos     ? 1
                         : c.statement.find("\"inherit\"") != std::string::npos ? 2
                                                                                : 0;
    ColumnDef& changed = orders(expected).columns[index];
    // Set even for a constraint marked NOT VALID. Whether existing rows were checked is held
    // separately in not_null_valid.
    changed.not_null = true;
    changed.not_null_name = c.name;
    changed.not_null_valid = c.valid;
    changed.not_null_no_inherit = c.no_inherit;
    EXPECT_EQ(model, expected) << c.statement;
  }
}

// Sorting looks at the name alone and keeps equal names in the order they arrived, so the columns
// b and a of the two constraints called same are not swapped. The unquoted Same keeps its capital;
// folded to lower case it would have come last.
TEST(AddConstraint, KeepsEqualNamesInStatementOrder) {
  DumpModel model = orders_model();
  ASSERT_TRUE(alter(model, "ALTER TABLE public.orders ADD CONSTRAINT same UNIQUE (b)").has_value());
  ASSERT_TRUE(alter(model, "ALTER TABLE public.orders ADD CONSTRAINT same UNIQUE (a)").has_value());
  ASSERT_TRUE(alter(model, "ALTER TABLE public.orders ADD CONSTRAINT Same UNIQUE (c)").has_value());
  std::vector<std::string> columns;
  for (const UniqueConstraintDef& unique : orders(model).unique_constraints)
    columns.push_back(unique.columns[0]);
  // Byte order puts "Same" before "same".
  EXPECT_EQ(columns, (std::vector<std::string>{"c", "b", "a"}));
}

// Each case gives the complete key record. The clauses after REFERENCES appear in different
// orders, and those left out must give the values that foreign_key() fills in.
TEST(AddConstraint, ReadsForeignKeys) {
  struct Case {
    std::string statement;
    ForeignKeyDef expected;
  };
  // Takes the plain key by value, lets the case alter it and returns it, so each case can build
  // its expected record inside the table of cases.
  auto with = [](ForeignKeyDef key, auto change) {
    change(key);
    return key;
  };
  const std::vector<Case> cases = {
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT orders_customer_fkey FOREIGN KEY (customer_id) "
       "REFERENCES "
       "public.customers(id) ON UPDATE CASCADE ON DELETE SET NULL DEFERRABLE",
       with(foreign_key("orders_customer_fkey", {"customer_id"}, "public", "customers", {"id"}),
            [](ForeignKeyDef& k) {
              k.update_action = "c";
              k.delete_action = "n";
              k.is_deferrable = true;
            })},
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT f FOREIGN KEY (a, b) REFERENCES public.p MATCH FULL ON "
       "DELETE "
       "RESTRICT NOT VALID",
       with(foreign_key("f", {"a", "b"}, "public", "p", {}),
            [](ForeignKeyDef& k) {
              // This statement names no referenced columns. The helper has already marked the key
              // as referencing the primary key, so only the clauses that were written are set
              // here.
              k.match_type = "f";
              k.delete_action = "r";
              k.is_validated = false;
            })},
      {"ALTER TABLE ONLY public.orders\n    ADD CONSTRAINT tg_child_region_number_fk FOREIGN KEY (number, "
       "region) "
       "REFERENCES app.tg_parent(number, region) MATCH FULL ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED",
       with(foreign_key("tg_child_region_number_fk", {"number", "region"}, "app", "tg_parent",
                        {"number", "region"}),
            [](ForeignKeyDef& k) {
              k.match_type = "f";
              k.update_action = "c";
              k.is_deferrable = true;
              k.is_deferred = true;
            })},
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT \"Odd fk\" FOREIGN KEY (\"Line No\") REFERENCES "
       "\"Sales/EU\".\"Order Lines\" (\"Line No\") MATCH PARTIAL ON UPDATE SET DEFAULT ON DELETE NO ACTION",
       with(foreign_key("Odd fk", {"Line No"}, "Sales/EU", "Order Lines", {"Line No"}),
            [](ForeignKeyDef& k) {
              // ON DELETE NO ACTION is written out in this statement, but it gives the same letter
              // as leaving it out, so the delete action needs no change.
              k.match_type = "p";
              k.update_action = "d";
            })},
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT k FOREIGN KEY (a) REFERENCES public.p(a) MATCH SIMPLE "
       "ON "
       "DELETE SET NULL (a) ON UPDATE RESTRICT",
       with(foreign_key("k", {"a"}, "public", "p", {"a"}),
            [](ForeignKeyDef& k) {
              // ON UPDATE comes after ON DELETE here, with a column list between them. Each action
              // has to be found by its own word and not by its position.
              k.update_action = "r";
              k.delete_action = "n";
              k.delete_set_columns = {"a"};
            })},
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT k FOREIGN KEY (a, \"B b\") REFERENCES public.p(a, b) "
       "ON "
       "DELETE SET DEFAULT (\"B b\", a) NOT VALID",
       with(foreign_key("k", {"a", "B b"}, "public", "p", {"a", "b"}),
            [](ForeignKeyDef& k) {
              k.delete_action = "d";
              // The columns keep the order of the SET DEFAULT list, which is the reverse of the
              // key's own order in this case.
              k.delete_set_columns = {"B b", "a"};
              k.is_validated = false;
            })},
      // NOT ENFORCED (PostgreSQL 18): a key the server neither enforces nor validates.
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT k FOREIGN KEY (a) REFERENCES public.p(a) ON DELETE "
       "CASCADE NOT ENFORCED",
       with(foreign_key("k", {"a"}, "public", "p", {"a"}),
            [](ForeignKeyDef& k) {
              k.delete_action = "c";
              // NOT ENFORCED clears both flags. A key marked only NOT VALID, as in the case
              // before, is still enforced and clears this one alone.
              k.is_validated = false;
              k.is_enforced = false;
            })},
      // A temporal key (PostgreSQL 18): the last columns are PERIOD ones on both sides.
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT k FOREIGN KEY (id, PERIOD valid_at) REFERENCES "
       "public.p(id, PERIOD \"Valid At\")",
       with(foreign_key("k", {"id", "valid_at"}, "public", "p", {"id", "Valid At"}),
            [](ForeignKeyDef& k) { k.period = true; })},
      // A column named period is no PERIOD word.
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT k FOREIGN KEY (id, period) REFERENCES public.p(id, "
       "\"PERIOD\")",
       foreign_key("k", {"id", "period"}, "public", "p", {"id", "PERIOD"})},
      // A literal in the key text does not count as a clause.
      {"ALTER TABLE ONLY public.orders ADD CONSTRAINT k FOREIGN KEY (\"NOT VALID\") REFERENCES "
       "public.p(\"CASCADE\")",
       foreign_key("k", {"NOT VALID"}, "public", "p", {"CASCADE"})},
  };
  for (const Case& c : cases) {
    DumpModel model = orders_model();
    ASSERT_TRUE(alter(model, c.statement).has_value()) << c.statement;
    DumpModel expected = orders_model();
    // The key goes to the group under the table's name, with schema and table filled in. The
    // table's own record must not change, which the comparison of whole models checks.
    expected.foreign_keys()[{"public", "orders"}] = TableForeignKeys{"public", "orders", {c.expected}};
    EXPECT_EQ(model, expected) << c.statement;
  }
}

// Keys of one table share one group, sorted by name: b_fk is added before a_fk but stands after
// it.
TEST(AddConstraint, FilesForeignKeysPerTableInNameOrder) {
  DumpModel model = orders_model();
  for (std::string statement : {
           "ALTER TABLE ONLY public.orders ADD CONSTRAINT b_fk FOREIGN KEY (b) REFERENCES public.p(id)",
           // A table the dump never created still gets its group.
           "ALTER TABLE ONLY app.ghost ADD CONSTRAINT g_fk FOREIGN KEY (g) REFERENCES public.p(id)",
           "ALTER TABLE public.orders ADD CONSTRAINT a_fk FOREIGN KEY (a) REFERENCES public.p(id)",
       })
    ASSERT_TRUE(alter(model, statement).has_value()) << statement;
  DumpModel expected = orders_model();
  expected.foreign_keys()[{"public", "orders"}] = TableForeignKeys{
      "public",
      "orders",
      {foreign_key("a_fk", {"a"}, "public", "p", {"id"}), foreign_key("b_fk", {"b"}, "public", "p", {"id"})}};
  // A foreign key does not need the table's record, so app.ghost gets a group though no such table
  // is in the model. Primary key and check constraints are refused in that situation, as the test
  // of refusals shows.
  expected.foreign_keys()[{"app", "ghost"}] =
      TableForeignKeys{"app", "ghost", {foreign_key("g_fk", {"g"}, "public", "p", {"id"})}};
  EXPECT_EQ(model, expected);
}

TEST(AddConstraint, RefusesWhatItCannotRead) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // The messages quote the constraint's text from its kind onwards, not the whole statement, and
  // nothing follows the colon when the name is the last word. NOT NULL on id is refused because
  // the model declares no columns, even though its checks mention id.
  const std::vector<Case> cases = {
      {"ALTER TABLE public.orders ADD COLUMN note text", "expected `ADD CONSTRAINT <name> \u2026`"},
      {"ALTER TABLE public.orders ADD PRIMARY KEY (id)", "expected `ADD CONSTRAINT <name> \u2026`"},
      {"ALTER TABLE public.orders ADD CONSTRAINT", "expected `ADD CONSTRAINT <name> \u2026`"},
      {"ALTER TABLE public.orders ADD CONSTRAINT c", "kelpie has no parser for this constraint kind: "},
      {"ALTER TABLE public.orders ADD CONSTRAINT nn NOT NULL id",
       "NOT NULL names `id`, which the table does not declare"},
      {"ALTER TABLE public.orders ADD CONSTRAINT nn NULL id",
       "kelpie has no parser for this constraint kind: NULL id"},
      {"ALTER TABLE public.nothing ADD CONSTRAINT p PRIMARY KEY (id)",
       "ALTER TABLE for \"public\".\"nothing\", which the dump never created"},
      {"ALTER TABLE public.nothing ADD CONSTRAINT c CHECK ((a > 0))",
       "ALTER TABLE for \"public\".\"nothing\", which the dump never created"},
      {"ALTER TABLE public.orders ADD CONSTRAINT p PRIMARY KEY USING INDEX i",
       "expected a column list on: PRIMARY KEY USING INDEX i"},
      {"ALTER TABLE public.orders ADD CONSTRAINT u UNIQUE (a", "unbalanced parentheses"},
      {"ALTER TABLE public.orders ADD CONSTRAINT f FOREIGN KEY a REFERENCES public.p",
       "expected a column list on: FOREIGN KEY a REFERENCES public.p"},
      {"ALTER TABLE public.orders ADD CONSTRAINT f FOREIGN KEY (a)", "expected REFERENCES on a foreign key"},
      {"ALTER TABLE public.orders ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES customers(id)",
       "expected a schema-qualified name, got the bare `customers` (a pg_dump stream qualifies every "
       "reference)"},
      {"ALTER TABLE public.orders ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES public.p(id",
       "unbalanced parentheses"},
      {"ALTER TABLE public.orders ADD CONSTRAINT u UNIQUE (a) INCLUDE b",
       "expected a column list after INCLUDE on: UNIQUE (a) INCLUDE b"},
      {"ALTER TABLE public.orders ADD CONSTRAINT p PRIMARY KEY (a) INCLUDE (b", "unbalanced parentheses"},
      {"ALTER TABLE public.orders ADD CONSTRAINT p PRIMARY KEY (a) WITH fillfactor=70",
       "expected a storage-parameter list after WITH on: PRIMARY KEY (a) WITH fillfactor=70"},
  };
  for (const Case& c : cases) {
    DumpModel model = orders_model();
    // Kept for the comparison after the failure, which also catches a foreign key that left an
    // empty group behind before it was refused.
    const DumpModel before = model;
    auto result = alter(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    EXPECT_EQ(model, before) << c.statement;
  }
}

// Calls parse_fk_action directly on the text after the referenced table. An action that is not
// mentioned gives a, so the empty tail gives a for both words.
TEST(ForeignKeyAction, ReadsTheWordAfterUpdateOrDelete) {
  struct Case {
    std::string tail;
    std::string update;
    std::string del;
  };
  const std::vector<Case> cases = {
      {"", "a", "a"},
      {" ON UPDATE CASCADE ON DELETE RESTRICT", "c", "r"},
      {" on update set null on delete set default", "n", "d"},
      {" ON DELETE NO ACTION", "a", "a"},
      {" ON UPDATE SET  NULL", "a", "a"},
      // The word ON is not needed.
      {" DELETE CASCADE", "a", "c"},
  };
  for (const Case& c : cases) {
    // One scan serves both lookups, and each searches for its own word. In ` ON DELETE NO ACTION`
    // the lookup for UPDATE finds nothing and falls back to a.
    const StatementScan scan = scan_statement(c.tail);
    EXPECT_EQ(parse_fk_action(scan, "UPDATE"), c.update) << c.tail;
    EXPECT_EQ(parse_fk_action(scan, "DELETE"), c.del) << c.tail;
  }
}

}  // namespace
}  // namespace kt
