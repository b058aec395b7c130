// CREATE INDEX, ALTER INDEX … ATTACH PARTITION and … ALTER COLUMN … SET STATISTICS, CREATE
// TRIGGER and CREATE RULE of a dump.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalog/indexes.h"
#include "dump/finish.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"
#include "dump/sql.h"

namespace kt {

// googletest looks PrintTo up by argument-dependent lookup, so it has to stand in kt, the
// namespace of IndexDef; inside the unnamed namespace below it would not be found. The name and
// definition are all it writes: two indexes that differ in column_statistics alone print the same
// text.
[[maybe_unused]] static void PrintTo(const IndexDef& i, std::ostream* os) {
  *os << i.name << " [" << i.definition << "]";
}
[[maybe_unused]] static void PrintTo(const TriggerDef& t, std::ostream* os) {
  *os << t.name << " [" << t.definition << "]";
}
static void PrintTo(const RuleDef& r, std::ostream* os) {
  *os << r.schema << "." << r.table << " " << r.name << " [" << r.definition << "]";
}

namespace {

DumpStatement statement(std::string text) {
  return DumpStatement{std::move(text), 11};
}

// Expected value for an index without statistics targets: the last member stays empty, so
// comparing with it also checks that the parser recorded none.
IndexDef index(std::string name, std::string definition) {
  return IndexDef{std::move(name), std::move(definition), {}};
}

// Reduces a table's indexes to their names in stored order, for tests where the order is the point
// and the definitions would be noise. The table is looked up with at(), so it must have a group in
// the model; a group expected to be gone is checked with contains() instead.
std::vector<std::string> index_names(const DumpModel& model, const DumpKey& table) {
  std::vector<std::string> names;
  for (const IndexDef& def : model.indexes().at(table).indexes) names.push_back(def.name);
  return names;
}

// Applies statements in order, stopping at the first failure.
void apply(DumpModel& model, const std::vector<std::string>& texts) {
  // Picks the parser from the words of the statement. ALTER INDEX and CREATE RULE are recognized
  // by their leading words, whatever their case. The search for TRIGGER covers CREATE TRIGGER and
  // CREATE CONSTRAINT TRIGGER alike, but it is case-sensitive and looks through the whole text.
  // Anything left goes to the index parser, so an index statement with TRIGGER in a name would
  // take the wrong branch.
  for (const std::string& text : texts) {
    DumpStatement s = statement(text);
    Result<void> result = starts_with_words(text, "ALTER INDEX")      ? alter_index_attach(model, s)
                          : starts_with_words(text, "CREATE RULE")    ? parse_create_rule(model, s)
                          : text.find("TRIGGER") != std::string::npos ? parse_create_trigger(model, s)
                                                                      : parse_create_index(model, s);
    // A fatal assertion returns from this helper, not from the test that called it. After a
    // failure the test goes on with a model that lacks the remaining statements, so later failures
    // in the same test can be mere consequences of this one.
    ASSERT_TRUE(result.has_value()) << text << ": " << result.error().one_line();
  }
}

// ---------------------------------------------------------------------------------------------
// Indexes

TEST(RelobjCreateIndex, FilesIndexesPerTableWithTheStatementAsDefinition) {
  // The third statement has quoted names: the doubled quotes in it stand for one each, so the
  // index is filed as Odd "Idx" while its definition keeps the statement exactly as written,
  // quotes included.
  const std::string a = "CREATE INDEX tg_parent_lower_name_idx ON app.tg_parent USING btree (lower(name))";
  const std::string b = "CREATE INDEX tg_parent_name_idx ON app.tg_parent USING btree (name)";
  const std::string c = "CREATE INDEX \"Odd \"\"Idx\"\"\" ON \"Sales/EU\".\"Orders\" USING btree (id)";
  DumpModel model;
  apply(model, {a, b, c});
  // Three statements but two groups, since the first two indexes share a table. The assertion is
  // fatal because the lookups below need both groups.
  ASSERT_EQ(model.indexes().size(), 2u);
  EXPECT_EQ(model.indexes().at({"app", "tg_parent"}),
            (TableIndexes{
                "app", "tg_parent", {index("tg_parent_lower_name_idx", a), index("tg_parent_name_idx", b)}}));
  EXPECT_EQ(model.indexes().at({"Sales/EU", "Orders"}),
            (TableIndexes{"Sales/EU", "Orders", {index("Odd \"Idx\"", c)}}));
}

// ONLY is a keyword here and not part of the table's name. It stays in the recorded definition,
// which is the whole statement, and is dropped when the index is rendered, where the closing
// semicolon is added as well.
TEST(RelobjCreateIndex, OnOnlyIsFiledUnderThePartitionedTable) {
  const std::string text = "CREATE INDEX tg_measures_at_idx ON ONLY app.tg_measures USING btree (at)";
  DumpModel model;
  apply(model, {text});
  EXPECT_EQ(model.indexes().at({"app", "tg_measures"}),
            (TableIndexes{"app", "tg_measures", {index("tg_measures_at_idx", text)}}));
  // The renderer writes it with ON alone.
  EXPECT_EQ(render_indexes(model.indexes().at({"app", "tg_measures"})),
            "CREATE INDEX tg_measures_at_idx ON app.tg_measures USING btree (at);\n");
}

// pg_dump writes a table's indexes in name order; the live extraction lists the plain ones
// first, then the unique ones.
TEST(RelobjCreateIndex, UniqueIndexesFollowThePlainOnes) {
  // The statements arrive in name order with plain and unique indexes mixed. The last one is in
  // lower case, so the unique keyword has to be recognized in either case.
  DumpModel model;
  apply(model, {
                   "CREATE UNIQUE INDEX \"B_idx\" ON s.t USING btree (a)",
                   "CREATE INDEX a_idx ON s.t USING btree (b)",
                   "CREATE UNIQUE INDEX c_unique ON s.t USING btree (c)",
                   "CREATE INDEX d_idx ON s.t USING btree (d)",
                   "create unique index e_unique on s.t using btree (e)",
               });
  // Arrival order is B_idx, a_idx, c_unique, d_idx, e_unique. The two plain ones move to the front
  // and the three unique ones follow, each group still in its own order. finish_dump_tree is not
  // called, so this order already holds after parsing.
  EXPECT_EQ(index_names(model, {"s", "t"}),
            (std::vector<std::string>{"a_idx", "d_idx", "B_idx", "c_unique", "e_unique"}));
}

// For a partitioned table pg_dump writes each index before the partitions' index it attaches,
// in the order of those: the live order is the names' all the same.
TEST(RelobjCreateIndex, APartitionedTablesIndexesComeInNameOrder) {
  // The indexes of s.events arrive as u, m, a, b, z, which is not name order, so appending each to
  // its plain or unique group would give m, a, z, u, b. The indexes of s.events_1 in between
  // belong to another group and have no part in the order.
  DumpModel model;
  apply(model, {
                   "CREATE UNIQUE INDEX events_u ON ONLY s.events USING btree (kind, at)",
                   "CREATE UNIQUE INDEX events_1_kind_at_idx ON s.events_1 USING btree (kind, at)",
                   "CREATE INDEX events_m ON ONLY s.events USING btree (kind)",
                   "CREATE INDEX events_1_kind_idx ON s.events_1 USING btree (kind)",
                   "CREATE INDEX events_a ON ONLY s.events USING btree (at)",
                   "CREATE INDEX events_1_at_idx ON s.events_1 USING btree (at)",
                   "CREATE UNIQUE INDEX events_b ON ONLY s.events USING btree (note, at)",
                   "CREATE INDEX events_z ON ONLY s.events USING btree (note)",
               });
  EXPECT_EQ(index_names(model, {"s", "events"}),
            (std::vector<std::string>{"events_a", "events_m", "events_z", "events_b", "events_u"}));
}

// ALTER INDEX … ALTER COLUMN n SET STATISTICS sets the target of that column of the index,
// which pg_dump has created before; a later target of the same column replaces the earlier one.
TEST(RelobjAlterIndex, SetsTheStatisticsTargetOfAColumn) {
  // The index has two expression columns, which have no names of their own, so the statements
  // address them by position, counted from 1. The word COLUMN is optional, a trailing semicolon is
  // accepted, and a target of 0 is a value to record like others.
  DumpModel model;
  apply(model, {
                   "CREATE INDEX \"Odd Idx\" ON s.t USING btree (lower(a), (b + 1))",
                   "ALTER INDEX s.\"Odd Idx\" ALTER COLUMN 2 SET STATISTICS 250;",
                   "alter index s.\"Odd Idx\" alter 1 set statistics 0",
                   "ALTER INDEX s.\"Odd Idx\" ALTER COLUMN 2 SET STATISTICS 300",
               });
  // Column 2 first gets 250, then column 1 gets 0 and is placed ahead of it, then 300 takes the
  // place of 250. The result holds one pair for each column, ordered by column number and not by
  // the order of the statements.
  EXPECT_EQ(model.indexes().at({"s", "t"}).indexes.at(0).column_statistics,
            (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 300}}));
}

