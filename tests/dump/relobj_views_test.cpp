// CREATE [OR REPLACE] VIEW and CREATE MATERIALIZED VIEW of a dump.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"

namespace kt {

// Definition and options are put in brackets because blanks at either end of a query matter in
// these comparisons and would otherwise be invisible. Column comments and privileges appear as
// counts, so when two views differ just in the contents of those, the printed texts are equal.
static void PrintTo(const ViewDef& v, std::ostream* os) {
  *os << '"' << v.schema << "\".\"" << v.name << "\" definition [" << v.definition << "] options ["
      << join(v.reloptions, ", ") << "] toast options [" << join(v.toast_reloptions, ", ")
      << "] check option " << v.check_option.value_or("none") << " owner '" << v.owner << "' "
      << v.column_comments.size() << " column comments, " << v.privileges.size() << " privileges"
      << (v.comment ? ", comment [" + *v.comment + "]" : "");
}

namespace {

DumpStatement statement(std::string text) {
  return DumpStatement{std::move(text), 3};
}

// Leaves the other fields at their defaults. Since the tests compare whole ViewDefs, an expected
// value built here also demands that the parser recorded no options and no check option.
ViewDef view(std::string schema, std::string name, std::string definition) {
  ViewDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.definition = std::move(definition);
  return def;
}

// A view of s.v with options and a check option.
ViewDef view_with(std::string definition, std::vector<std::string> reloptions,
                  std::optional<std::string> check_option) {
  // The name is fixed to s.v, so the cases that use this helper must create a view of that name.
  ViewDef def = view("s", "v", std::move(definition));
  def.reloptions = std::move(reloptions);
  def.check_option = std::move(check_option);
  return def;
}

struct ViewCase {
  const char* label;
  // The statement as pg_dump would write it, without the closing semicolon.
  std::string text;
  // Its schema and name also serve as the key under which the test looks the view up.
  ViewDef expected;
};

// Names the case by its label in googletest's output instead of printing the whole expected view.
void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.label;
}

class RelobjCreateView : public testing::TestWithParam<ViewCase> {};

// Parses into an empty model, so the result cannot depend on an earlier definition; replacing an
// existing view has its own tests further down.
TEST_P(RelobjCreateView, RecordsTheQuery) {
  DumpModel model;
  auto result = parse_create_view(model, statement(GetParam().text));
  ASSERT_TRUE(result.has_value()) << result.error().one_line();
  const ViewDef& expected = GetParam().expected;
  ASSERT_EQ(model.views().size(), 1u);
  // Checks the key apart from the contents: both are derived from the name in the statement, with
  // quotes removed, and at() on the next line needs the key to exist.
  ASSERT_TRUE(model.views().contains({expected.schema, expected.name}));
  EXPECT_EQ(model.views().at({expected.schema, expected.name}), expected);
  // Views and materialized views are kept in separate maps, and a plain view must not show up in
  // the second.
  EXPECT_TRUE(model.materialized_views().empty());
}

// Two rules decide what remains as the query. The line break after AS is dropped but a blank or
// tab after it stays, and white space at the end goes: "AS\r\n\tSELECT 1  \n " gives "\tSELECT 1".
// A check option is cut off when it forms the very end of the statement, in any case and spacing,
// and one without a level counts as cascaded, the SQL default. The same words inside a string, or
// a WITH followed by something else, belong to the query.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjCreateView,
    testing::Values(
        // pg_dump puts the query on the next line; its leading blank is the server's own.
        ViewCase{"pg_dump",
                 "CREATE VIEW app.active_items AS\n SELECT id,\n    name\n   FROM app.items\n  WHERE active",
                 view("app", "active_items", " SELECT id,\n    name\n   FROM app.items\n  WHERE active")},
        ViewCase{"quoted names", "CREATE VIEW \"Sales/EU\".\"Say \"\"Hi\"\"\" AS\n SELECT 1 AS x",
                 view("Sales/EU", "Say \"Hi\"", " SELECT 1 AS x")},
        ViewCase{"unicode name", "CREATE VIEW app.\"vue_été\" AS\n SELECT 'été'::text AS saison",
                 view("app", "vue_été", " SELECT 'été'::text AS saison")},
        ViewCase{"carriage return and line feed", "CREATE VIEW s.v AS\r\n\tSELECT 1  \n ",
                 view("s", "v", "\tSELECT 1")},
        ViewCase{"AS in a quoted column and a string", "CREATE VIEW s.v AS\n SELECT 'AS' AS \"AS\"",
                 view("s", "v", " SELECT 'AS' AS \"AS\"")},
        // Options are recorded as the catalog holds them, without quotes and sorted; a column
        // list is not recorded.
        ViewCase{"options", "CREATE VIEW s.v WITH (security_barrier='true') AS\n SELECT a\n   FROM s.t",
                 view_with(" SELECT a\n   FROM s.t", {"security_barrier=true"}, std::nullopt)},
        ViewCase{"options sorted",
                 "CREATE VIEW s.v WITH (security_invoker='true', security_barrier='on') AS\n SELECT 1 AS x",
                 view_with(" SELECT 1 AS x", {"security_barrier=on", "security_invoker=true"}, std::nullopt)},
        ViewCase{"column list", "CREATE VIEW s.v (a, \"as\") AS SELECT 1, 2", view("s", "v", " SELECT 1, 2")},
        ViewCase{"column list and options",
                 "CREATE VIEW s.v (\"with\") WITH (security_barrier='false') AS SELECT 1",
                 view_with(" SELECT 1", {"security_barrier=false"}, std::nullopt)},
        // The check option that pg_dump writes after the query is cut from it.
        ViewCase{"local check option",
                 "CREATE VIEW s.v AS\n SELECT a\n   FROM s.t\n  WHERE (a > 0)\n  WITH LOCAL CHECK OPTION",
                 view_with(" SELECT a\n   FROM s.t\n  WHERE (a > 0)", {}, "local")},
        ViewCase{"cascaded check option and options",
                 "CREATE VIEW s.v WITH (security_barrier='true') AS\n SELECT a\n   FROM s.t\n"
                 "  WITH CASCADED CHECK OPTION",
                 view_with(" SELECT a\n   FROM s.t", {"security_barrier=true"}, "cascaded")},
        ViewCase{"check option without a level", "create view s.v as select a from s.t with  check\noption",
                 view_with(" select a from s.t", {}, "cascaded")},
        // A check option in the option list (pg_dump leaves one there that is not in lower case).
        ViewCase{
            "check option in the options",
            "CREATE VIEW s.v WITH (check_option='LOCAL', security_invoker='on') AS\n SELECT a\n   FROM s.t",
            view_with(" SELECT a\n   FROM s.t", {"security_invoker=on"}, "local")},
        // A query that ends in other words after its last WITH keeps them.
        ViewCase{"ordinality at the end",
                 "CREATE VIEW s.v AS\n SELECT v\n   FROM unnest(ARRAY[1]) WITH ORDINALITY u(v, n)",
                 view("s", "v", " SELECT v\n   FROM unnest(ARRAY[1]) WITH ORDINALITY u(v, n)")},
        ViewCase{"check option words in a string",
                 "CREATE VIEW s.v AS\n SELECT 'WITH LOCAL CHECK OPTION'::text AS w",
                 view("s", "v", " SELECT 'WITH LOCAL CHECK OPTION'::text AS w")},
        ViewCase{"common table expression",
                 "CREATE VIEW s.v AS\n WITH c AS (\n         SELECT 1 AS x\n        )\n SELECT x\n   FROM c",
                 view("s", "v", " WITH c AS (\n         SELECT 1 AS x\n        )\n SELECT x\n   FROM c")},
        ViewCase{"or replace", "CREATE OR REPLACE VIEW s.v AS\n SELECT x\n   FROM s.f() f(x)",
                 view("s", "v", " SELECT x\n   FROM s.f() f(x)")},
        ViewCase{"lower case words", "create view s.v as select 1", view("s", "v", " select 1")},
        ViewCase{"lower case or replace", "create  or replace\nview s.v as select 1",
                 view("s", "v", " select 1")}));

