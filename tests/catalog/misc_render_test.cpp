// The policy, statistics, operator and cast file texts and file names, from records alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/casts.h"
#include "catalog/mod_live.h"
#include "catalog/operators.h"
#include "catalog/policies.h"
#include "catalog/query_pieces_live.h"
#include "catalog/statistics.h"

namespace kt {
namespace {

// ---- Policies -------------------------------------------------------------------------------

PolicyDef policy(std::string command, bool permissive = true) {
  // Roles, both expressions and the comment stay at their defaults, so the record renders as the
  // head and the "for" line until a caller sets more. With permissive left true there is no "as"
  // line either.
  PolicyDef def;
  def.schema = "app";
  def.table = "items";
  def.name = "p";
  def.command = std::move(command);
  def.permissive = permissive;
  return def;
}

// A command gets its own word when it is exactly r, a, w or d in lower case. Everything else falls
// back to "all", so an unknown letter still gives a complete statement rather than an error.
TEST(MiscRenderPolicy, CommandWords) {
  struct Case {
    std::string command;
    std::string word;
  };
  // After the five plain commands come the near misses. "rw" and "r " show that the string is
  // matched whole, not by its first character.
  const Case cases[] = {
      {"*", "all"}, {"r", "select"}, {"a", "insert"}, {"w", "update"}, {"d", "delete"},
      {"x", "all"}, {"R", "all"},    {"", "all"},     {"rw", "all"},   {"r ", "all"},
  };
  // Comparing the whole text also proves that a record without roles or expressions gets no "to",
  // "using" or "with check" line.
  for (const Case& c : cases)
    EXPECT_EQ(render_policy(policy(c.command)),
              "create policy\t\t\"p\" on \"app\".\"items\"\n\tfor\t\t" + c.word + ";\n")
        << "command '" << c.command << "'";
}

// The clauses keep the order as, for, to, using, with check. An unset one leaves no line behind,
// and the closing semicolon attaches to whichever clause comes last.
TEST(MiscRenderPolicy, Clauses) {
  struct Case {
    const char* label;
    PolicyDef def;
    std::string expected;
  };
  // The stored expressions already carry parentheses and get a second pair, so "(a > 0)" comes out
  // as "((a > 0))". The renderer does not look inside the text, and the extra pair changes nothing
  // in SQL.
  PolicyDef restrictive = policy("w", false);
  restrictive.roles = {"alice", "Bob Smith"};
  restrictive.using_expr = "(a > 0)";
  restrictive.check_expr = "(b IS NOT NULL)";

  // Here the added pair matters: the clause needs parentheses around its expression and a bare
  // "true" has none, so "(true)" is what lets it parse.
  PolicyDef check_only = policy("a");
  check_only.check_expr = "true";

  // Role names are quoted but expression text is left alone. CURRENT_USER has to stay a keyword;
  // in quotes it would be read as a column name.
  PolicyDef using_only = policy("r");
  using_only.roles = {"reader"};
  using_only.using_expr = "(owner = CURRENT_USER)";

  // A slash, a space and a single quote need no escape inside a double-quoted identifier and pass
  // through unchanged.
  PolicyDef quoted = policy("*");
  quoted.schema = "Sales/EU";
  quoted.table = "Or\"ders";
  quoted.name = "it's";
  quoted.roles = {"Kt_E2E \"Writer\""};

  const Case cases[] = {
      {"restrictive update for two roles with both expressions", restrictive,
       "create policy\t\t\"p\" on \"app\".\"items\"\n"
       "\tas\t\trestrictive\n"
       "\tfor\t\tupdate\n"
       "\tto\t\t\"alice\", \"Bob Smith\"\n"
       "\tusing\t\t((a > 0))\n"
       "\twith check\t((b IS NOT NULL));\n"},
      {"with check alone has no using line", check_only,
       "create policy\t\t\"p\" on \"app\".\"items\"\n\tfor\t\tinsert\n\twith check\t(true);\n"},
      {"using alone", using_only,
       "create policy\t\t\"p\" on \"app\".\"items\"\n\tfor\t\tselect\n\tto\t\t\"reader\"\n"
       "\tusing\t\t((owner = CURRENT_USER));\n"},
      // Inner double quotes are doubled in every name, so that the statement still names the
      // table and the role.
      {"quotes", quoted,
       "create policy\t\t\"it's\" on \"Sales/EU\".\"Or\"\"ders\"\n\tfor\t\tall\n"
       "\tto\t\t\"Kt_E2E \"\"Writer\"\"\";\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_policy(c.def), c.expected) << c.label;
}

TEST(MiscRenderPolicy, TheCommentFollowsTheStatement) {
  // Two escaping rules meet here. An identifier doubles the double quote and keeps the single one;
  // the comment literal does the opposite. The comment statement names the table again because a
  // policy name is unique only within its table.
  PolicyDef def = policy("r");
  def.table = "Or\"ders";
  def.name = "P \"q\"";
  def.comment = "it's \"open\"";
  EXPECT_EQ(
      render_policy(def),
      "create policy\t\t\"P \"\"q\"\"\" on \"app\".\"Or\"\"ders\"\n\tfor\t\tselect;\n"
      "\ncomment on policy\t\"P \"\"q\"\"\"\n\ton\t\t\"app\".\"Or\"\"ders\"\n\tis\t\t'it''s \"open\"';\n");
}

// The stem is the table, an underscore and the policy name, without the schema and without
// replacing special characters. "t/x" keeps its slash, so the result is not yet a single path
// component.
TEST(MiscRenderPolicy, FileStemJoinsTableAndPolicy) {
  PolicyDef def = policy("*");
  def.table = "a_b";
  def.name = "c";
  EXPECT_EQ(policy_file_stem(def), "a_b_c");
  def.table = "a";
  def.name = "b_c";
  EXPECT_EQ(policy_file_stem(def), "a_b_c");  // the writer's collision check catches this pair
  def.table = "t/x";
  def.name = "p q";
  EXPECT_EQ(policy_file_stem(def), "t/x_p q");
}

// ---- Statistics -----------------------------------------------------------------------------

StatisticsDef statistics() {
  // The object's schema and the table's schema differ, so mixing them up shows in the expected
  // text. Kinds, columns, expressions, target and comment are left to the cases.
  StatisticsDef def;
  def.schema = "stats";
  def.name = "st";
  def.table_schema = "app";
  def.table_name = "items";
  def.owner = "admin";
  return def;
}

// d stands for ndistinct, f for dependencies and m for mcv. The order comes from the kind and not
// from the input, so "m,d" still lists ndistinct first. Commas are optional, as "mfd" shows.
TEST(MiscStatisticsKinds, LettersGiveWordsInFixedOrder) {
  struct Case {
    std::string letters;
    std::vector<std::string> words;
  };
  // The letter e, which PostgreSQL uses for expression statistics, has no kind word. Alone it
  // gives the same empty list as an empty string.
  const Case cases[] = {
      {"d,f,m", {"ndistinct", "dependencies", "mcv"}},
      {"m,d", {"ndistinct", "mcv"}},
      {"d,f,m,e", {"ndistinct", "dependencies", "mcv"}},
      {"e", {}},
      {"", {}},
      {"f", {"dependencies"}},
      {"mfd", {"ndistinct", "dependencies", "mcv"}},
  };
  for (const Case& c : cases) EXPECT_EQ(statistics_kind_words(c.letters), c.words) << c.letters;
}

// The file holds up to four statements in this order: create, set the target, set the owner,
// comment. A blank line separates them.
TEST(MiscRenderStatistics, Statements) {
  struct Case {
    const char* label;
    StatisticsDef def;
    bool no_owner;
    std::string expected;
  };
  // The leading newline makes the blank line after the preceding statement. This statement is
  // written with single spaces where the create statement uses tabs.
  const std::string owner = "\nalter statistics \"stats\".\"st\" owner to \"admin\";\n";

  // Kinds are bare keywords in parentheses, while column names are quoted so that "B c" keeps its
  // capital and its space.
  StatisticsDef columns = statistics();
  columns.kinds = {"ndistinct", "mcv"};
  columns.column_names = {"a", "B c"};

  // An empty owner drops the owner statement even though this case leaves no_owner false.
  StatisticsDef no_kinds = statistics();
  no_kinds.column_names = {"a"};
  no_kinds.owner = "";

  // Zero is a real target and must be written: the statement depends on whether a target is set,
  // not on its being non-zero.
  StatisticsDef mixed = statistics();
  mixed.column_names = {"a"};
  mixed.expressions = "lower(b)";
  mixed.target = 0;

  // Without columns the list starts directly with the expressions and has no stray comma. The
  // target -1 is written in the same way as 0 and 500.
  StatisticsDef expressions_only = statistics();
  expressions_only.kinds = {"dependencies"};
  expressions_only.expressions = "lower(b), (a + 1)";
  expressions_only.target = -1;
  expressions_only.comment = "it's a comment";

  // Expressions arrive as one ready-made string, appended unquoted after the quoted columns.
  StatisticsDef two_columns_two_expressions = statistics();
  two_columns_two_expressions.column_names = {"a", "c"};
  two_columns_two_expressions.expressions = "lower(b), (a + c)";
  two_columns_two_expressions.target = 500;

  const Case cases[] = {
      {"kinds and columns", columns, false,
       "create statistics\t\"stats\".\"st\"\n\t\t\t\t(ndistinct, mcv)\n\ton\t\t\t\"a\", \"B c\"\n"
       "\tfrom\t\t\t\"app\".\"items\";\n" +
           owner},
      {"no kind list, empty owner", no_kinds, false,
       "create statistics\t\"stats\".\"st\"\n\ton\t\t\t\"a\"\n\tfrom\t\t\t\"app\".\"items\";\n"},
      {"a column and an expression, target 0", mixed, false,
       "create statistics\t\"stats\".\"st\"\n\ton\t\t\t\"a\", lower(b)\n\tfrom\t\t\t\"app\".\"items\";\n"
       "\nalter statistics\t\"stats\".\"st\"\n\tset statistics\t0;\n" +
           owner},
      {"expressions only, target -1, comment", expressions_only, false,
       "create statistics\t\"stats\".\"st\"\n\t\t\t\t(dependencies)\n\ton\t\t\tlower(b), (a + 1)\n"
       "\tfrom\t\t\t\"app\".\"items\";\n"
       "\nalter statistics\t\"stats\".\"st\"\n\tset statistics\t-1;\n" +
           owner + "\ncomment on statistics\t\"stats\".\"st\"\n\tis\t\t'it''s a comment';\n"},
      {"columns before expressions", two_columns_two_expressions, true,
       "create statistics\t\"stats\".\"st\"\n\ton\t\t\t\"a\", \"c\", lower(b), (a + c)\n"
       "\tfrom\t\t\t\"app\".\"items\";\n"
       "\nalter statistics\t\"stats\".\"st\"\n\tset statistics\t500;\n"},
      {"no_owner", columns, true,
       "create statistics\t\"stats\".\"st\"\n\t\t\t\t(ndistinct, mcv)\n\ton\t\t\t\"a\", \"B c\"\n"
       "\tfrom\t\t\t\"app\".\"items\";\n"},
  };
  // Settings is built anew in each round so that a no_owner of true cannot carry over into the
  // next case.
  for (const Case& c : cases) {
    Settings settings;
    settings.no_owner = c.no_owner;
    EXPECT_EQ(render_statistics(settings.render_options(), c.def), c.expected) << c.label;
  }
}

// ---- Operators ------------------------------------------------------------------------------

OperatorDef op(std::string name, std::optional<std::string> left, std::optional<std::string> right) {
  // The function is stored as qualified text and pasted into the statement unquoted. A missing
  // operand is nullopt rather than an empty string.
  OperatorDef def;
  def.schema = "ops";
  def.name = std::move(name);
  def.function = "ops.f";
  def.owner = "admin";
  def.leftarg = std::move(left);
  def.rightarg = std::move(right);
  return def;
}

// Some operators have a word for the whole symbol, such as plus for "+" or contains for "@>".
// Others are spelled character by character with an underscore on both sides, so "===" gives
// "_eq_" three times. One more underscore joins the operand types.
TEST(MiscOperatorFileStem, SymbolAndOperands) {
  struct Case {
    OperatorDef def;
    std::string stem;
  };
  // A lone operand is marked with its side, as in "right_integer" or "left_bigint"; without the
  // marker, operators differing only in the side would share a stem. Inside types, quotes are
  // dropped, dots and spaces become underscores, and "[]" becomes "_array".
  const Case cases[] = {
      {op("+", "integer", "integer"), "plus_integer_integer"},
      {op("-", std::nullopt, "integer"), "minus_right_integer"},
      {op("!", "bigint", std::nullopt), "not_left_bigint"},
      {op("===", std::nullopt, std::nullopt), "_eq__eq__eq_"},
      {op("<->", "ops.\"Point 3\"", "double precision[]"),
       "_lt__minus__gt__ops_Point_3_double_precision_array"},
      {op("@>", "character varying", "text"), "contains_character_varying_text"},
      {op("~~*", "text", "text"), "_tilde__tilde__star__text_text"},
  };
  for (const Case& c : cases) EXPECT_EQ(operator_file_stem(c.def), c.stem) << c.def.name;
}

// The create statement uses short type names, while the alter and comment statements repeat the
// stored text. One file can therefore say int4 and integer for the same operand, which PostgreSQL
// treats as one type.
TEST(MiscRenderOperator, Statements) {
  struct Case {
    const char* label;
    OperatorDef def;
    bool no_owner;
    std::string expected;
  };
  // Commutator and negator arrive already quoted and qualified, and are just wrapped in
  // operator(...), the form that allows a schema before a symbol.
  OperatorDef full = op("===", "integer", "integer");
  full.commutator = "\"ops\".===";
  full.negator = "\"x.y\".!==";
  full.restrict = "eqsel";
  full.join = "eqjoinsel";
  full.hashes = true;
  full.merges = true;
  full.comment = "it's equal";

  // The missing left operand gives no leftarg line, but the later statements have to hold its
  // place with "none" to identify the operator: (none, integer).
  OperatorDef prefix = op("-", std::nullopt, "integer");
  prefix.comment = "negate";

  // In the create statement the type is split and quoted again, so ops."My Type" becomes "ops"."My
  // Type"; the alter statement keeps the stored spelling. Setting merges without hashes shows that
  // the two flags are independent.
  OperatorDef postfix_like = op("!", "ops.\"My Type\"", std::nullopt);
  postfix_like.merges = true;

  // The symbol is not quoted, since an operator name is not an ordinary identifier. The negator
  // has no schema and goes in as it is, which leaves it to the search path when the statement
  // runs.
  OperatorDef quoted = op("<#>", "integer", "integer");
  quoted.schema = "o\"ps";
  quoted.commutator = "\"o\"\"ps\".<#>";
  quoted.negator = ">#<";

  // With both operands missing, the comment's argument list is "()" and not "(none, none)". The
  // empty owner suppresses the alter statement although no_owner is false.
  OperatorDef bare = op("<<<", std::nullopt, std::nullopt);
  bare.owner = "";
  bare.comment = "none";

  const Case cases[] = {
      {"every option", full, false,
       "create operator\t\t\"ops\".=== (\n"
       "\t\t\t\tfunction\t= ops.f,\n"
       "\t\t\t\tleftarg\t\t= int4,\n"
       "\t\t\t\trightarg\t= int4,\n"
       "\t\t\t\tcommutator\t= operator(\"ops\".===),\n"
       "\t\t\t\tnegator\t\t= operator(\"x.y\".!==),\n"
       "\t\t\t\trestrict\t= eqsel,\n"
       "\t\t\t\tjoin\t\t= eqjoinsel,\n"
       "\t\t\t\thashes,\n"
       "\t\t\t\tmerges\n"
       "\t\t\t);\n"
       "\nalter operator \"ops\".=== (integer, integer) owner to \"admin\";\n"
       "\ncomment on operator\t\"ops\".===\t(integer, integer)\n\tis\t\t'it''s equal';\n"},
      {"prefix operator", prefix, false,
       "create operator\t\t\"ops\".- (\n"
       "\t\t\t\tfunction\t= ops.f,\n"
       "\t\t\t\trightarg\t= int4\n"
       "\t\t\t);\n"
       "\nalter operator \"ops\".- (none, integer) owner to \"admin\";\n"
       "\ncomment on operator\t\"ops\".-\t(none, integer)\n\tis\t\t'negate';\n"},
      {"left operand only, quoted type", postfix_like, false,
       "create operator\t\t\"ops\".! (\n"
       "\t\t\t\tfunction\t= ops.f,\n"
       "\t\t\t\tleftarg\t\t= \"ops\".\"My Type\",\n"
       "\t\t\t\tmerges\n"
       "\t\t\t);\n"
       "\nalter operator \"ops\".! (ops.\"My Type\", none) owner to \"admin\";\n"},
      {"a schema with a double quote; a reference read without its schema", quoted, true,
       "create operator\t\t\"o\"\"ps\".<#> (\n"
       "\t\t\t\tfunction\t= ops.f,\n"
       "\t\t\t\tleftarg\t\t= int4,\n"
       "\t\t\t\trightarg\t= int4,\n"
       "\t\t\t\tcommutator\t= operator(\"o\"\"ps\".<#>),\n"
       "\t\t\t\tnegator\t\t= operator(>#<)\n"
       "\t\t\t);\n"},
      {"no operands, no owner", bare, false,
       "create operator\t\t\"ops\".<<< (\n"
       "\t\t\t\tfunction\t= ops.f\n"
       "\t\t\t);\n"
       "\ncomment on operator\t\"ops\".<<<\t()\n\tis\t\t'none';\n"},
      {"no_owner and no comment: the statement alone", op("+", "text", "text"), true,
       "create operator\t\t\"ops\".+ (\n"
       "\t\t\t\tfunction\t= ops.f,\n"
       "\t\t\t\tleftarg\t\t= text,\n"
       "\t\t\t\trightarg\t= text\n"
       "\t\t\t);\n"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.no_owner = c.no_owner;
    EXPECT_EQ(render_operator(settings.render_options(), c.def), c.expected) << c.label;
  }
}

// ---- Casts ----------------------------------------------------------------------------------

CastDef cast(std::string source_schema, std::string source_type, std::string target_schema,
             std::string target_type, std::string method, std::string context,
             std::optional<std::string> function = std::nullopt) {
  // Brace initialisation fills CastDef by position, so this order must match its declaration. The
  // first six arguments are strings, so a swapped pair would not be caught by the types of this
  // helper.
  return CastDef{std::move(source_schema), std::move(source_type), std::move(target_schema),
                 std::move(target_type),   std::move(method),      std::move(context),
                 std::move(function)};
}

// Method f writes "with function", i "with inout" and b "without function"; context i writes "as
// implicit", a "as assignment" and e nothing. The letter i thus has a different meaning in each
// field. Unknown letters write no line.
TEST(MiscRenderCast, Statements) {
  struct Case {
    const char* label;
    CastDef def;
    std::string expected;
  };
  // Types in pg_catalog are written bare under their short names, the others qualified and quoted.
  // The function signature is not shortened, so the first case has int4 in the type pair and
  // "integer" in the signature. The quotes around "char" must stay because a bare char is another
  // type in PostgreSQL.
  const Case cases[] = {
      {"function, implicit, built-in source",
       cast("pg_catalog", "integer", "app", "money2", "f", "i", "app.to_money2(integer)"),
       "create cast\t\t(int4 as \"app\".\"money2\")\n\twith function\tapp.to_money2(integer)\n\tas "
       "implicit;\n"},
      {"inout, assignment, built-in target", cast("app", "code", "pg_catalog", "text", "i", "a"),
       "create cast\t\t(\"app\".\"code\" as text)\n\twith inout\n\tas assignment;\n"},
      {"binary coercible, explicit", cast("app", "a", "other", "b", "b", "e"),
       "create cast\t\t(\"app\".\"a\" as \"other\".\"b\")\n\twithout function;\n"},
      {"function method without a function: no method line", cast("app", "a", "app", "b", "f", "e"),
       "create cast\t\t(\"app\".\"a\" as \"app\".\"b\");\n"},
      {"unknown method and context", cast("app", "a", "app", "b", "x", "z", "f()"),
       "create cast\t\t(\"app\".\"a\" as \"app\".\"b\");\n"},
      {"built-in names canonicalised on both sides",
       cast("pg_catalog", "character varying", "pg_catalog", "double precision", "i", "e"),
       "create cast\t\t(varchar as float8)\n\twith inout;\n"},
      {"a schema that is not exactly pg_catalog stays qualified",
       cast("PG_CATALOG", "integer", "app", "t", "b", "e"),
       "create cast\t\t(\"PG_CATALOG\".\"integer\" as \"app\".\"t\")\n\twithout function;\n"},
      {"the internal type \"char\" keeps its quotes; bpchar is not it",
       cast("pg_catalog", "char", "pg_catalog", "bpchar", "i", "e"),
       "create cast\t\t(\"char\" as bpchar)\n\twith inout;\n"},
      {"double quotes inside names are doubled", cast("a\"b", "t\"y", "x.y", "z", "b", "e"),
       "create cast\t\t(\"a\"\"b\".\"t\"\"y\" as \"x.y\".\"z\")\n\twithout function;\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_cast(c.def), c.expected) << c.label;
}

// With no function given, the file goes to the source type's schema unless that is exactly
// pg_catalog, and then to the target's. The comparison is case-sensitive and does not strip
// quotes, so "Pg_Catalog" counts as an ordinary schema.
TEST(MiscCastPlace, SchemaAndStem) {
  struct Case {
    CastDef def;
    std::string schema;
    std::string stem;
  };
  // Stems use the type names as stored, without the short forms of the statement, so integer and
  // int4 lead to different stems for the same type.
  const Case cases[] = {
      {cast("pg_catalog", "integer", "app", "money2", "f", "i"), "app", "integer_to_money2"},
      {cast("pg_catalog", "int4", "app", "money2", "f", "i"), "app", "int4_to_money2"},
      {cast("app", "code", "pg_catalog", "text", "i", "a"), "app", "code_to_text"},
      {cast("a", "x", "b", "y", "b", "e"), "a", "x_to_y"},
      {cast("pg_catalog", "int4", "pg_catalog", "int8", "f", "i"), "pg_catalog", "int4_to_int8"},
      {cast("\"pg_catalog\"", "int4", "app", "t", "b", "e"), "\"pg_catalog\"", "int4_to_t"},
      {cast("Pg_Catalog", "int4", "app", "t", "b", "e"), "Pg_Catalog", "int4_to_t"},
      {cast("app", "My Type[]", "app", "\"x.y\"", "b", "e"), "app", "My_Type_array_to_x_y"},
      {cast("pg_catalog", "character varying", "app", "t", "i", "e"), "app", "character_varying_to_t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cast_file_schema(c.def), c.schema) << c.stem;
    EXPECT_EQ(cast_file_stem(c.def), c.stem);
  }
}

// A cast a user made between two built-in types lives with its function's schema, which it
// cannot exist without, and otherwise with its types, in pg_catalog.
TEST(MiscCastPlace, ACastBetweenBuiltInTypesGoesWithItsFunction) {
  // The schema is read from the signature text, where a dot separates only outside double quotes.
  // "odd.name"(text) therefore has no schema and falls back to pg_catalog, while a quoted schema
  // is returned with its quotes undone.
  struct Case {
    std::optional<std::string> function;
    std::string schema;
  };
  const Case cases[] = {
      {"app.text_length(text)", "app"},      {"\"My \"\"S\"\"\".\"f.g\"(text)", "My \"S\""},
      {"données.longueur(text)", "données"}, {"int8(integer)", "pg_catalog"},
      {"\"odd.name\"(text)", "pg_catalog"},  {std::nullopt, "pg_catalog"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cast_file_schema(cast("pg_catalog", "text", "pg_catalog", "int8", "f", "e", c.function)),
              c.schema)
        << c.function.value_or("no function");
}

// The casts filed under pg_catalog follow the schema lists only; every other schema its usual
// exclusion rules.
TEST(MiscCastPlace, PgCatalogIsLeftOutOnlyByTheSchemaLists) {
  struct Case {
    const char* label;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::string schema;
    bool excluded;
  };
  // An empty include list means no restriction. Once it has entries, pg_catalog must be among them
  // to be kept, whereas pg_toast and information_schema are left out even with both lists empty.
  const Case cases[] = {
      {"pg_catalog by default", {}, {}, "pg_catalog", false},
      {"pg_catalog when --schema names others", {"app"}, {}, "pg_catalog", true},
      {"pg_catalog when --schema names it", {"pg_catalog"}, {}, "pg_catalog", false},
      {"pg_catalog when --exclude names it", {}, {"pg_catalog"}, "pg_catalog", true},
      {"another system schema", {}, {}, "pg_toast", true},
      {"information_schema", {}, {}, "information_schema", true},
      {"a user schema", {}, {}, "app", false},
      {"an excluded user schema", {}, {"app"}, "app", true},
  };
  // Discoveries is empty, so the two lists and the schema name alone decide the outcome.
  for (const Case& c : cases) {
    Settings settings;
    settings.include_schemas = c.include;
    settings.exclude_schemas = c.exclude;
    EXPECT_EQ(is_cast_schema_excluded(settings, Discoveries{}, c.schema), c.excluded) << c.label;
  }
}

// ---- Shared pieces --------------------------------------------------------------------------

TEST(MiscRangeMemberFilter, HouseLayout) {
  // The first argument lands in a regclass literal; the second is pasted as an SQL expression, so
  // it has to fit an alias of the surrounding query. The filter drops objects that depend
  // internally on a range or multirange type, such as the casts PostgreSQL creates along with a
  // range type. The classid test is needed because an oid is unique only within one catalog.
  EXPECT_EQ(range_member_filter("pg_catalog.pg_cast", "\"c\".\"oid\""),
            "not exists (\n"
            "\t\t\t\tselect\t\t\t1\n"
            "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"dep\"\n"
            "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_type\" \"rt\"\n"
            "\t\t\t\t\t\ton\t\"rt\".\"oid\" = \"dep\".\"refobjid\"\n"
            "\t\t\t\t\twhere\t\t\"dep\".\"classid\" = 'pg_catalog.pg_cast'::regclass\n"
            "\t\t\t\t\t\tand\t\"dep\".\"objid\" = \"c\".\"oid\"\n"
            "\t\t\t\t\t\tand\t\"dep\".\"refclassid\" = 'pg_catalog.pg_type'::regclass\n"
            "\t\t\t\t\t\tand\t\"dep\".\"deptype\" = 'i'\n"
            "\t\t\t\t\t\tand\t\"rt\".\"typtype\" in ('r', 'm')\n"
            "\t\t\t)");
}

// An oid is an unsigned 32-bit number, and the key is the same bits read as signed. Values up to
// 2147483647 stay as they are and larger ones wrap to negatives, so distinct oids keep distinct
// keys.
TEST(MiscOidKey, LowThirtyTwoBitsSigned) {
  EXPECT_EQ(oid_key(16384), 16384);
  EXPECT_EQ(oid_key(2147483647), 2147483647);
  // The lowest int is spelled as a subtraction because 2147483648 does not fit an int, and
  // negating it would give a wider type.
  EXPECT_EQ(oid_key(2147483648LL), -2147483647 - 1);
  EXPECT_EQ(oid_key(4294967295LL), -1);
}

}  // namespace
}  // namespace kt