// Covers definitions with a collation, INCLUDE, an expression and a WHERE clause, none of which
// influence the order: being unique comes first, then the name.
TEST(RelobjCreateIndex, TheFixtureIndexesComeInTheLiveOrder) {
  DumpModel model;
  apply(
      model,
      {
          "CREATE INDEX \"Tg Parent \"\"Odd\"\" Idx\" ON app.tg_parent USING btree (name COLLATE \"C\" DESC "
          "NULLS LAST) INCLUDE (region)",
          "CREATE UNIQUE INDEX tg_parent_a_unique_idx ON app.tg_parent USING btree (name, starts)",
          "CREATE INDEX tg_parent_lower_name_idx ON app.tg_parent USING btree (lower(name))",
          "CREATE INDEX tg_parent_name_idx ON app.tg_parent USING btree (name)",
          "CREATE INDEX tg_parent_recent_idx ON app.tg_parent USING btree (starts) WHERE (ends IS NULL)",
          "CREATE INDEX tg_parent_span_idx ON app.tg_parent USING btree (starts, ends DESC)",
      });
  // "Tg Parent" leads because an upper-case T sorts before a lower-case t when names are compared
  // by bytes. The unique index was the second to arrive and ends up last, although its name sorts
  // before the other tg_parent_ names.
  EXPECT_EQ(
      index_names(model, {"app", "tg_parent"}),
      (std::vector<std::string>{"Tg Parent \"Odd\" Idx", "tg_parent_lower_name_idx", "tg_parent_name_idx",
                                "tg_parent_recent_idx", "tg_parent_span_idx", "tg_parent_a_unique_idx"}));
}