struct ErrorCase {
  const char* label;
  std::string text;
  // Compared in full with one_line(), so the wording of the parsers' errors is fixed by these
  // cases.
  std::string message;
};

// Keeps the parameter short in the report; the statement itself is not printed.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.label;
}

class RelobjViewError : public testing::TestWithParam<ErrorCase> {};

// Both maps hold an entry beforehand, under s.v and s.m, the names most of the failing statements
// use. A parser that stored or cleared anything before it found the error would change one of
// these entries and be caught by the comparisons at the end.
TEST_P(RelobjViewError, FailsAndLeavesTheModelAlone) {
  DumpModel model;
  model.views()[{"s", "v"}] = view("s", "v", "SELECT 1");
  model.materialized_views()[{"s", "m"}] = view("s", "m", " SELECT 2");
  const DumpModel before = model;
  const std::string& text = GetParam().text;
  // This test is case-sensitive, so a case for a materialized view has to begin with the words in
  // upper case and single blanks; otherwise it would be passed to the view parser and fail with
  // another message.
  auto result = text.starts_with("CREATE MATERIALIZED") ? parse_create_matview(model, statement(text))
                                                        : parse_create_view(model, statement(text));
  // Has to stop the test, as the error is read right after it.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().one_line(), GetParam().message);
  EXPECT_EQ(model.views(), before.views());
  // Both maps are compared whichever parser ran, which also rules out an entry written to the
  // wrong one.
  EXPECT_EQ(model.materialized_views(), before.materialized_views());
}

