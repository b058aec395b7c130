// CREATE POLICY, CREATE STATISTICS and ALTER STATISTICS of a dump.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "dump/kinds/policies.h"
#include "dump/kinds/statistics.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"
#include "dump/sql.h"

namespace kt {

static void PrintTo(const PolicyDef& p, std::ostream* os) {
  *os << '"' << p.schema << "\".\"" << p.table << "\" " << p.name << " command " << p.command << " roles ["
      << join(p.roles, "|") << "] using [" << p.using_expr.value_or("<none>") << "] check ["
      << p.check_expr.value_or("<none>") << "]" << (p.permissive ? " permissive" : " restrictive");
}

// The target and the comment appear when set. A comment is shown by its presence and not its text,
// so two records that differ in comment text alone print alike even though the comparison failed.
static void PrintTo(const StatisticsDef& s, std::ostream* os) {
  *os << '"' << s.schema << "\".\"" << s.name << "\" on \"" << s.table_schema << "\".\"" << s.table_name
      << "\" kinds [" << join(s.kinds, "|") << "] columns [" << join(s.column_names, "|") << "] expressions ["
      << s.expressions.value_or("<none>") << "] owner '" << s.owner << "'"
      << (s.target ? " target " + std::to_string(*s.target) : "") << (s.comment ? " with comment" : "");
}

namespace {

DumpStatement statement(std::string text) {
  return DumpStatement{std::move(text), 42};
}

// The message quotes the offending name, so a row that expects this text has to use exactly `t` as
// its unqualified table or statistics name.
const char kBare[] =
    "expected a schema-qualified name, got the bare `t` (a pg_dump stream qualifies every reference)";

// ---------------------------------------------------------------------------------------------
// Policies

PolicyDef policy(std::string schema, std::string table, std::string name, std::string command,
                 std::vector<std::string> roles, std::optional<std::string> using_expr,
                 std::optional<std::string> check_expr, bool permissive) {
  // The values go in by position. The first four are all strings, so reordering those fields in
  // PolicyDef would still compile here and put the expected values in the wrong places.
  return PolicyDef{std::move(schema), std::move(table),      std::move(name),       std::move(command),
                   std::move(roles),  std::move(using_expr), std::move(check_expr), permissive};
}

// One statement and the record it must produce. The label does no checking; it names the row in
// the test output.
struct PolicyCase {
  const char* label;
  std::string text;
  // The command is held as one character: r for SELECT, a for INSERT, w for UPDATE, d for DELETE
  // and * for ALL. A statement without a FOR clause also expects *. PUBLIC leaves no entry in the
  // roles, so `TO PUBLIC` and no TO clause both expect an empty list.
  PolicyDef expected;
};

// Without this overload googletest would describe the parameter by its raw bytes. It lives in the
// unnamed namespace because PolicyCase does, which is where argument-dependent lookup searches.
void PrintTo(const PolicyCase& c, std::ostream* os) {
  *os << c.label;
}

// INSTANTIATE_TEST_SUITE_P registers these tests as Forms/RelobjCreatePolicy. The plain TEST
// further down with the same suite name is registered without that prefix, so the two don't
// collide although their fixture classes differ.
class RelobjCreatePolicy : public testing::TestWithParam<PolicyCase> {};

// The parser is called directly, without the dispatcher, on a model that starts empty, so the one
// policy found afterwards can have come from this statement alone.
TEST_P(RelobjCreatePolicy, TakesTheStatementApart) {
  DumpModel model;
  auto result = parse_create_policy(model, statement(GetParam().text));
  // This has to be an ASSERT: after a failed parse there may be no element 0 to read below. The
  // streamed text is evaluated when the assertion fails, so error() is not called on a successful
  // result.
  ASSERT_TRUE(result.has_value()) << result.error().one_line();
  ASSERT_EQ(model.policies().size(), 1u);
  // The whole record is compared, so a clause that ends up in the wrong field fails the row even
  // if the field under test is right.
  EXPECT_EQ(model.policies()[0], GetParam().expected);
}

// The records expected for pg_dump's statements are those the live extraction reads for the
// same policies (roles in name order, expressions as the server prints them).
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjCreatePolicy,
    testing::Values(
        PolicyCase{
            "every clause",
            "CREATE POLICY p ON s.t AS RESTRICTIVE FOR UPDATE TO r1, r2 USING ((a > 0)) WITH CHECK ((b > 0))",
            policy("s", "t", "p", "w", {"r1", "r2"}, "(a > 0)", "(b > 0)", false)},
        PolicyCase{
            "pg_dump for select, quoted names",
            "CREATE POLICY \"misc Policy/été\" ON \"Sales/EU\".\"misc_Orders\" FOR SELECT USING ((country <> "
            "'XX'::text))",
            policy("Sales/EU", "misc_Orders", "misc Policy/été", "r", {}, "(country <> 'XX'::text)",
                   std::nullopt, true)},
        PolicyCase{"pg_dump for all",
                   "CREATE POLICY misc_all ON app.misc_accounts USING ((owner_name = CURRENT_USER))",
                   policy("app", "misc_accounts", "misc_all", "*", {}, "(owner_name = CURRENT_USER)",
                          std::nullopt, true)},
        PolicyCase{
            "pg_dump restrictive delete",
            "CREATE POLICY misc_delete ON app.misc_accounts AS RESTRICTIVE FOR DELETE TO kt_e2e_reader USING "
            "(false)",
            policy("app", "misc_accounts", "misc_delete", "d", {"kt_e2e_reader"}, "false", std::nullopt,
                   false)},
        PolicyCase{
            "pg_dump check only",
            "CREATE POLICY misc_insert ON app.misc_accounts AS RESTRICTIVE FOR INSERT TO kt_e2e_owner WITH "
            "CHECK (((balance >= (0)::numeric) AND (region IS NOT NULL)))",
            policy("app", "misc_accounts", "misc_insert", "a", {"kt_e2e_owner"}, std::nullopt,
                   "((balance >= (0)::numeric) AND (region IS NOT NULL))", false)},
        // pg_dump lists the roles in catalog order; the live extraction in name order (byte order).
        PolicyCase{"pg_dump roles",
                   "CREATE POLICY misc_select ON app.misc_accounts FOR SELECT TO kt_e2e_reader, \"Kt_E2E "
                   "\"\"Writer\"\"\" "
                   "USING ((balance >= (0)::numeric))",
                   policy("app", "misc_accounts", "misc_select", "r", {"Kt_E2E \"Writer\"", "kt_e2e_reader"},
                          "(balance >= (0)::numeric)", std::nullopt, true)},
        PolicyCase{"pg_dump roles in catalog order",
                   "CREATE POLICY p1 ON s.t TO zz_role, aa_role USING ((a > 0))",
                   policy("s", "t", "p1", "*", {"aa_role", "zz_role"}, "(a > 0)", std::nullopt, true)},
        PolicyCase{
            "pg_dump using and check",
            "CREATE POLICY misc_update ON app.misc_accounts FOR UPDATE USING ((owner_name = CURRENT_USER)) "
            "WITH CHECK ((balance >= (0)::numeric))",
            policy("app", "misc_accounts", "misc_update", "w", {}, "(owner_name = CURRENT_USER)",
                   "(balance >= (0)::numeric)", true)},
        PolicyCase{"for all", "CREATE POLICY p ON s.t FOR ALL USING (true)",
                   policy("s", "t", "p", "*", {}, "true", std::nullopt, true)},
        PolicyCase{"FOR at the end", "CREATE POLICY p ON s.t FOR",
                   policy("s", "t", "p", "*", {}, {}, {}, true)},
        PolicyCase{"to public", "CREATE POLICY p ON s.t TO PUBLIC USING (true)",
                   policy("s", "t", "p", "*", {}, "true", std::nullopt, true)},
        PolicyCase{"public among roles", "CREATE POLICY p ON s.t TO public, r1",
                   policy("s", "t", "p", "*", {"r1"}, std::nullopt, std::nullopt, true)},
        PolicyCase{"quoted role with a comma",
                   "CREATE POLICY p ON s.t TO \"a,b\", \"Public\" WITH CHECK (true)",
                   policy("s", "t", "p", "*", {"Public", "a,b"}, std::nullopt, "true", true)},
        // The role list ends at WITH even without USING.
        PolicyCase{"roles end at WITH CHECK", "CREATE POLICY p ON s.t FOR INSERT TO r1 WITH CHECK ((b > 0))",
                   policy("s", "t", "p", "a", {"r1"}, std::nullopt, "(b > 0)", true)},
        PolicyCase{"keywords inside the expressions",
                   "CREATE POLICY p ON s.t FOR SELECT USING ((note = 'TO r9 WITH CHECK RESTRICTIVE'::text))",
                   policy("s", "t", "p", "r", {}, "(note = 'TO r9 WITH CHECK RESTRICTIVE'::text)",
                          std::nullopt, true)},
        PolicyCase{"lower case", "create policy p on s.t as restrictive for delete to r using\n(a)",
                   policy("s", "t", "p", "d", {"r"}, "a", std::nullopt, false)}));

// A policy's name is one on its table: the same name on another table is another policy, the
// same name on the same table is refused, naming both lines.
TEST(RelobjCreatePolicy, PoliciesAreAppendedInStatementOrder) {
  DumpModel model;
  ASSERT_TRUE(parse_create_policy(model, statement("CREATE POLICY p ON s.t USING (true)")));
  ASSERT_TRUE(parse_create_policy(model, statement("CREATE POLICY p ON s.u USING (false)")));
  ASSERT_TRUE(parse_create_policy(model, statement("CREATE POLICY a ON s.t USING (a)")));
  // Three policies from three statements: p on s.t and p on s.u coexist because the table is part
  // of a policy's identity.
  ASSERT_EQ(model.policies().size(), 3u);
  EXPECT_EQ(model.policies()[0].using_expr, "true");
  EXPECT_EQ(model.policies()[1].using_expr, "false");
  // In name order `a` would come first. Finding it at index 2 shows that the list keeps the order
  // of the statements.
  EXPECT_EQ(model.policies()[2].name, "a");
  // The expression differs from that of the first p on s.t, and the statement is still refused:
  // table and name decide, not the content.
  auto again = parse_create_policy(model, statement("CREATE POLICY p ON s.t USING (false)"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "the dump defines the policy \"p\" on \"s\".\"t\" twice: at line 42 and at line 42");
  EXPECT_EQ(model.policies().size(), 3u);
}

// policy_role turns one element of a TO list into a role name, or into nullopt when the element
// adds no role. Surrounding blanks and quotes are removed and doubled quotes become single.
TEST(RelobjPolicyRole, DropsEmptyAndPublicElements) {
  EXPECT_EQ(policy_role(" r1 "), "r1");
  EXPECT_EQ(policy_role("\"Mixed \"\"Role\"\"\""), "Mixed \"Role\"");
  EXPECT_EQ(policy_role(" "), std::nullopt);
  EXPECT_EQ(policy_role("PUBLIC"), std::nullopt);
  // Quoting does not protect the lower-case spelling. Unquoted PUBLIC and Public fold to public
  // and the quoted form already reads public, so all three give the same name and are dropped.
  EXPECT_EQ(policy_role("\"public\""), std::nullopt);
  EXPECT_EQ(policy_role("Public"), std::nullopt);
  // A role whose name only differs from PUBLIC in its letter case is a role of its own.
  EXPECT_EQ(policy_role("\"Public\""), "Public");
}

// ---------------------------------------------------------------------------------------------
// Statistics

StatisticsDef statistics(std::string schema, std::string name, std::string table_schema,
                         std::string table_name, std::vector<std::string> kinds,
                         std::vector<std::string> columns, std::optional<std::string> expressions) {
  // Filled field by field because owner, target and comment are left at their defaults. Comparing
  // against this record thus also checks that CREATE STATISTICS sets none of the three.
  StatisticsDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.table_schema = std::move(table_schema);
  def.table_name = std::move(table_name);
  def.kinds = std::move(kinds);
  def.column_names = std::move(columns);
  def.expressions = std::move(expressions);
  return def;
}

// What the parser must record when the statement has no kind list and more than one key. The order
// counts, since the vectors are compared element by element.
const std::vector<std::string> kAllKinds = {"ndistinct", "dependencies", "mcv"};

// The counterpart of PolicyCase. The expected record serves twice: its schema and name are also
// the key under which the test looks the parsed object up.
struct StatisticsCase {
  const char* label;
  std::string text;
  // The expressions are one string, joined with a comma and a blank in statement order, while the
  // plain columns are a list of unquoted names. For `balance, lower(owner_name)` that is the
  // column balance and the string lower(owner_name).
  StatisticsDef expected;
};

void PrintTo(const StatisticsCase& c, std::ostream* os) {
  *os << c.label;
}

// As with the policy fixture, the Forms/ prefix keeps these apart from the plain TEST of the same
// suite name below.
class RelobjCreateStatistics : public testing::TestWithParam<StatisticsCase> {};

TEST_P(RelobjCreateStatistics, TakesTheStatementApart) {
  DumpModel model;
  auto result = parse_create_statistics(model, statement(GetParam().text));
  ASSERT_TRUE(result.has_value()) << result.error().one_line();
  const StatisticsDef& expected = GetParam().expected;
  ASSERT_EQ(model.statistics().size(), 1u);
  // Checked before at() so that an object stored under another key is reported as a failed
  // assertion here. The key is the object's own schema and name, which can differ from its
  // table's: \"Sales/EU\" holds statistics on a table in app.
  ASSERT_TRUE(model.statistics().contains({expected.schema, expected.name}));
  EXPECT_EQ(model.statistics().at({expected.schema, expected.name}), expected);
}

// pg_dump writes the server's own key list: the plain columns first, then every expression,
// an expression in parentheses unless it is a bare function call; it leaves the kind list out
// when every kind is built.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjCreateStatistics,
    testing::Values(
        StatisticsCase{
            "pg_dump all kinds",
            "CREATE STATISTICS \"Sales/EU\".\"misc Stats\" ON id, owner_name FROM app.misc_accounts",
            statistics("Sales/EU", "misc Stats", "app", "misc_accounts", kAllKinds, {"id", "owner_name"},
                       std::nullopt)},
        StatisticsCase{
            "pg_dump chosen kinds",
            "CREATE STATISTICS app.misc_stats_kinds (ndistinct, mcv) ON id, region FROM app.misc_accounts",
            statistics("app", "misc_stats_kinds", "app", "misc_accounts", {"ndistinct", "mcv"},
                       {"id", "region"}, std::nullopt)},
        StatisticsCase{
            "pg_dump function call",
            "CREATE STATISTICS app.misc_stats_expr ON balance, lower(owner_name) FROM app.misc_accounts",
            statistics("app", "misc_stats_expr", "app", "misc_accounts", kAllKinds, {"balance"},
                       "lower(owner_name)")},
        StatisticsCase{
            "pg_dump expressions only",
            "CREATE STATISTICS app.misc_stats_exprs_only (dependencies) ON lower(region), (balance * "
            "2::numeric) FROM app.misc_accounts",
            statistics("app", "misc_stats_exprs_only", "app", "misc_accounts", {"dependencies"}, {},
                       "lower(region), (balance * 2::numeric)")},
        StatisticsCase{
            "pg_dump quoted column, cast and operator in a call",
            "CREATE STATISTICS s.st_mixed ON \"Mixed Col\", (a::text), lower(b || 'y'::text) FROM s.t",
            statistics("s", "st_mixed", "s", "t", kAllKinds, {"Mixed Col"},
                       "(a::text), lower(b || 'y'::text)")},
        // One expression alone builds expression statistics only: no kind list.
        StatisticsCase{"pg_dump one expression", "CREATE STATISTICS s.st_one_expr ON (a + 1) FROM s.t",
                       statistics("s", "st_one_expr", "s", "t", {}, {}, "(a + 1)")},
        StatisticsCase{"kinds lower-cased", "CREATE STATISTICS s.st (ndistinct, MCV) ON a, b FROM s.t",
                       statistics("s", "st", "s", "t", {"ndistinct", "mcv"}, {"a", "b"}, std::nullopt)},
        StatisticsCase{"parenthesised function call",
                       "CREATE STATISTICS s.st ON (lower(a)), \"B\" FROM \"Other\".\"T\"",
                       statistics("s", "st", "Other", "T", kAllKinds, {"B"}, "(lower(a))")},
        StatisticsCase{"commas inside calls", "create statistics s.st on coalesce(a, b), lower(c) from s.t",
                       statistics("s", "st", "s", "t", kAllKinds, {}, "coalesce(a, b), lower(c)")},
        StatisticsCase{"keywords in quoted names",
                       "CREATE STATISTICS \"on\".\"from\" ON \"ON\", \"FROM\" FROM s.t",
                       statistics("on", "from", "s", "t", kAllKinds, {"ON", "FROM"}, std::nullopt)}));

TEST(RelobjCreateStatistics, ASecondCreateIsRefused) {
  DumpModel model;
  ASSERT_TRUE(parse_create_statistics(model, statement("CREATE STATISTICS s.st ON a, b FROM s.t")));
  // Copied after the first CREATE, so the last comparison covers the complete model and not just
  // the statistics.
  const DumpModel first = model;
  // Kinds and columns both differ from the first statement. If the second one replaced or merged
  // into the stored record, the comparison with the copy would show it.
  auto second = parse_create_statistics(model, statement("CREATE STATISTICS s.st (mcv) ON c, d FROM s.t"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "the dump defines the statistics object \"s\".\"st\" twice: at line 42 and at line 42");
  EXPECT_EQ(model, first);
}

// statistics_keys receives elements that are already split, so the comma in `s.f(a, b)` belongs to
// a single element. An element with a call or parentheses counts as an expression; a name, quoted
// or not, counts as a column.
TEST(RelobjStatisticsKeys, TellsColumnsFromExpressions) {
  // Seven elements go in and the empty one is skipped. That leaves the columns a, Mixed \"Col\"
  // and $x plus three expressions, hence the 6 at the end.
  EXPECT_EQ(statistics_keys({"a", " \"Mixed \"\"Col\"\"\" ", "", "f(a)", "(a + 1)", "s.f(a, b)", "$x"}),
            (StatisticsKeys{{"a", "Mixed \"Col\"", "$x"}, "f(a), (a + 1), s.f(a, b)", 6}));
  EXPECT_EQ(statistics_keys({}), StatisticsKeys{});
}

// ---------------------------------------------------------------------------------------------
// ALTER STATISTICS

TEST(RelobjAlterStatistics, SetsTheTarget) {
  // The rows reach both ends of int32_t; 2147483648, one past the upper end, is among the refused
  // inputs further down. 0 and -1 are stored as given and are not treated as an unset target.
  for (const auto& [text, target] : std::vector<std::pair<std::string, int32_t>>{
           {"ALTER STATISTICS app.misc_stats_expr SET STATISTICS 500", 500},
           {"ALTER STATISTICS app.misc_stats_expr SET STATISTICS 0", 0},
           {"ALTER STATISTICS app.misc_stats_expr SET STATISTICS -1", -1},
           {"alter statistics app.misc_stats_expr set statistics\n 2147483647", 2147483647},
           {"ALTER STATISTICS app.misc_stats_expr SET STATISTICS -2147483648", -2147483648},
       }) {
    // A new model for each text, so a target set by an earlier row cannot make a later one pass.
    DumpModel model;
    ASSERT_TRUE(parse_create_statistics(
        model,
        statement(
            "CREATE STATISTICS app.misc_stats_expr ON balance, lower(owner_name) FROM app.misc_accounts")));
    // The expected record is the parsed one with just the target changed. Comparing the complete
    // record then proves that ALTER leaves the kinds, keys and expressions as they were.
    StatisticsDef expected = model.statistics().at({"app", "misc_stats_expr"});
    expected.target = target;
    auto result = parse_alter_statistics(model, statement(text));
    ASSERT_TRUE(result.has_value()) << text << ": " << result.error().one_line();
    EXPECT_EQ(model.statistics().at({"app", "misc_stats_expr"}), expected) << text;
  }
}

// Without SET the statement is the ownership parser's: the outcome is the one it gives.
TEST(RelobjAlterStatistics, OtherFormsGoToTheOwnershipParser) {
  // An owner change on a known object, the same on an unknown one, and a form that is neither SET
  // nor OWNER TO.
  for (const char* text : {"ALTER STATISTICS s.st OWNER TO app", "ALTER STATISTICS s.missing OWNER TO app",
                           "ALTER STATISTICS s.st RENAME TO other"}) {
    DumpModel model;
    ASSERT_TRUE(parse_create_statistics(model, statement("CREATE STATISTICS s.st ON a, b FROM s.t")));
    // Copied before either parser runs, so both start from the same state and neither sees the
    // other's changes.
    DumpModel reference = model;
    auto ours = parse_alter_statistics(model, statement(text));
    auto theirs = apply_owner(reference, statement(text));
    // The test does not fix which texts succeed, only that both parsers agree. A change in what
    // apply_owner accepts therefore needs no change here. Agreement has to be asserted first,
    // because the errors read below exist on both sides just when both failed.
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << text;
    if (!ours) {
      EXPECT_EQ(ours.error().one_line(), theirs.error().one_line()) << text;
    }
    // Also checked when both fail, so the two must agree on what a refused statement leaves
    // behind.
    EXPECT_EQ(model.statistics(), reference.statistics()) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Errors

struct ErrorCase {
  const char* label;
  std::string text;
  // Compared in full with one_line(), not with message() as in the tests for repeated definitions.
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.label;
}

// One fixture serves three parsers; the beginning of each row's text selects which one runs.
class RelobjPolicyStatisticsError : public testing::TestWithParam<ErrorCase> {};

TEST_P(RelobjPolicyStatisticsError, FailsAndLeavesTheModelAlone) {
  DumpModel model;
  // Both objects are created first so that the ALTER rows on s.st have a target. Several CREATE
  // rows reuse the names p on s.t and s.st and still expect a syntax message, so a malformed
  // statement has to be reported as such before the name is found to be taken.
  ASSERT_TRUE(parse_create_policy(model, statement("CREATE POLICY p ON s.t USING (true)")));
  ASSERT_TRUE(parse_create_statistics(model, statement("CREATE STATISTICS s.st ON a, b FROM s.t")));
  const DumpModel before = model;
  const std::string& text = GetParam().text;
  DumpStatement s = statement(text);
  // Any text that starts with neither CREATE form goes to parse_alter_statistics, so a row for
  // another kind of statement needs its own branch here.
  Result<void> result = starts_with_words(text, "CREATE POLICY")       ? parse_create_policy(model, s)
                        : starts_with_words(text, "CREATE STATISTICS") ? parse_create_statistics(model, s)
                                                                       : parse_alter_statistics(model, s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().one_line(), GetParam().message);
  // The seeded policy and statistics object must survive unchanged. The comparison covers these
  // two collections, not the complete model.
  EXPECT_EQ(model.policies(), before.policies());
  EXPECT_EQ(model.statistics(), before.statistics());
}

// Some rows also fix the order of the checks. `SET STATISTICS abc` names the unknown s.missing yet
// expects the complaint about the number, so the target is read before the object is looked up. In
// `(ndistinct ON a, b FROM s.t` the parenthesis is never closed, so ON lies inside it and does not
// count as the keyword.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjPolicyStatisticsError,
    testing::Values(ErrorCase{"policy without ON", "CREATE POLICY p USING (true)",
                              "expected `ON <table>` on a CREATE POLICY"},
                    ErrorCase{"policy on a bare table", "CREATE POLICY p ON t USING (true)", kBare},
                    ErrorCase{"USING without parentheses", "CREATE POLICY p ON s.t USING true",
                              "expected a parenthesized policy expression list"},
                    ErrorCase{"CHECK without parentheses", "CREATE POLICY p ON s.t WITH CHECK b > 0",
                              "expected a parenthesized policy expression list"},
                    ErrorCase{"unclosed expression", "CREATE POLICY p ON s.t USING ((a > 0)",
                              "unbalanced parentheses"},
                    ErrorCase{"statistics without ON", "CREATE STATISTICS s.st (mcv) FROM s.t",
                              "expected `ON <keys>` on a CREATE STATISTICS"},
                    ErrorCase{"statistics with ON only in parentheses",
                              "CREATE STATISTICS s.st (ndistinct ON a, b FROM s.t",
                              "expected `ON <keys>` on a CREATE STATISTICS"},
                    ErrorCase{"statistics without FROM", "CREATE STATISTICS s.st ON a, b",
                              "expected `FROM <table>` on a CREATE STATISTICS"},
                    ErrorCase{"statistics on a bare table", "CREATE STATISTICS s.st ON a, b FROM t", kBare},
                    ErrorCase{"bare statistics name", "CREATE STATISTICS t ON a, b FROM s.t", kBare},
                    ErrorCase{"target for an unknown object", "ALTER STATISTICS s.missing SET STATISTICS 10",
                              "ALTER STATISTICS for an object the dump never created"},
                    ErrorCase{"target that is no number", "ALTER STATISTICS s.missing SET STATISTICS abc",
                              "expected a numeric statistics target, got `abc`"},
                    ErrorCase{"target with a fraction", "ALTER STATISTICS s.st SET STATISTICS 1.5",
                              "expected a numeric statistics target, got `1.5`"},
                    ErrorCase{"target out of range", "ALTER STATISTICS s.st SET STATISTICS 2147483648",
                              "expected a numeric statistics target, got `2147483648`"},
                    ErrorCase{"target on a bare name", "ALTER STATISTICS t SET STATISTICS 5", kBare}));

}  // namespace
}  // namespace kt