// The indexes are set up for three outcomes: tg_measures_2024 loses one of two, tg_measures_2025
// loses its only one, and other.t has an index whose name equals that of an attached one, which
// shows that the match takes the schema into account.
TEST(RelobjAttachPartition, RemovesTheChildIndexAndItsEmptyGroup) {
  DumpModel model;
  apply(model, {
                   "CREATE INDEX tg_measures_at_idx ON ONLY app.tg_measures USING btree (at)",
                   "CREATE INDEX tg_measures_2024_at_idx ON app.tg_measures_2024 USING btree (at)",
                   "CREATE INDEX tg_measures_2024_value_idx ON app.tg_measures_2024 USING btree (value)",
                   "CREATE INDEX tg_measures_2025_at_idx ON app.tg_measures_2025 USING btree (at)",
                   "CREATE INDEX tg_measures_2024_at_idx ON other.t USING btree (at)",
               });
  // apply() expects success for each of these, the pair of primary key indexes included. An ATTACH
  // naming indexes the model does not hold is therefore accepted, unlike SET STATISTICS, which
  // fails for an unknown index.
  apply(model, {
                   "ALTER INDEX app.tg_measures_at_idx ATTACH PARTITION app.tg_measures_2024_at_idx",
                   "ALTER INDEX app.tg_measures_at_idx ATTACH PARTITION app.tg_measures_2025_at_idx",
                   // A primary key's index is no index of the model: nothing changes.
                   "ALTER INDEX app.tbl_measurements_pkey ATTACH PARTITION app.tbl_measurements_2024_pkey",
               });
  // Which attached indexes go is settled once the dump is read.
  finish_dump_tree(model);
  // One of the two indexes is left, so the group stays with the other.
  EXPECT_EQ(index_names(model, {"app", "tg_measures_2024"}),
            std::vector<std::string>{"tg_measures_2024_value_idx"});
  // Its only index was attached, and the group is erased with it; an empty group would still count
  // as an entry when the models of two sides are compared.
  EXPECT_FALSE(model.indexes().contains({"app", "tg_measures_2025"}));
  // The parent's index is the one that stands for the whole partition tree, so it must outlive the
  // indexes attached to it.
  EXPECT_EQ(index_names(model, {"app", "tg_measures"}), std::vector<std::string>{"tg_measures_at_idx"});
  // An index of the same name in another schema stays.
  EXPECT_EQ(index_names(model, {"other", "t"}), std::vector<std::string>{"tg_measures_2024_at_idx"});
}

