/*
 * Checks how references written in dump statements are read as text and then resolved. The readers
 * turn text such as `app.f(integer)` into schema, name and arguments, or into an error that
 * error_of flattens to one line so that it can be compared as a string. The lookups take such
 * parts and answer with a pointer into the model, or with an empty or error result. Their tests
 * compare addresses, not contents, which proves that the very element of the container was found.
 * Each lookup test builds its own data, so what one of them changes does not reach the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decor_model.h"
#include "dump/parse/references.h"
#include "dump/registry.h"

namespace kt {
namespace {

using decor_test::sample_model;

// Gives "ok" for a success, so a test that expects an error fails with a readable difference and
// error() is not called on a result that holds a value.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("ok") : result.error().one_line();
}

// The `{}` is filled in by bare(). The tests compare the whole text, so a change of wording in the
// reader must be made here as well.
const char* const kBareMessage =
    "expected a schema-qualified name, got the bare `{}` (a pg_dump stream qualifies every reference)";

// The format string is a plain pointer and no compile-time constant, so fmt::runtime is needed to
// turn off the compile-time check of the format.
std::string bare(std::string_view name) {
  return fmt::format(fmt::runtime(kBareMessage), name);
}

// ---------------------------------------------------------------------------------------------
// Kind words

TEST(ObjectKindWords, ReadsTheLongestWordInAnyCase) {
  // Without a word the text must not be read as a kind at all, and `rest` is then not compared.
  struct Case {
    std::string_view text;
    std::optional<std::string_view> word;
    std::string_view rest;
  };
  // Blanks before the word and between the word and the rest are dropped, a line break included: "
  // table\n app.t" leaves "app.t". Where one kind word begins like another text, the match goes by
  // characters, so "TABLESPACE big" reads as TABLE and leaves "SPACE big".
  const Case cases[] = {
      {"TABLE app.t IS 'x'", "TABLE", "app.t IS 'x'"},
      {"  table\n app.t", "TABLE", "app.t"},
      {"Materialized View app.mv", "MATERIALIZED VIEW", "app.mv"},
      {"text search configuration app.c", "TEXT SEARCH CONFIGURATION", "app.c"},
      {"TEXT SEARCH DICTIONARY app.d", "TEXT SEARCH DICTIONARY", "app.d"},
      {"FOREIGN TABLE app.ft", "FOREIGN TABLE", "app.ft"},
      {"VIEW app.v", "VIEW", "app.v"},
      {"TYPE app.t", "TYPE", "app.t"},
      {"DEFAULT PRIVILEGES", "DEFAULT PRIVILEGES", ""},
      {"function app.f(integer)", "FUNCTION", "app.f(integer)"},
      {"CAST (integer AS text)", "CAST", "(integer AS text)"},
      // The word need not end a word of the text.
      {"TABLESPACE big", "TABLE", "SPACE big"},
      {"OPERATOR CLASS app.c USING btree", "OPERATOR", "CLASS app.c USING btree"},
      // Words of several parts match only with single blanks.
      {"MATERIALIZED  VIEW app.mv", std::nullopt, ""},
      {"CONSTRAINT c ON app.t", std::nullopt, ""},
      {"DATABASE db", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"tâble app.t", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<ObjectKindRead> read = split_object_kind(c.text);
    // Stops the test on a mismatch, so past the next line both optionals are known to hold a value
    // and can be dereferenced.
    ASSERT_EQ(read.has_value(), c.word.has_value()) << c.text;
    if (!read) continue;
    EXPECT_EQ(object_kind_word(read->kind), *c.word) << c.text;
    EXPECT_EQ(read->rest, c.rest) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------
// Reference readers

TEST(ColumnReferences, SplitAtTheLastDotOutsideQuotes) {
  struct Case {
    std::string_view text;
    ColumnReference expected;
  };
  // The relation part keeps its quotes, while the column is unquoted with its case unchanged. In
  // `app."t.x"."a.""b"""` the dots inside quotes do not count, so the split falls before `"a.`,
  // and the doubled quotes shrink to give the column `a."b"`. Without a dot outside quotes the
  // relation is empty.
  const Case cases[] = {
      {"app.t.c", {"app.t", "c"}},
      {"  \"Sales/EU\".\"Order Lines\".\"qté\" ", {"\"Sales/EU\".\"Order Lines\"", "qté"}},
      {"app.\"t.x\".\"a.\"\"b\"\"\"", {"app.\"t.x\"", "a.\"b\""}},
      {"app.\"T\".Col", {"app.\"T\"", "Col"}},
      {"t.c", {"t", "c"}},
      {"c", {"", "c"}},
      {"\"a.b\"", {"", "a.b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_column_ref(c.text), c.expected) << c.text;
}

TEST(ColumnReferences, RelationPartReadsAsAQualifiedName) {
  // The relation comes back as `"S p"."R""x"`, still quoted, and that is what lets
  // qualified_reference find the dot between schema and name. Unquoting it earlier would lose that
  // border for names that hold dots.
  ColumnReference all_quoted = split_column_ref("\"S p\".\"R\"\"x\".\"C\"");
  EXPECT_EQ(qualified_reference(all_quoted.relation), (DumpKey{"S p", "R\"x"}));
  EXPECT_EQ(all_quoted.column, "C");
  // A column of a relation without schema: the relation part is a bare name.
  EXPECT_EQ(error_of(qualified_reference(split_column_ref("t.c").relation)), bare("t"));
}

TEST(NameOnRelation, ReadsNameAndQualifiedRelation) {
  EXPECT_EQ(parse_name_on_relation("tg_before ON app.tg_parent").value(),
            (NameOnRelation{"tg_before", "app", "tg_parent"}));
  // The keyword is read in any case, and doubled quotes inside the quoted name become single ones.
  EXPECT_EQ(parse_name_on_relation("\"On \"\"x\"\"\" on \"Sales/EU\".\"Order Lines\"").value(),
            (NameOnRelation{"On \"x\"", "Sales/EU", "Order Lines"}));
  // Text between the name and ON is ignored.
  EXPECT_EQ(parse_name_on_relation("r junk ON app.t").value(), (NameOnRelation{"r", "app", "t"}));
}

TEST(NameOnRelation, Errors) {
  EXPECT_EQ(error_of(parse_name_on_relation("r app.t")), "expected `<name> ON <relation>`");
  // ON inside a quoted name is not the keyword.
  EXPECT_EQ(error_of(parse_name_on_relation("r \"ON\" app.t")), "expected `<name> ON <relation>`");
  // ON is present here, so the failure comes from the relation, which must carry a schema.
  EXPECT_EQ(error_of(parse_name_on_relation("r ON t")), bare("t"));
}

TEST(RoutineReferences, ReadSchemaNameAndArgumentText) {
  EXPECT_EQ(parse_routine_ref("app.f(integer, text)").value(), (RoutineRef{"app", "f", "integer, text"}));
  // Blanks are allowed around the parentheses and trimmed inside them, but the argument text
  // itself is kept as written, with argument names.
  EXPECT_EQ(parse_routine_ref("app.f ( a integer ) ").value(), (RoutineRef{"app", "f", "a integer"}));
  EXPECT_EQ(parse_routine_ref("app.cnt(*)").value(), (RoutineRef{"app", "cnt", "*"}));
  // Empty parentheses are a valid, empty argument list; leaving them out is an error, as the next
  // test shows.
  EXPECT_EQ(parse_routine_ref("app.f()").value(), (RoutineRef{"app", "f", ""}));
  EXPECT_EQ(parse_routine_ref("\"Sales/EU\".\"rt \"\"q\"\"\"(x double precision)").value(),
            (RoutineRef{"Sales/EU", "rt \"q\"", "x double precision"}));
  // Parentheses inside quotes and nested ones.
  EXPECT_EQ(parse_routine_ref("app.\"f(\"(numeric(10,2))").value(),
            (RoutineRef{"app", "f(", "numeric(10,2)"}));
}

TEST(RoutineReferences, Errors) {
  // The blank ends the name, so `app` is taken as the whole reference and lacks a schema.
  EXPECT_EQ(error_of(parse_routine_ref("app .f(integer)")), bare("app"));
  EXPECT_EQ(error_of(parse_routine_ref("f(integer)")), bare("f"));
  EXPECT_EQ(error_of(parse_routine_ref("app.f")), "expected an argument list on a routine reference");
  // The parenthesis stands inside a string literal and therefore does not open an argument list.
  EXPECT_EQ(error_of(parse_routine_ref("app.f '(' x")), "expected an argument list on a routine reference");
  EXPECT_EQ(error_of(parse_routine_ref("app.f(integer")), "unbalanced parentheses");
}

TEST(OperatorReferences, ReadSchemaSymbolAndOperands) {
  using Operands = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // NONE, in any case, becomes an empty operand. A reference without parentheses has no pair at
  // all, which is a different state: see `<->` below.
  EXPECT_EQ(parse_operator_ref("app.- (NONE, bigint)").value(),
            (OperatorRef{"app", "-", Operands{std::nullopt, "bigint"}}));
  EXPECT_EQ(parse_operator_ref("app.===(integer, integer)").value(),
            (OperatorRef{"app", "===", Operands{"integer", "integer"}}));
  // The comma inside the quoted type name does not part the operands, and the type keeps its
  // quotes.
  EXPECT_EQ(parse_operator_ref("app.! (\"Sales/EU\".\"Ty, x\", none)").value(),
            (OperatorRef{"app", "!", Operands{"\"Sales/EU\".\"Ty, x\"", std::nullopt}}));
  EXPECT_EQ(parse_operator_ref("\"Sales/EU\".<->").value(), (OperatorRef{"Sales/EU", "<->", std::nullopt}));
  EXPECT_EQ(error_of(parse_operator_ref("=== (integer, integer)")),
            "expected a schema-qualified operator, got `===`");
  EXPECT_EQ(error_of(parse_operator_ref("app.=== (integer)")),
            "expected two operand types on the operator `===`");
  EXPECT_EQ(error_of(parse_operator_ref("app.=== (integer, integer")), "unbalanced parentheses");
}

// ---------------------------------------------------------------------------------------------
// Lookups

TEST(FindRelation, TableThenViewThenMaterializedView) {
  DumpModel model = sample_model();
  auto table = find_relation(model, {"app", "shared"});
  ASSERT_TRUE(table);
  // std::get throws if the variant holds another kind, so this line checks the kind as well as the
  // element.
  EXPECT_EQ(std::get<TableDef*>(*table), &model.tables().at({"app", "shared"}));
  auto view = find_relation(model, {"app", "v"});
  ASSERT_TRUE(view);
  EXPECT_EQ(std::get<ViewDef*>(*view), &model.views().at({"app", "v"}));
  auto matview = find_relation(model, {"app", "mv"});
  ASSERT_TRUE(matview);
  // Views and materialized views share the type ViewDef, so only the address tells which of the
  // two maps the result came from.
  EXPECT_EQ(std::get<ViewDef*>(*matview), &model.materialized_views().at({"app", "mv"}));
  EXPECT_FALSE(find_relation(model, {"app", "none"}));
  EXPECT_FALSE(find_relation(model, {"App", "orders"}));  // byte-exact
}

TEST(FindOverload, ReportsWhyNothingMatched) {
  DumpModel model = sample_model();
  auto& list = model.functions().at({"app", "f"});
  EXPECT_EQ(find_overload(model.functions(), {"app", "f"}, {"integer", "text"}).value(), &list[1]);
  EXPECT_EQ(find_overload(model.functions(), {"app", "f"}, {}).value(), &list[2]);
  // Type names are compared as written: `int4` misses the overload that `integer` finds, unlike in
  // find_operator.
  EXPECT_EQ(find_overload(model.functions(), {"app", "f"}, {"int4"}).error(), OverloadMiss::kNoMatchingTypes);
  EXPECT_EQ(find_overload(model.functions(), {"app", "f"}, {"integer", "text", "text"}).error(),
            OverloadMiss::kNoMatchingTypes);
  EXPECT_EQ(find_overload(model.functions(), {"app", "nope"}, {}).error(), OverloadMiss::kNoSuchName);
  model.functions()[{"app", "empty"}] = {};
  // A name whose list is empty still counts as known, so the miss is about types and not about the
  // name.
  EXPECT_EQ(find_overload(model.functions(), {"app", "empty"}, {}).error(), OverloadMiss::kNoMatchingTypes);
  // The first of two equal overloads.
  list.push_back(list[0]);
  // push_back may move the elements, so the address is taken again here and not kept from before.
  EXPECT_EQ(find_overload(model.functions(), {"app", "f"}, {"integer"}).value(), &list[0]);
}

// Operators that share a symbol are told apart by their operands, compared by canonical name.
TEST(FindOperator, BySymbolAndOperands) {
  using Operands = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto op = [](std::string symbol, std::optional<std::string> left, std::optional<std::string> right) {
    OperatorDef def;
    def.schema = "app";
    def.name = std::move(symbol);
    def.leftarg = std::move(left);
    def.rightarg = std::move(right);
    return def;
  };
  // The operands are stored under mixed spellings so that the lookups below have to match `int4`
  // with `integer` and `bigint` with `int8`.
  std::vector<OperatorDef> operators = {op("===", "int4", "int4"), op("===", "text", "text"),
                                        op("-", std::nullopt, "bigint")};
  auto find = [&](std::string schema, std::string symbol, std::optional<Operands> operands) {
    return find_operator(operators, OperatorRef{std::move(schema), std::move(symbol), std::move(operands)});
  };
  // Without operands the first definition with this schema and symbol wins.
  EXPECT_EQ(find("app", "===", std::nullopt), &operators[0]);
  EXPECT_EQ(find("app", "===", Operands{"integer", "integer"}), &operators[0]);
  EXPECT_EQ(find("app", "===", Operands{"text", "text"}), &operators[1]);
  EXPECT_EQ(find("app", "===", Operands{"text", "integer"}), nullptr);
  EXPECT_EQ(find("app", "-", Operands{std::nullopt, "int8"}), &operators[2]);
  // A definition without a left operand does not match a reference that has one, even though the
  // right operands agree.
  EXPECT_EQ(find("app", "-", Operands{"bigint", "bigint"}), nullptr);
  EXPECT_EQ(find("other", "===", std::nullopt), nullptr);
  EXPECT_EQ(find("app", "==", std::nullopt), nullptr);
}

TEST(FindRule, ByNameSchemaAndRelation) {
  DumpModel model = sample_model();
  EXPECT_EQ(find_rule(model.rules(), "r", "app", "orders"), &model.rules()[0]);
  EXPECT_EQ(find_rule(model.rules(), "r", "app", "shared"), nullptr);
  // Rule names are compared with case, and schema and relation must match too.
  EXPECT_EQ(find_rule(model.rules(), "R", "app", "orders"), nullptr);
}

TEST(FindIndexOwner, FirstGroupOfTheSchemaInKeyOrder) {
  DumpModel model = sample_model();
  EXPECT_EQ(find_index_owner(model.indexes(), "app", "idx"), &model.indexes().at({"app", "orders"}));
  EXPECT_EQ(find_index_owner(model.indexes(), "app", "idx2"), &model.indexes().at({"app", "shared"}));
  EXPECT_EQ(find_index_owner(model.indexes(), "Odd \"S\"", "idx"), &model.indexes().at({"Odd \"S\"", "t"}));
  EXPECT_EQ(find_index_owner(model.indexes(), "app", "none"), nullptr);
  // Two tables of one schema with an index of the same name: the first table in byte order.
  model.indexes()[{"app", "aaa"}] = TableIndexes{"app", "aaa", {{"idx2", "", {}}}};
  // "aaa" sorts before "shared", which was the owner of idx2 until this entry was added.
  EXPECT_EQ(find_index_owner(model.indexes(), "app", "idx2"), &model.indexes().at({"app", "aaa"}));
}

}  // namespace
}  // namespace kt
