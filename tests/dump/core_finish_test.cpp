// Finishing the dump model: partition keys, foreign keys to primary keys, overload order and
// the columns of CHECK constraints.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dump/expressions.h"
#include "dump/finish.h"
#include "dump/registry.h"

namespace kt {
namespace {

// Runs finish_dump_tree over hand-built models and checks what it rewrites in place: key flags and
// unique constraints of tables with a parent, the primary key mark on foreign keys, the key column
// of CHECK constraints, the order of overloads, and which checks leave their table. Three tests
// call the text helpers directly: array_literal, expression_column_names and check_key_columns.
// Several inputs carry stale or misleading values on purpose, so a result that was merely left
// alone fails. Tables go in through add, which files each under its own schema and name, the pair
// by which parents and referenced tables are found.
TableDef table(std::string schema, std::string name, std::vector<std::string> columns = {}) {
  TableDef t;
  t.schema = std::move(schema);
  t.name = std::move(name);
  // The loop variable hides the parameter of the same name, which has already been moved into
  // t.name.
  for (auto& name : columns) {
    ColumnDef column;
    column.name = std::move(name);
    column.data_type = "integer";
    t.columns.push_back(std::move(column));
  }
  return t;
}

// Keeps the columns in the order given; the partition tests depend on it, since (code, other) and
// (other, code) count as different constraints.
UniqueConstraintDef unique(std::string name, std::vector<std::string> columns) {
  UniqueConstraintDef constraint;
  constraint.name = std::move(name);
  constraint.columns = std::move(columns);
  return constraint;
}

void add(DumpModel& model, TableDef t) {
  // The key is copied out before the next line moves the table away. The table arrives by value,
  // so later changes to a caller's variable do not reach the model.
  DumpKey key{t.schema, t.name};
  model.tables()[key] = std::move(t);
}

TEST(DumpCoreFinish, ArrayLiteralsQuoteLikeTheServer) {
  struct Case {
    std::vector<std::string> elements;
    std::string literal;
  };
  // An element is quoted when it is empty or holds a space, tab, no-break space, comma, brace,
  // double quote or backslash. Square brackets and letters such as ö do not cause quoting. Within
  // quotes, a double quote or backslash gets a backslash in front, so c\d becomes "c\\d", while a
  // tab stays as it is.
  const std::vector<Case> cases = {
      {{}, "{}"},
      {{"integer"}, "{integer}"},
      {{"integer", "text"}, "{integer,text}"},
      {{"character varying", "text[]"}, "{\"character varying\",text[]}"},
      {{""}, "{\"\"}"},
      {{"a\"b", "c\\d"}, "{\"a\\\"b\",\"c\\\\d\"}"},
      {{"a,b", "{x}"}, "{\"a,b\",\"{x}\"}"},
      {{"tab\there", "nbsp\u00a0x"}, "{\"tab\there\",\"nbsp\u00a0x\"}"},
      {{"größe"}, "{größe}"},
  };
  for (const auto& c : cases) EXPECT_EQ(array_literal(c.elements), c.literal);
}

// The function sees only the text and no list of columns, so it must tell a column from a type,
// call or key word by spelling and position.
TEST(DumpCoreFinish, ExpressionColumnNamesAreTheNamesOutsideLiteralsTypesAndCalls) {
  using Names = std::set<std::string>;
  struct Case {
    std::string text;
    Names names;
  };
  // In "date > '2000-01-01'::date" the first date is a column and the second a type. In E'it\'s
  // qty' the escaped quote must not end the literal, or qty would be taken for a name. The e3 of
  // 1.5e3 belongs to the number, and the f of (c).f is a field of c. Names form a set, so flag
  // used twice counts once.
  const std::vector<Case> cases = {
      {"CHECK ((qty > 0))", {"qty"}},
      {"CHECK ((qty2 > xqty))", {"qty2", "xqty"}},
      {"CHECK ((note <> 'qty'::text))", {"note"}},
      {"CHECK (($$qty$$ <> note))", {"note"}},
      {"CHECK ((E'it\\'s qty' <> note))", {"note"}},
      // Quoted names count, with "" undone; capitals are key words unless quoted.
      {"CHECK ((\"Qty\" > 0))", {"Qty"}},
      {"CHECK ((\"Col \"\"q\"\"\" > 0))", {"Col \"q\""}},
      {"CHECK (((a IS NOT NULL) AND (b = ANY (ARRAY[1, 2]))))", {"a", "b"}},
      {"CHECK (((flag = true) OR (flag = false)))", {"flag"}},
      // A type after "::" is no column, whatever its spelling.
      {"CHECK ((date > '2000-01-01'::date))", {"date"}},
      {"CHECK ((a < EXTRACT(year FROM '2100-01-01'::date)))", {"a"}},
      {"CHECK (((v)::character varying(10) <> ''::character varying))", {"v"}},
      {"CHECK ((t > '2000-01-01 00:00:00+00'::timestamp(3) with time zone))", {"t"}},
      {"CHECK (((m)::hn.\"Mo\"\"od\"[] <> '{}'::\"char\"[]))", {"m"}},
      {"CHECK ((d > '1 day'::interval day to second))", {"d"}},
      // Functions, qualified names and collations are no columns.
      {"CHECK ((lower(name) <> pg_catalog.upper(code)))", {"name", "code"}},
      {"CHECK (((name COLLATE \"C\") <> (code COLLATE pg_catalog.\"default\")))", {"name", "code"}},
      {"CHECK (((c).f > 0))", {"c"}},
      {"CHECK ((1.5e3 > 0)) NOT VALID", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(expression_column_names(c.text), c.names) << c.text;
}

TEST(DumpCoreFinish, CheckKeyColumnsFollowTheColumnOrder) {
  // date is here because it is also a type name: the check that casts a literal to date must still
  // give c alone. Mixed has a capital, so it is found through its quoted spelling.
  const std::vector<std::string> columns = {"a", "b", "c", "date", "Mixed"};
  // The text names b first, but the result follows the table's list and gives a, b.
  EXPECT_EQ(check_key_columns(columns, "CHECK ((b > a))"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(check_key_columns(columns, "CHECK ((1 > 0))"), std::vector<std::string>{});
  // The table does have a column a, yet 'a' in single quotes is a string; only the double-quoted
  // "b" is a name.
  EXPECT_EQ(check_key_columns(columns, "CHECK (('a' <> \"b\"))"), std::vector<std::string>{"b"});
  EXPECT_EQ(check_key_columns(columns, "CHECK ((c > '2000-01-01'::date))"), std::vector<std::string>{"c"});
  EXPECT_EQ(check_key_columns(columns, "CHECK ((\"Mixed\" <> ''::text))"), std::vector<std::string>{"Mixed"});
}

TEST(DumpCoreFinish, CheckConstraintsGetTheirKeyColumns) {
  DumpModel model;
  TableDef t = table("s", "t", {"a", "b", "c"});
  // key_cols is set only when a check uses exactly one distinct column. t_check uses two and
  // t_none uses none, since now() is a call, so both end without a value. t_same names a twice,
  // which is still one column. The "stale" entries show that an old value is replaced or cleared,
  // not kept.
  t.check_constraints = {
      {.name = "t_check", .definition = "CHECK ((b > a))", .key_cols = std::nullopt},
      {.name = "t_c_check", .definition = "CHECK ((c > 0))", .key_cols = std::string("stale")},
      {.name = "t_none",
       .definition = "CHECK ((now() > '2020-01-01'::date))",
       .key_cols = std::string("stale")},
      {.name = "t_quoted", .definition = "CHECK (('a' <> \"b\"))", .key_cols = std::nullopt},
      {.name = "t_same", .definition = "CHECK (((a > 0) AND (a < 9)))", .key_cols = std::nullopt},
  };
  add(model, t);
  finish_dump_tree(model);
  const auto& checks = model.tables().at({"s", "t"}).check_constraints;
  EXPECT_EQ(checks[0].key_cols, std::nullopt);  // two columns: named "{table}_check"
  EXPECT_EQ(checks[1].key_cols, "c");
  // No column gives the same empty value as two columns do, and the stale text is gone.
  EXPECT_EQ(checks[2].key_cols, std::nullopt);
  EXPECT_EQ(checks[3].key_cols, "b");
  EXPECT_EQ(checks[4].key_cols, "a");
}

TEST(DumpCoreFinish, PartitionsCompareWithTheirParent) {
  DumpModel model;
  TableDef parent = table("s", "parent", {"id", "code", "other"});
  parent.primary_key = {"id"};
  parent.is_partitioned = true;
  // Only the column list counts in the comparison. The child's matching constraint has another
  // name and is still dropped.
  parent.unique_constraints = {unique("parent_code_key", {"code", "other"})};
  add(model, parent);

  TableDef child = table("s", "child", {"id", "code", "other"});
  child.parent_table = "s.parent";
  child.is_partition = true;
  child.primary_key = {"id"};
  child.has_local_primary_key = true;
  // The first has the parent's columns in the same order and goes. The second has them reversed
  // and stays. The third stays too: id is the parent's primary key, but that is not among the
  // parent's unique constraints.
  child.unique_constraints = {unique("child_code_other_key", {"code", "other"}),
                              unique("child_other_code", {"other", "code"}), unique("child_id_key", {"id"})};
  add(model, child);

  // Parent named without a schema: not a parent at all.
  TableDef bare = table("s", "bare", {"code", "other"});
  // The name has no schema part, so s.parent is not looked up. The flag stays true and the
  // constraint stays, although its columns match those of s.parent.
  bare.parent_table = "parent";
  bare.has_local_primary_key = true;
  bare.unique_constraints = {unique("bare_code_key", {"code", "other"})};
  add(model, bare);

  // Parent missing from the dump, and a parent without a primary key.
  TableDef orphan = table("s", "orphan", {"id"});
  orphan.parent_table = "elsewhere.gone";
  // Becomes true although the table has no primary key at all: the flag says that no parent's key
  // stands in for a local one, not that a local one exists. The child of t.keyless comes out the
  // same way.
  orphan.has_local_primary_key = false;
  add(model, orphan);
  TableDef keyless_parent = table("t", "keyless", {"id"});
  add(model, keyless_parent);
  TableDef keyless_child = table("t", "keyless_1", {"id"});
  keyless_child.parent_table = "t.keyless";
  keyless_child.has_local_primary_key = false;
  add(model, keyless_child);

  // A plain table is left alone.
  TableDef plain = table("s", "plain", {"id"});
  // The flag is false here and has to stay false, because without a parent the table's flag is not
  // decided anew.
  plain.has_local_primary_key = false;
  add(model, plain);

  // A copy taken before finishing, then changed by hand in the places listed below. Comparing
  // whole models also proves that the parents, bare and plain were left untouched.
  DumpModel expected = model;
  finish_dump_tree(model);

  expected.tables().at({"s", "child"}).has_local_primary_key = false;
  expected.tables().at({"s", "child"}).unique_constraints = {unique("child_other_code", {"other", "code"}),
                                                           unique("child_id_key", {"id"})};
  expected.tables().at({"s", "orphan"}).has_local_primary_key = true;
  expected.tables().at({"t", "keyless_1"}).has_local_primary_key = true;
  EXPECT_EQ(model, expected);
}

// A leaf compares with all its parent declares, what the parent takes from further up
// included, whatever order the tables are finished in.
TEST(DumpCoreFinish, ThreeLevelsCompareWithAllTheParentDeclares) {
  DumpModel model;
  TableDef top = table("s", "a_top", {"k"});
  top.unique_constraints = {unique("top_k", {"k"})};
  add(model, top);
  TableDef middle = table("s", "b_middle", {"k", "m"});
  middle.parent_table = "s.a_top";
  middle.unique_constraints = {unique("middle_k", {"k"}), unique("middle_m", {"m"})};
  add(model, middle);
  TableDef leaf = table("s", "c_leaf", {"k", "m", "n"});
  leaf.parent_table = "s.b_middle";
  // The middle table loses middle_k to the top table and keeps only middle_m. leaf_k must go all
  // the same, so the leaf has to be compared with the middle's list as it was before the cut;
  // against the shortened list, leaf_k would survive.
  leaf.unique_constraints = {unique("leaf_k", {"k"}), unique("leaf_m", {"m"}), unique("leaf_n", {"n"})};
  add(model, leaf);

  finish_dump_tree(model);
  EXPECT_EQ(model.tables().at({"s", "b_middle"}).unique_constraints,
            (std::vector<UniqueConstraintDef>{unique("middle_m", {"m"})}));
  EXPECT_EQ(model.tables().at({"s", "c_leaf"}).unique_constraints,
            (std::vector<UniqueConstraintDef>{unique("leaf_n", {"n"})}));
}

TEST(DumpCoreFinish, QuotedPartsOfAParentNameAreUnquoted) {
  DumpModel model;
  TableDef parent = table("Odd.Schema", "Parent", {"id"});
  parent.primary_key = {"id"};
  add(model, parent);
  TableDef child = table("Odd.Schema", "child", {"id"});
  // The schema holds a dot inside its quotes, so splitting at the first dot would look for the
  // wrong parent. The model's key has the bare names, hence the quotes have to come off before the
  // lookup.
  child.parent_table = "\"Odd.Schema\".\"Parent\"";
  child.has_local_primary_key = true;
  add(model, child);
  finish_dump_tree(model);
  EXPECT_FALSE(model.tables().at({"Odd.Schema", "child"}).has_local_primary_key);
}

TEST(DumpCoreFinish, ForeignKeysAreMarkedWhenTheyReferenceThePrimaryKey) {
  DumpModel model;
  TableDef target = table("s", "target", {"a", "b"});
  target.primary_key = {"a", "b"};
  add(model, target);
  add(model, table("s", "keyless", {"a"}));

  auto fk = [](std::string name, std::string ref_table, std::vector<std::string> ref_columns) {
    ForeignKeyDef key;
    key.name = std::move(name);
    // Copied here because ref_columns is moved into the key further down; the two lines cannot
    // change places.
    key.columns = ref_columns;
    key.ref_schema = "s";
    key.ref_table = std::move(ref_table);
    key.ref_columns = std::move(ref_columns);
    key.references_primary_key = true;  // stale: every key is decided afresh
    return key;
  };
  // The target's key is (a, b), and a reference counts only if it lists the same columns in the
  // same order. (b, a) and the prefix (a) fail, as do a table without a primary key and one that
  // is not in the model.
  TableForeignKeys group{
      .schema = "s",
      .table = "source",
      .foreign_keys = {fk("same_order", "target", {"a", "b"}), fk("other_order", "target", {"b", "a"}),
                       fk("prefix", "target", {"a"}), fk("keyless", "keyless", {"a"}),
                       fk("missing", "missing", {"a"})}};
  // The model has no table s.source; marking needs only the group and the table it refers to.
  model.foreign_keys()[{"s", "source"}] = group;

  finish_dump_tree(model);
  std::vector<bool> marked;
  for (const auto& key : model.foreign_keys().at({"s", "source"}).foreign_keys)
    marked.push_back(key.references_primary_key);
  EXPECT_EQ(marked, (std::vector<bool>{true, false, false, false, false}));
}

TEST(DumpCoreFinish, OverloadsAreSortedStablyByTheirKeys) {
  DumpModel model;
  auto routine = [](std::vector<std::string> args, std::string definition) {
    RoutineDef r;
    r.schema = "s";
    r.name = "f";
    r.definition = std::move(definition);
    r.arg_types = std::move(args);
    return r;
  };
  // The definitions are mere labels here. Labels 2 and 4 share the argument list (integer), so
  // their order afterwards shows whether the sort is stable.
  model.functions()[{"s", "f"}] = {routine({}, "1"), routine({"integer"}, "2"),
                                 routine({"integer", "text"}, "3"), routine({"integer"}, "4")};
  // Sorted by argument types as functions are, these four would stay in the order written here, so
  // the expected result shows that another key is used. The default 'x, y' has a comma inside its
  // literal, which must not be read as the start of another argument.
  model.procedures()[{"s", "f"}] = {
      routine({"bigint"}, "CREATE PROCEDURE s.f(INOUT a bigint)\n LANGUAGE sql\nAS $$select 1$$"),
      routine({"integer", "text"},
              "CREATE PROCEDURE s.f(IN a integer, IN b text DEFAULT 'x, y')\n LANGUAGE sql\nAS $$select 1$$"),
      routine({}, "CREATE PROCEDURE s.f()\n LANGUAGE sql\nAS $$select 1$$"),
      routine({"integer"}, "CREATE PROCEDURE s.f(IN a integer)\n LANGUAGE sql\nAS $$select 1$$")};
  auto aggregate = [](std::string args) {
    AggregateDef a;
    a.schema = "s";
    a.name = "agg";
    a.args = std::move(args);
    return a;
  };
  // The key is the argument text itself: "*" comes before letters in byte order, so it moves ahead
  // of integer and text.
  model.aggregates()[{"s", "agg"}] = {aggregate("text"), aggregate("*"), aggregate("integer")};

  finish_dump_tree(model);
  std::vector<std::string> functions, procedures, aggregates;
  for (const auto& r : model.functions().at({"s", "f"})) functions.push_back(r.definition);
  // Keeps only the first line, which carries the name and arguments; the rest is the same for all
  // four.
  for (const auto& r : model.procedures().at({"s", "f"})) procedures.push_back(r.definition.substr(0, r.definition.find('\n')));
  for (const auto& a : model.aggregates().at({"s", "agg"})) aggregates.push_back(a.args);
  // {integer,text} < {integer} < {} by bytes (',' < '}'); equal keys keep statement order.
  EXPECT_EQ(functions, (std::vector<std::string>{"3", "2", "4", "1"}));
  // Procedures by their identity arguments, modes and names included, defaults left out, as
  // the live query orders them: "" < "IN a integer" < "IN a integer, IN b text" < "INOUT a bigint".
  EXPECT_EQ(procedures, (std::vector<std::string>{"CREATE PROCEDURE s.f()", "CREATE PROCEDURE s.f(IN a integer)",
                                                 "CREATE PROCEDURE s.f(IN a integer, IN b text DEFAULT 'x, y')",
                                                 "CREATE PROCEDURE s.f(INOUT a bigint)"}));
  EXPECT_EQ(aggregates, (std::vector<std::string>{"*", "integer", "text"}));
}

// A check not valid that applies an operator whose function or operand type leads back to its
// table is the foreign-key file's; one whose operators lead elsewhere, or that names an operator
// only in a literal, stays with its table.
TEST(DumpCoreFinish, ChecksFollowTheOperatorsTheyApply) {
  DumpModel model;
  add(model, table("Odd S", "t", {"id"}));
  add(model, table("Odd S", "other", {"id"}));
  auto function = [&](std::string name, std::string definition) {
    RoutineDef r;
    r.schema = "Odd S";
    r.name = name;
    r.definition = std::move(definition);
    model.functions()[{"Odd S", std::move(name)}] = {r};
  };
  // Names the table in its body through the cast to "Odd S".t, so whatever calls it depends on
  // that table.
  function("heavier",
           "CREATE FUNCTION \"Odd S\".heavier(x integer, y integer) RETURNS boolean\n"
           "    LANGUAGE sql IMMUTABLE\n    RETURN ((ROW(x, y)::\"Odd S\".t).id > 0)");
  // Does not name the table itself. It applies #-#, whose function is heavier, so a check that
  // calls it reaches the table only by following the chain: applies, #-#, heavier, t.
  function("applies",
           "CREATE FUNCTION \"Odd S\".applies(x integer) RETURNS boolean\n"
           "    LANGUAGE sql IMMUTABLE\n    RETURN (x OPERATOR(\"Odd S\".#-#) 0)");
  auto op = [&](std::string symbol, std::string function, std::optional<std::string> left) {
    OperatorDef o;
    o.schema = "Odd S";
    o.name = std::move(symbol);
    o.function = std::move(function);
    o.leftarg = std::move(left);
    o.rightarg = "integer";
    model.operators().push_back(o);
  };
  op("#-#", "\"Odd S\".heavier", "integer");     // through its function's body
  op("@@", "pg_catalog.int4eq", "\"Odd S\".t");  // through its left operand
  // Shares symbol and schema with the one before but does not lead to the table. The case "5
  // operator(...) id" has an integer on the left and is still expected to move, so one operator of
  // that symbol leading to the table is enough, whatever the operands.
  op("@@", "pg_catalog.int4eq", "integer");      // another of the symbol
  // Leads to a table, but not to the one that owns the check, so it gives no reason to move the
  // check.
  op("<~>", "pg_catalog.int4eq", "\"Odd S\".other");

  struct Case {
    std::string definition;
    bool apart;
  };
  // The lower-case operator spelling must be recognised as well. The symbol #-# under public is a
  // different operator from the one in "Odd S", and the last case holds the whole phrase inside a
  // string, where it applies nothing.
  const std::vector<Case> cases = {
      {"CHECK ((id OPERATOR(\"Odd S\".#-#) 0)) NOT VALID", true},
      {"CHECK ((ROW(id)::\"Odd S\".t OPERATOR(\"Odd S\".@@) 0)) NOT VALID", true},
      {"CHECK ((5 operator(\"Odd S\".@@) id)) NOT VALID", true},
      {"CHECK (\"Odd S\".applies(id)) NOT VALID", true},
      {"CHECK ((ROW(id)::\"Odd S\".other OPERATOR(\"Odd S\".<~>) 0)) NOT VALID", false},
      {"CHECK ((id OPERATOR(public.#-#) 0)) NOT VALID", false},
      {"CHECK ((id OPERATOR(pg_catalog.>) 0)) NOT VALID", false},
      {"CHECK (('OPERATOR(\"Odd S\".#-#)' <> ''::text)) NOT VALID", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    // Each case finishes its own copy, because finishing changes the model and may take the check
    // out of its table.
    DumpModel finished = model;
    finished.tables().at({"Odd S", "t"}).check_constraints = {{"c", c.definition, std::nullopt}};
    finish_dump_tree(finished);
    // The check is moved, not copied: the table's list becomes empty and a foreign key group
    // appears under the table's key, although the table has no foreign keys. A check that stays
    // must create no such group.
    EXPECT_EQ(finished.tables().at({"Odd S", "t"}).check_constraints.empty(), c.apart);
    EXPECT_EQ(finished.foreign_keys().contains({"Odd S", "t"}), c.apart);
  }
}

// Guards against a lookup that inserts the key it fails to find, as operator[] on a map does; the
// model would then no longer equal an empty one.
TEST(DumpCoreFinish, AnEmptyModelStaysEmpty) {
  DumpModel model;
  finish_dump_tree(model);
  EXPECT_EQ(model, DumpModel{});
}

}  // namespace
}  // namespace kt