// The replica identity or clustering of a partition on its index goes with the index once that
// is attached to its parent's under the name the server gives it: the live extraction writes
// neither for the partition.
TEST(RelobjAttachPartition, TakesTheReplicaIdentityAndClusteringOnTheIndexAlong) {
  // The names m_1_id_at_idx and m_2_id_at_idx have the form PostgreSQL generates from table,
  // columns and the suffix idx, which is what makes these two indexes go. The two _note indexes
  // are not attached to anything, so both groups survive and their remaining fields can be
  // inspected.
  DumpModel model;
  apply(model, {
                   "CREATE UNIQUE INDEX m_key ON ONLY app.m USING btree (id, at)",
                   "CREATE UNIQUE INDEX m_1_id_at_idx ON app.m_1 USING btree (id, at)",
                   "CREATE INDEX m_1_note ON app.m_1 USING btree (note)",
                   "CREATE UNIQUE INDEX m_2_id_at_idx ON app.m_2 USING btree (id, at)",
                   "CREATE INDEX m_2_note ON app.m_2 USING btree (note)",
               });
  // The marks are set on the model directly instead of by parsing statements. The two partitions
  // differ on purpose: m_1 is clustered on an index that stays, m_2 has both marks on the index
  // that goes. The references point into the model and are used only before finish_dump_tree,
  // which can erase groups.
  TableIndexes& first = model.indexes().at({"app", "m_1"});
  first.replica_identity_index = "m_1_id_at_idx";
  first.cluster_index = "m_1_note";
  TableIndexes& second = model.indexes().at({"app", "m_2"});
  second.replica_identity_index = "m_2_id_at_idx";
  second.cluster_index = "m_2_id_at_idx";
  model.indexes().at({"app", "m"}).replica_identity_index = "m_key";
  apply(model, {
                   "ALTER INDEX app.m_key ATTACH PARTITION app.m_1_id_at_idx",
                   "ALTER INDEX app.m_key ATTACH PARTITION app.m_2_id_at_idx",
               });
  finish_dump_tree(model);
  // The replica identity is cleared with its index, while the clustering on m_1_note remains: each
  // mark is judged by the index it names, not by whether the table lost one. For m_2 below, both
  // marks are cleared.
  EXPECT_EQ(model.indexes().at({"app", "m_1"}),
            (TableIndexes{"app",
                          "m_1",
                          {index("m_1_note", "CREATE INDEX m_1_note ON app.m_1 USING btree (note)")},
                          "",
                          "m_1_note"}));
  EXPECT_EQ(
      model.indexes().at({"app", "m_2"}),
      (TableIndexes{
          "app", "m_2", {index("m_2_note", "CREATE INDEX m_2_note ON app.m_2 USING btree (note)")}, "", ""}));
  // The parent's own index was not attached to another, so the mark on it stays.
  EXPECT_EQ(model.indexes().at({"app", "m"}).replica_identity_index, "m_key");
}

// ---------------------------------------------------------------------------------------------
// Triggers and rules