// The words of the statement must match as whole words, so VIEWS is not VIEW. AS counts when it is
// an unquoted keyword outside parentheses: neither the column "AS" nor the AS within the option
// list starts a query. WITH before the AS has to be followed by a parenthesis, for both kinds of
// view; without that check the bare option word would be skipped and lost. The bare name Odd is
// reported without its quotes.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjViewError,
    testing::Values(
        ErrorCase{"bare view name", "CREATE VIEW v AS SELECT 1",
                  "expected a schema-qualified name, got the bare `v` (a pg_dump stream qualifies every "
                  "reference)"},
        ErrorCase{"other leading words", "CREATE OR REPLACE VIEWS s.v AS SELECT 1",
                  "expected the leading words `CREATE VIEW`"},
        ErrorCase{"view without AS", "CREATE VIEW s.v (\"AS\") SELECT 1",
                  "expected `AS <query>` on a CREATE VIEW"},
        ErrorCase{"view with AS only in parentheses", "CREATE VIEW s.v WITH (a AS b)",
                  "expected `AS <query>` on a CREATE VIEW"},
        ErrorCase{"view options without a list", "CREATE VIEW s.v WITH security_barrier AS SELECT 1",
                  "expected an option list after WITH"},
        ErrorCase{"materialized view options without a list",
                  "CREATE MATERIALIZED VIEW s.m WITH fillfactor AS SELECT 1 WITH NO DATA",
                  "expected an option list after WITH"},
        ErrorCase{"bare materialized view name", "CREATE MATERIALIZED VIEW \"Odd\" AS SELECT 1",
                  "expected a schema-qualified name, got the bare `Odd` (a pg_dump stream qualifies every "
                  "reference)"},
        ErrorCase{"materialized view without AS", "CREATE MATERIALIZED VIEW s.m SELECT 1",
                  "expected `AS <query>` on a CREATE MATERIALIZED VIEW"}));

TEST(RelobjCreateView, AReplacedPlaceholderKeepsItsDecorations) {
  // pg_dump breaks a dependency loop by creating the view with a placeholder query, and
  // replaces the query once the objects it needs exist.
  DumpModel model;
  // There is no blank after the line break in the placeholder, so its definition begins directly
  // with SELECT.
  ASSERT_TRUE(parse_create_view(model, statement("CREATE VIEW s.v AS\nSELECT\n    NULL::integer AS x")));
  ViewDef& placeholder = model.views().at({"s", "v"});
  EXPECT_EQ(placeholder.definition, "SELECT\n    NULL::integer AS x");
  // Fills in what later statements of a dump would have attached to the view between its two
  // definitions. The values are set on the stored view through the reference, so the replacing
  // statement meets them in the model.
  placeholder.owner = "app";
  placeholder.comment = "kept";
  placeholder.column_comments.emplace_back("x", "the x");
  placeholder.privileges.push_back(AclEntry{"reader", {"SELECT"}, true, false});
  // Copied once the decorations are in place, and then just the query is changed. The comparison
  // at the end therefore fails if the replacement drops the owner, a comment or a privilege, which
  // is what assigning a fresh ViewDef would do.
  ViewDef expected = placeholder;
  expected.definition = " SELECT x\n   FROM s.f() f(x)";

  // For a view, a second definition under the same name updates the entry; parse_create_matview
  // refuses it instead.
  ASSERT_TRUE(
      parse_create_view(model, statement("CREATE OR REPLACE VIEW s.v AS\n SELECT x\n   FROM s.f() f(x)")));
  // The replacement reuses the entry of the placeholder and adds none.
  ASSERT_EQ(model.views().size(), 1u);
  EXPECT_EQ(model.views().at({"s", "v"}), expected);
}