TEST(RelobjCreateTrigger, FilesTriggersUnderTheTableAfterOn) {
  // The table is the name after the keyword ON. The quoted column "on" in the UPDATE OF list comes
  // earlier and must be read as an identifier; taken for the keyword, it would leave the parser
  // without the right table.
  const std::string update_of =
      "CREATE TRIGGER \"Audit\" BEFORE UPDATE OF name, \"on\" ON app.tg_parent FOR EACH ROW EXECUTE FUNCTION "
      "app.tg_touch()";
  const std::string constraint =
      "CREATE CONSTRAINT TRIGGER tg_child_check AFTER INSERT ON app.tg_child DEFERRABLE INITIALLY DEFERRED "
      "FOR EACH "
      "ROW EXECUTE FUNCTION app.tg_ignore()";
  const std::string second =
      "CREATE TRIGGER a_first AFTER DELETE ON app.tg_parent FOR EACH STATEMENT EXECUTE "
      "FUNCTION app.tg_touch()";
  DumpModel model;
  apply(model, {update_of, constraint, second});
  // Two triggers on app.tg_parent and one on app.tg_child make two groups. A constraint trigger is
  // filed in the same way as a plain one, with its deferral clauses kept in the definition.
  ASSERT_EQ(model.triggers().size(), 2u);
  EXPECT_EQ(model.triggers().at({"app", "tg_parent"}),
            (TableTriggers{"app", "tg_parent", {{"Audit", update_of, {}}, {"a_first", second, {}}}}));
  EXPECT_EQ(model.triggers().at({"app", "tg_child"}),
            (TableTriggers{"app", "tg_child", {{"tg_child_check", constraint, {}}}}));
  // Triggers have a container of their own; handling them must not leave an empty index group
  // behind for the table.
  EXPECT_TRUE(model.indexes().empty());
}

// The first rule names its table twice, after ON INSERT TO and again in its action. The second has
// an action on app.tg_log although it belongs to a quoted view, so the table must come from the TO
// of the event and not from the action.
TEST(RelobjCreateRule, FilesRulesInStatementOrder) {
  const std::string on_table =
      "CREATE RULE tg_log_copy AS\n    ON INSERT TO app.tg_log\n   WHERE (new.note IS NOT NULL) DO  INSERT "
      "INTO "
      "app.tg_log (id, note)\n  VALUES ((- new.id), NULL::text)";
  const std::string on_view =
      "CREATE RULE \"Upd\" AS\n    ON UPDATE TO \"Sales/EU\".\"Order View\" DO INSTEAD  UPDATE app.tg_log "
      "SET note = "
      "new.note\n  WHERE (tg_log.id = old.id)";
  // The name of a rule is one on its table: on another table it is another rule.
  const std::string on_other = "CREATE RULE tg_log_copy AS\n    ON INSERT TO app.other DO INSTEAD NOTHING";
  DumpModel model;
  apply(model, {on_table, on_view, on_other});
  // Rules form one sequence across all tables, unlike indexes and triggers, which are grouped by
  // table. The rule on the view stands between the two on app tables because its statement did.
  const std::vector<RuleDef> expected = {{"app", "tg_log", "tg_log_copy", on_table, {}},
                                         {"Sales/EU", "Order View", "Upd", on_view, {}},
                                         {"app", "other", "tg_log_copy", on_other, {}}};
  EXPECT_EQ(model.rules(), expected);
  // Schema, table and rule name together identify a rule. Repeating the first statement collides
  // on all three, whereas on_other above shares just the rule name and was accepted.
  auto again = parse_create_rule(model, statement(on_table));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(),
            "the dump defines the rule \"tg_log_copy\" on \"app\".\"tg_log\" twice: at line 11 and at line 11");
  // The refused statement neither adds a second entry nor alters the first.
  EXPECT_EQ(model.rules(), expected);
}

// ---------------------------------------------------------------------------------------------
// Errors

struct ErrorCase {
  // Shown by PrintTo when a case fails; it takes no part in the check.
  const char* label;
  std::string text;
  // The complete text of one_line(), compared for equality, so a change in the wording of a
  // parser's error has to be repeated here.
  std::string message;
};

// ErrorCase lives in the unnamed namespace, so its PrintTo belongs there as well for googletest to
// find it. The label keeps the parameter readable in a report instead of dumping the statement and
// message.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.label;
}

class RelobjTableObjectError : public testing::TestWithParam<ErrorCase> {};