// The counterpart to the test above: the owner, comments and privileges survive a replacement,
// while the query, the options and the check option are taken from the new statement as a set.
TEST(RelobjCreateView, AReplacingStatementGivesAllTheOptions) {
  // pg_dump creates the placeholder of a view without its options and gives them, check option
  // included, with the replacing statement; a replacement without options leaves none.
  DumpModel model;
  ASSERT_TRUE(parse_create_view(model, statement("CREATE VIEW s.v AS\nSELECT\n    NULL::integer AS a")));
  // The option and the check option come from opposite ends of the statement, the list before AS
  // and the clause after the query, and both must reach a view that had neither.
  ASSERT_TRUE(
      parse_create_view(model, statement("CREATE OR REPLACE VIEW s.v WITH (security_barrier='true') AS\n"
                                         " SELECT a\n   FROM s.t\n  WITH LOCAL CHECK OPTION")));
  EXPECT_EQ(model.views().at({"s", "v"}),
            view_with(" SELECT a\n   FROM s.t", {"security_barrier=true"}, "local"));
  // Without a WITH list or a check option in the statement, the values from the previous step have
  // to be cleared. Setting the fields just when the clauses are present would leave
  // security_barrier and local in place.
  ASSERT_TRUE(parse_create_view(model, statement("CREATE OR REPLACE VIEW s.v AS\n SELECT a\n   FROM s.t")));
  EXPECT_EQ(model.views().at({"s", "v"}), view("s", "v", " SELECT a\n   FROM s.t"));
}

// Holds the parts of the expected view that vary instead of a whole ViewDef, because the
// statements of these cases all create s.m.
struct MatviewCase {
  const char* label;
  std::string text;
  std::string definition;
  std::vector<std::string> reloptions;
  // Parameters that the statement writes with the prefix toast., listed here without it, as the
  // parser records them.
  std::vector<std::string> toast_reloptions;
};

// Reports a case by its label, as for the other parameter types here.
void PrintTo(const MatviewCase& c, std::ostream* os) {
  *os << c.label;
}

class RelobjCreateMatview : public testing::TestWithParam<MatviewCase> {};

// The expected view starts from the plain helper, so no check option, owner or comment may be set
// either.
TEST_P(RelobjCreateMatview, RecordsTheQueryWithoutTheDataClause) {
  DumpModel model;
  auto result = parse_create_matview(model, statement(GetParam().text));
  ASSERT_TRUE(result.has_value()) << result.error().one_line();
  ASSERT_EQ(model.materialized_views().size(), 1u);
  ViewDef expected = view("s", "m", GetParam().definition);
  expected.reloptions = GetParam().reloptions;
  expected.toast_reloptions = GetParam().toast_reloptions;
  // The size check above leaves a single entry, so begin() is the view just parsed; its schema and
  // name are part of the comparison.
  EXPECT_EQ(model.materialized_views().begin()->second, expected);
  // The reverse of the check for plain views: nothing may be filed in the map of ordinary views.
  EXPECT_TRUE(model.views().empty());
}