// The model is seeded with an index, a trigger and a rule, so a parser that damages existing
// entries before failing is noticed, not just one that adds something. The index s.i also has to
// exist for the cases with a bad column action: they are meant to fail on the action and not on an
// unknown index.
TEST_P(RelobjTableObjectError, FailsAndLeavesTheModelAlone) {
  DumpModel model;
  apply(model, {"CREATE INDEX i ON s.t USING btree (a)", "CREATE INDEX j ON s.u USING btree (a)",
                "CREATE TRIGGER tr AFTER INSERT ON s.t FOR EACH ROW EXECUTE FUNCTION s.f()",
                "CREATE RULE r AS ON DELETE TO s.t DO INSTEAD NOTHING"});
  const DumpModel before = model;
  const std::string& text = GetParam().text;
  DumpStatement s = statement(text);
  // Same choice of parser as in apply(), which cannot be used here because it asserts success. A
  // new kind of statement needs its branch in both places.
  Result<void> result = starts_with_words(text, "ALTER INDEX")      ? alter_index_attach(model, s)
                        : starts_with_words(text, "CREATE RULE")    ? parse_create_rule(model, s)
                        : text.find("TRIGGER") != std::string::npos ? parse_create_trigger(model, s)
                                                                    : parse_create_index(model, s);
  // Fatal, because the next line reads the error, which a successful result does not have.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().one_line(), GetParam().message);
  EXPECT_EQ(model.indexes(), before.indexes());
  EXPECT_EQ(model.triggers(), before.triggers());
  EXPECT_EQ(model.rules(), before.rules());
}

// The braces take the name as the parser reports it, without quotes. The cases share this text
// because the trigger, rule, index and attach forms all refuse an unqualified name with the same
// message.
const char kBare[] =
    "expected a schema-qualified name, got the bare `{}` (a pg_dump stream qualifies every reference)";

// The format string is an ordinary constant array and not constexpr, so fmt cannot check it while
// compiling; fmt::runtime moves that check to the call.
std::string bare(const char* name) {
  return fmt::format(fmt::runtime(kBare), name);
}

// Several cases look almost valid. A quoted "INDEX" is an identifier, not the keyword, and an ON
// inside parentheses does not introduce the table. After ON ONLY the error names t, so ONLY was
// skipped first. Column 0 fails since columns count from 1, with the same message as a target that
// is not a number or a different SET action. s.k was not created, whereas s.i was, which separates
// the unknown index from the unsupported action.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjTableObjectError,
    testing::Values(
        ErrorCase{"index without INDEX", "CREATE UNIQUE \"INDEX\" i ON s.t (a)", "expected INDEX"},
        ErrorCase{"index without ON", "CREATE INDEX i USING btree (a)",
                  "expected `ON <table>` on a CREATE INDEX"},
        ErrorCase{"index ON only in parentheses", "CREATE INDEX i (on)",
                  "expected `ON <table>` on a CREATE INDEX"},
        ErrorCase{"index on a bare table", "CREATE INDEX i ON t USING btree (a)", bare("t")},
        ErrorCase{"index on ONLY a bare table", "CREATE INDEX i ON ONLY t USING btree (a)", bare("t")},
        ErrorCase{"trigger without ON", "CREATE TRIGGER tr AFTER INSERT",
                  "expected `ON <table>` on a CREATE TRIGGER"},
        ErrorCase{"trigger on a bare table", "CREATE TRIGGER tr AFTER INSERT ON t EXECUTE FUNCTION s.f()",
                  bare("t")},
        ErrorCase{"rule without TO", "CREATE RULE r AS ON DELETE DO INSTEAD NOTHING",
                  "expected `TO <table>` on a CREATE RULE"},
        ErrorCase{"rule on a bare table", "CREATE RULE r AS ON DELETE TO t DO INSTEAD NOTHING", bare("t")},
        ErrorCase{"alter index rename", "ALTER INDEX s.i RENAME TO k",
                  "only `ALTER INDEX … ATTACH PARTITION` is supported"},
        ErrorCase{"attach a bare index", "ALTER INDEX s.i ATTACH PARTITION j", bare("j")},
        ErrorCase{"statistics of an index the dump never created",
                  "ALTER INDEX s.k ALTER COLUMN 1 SET STATISTICS 5",
                  "ALTER INDEX … SET STATISTICS for an index the dump never created"},
        ErrorCase{"statistics of column 0", "ALTER INDEX s.i ALTER COLUMN 0 SET STATISTICS 5",
                  "kelpie has no parser for this ALTER INDEX … ALTER COLUMN action"},
        ErrorCase{"statistics without a number", "ALTER INDEX s.i ALTER COLUMN 1 SET STATISTICS x",
                  "kelpie has no parser for this ALTER INDEX … ALTER COLUMN action"},
        ErrorCase{"another column action", "ALTER INDEX s.i ALTER COLUMN 1 SET (n_distinct = 5)",
                  "kelpie has no parser for this ALTER INDEX … ALTER COLUMN action"}));

}  // namespace
}  // namespace kt