// The data clause is removed when WITH NO DATA ends the statement, in either case. WITH DATA is
// left in the definition, and the words inside a string are no clause. In the TOAST case the four
// parameters are split by prefix and sorted: fillfactor and autovacuum_enabled=off become
// {autovacuum_enabled=off, fillfactor=70}, and the two with toast. become
// {autovacuum_enabled=false, vacuum_truncate=false}. A line break between the name and WITH is
// ordinary white space.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjCreateMatview,
    testing::Values(
        MatviewCase{"pg_dump",
                    "CREATE MATERIALIZED VIEW s.m AS\n SELECT active,\n    count(*) AS n\n   FROM app.items\n"
                    "  GROUP BY active\n  WITH NO DATA",
                    " SELECT active,\n    count(*) AS n\n   FROM app.items\n  GROUP BY active",
                    {},
                    {}},
        MatviewCase{
            "no data clause", "CREATE MATERIALIZED VIEW s.m AS\n SELECT 1 AS x", " SELECT 1 AS x", {}, {}},
        MatviewCase{"WITH DATA stays",
                    "CREATE MATERIALIZED VIEW s.m AS\n SELECT 1 AS x\n  WITH DATA",
                    " SELECT 1 AS x\n  WITH DATA",
                    {},
                    {}},
        MatviewCase{"lower case data clause",
                    "create materialized view s.m as select 1 with no data",
                    " select 1",
                    {},
                    {}},
        // The query's own top-level WITH (a common table expression, WITH ORDINALITY) comes before
        // the data clause and is not taken for it.
        MatviewCase{
            "common table expression",
            "CREATE MATERIALIZED VIEW s.m AS\n WITH x AS (\n         SELECT t.a\n           FROM s.t\n"
            "        )\n SELECT a\n   FROM x\n  WITH NO DATA",
            " WITH x AS (\n         SELECT t.a\n           FROM s.t\n        )\n SELECT a\n   FROM x",
            {},
            {}},
        MatviewCase{"storage parameters and ordinality",
                    "CREATE MATERIALIZED VIEW s.m\nWITH (fillfactor='50') AS\n SELECT v,\n    n\n"
                    "   FROM unnest(ARRAY[1, 2]) WITH ORDINALITY u(v, n)\n  WITH NO DATA",
                    " SELECT v,\n    n\n   FROM unnest(ARRAY[1, 2]) WITH ORDINALITY u(v, n)",
                    {"fillfactor=50"},
                    {}},
        // pg_dump quotes some values and not others; the TOAST table's parameters are kept apart,
        // both lists sorted.
        MatviewCase{"storage parameters of the TOAST table",
                    "CREATE MATERIALIZED VIEW s.m\nWITH (fillfactor='70', autovacuum_enabled=off, "
                    "toast.vacuum_truncate='false', toast.autovacuum_enabled='false') AS\n SELECT b\n"
                    "   FROM s.t\n  WITH NO DATA",
                    " SELECT b\n   FROM s.t",
                    {"autovacuum_enabled=off", "fillfactor=70"},
                    {"autovacuum_enabled=false", "vacuum_truncate=false"}},
        MatviewCase{"common table expression without data clause",
                    "CREATE MATERIALIZED VIEW s.m AS\n WITH x AS (SELECT 1 AS a) SELECT a FROM x",
                    " WITH x AS (SELECT 1 AS a) SELECT a FROM x",
                    {},
                    {}},
        MatviewCase{"data clause words in a string",
                    "CREATE MATERIALIZED VIEW s.m AS\n SELECT 'WITH NO DATA' AS w",
                    " SELECT 'WITH NO DATA' AS w",
                    {},
                    {}}));

// A materialized view may be defined once in a dump, so the second statement is an error even
// though it is well formed by itself.
TEST(RelobjCreateMatview, ASecondCreateIsRefused) {
  DumpModel model;
  ASSERT_TRUE(
      parse_create_matview(model, statement("CREATE MATERIALIZED VIEW s.m AS SELECT 1 WITH NO DATA")));
  // Taken after the first statement succeeded, so the comparison at the end proves that the first
  // definition, SELECT 1, was not overwritten by SELECT 2.
  const DumpModel first = model;
  auto second = parse_create_matview(model, statement("CREATE MATERIALIZED VIEW s.m AS SELECT 2 WITH NO DATA"));
  ASSERT_FALSE(second);
  // Names both places where the view is defined; they are equal because statement() gives each
  // text the same line.
  EXPECT_EQ(second.error().message(),
            "the dump defines the materialized view \"s\".\"m\" twice: at line 3 and at line 3");
  // Compares the whole model and not just the map of materialized views, so a trace left anywhere
  // by the refused statement would be noticed.
  EXPECT_EQ(model, first);
}

}  // namespace
}  // namespace kt
