// The index, trigger, rule and foreign-key file texts, from records alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/foreign_keys.h"
#include "catalog/indexes.h"
#include "catalog/rules.h"
#include "catalog/triggers.h"

namespace kt {
namespace {

// Checks the exact text that the index, trigger, rule and foreign-key renderers write, from
// records built by hand, with no server. Each test fills a record or a table of cases, renders it
// and compares the whole string, so a moved tab, line break or statement fails it. In the texts
// the definitions come first, then statements that set states or settings, then the comments.
// Definitions come from the record's SQL, while the statements added after them are built from its
// names, which are quoted there. The foreign-key tests share a helper that builds a key whose
// settings print nothing, and change what they are about.
TEST(TerminatedStatement, CutsTrailingWhiteSpaceAndEndsWithOneSemicolon) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"CREATE INDEX i ON s.t USING btree (a)", "CREATE INDEX i ON s.t USING btree (a);"},
      {"CREATE INDEX i ON s.t USING btree (a);", "CREATE INDEX i ON s.t USING btree (a);"},
      {"CREATE INDEX i ON s.t USING btree (a);  \n\n", "CREATE INDEX i ON s.t USING btree (a);"},
      {"CREATE INDEX i ON s.t USING btree (a) \t\r\n", "CREATE INDEX i ON s.t USING btree (a);"},
      // Only the end is touched: a semicolon before trailing blanks is enough, leading white
      // space stays, and a run of semicolons is not shortened.
      {"x ;", "x ;"},
      {"  x", "  x;"},
      {"x;;", "x;;"},
      // No-break space (U+00A0) is white space too.
      {"x\xC2\xA0", "x;"},
      {"", ";"},
      {" \n", ";"},
  };
  // The brackets in the failure message show where the input begins and ends, since several cases
  // differ in trailing blanks alone or are empty.
  for (const Case& c : cases) EXPECT_EQ(terminated_statement(c.in), c.out) << "[" << c.in << "]";
}

// List order is kept: b_idx stands before a_idx in the record and in the text, so a renderer that
// sorted by name would fail here.
TEST(RenderIndexes, WritesEveryDefinitionThenEveryComment) {
  // The three definitions end differently: with nothing, with a semicolon and a line break, and
  // with two blanks. Each must come out with one semicolon and one line break.
  TableIndexes group{
      "app",
      "items",
      {
          {"b_idx", "CREATE INDEX b_idx ON app.items USING btree (b)", std::nullopt},
          {"Odd \"Idx\"", "CREATE INDEX \"Odd \"\"Idx\"\"\" ON app.items USING btree (c);\n", "it's odd"},
          {"a_idx", "CREATE UNIQUE INDEX a_idx ON app.items USING btree (a)  ", "unique"},
      }};
  // The definitions keep the server's spelling, such as the unquoted app.items, while the comment
  // statements quote the schema and index names and double the quotes inside: Odd "Idx" becomes
  // "Odd ""Idx""" and it's becomes 'it''s'. b_idx has no comment, so three definitions are
  // followed by two comment statements.
  EXPECT_EQ(render_indexes(group),
            "CREATE INDEX b_idx ON app.items USING btree (b);\n"
            "CREATE INDEX \"Odd \"\"Idx\"\"\" ON app.items USING btree (c);\n"
            "CREATE UNIQUE INDEX a_idx ON app.items USING btree (a);\n"
            "comment on index\t\"app\".\"Odd \"\"Idx\"\"\"\n\tis\t\t'it''s odd';\n"
            "comment on index\t\"app\".\"a_idx\"\n\tis\t\t'unique';\n");
}

// The statistics targets of the indexes' columns follow every definition, in list order and
// column order.
TEST(RenderIndexes, SetsColumnStatisticsAfterTheDefinitions) {
  // The last field of an index pairs a column number with its statistics target. Numbers are
  // needed because an index column may be an expression, such as lower(a), which has no column
  // name of the table to go by. The target 0 in {1, 0} is a real setting and must be written, not
  // taken for an unset one.
  TableIndexes group{"app",
                     "items",
                     {
                         {"a_idx",
                          "CREATE INDEX a_idx ON app.items USING btree (lower(a), b)",
                          std::nullopt,
                          {{1, 0}, {2, 250}}},
                         {"Odd \"Idx\"",
                          "CREATE INDEX \"Odd \"\"Idx\"\"\" ON app.items USING btree ((c + 1))",
                          "odd",
                          {{1, 10}}},
                     }};
  // Both definitions come before the first alter index. Then a_idx gives two statements, for
  // columns 1 and 2, and the second index one, before the comment.
  EXPECT_EQ(render_indexes(group),
            "CREATE INDEX a_idx ON app.items USING btree (lower(a), b);\n"
            "CREATE INDEX \"Odd \"\"Idx\"\"\" ON app.items USING btree ((c + 1));\n"
            "alter index\t\t\"app\".\"a_idx\"\n\talter column\t1 set statistics 0;\n"
            "alter index\t\t\"app\".\"a_idx\"\n\talter column\t2 set statistics 250;\n"
            "alter index\t\t\"app\".\"Odd \"\"Idx\"\"\"\n\talter column\t1 set statistics 10;\n"
            "comment on index\t\"app\".\"Odd \"\"Idx\"\"\"\n\tis\t\t'odd';\n");
}

// The replica identity and the clustering index that the group names follow the definitions,
// before the comments; a group naming neither writes neither.
TEST(RenderIndexes, NamesTheReplicaIdentityAndTheClusteringIndexAfterTheDefinitions) {
  struct Case {
    std::string label;
    // An empty name here, or in the field below, means that the table has no such index, and no
    // statement is written for it.
    std::string replica_identity_index;
    std::string cluster_index;
    // Holds just the middle of the expected text, since the definitions before it and the comment
    // after it are the same in each case.
    std::string statements;
  };
  // The slash in the schema name stays as it is in SQL text, while the double quotes in the table
  // name are doubled.
  const std::string alter = "alter table\t\t\"Sales/EU\".\"Odd \"\"T\"\"\"\n\t";
  // The case with a double quote names an index that is not in the group's list, yet both
  // statements are expected: the names are written as given, not looked up among the definitions.
  // Where both are set, the replica identity comes first, also when one index serves as both.
  const Case cases[] = {
      {"neither", "", "", ""},
      {"the replica identity", "b idx", "", alter + "replica identity\tusing index \"b idx\";\n"},
      {"an index name with a double quote", "b \"idx\"", "b \"idx\"",
       alter + "replica identity\tusing index \"b \"\"idx\"\"\";\n" + alter +
           "cluster on\t\"b \"\"idx\"\"\";\n"},
      {"the clustering index", "", "a_idx", alter + "cluster on\t\"a_idx\";\n"},
      {"both, on one index", "a_idx", "a_idx",
       alter + "replica identity\tusing index \"a_idx\";\n" + alter + "cluster on\t\"a_idx\";\n"},
  };
  for (const Case& c : cases) {
    TableIndexes group{
        "Sales/EU",
        "Odd \"T\"",
        {{"b idx", "CREATE UNIQUE INDEX \"b idx\" ON \"Sales/EU\".\"Odd \"\"T\"\"\" (b)", std::nullopt},
         {"a_idx", "CREATE INDEX a_idx ON \"Sales/EU\".\"Odd \"\"T\"\"\" (a)", "it's a"}},
        c.replica_identity_index,
        c.cluster_index};
    EXPECT_EQ(render_indexes(group),
              "CREATE UNIQUE INDEX \"b idx\" ON \"Sales/EU\".\"Odd \"\"T\"\"\" (b);\n"
              "CREATE INDEX a_idx ON \"Sales/EU\".\"Odd \"\"T\"\"\" (a);\n" +
                  c.statements + "comment on index\t\"Sales/EU\".\"a_idx\"\n\tis\t\t'it''s a';\n")
        << c.label;
  }
}

// PostgreSQL spells the index of a partitioned table with ON ONLY, which, if run as it stands,
// would leave the partitions without the index. The renderer therefore drops ONLY from that
// clause, and must not touch the same words inside a name or a literal.
TEST(RenderIndexes, OnlyTheFirstOnOnlyBecomesOn) {
  struct Case {
    std::string definition;
    std::string statement;
  };
  // In the second case the clause after m_idx is changed and the equal text in the WHERE literal
  // stays. In the fourth the words occur inside the quoted name alone, so nothing changes: a
  // quoted match must not serve when there is no real clause.
  const Case cases[] = {
      {"CREATE INDEX m_idx ON ONLY app.m USING btree (at)", "CREATE INDEX m_idx ON app.m USING btree (at);"},
      {"CREATE INDEX m_idx ON ONLY app.m USING btree (at) WHERE (x = ' ON ONLY ')",
       "CREATE INDEX m_idx ON app.m USING btree (at) WHERE (x = ' ON ONLY ');"},
      // An index named so: the clause is the first outside quotes.
      {"CREATE INDEX \"i ON ONLY x\" ON ONLY app.m USING btree (at)",
       "CREATE INDEX \"i ON ONLY x\" ON app.m USING btree (at);"},
      {"CREATE INDEX \"i ON ONLY x\" ON app.m USING btree (at)",
       "CREATE INDEX \"i ON ONLY x\" ON app.m USING btree (at);"},
      // Lower case, or without the blanks around it, is not the clause.
      {"create index m_idx on only app.m (at)", "create index m_idx on only app.m (at);"},
      {"CREATE INDEX m_idx ON\tONLY app.m (at)", "CREATE INDEX m_idx ON\tONLY app.m (at);"},
  };
  // The record's name stays m_idx even where the definition names another index. That does no harm
  // here, because without a comment, statistics or a named index the text comes from the
  // definition alone.
  for (const Case& c : cases)
    EXPECT_EQ(render_indexes({"app", "m", {{"m_idx", c.definition, std::nullopt}}}), c.statement + "\n")
        << c.definition;
}

// Unlike an index definition, a trigger definition keeps its ON ONLY. The comment statement must
// name the table as well, because a trigger's name is unique within its table, not within the
// schema.
TEST(RenderTriggers, KeepsTheDefinitionAndNamesTheTableInTheComment) {
  TableTriggers group{
      "Sales/EU",
      "Orders",
      {
          {"a_trg", "CREATE TRIGGER a_trg AFTER DELETE ON ONLY \"Sales/EU\".\"Orders\" FOR EACH STATEMENT",
           std::nullopt},
          {"b trg", "CREATE TRIGGER \"b trg\" BEFORE INSERT ON \"Sales/EU\".\"Orders\" FOR EACH ROW;\n\n",
           "it's b"},
      }};
  // The trailing semicolon and two line breaks of the second definition shrink to one of each, and
  // a_trg, which has no comment, adds no further statement.
  EXPECT_EQ(render_triggers(group),
            "CREATE TRIGGER a_trg AFTER DELETE ON ONLY \"Sales/EU\".\"Orders\" FOR EACH STATEMENT;\n"
            "CREATE TRIGGER \"b trg\" BEFORE INSERT ON \"Sales/EU\".\"Orders\" FOR EACH ROW;\n"
            "comment on trigger\t\"b trg\"\n\ton\t\t\"Sales/EU\".\"Orders\"\n\tis\t\t'it''s b';\n");
}

// A trigger that does not fire by default gets a statement that sets its state, after every
// definition and before the comments; a partition's clone gets that statement alone, also when
// it fires by default (its parent's trigger does not).
TEST(RenderTriggers, SetTheStatesThatAreNotTheDefault) {
  // Puts the name into the definition without quoting it, so the text shows which parts are copied
  // and which are built: F "r" stands bare in its create statement but as "F ""r""" in the
  // statement that sets its state.
  auto trigger = [](std::string name, std::string enabled, bool inherited = false) {
    TriggerDef def;
    def.name = name;
    def.definition = "CREATE TRIGGER " + name + " AFTER INSERT ON app.t FOR EACH ROW";
    def.enabled = std::move(enabled);
    def.inherited = inherited;
    return def;
  };
  // The states are PostgreSQL's codes: O is the default, D disabled, A always and R replica. The
  // two entries with true, c and e, are clones that a partition takes from its parent's trigger.
  TableTriggers group{"app",
                      "t",
                      {trigger("a", "A"), trigger("b", "O"), trigger("c", "D", true), trigger("d", "D"),
                       trigger("e", "O", true), trigger("F \"r\"", "R")}};
  // Entry 3 is d, a trigger of the table's own, and entry 2 is the clone c. Both get a comment,
  // but the expected text holds the one on d alone.
  group.triggers[3].comment = "off";
  group.triggers[2].comment = "a clone's comment is not its own";
  const std::string alter = "alter table\t\t\"app\".\"t\"\n\t";
  // Of six triggers, four are defined, as the clones c and e are left out, and five get a state
  // statement, in list order. b has none because it is the table's own and in the default state; e
  // is in that state too but is a clone, so it gets a plain enable trigger.
  EXPECT_EQ(render_triggers(group),
            "CREATE TRIGGER a AFTER INSERT ON app.t FOR EACH ROW;\n"
            "CREATE TRIGGER b AFTER INSERT ON app.t FOR EACH ROW;\n"
            "CREATE TRIGGER d AFTER INSERT ON app.t FOR EACH ROW;\n"
            "CREATE TRIGGER F \"r\" AFTER INSERT ON app.t FOR EACH ROW;\n" +
                alter + "enable always trigger\t\"a\";\n" + alter + "disable trigger\t\"c\";\n" + alter +
                "disable trigger\t\"d\";\n" + alter + "enable trigger\t\"e\";\n" + alter +
                "enable replica trigger\t\"F \"\"r\"\"\";\n"
                "comment on trigger\t\"d\"\n\ton\t\t\"app\".\"t\"\n\tis\t\t'off';\n");
  // A partition whose only entries are clones.
  EXPECT_EQ(render_triggers({"app", "part", {trigger("c", "D", true)}}),
            "alter table\t\t\"app\".\"part\"\n\tdisable trigger\t\"c\";\n");
}

// The rule's fixed words are put in lower case and laid out with tabs and line breaks, and the
// rest keeps its case. So NOTHING stays in upper case after do instead and do also, while a plain
// DO NOTHING becomes do and nothing.
TEST(RenderRule, LaysOutTheServersRuleText) {
  struct Case {
    std::string label;
    std::string definition;
    std::string text;
  };
  // The case with two rules in one definition shows that the layout applies along the whole text,
  // not just to its first rule. In the quoted case, words such as WHERE, DO and AS, and the double
  // blanks, survive in single quotes, double quotes and dollar quotes. The last case differs from
  // terminated_statement: a blank after the semicolon is not cut, so a second semicolon follows
  // it.
  const Case cases[] = {
      {"instead nothing", "CREATE RULE r AS\n    ON INSERT TO app.t DO INSTEAD NOTHING;",
       "create rule r as\n\ton\t\tinsert to app.t\n\tdo instead\tNOTHING;\n"},
      {"no final semicolon gets exactly one", "CREATE RULE r AS\n    ON DELETE TO app.t DO INSTEAD NOTHING",
       "create rule r as\n\ton\t\tdelete to app.t\n\tdo instead\tNOTHING;\n"},
      {"every final semicolon is cut, then one added",
       "CREATE RULE r AS\n    ON DELETE TO app.t DO NOTHING;;;",
       "create rule r as\n\ton\t\tdelete to app.t\n\tdo\t\tnothing;\n"},
      {"a condition and an action (the server's layout)",
       "CREATE RULE c AS\n    ON INSERT TO app.log\n   WHERE (new.note IS NOT NULL) DO  INSERT INTO app.log "
       "(id)\n"
       "  VALUES ((- new.id));",
       // Three blanks become two, so the line break before WHERE keeps one blank.
       "create rule c as\n\ton\t\tinsert to app.log\n \n\twhere\t\t(new.note IS NOT NULL)\n\tdo\t\tINSERT "
       "INTO "
       "app.log (id)\n VALUES ((- new.id));\n"},
      {"update and select events, do also",
       "CREATE RULE u AS\n    ON UPDATE TO app.v DO ALSO NOTIFY v; CREATE RULE s AS ON SELECT TO app.w DO "
       "ALSO "
       "NOTHING",
       "create rule u as\n\ton\t\tupdate to app.v\n\tdo also\tNOTIFY v; create rule s as\n\ton\t\tselect to "
       "app.w\n\tdo also\tNOTHING;\n"},
      {"quoted text keeps its words and blanks",
       "CREATE RULE q AS\n    ON INSERT TO app.t DO INSTEAD SELECT ' WHERE  x DO ' AS \" DO  \", $$ AS\n    "
       "ON UPDATE TO $$ AS w;",
       "create rule q as\n\ton\t\tinsert to app.t\n\tdo instead\tSELECT ' WHERE  x DO ' AS \" DO  \", $$ "
       "AS\n    "
       "ON UPDATE TO $$ AS w;\n"},
      {"white space after the semicolon stays", "CREATE RULE r AS ON DELETE TO app.t DO INSTEAD NOTHING; ",
       "create rule r as\n\ton\t\tdelete to app.t\n\tdo instead\tNOTHING; ;\n"},
  };
  // Every case uses the same schema, table and rule name, even where the definition names another
  // rule. With no comment and the default state, those names do not reach the text.
  for (const Case& c : cases)
    EXPECT_EQ(render_rule({"app", "t", "r", c.definition, std::nullopt}), c.text) << c.label;
}

TEST(RenderRule, AppendsTheCommentOnTheRuleAndItsRelation) {
  // The definition deletes from x while the record names Orders. The comment statement must take
  // its relation from the record, not from the rule's text.
  RuleDef rule{"Sales/EU", "Orders", "keep rows",
               "CREATE RULE \"keep rows\" AS\n    ON DELETE TO x DO INSTEAD NOTHING", "it's kept"};
  EXPECT_EQ(render_rule(rule),
            "create rule \"keep rows\" as\n\ton\t\tdelete to x\n\tdo instead\tNOTHING;\n"
            "\ncomment on rule\t\t\"keep rows\"\n\ton\t\t\"Sales/EU\".\"Orders\"\n\tis\t\t'it''s kept';\n");
  // The stem joins table and rule name with an underscore, unquoted and with the blank kept. The
  // table belongs in it because two tables of a schema may have rules of the same name.
  EXPECT_EQ(rule_file_stem(rule), "Orders_keep rows");
  // Schema, table and rule each hold a double quote, so a name written without doubling it would
  // show in the comment statement.
  RuleDef quoted{"s\"q", "t\"x", "r\"y", "CREATE RULE \"r\"\"y\" AS\n    ON DELETE TO x DO INSTEAD NOTHING",
                 "c"};
  EXPECT_EQ(render_rule(quoted),
            "create rule \"r\"\"y\" as\n\ton\t\tdelete to x\n\tdo instead\tNOTHING;\n"
            "\ncomment on rule\t\t\"r\"\"y\"\n\ton\t\t\"s\"\"q\".\"t\"\"x\"\n\tis\t\t'c';\n");
}

// A rule that does not fire by default gets a statement that sets its state, between the rule
// and its comment.
TEST(RenderRule, SetsAStateThatIsNotTheDefault) {
  struct Case {
    std::string enabled;
    std::string action;
  };
  // The default state O is missing here because it adds no statement, as the tests above, which
  // leave the state unset, already show.
  const Case cases[] = {{"D", "disable rule"}, {"R", "enable replica rule"}, {"A", "enable always rule"}};
  for (const Case& c : cases) {
    RuleDef rule{"app", "T \"x\"", "r y", "CREATE RULE \"r y\" AS\n    ON DELETE TO x DO INSTEAD NOTHING",
                 "c"};
    rule.enabled = c.enabled;
    // The state statement and the comment each open with a blank line, and the state names the
    // table and the rule from the record, with their quotes doubled.
    EXPECT_EQ(render_rule(rule),
              "create rule \"r y\" as\n\ton\t\tdelete to x\n\tdo instead\tNOTHING;\n"
              "\nalter table\t\t\"app\".\"T \"\"x\"\"\"\n\t" +
                  c.action +
                  "\t\"r y\";\n"
                  "\ncomment on rule\t\t\"r y\"\n\ton\t\t\"app\".\"T \"\"x\"\"\"\n\tis\t\t'c';\n")
        << c.enabled;
  }
}

// Builds a key to app.parent that prints no line after its references line, so a test sets just
// the fields it is about. The last argument decides whether the referenced columns are listed:
// they are left out for a primary key, which the server assumes when none are given.
ForeignKeyDef key(std::string name, std::vector<std::string> columns, std::vector<std::string> ref_columns,
                  bool references_primary_key) {
  ForeignKeyDef def;
  def.name = std::move(name);
  def.columns = std::move(columns);
  def.ref_schema = "app";
  def.ref_table = "parent";
  def.ref_columns = std::move(ref_columns);
  // These are PostgreSQL's catalog codes: s is match simple and a is no action. Both are what the
  // server assumes when nothing is written.
  def.match_type = "s";
  def.update_action = "a";
  def.delete_action = "a";
  def.references_primary_key = references_primary_key;
  // Must be true here, or each key built by this helper would end in a not valid line.
  def.is_validated = true;
  return def;
}

TEST(RenderForeignKeys, OneSimpleKeyToThePrimaryKey) {
  // A single column stays on the line of its parentheses; the next test shows that two columns go
  // on lines of their own.
  EXPECT_EQ(render_foreign_keys({"app", "child", {key("child_fk", {"parent_id"}, {"id"}, true)}}),
            "alter table\t\t\"app\".\"child\"\n"
            "\tadd constraint\t\"child_fk\"\n"
            "\t\t\tforeign key\t\t(\"parent_id\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\";\n");
}

TEST(RenderForeignKeys, ListsReferencedColumnsOnlyWhenNotThePrimaryKey) {
  ForeignKeyDef composite_pk = key("a_fk", {"x", "y"}, {"x", "y"}, true);
  ForeignKeyDef unique_one = key("b_fk", {"code"}, {"code"}, false);
  // The two sides have different column names, so a mix-up of the key's own columns and the
  // referenced ones would show: n and r belong after foreign key, number and region after
  // references.
  ForeignKeyDef composite_unique = key("c_fk", {"n", "r"}, {"number", "region"}, false);
  // The three keys share one alter table. Commas join their clauses, and the semicolon comes after
  // the last one alone.
  EXPECT_EQ(render_foreign_keys({"app", "child", {composite_pk, unique_one, composite_unique}}),
            "alter table\t\t\"app\".\"child\"\n"
            "\tadd constraint\t\"a_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"x\",\n"
            "\t\t\t\"y\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\",\n"
            "\tadd constraint\t\"b_fk\"\n"
            "\t\t\tforeign key\t\t(\"code\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\"code\"),\n"
            "\tadd constraint\t\"c_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"n\",\n"
            "\t\t\t\"r\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\n"
            "\t\t\t\t\t\t\"number\",\n"
            "\t\t\t\t\t\t\"region\"\n"
            "\t\t\t\t\t);\n");
}

TEST(RenderForeignKeys, MatchActionsDeferralAndValidation) {
  struct Case {
    std::string label;
    std::string match, update, del;
    bool deferrable, deferred, validated;
    std::string lines;  // the lines after the references line
    // True unless a case says otherwise, so just the last case, which is not enforced, has to give
    // it.
    bool enforced = true;
  };
  // The lines keep a fixed order: match, on update, on delete, deferrable, initially deferred,
  // then not valid or not enforced. Codes count as exact single letters, so "full", "x" and an
  // empty action print nothing. Deferred without deferrable prints nothing either, as PostgreSQL
  // has no such constraint.
  const Case cases[] = {
      {"defaults print nothing", "s", "a", "a", false, false, true, ""},
      {"match full", "f", "a", "a", false, false, true, "\t\t\t\tmatch\t\tfull\n"},
      {"match partial", "p", "a", "a", false, false, true, "\t\t\t\tmatch\t\tpartial\n"},
      {"an unknown or long match code", "full", "x", "", false, false, true, ""},
      {"update cascade, delete restrict", "s", "c", "r", false, false, true,
       "\t\t\t\ton update\tcascade\n\t\t\t\ton delete\trestrict\n"},
      {"set null and set default", "s", "n", "d", false, false, true,
       "\t\t\t\ton update\tset null\n\t\t\t\ton delete\tset default\n"},
      {"deferrable", "s", "a", "a", true, false, true, "\t\t\t\tdeferrable\n"},
      {"initially deferred", "s", "a", "a", true, true, true,
       "\t\t\t\tdeferrable\n\t\t\t\tinitially\tdeferred\n"},
      {"deferred alone prints nothing", "s", "a", "a", false, true, true, ""},
      {"not valid comes last", "f", "a", "c", true, true, false,
       "\t\t\t\tmatch\t\tfull\n\t\t\t\ton delete\tcascade\n\t\t\t\tdeferrable\n\t\t\t\tinitially\tdeferred\n"
       "\t\t\t\tnot valid\n"},
      // A key the server does not enforce is never validated either: NOT ENFORCED says both.
      {"not enforced instead of not valid", "s", "a", "a", true, false, false,
       "\t\t\t\tdeferrable\n\t\t\t\tnot enforced\n", false},
  };
  for (const Case& c : cases) {
    ForeignKeyDef def = key("fk", {"p"}, {"id"}, true);
    def.match_type = c.match;
    def.update_action = c.update;
    def.delete_action = c.del;
    def.is_deferrable = c.deferrable;
    def.is_deferred = c.deferred;
    def.is_validated = c.validated;
    def.is_enforced = c.enforced;
    // Every case's text ends in a line break here, which is then overwritten by the semicolon.
    // With no extra lines that is the break after "parent"; with match full it is the one after
    // full. The comparison then adds the final line break back.
    std::string expected =
        "alter table\t\t\"s\".\"t\"\n\tadd constraint\t\"fk\"\n\t\t\tforeign key\t\t(\"p\")\n"
        "\t\t\t\treferences\t\"app\".\"parent\"\n" +
        c.lines;
    expected.back() = ';';  // the key's last line carries the statement end
    EXPECT_EQ(render_foreign_keys({"s", "t", {def}}), expected + "\n") << c.label;
  }
}

// A temporal key's last columns are PERIOD ones; SET NULL and SET DEFAULT may name the columns
// they set; the comments of the keys follow the statement.
TEST(RenderForeignKeys, PeriodsSetColumnsAndComments) {
  // The key does not point at the primary key, so its referenced columns are listed too, and
  // period must appear before the last column, during, on both sides.
  ForeignKeyDef temporal = key("a_fk", {"room", "during"}, {"room", "during"}, false);
  temporal.period = true;
  temporal.comment = "it's temporal";
  ForeignKeyDef set_null = key("b_fk", {"x", "y"}, {"x", "y"}, true);
  set_null.delete_action = "n";
  set_null.delete_set_columns = {"y"};
  ForeignKeyDef set_default = key("c_fk", {"x"}, {"x"}, true);
  set_default.update_action = "d";
  set_default.delete_action = "d";
  // The list goes with on delete alone, though the update action is set default too, because
  // PostgreSQL accepts a column list just there. The columns are written in the order given and
  // quoted, even the one that is not a column of this key.
  set_default.delete_set_columns = {"Odd \"col\"", "x"};
  set_default.comment = "two";
  // b_fk has no comment, so the statement is followed by those of a_fk and c_fk, in key order,
  // each after a blank line.
  EXPECT_EQ(render_foreign_keys({"app", "child", {temporal, set_null, set_default}}),
            "alter table\t\t\"app\".\"child\"\n"
            "\tadd constraint\t\"a_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"room\",\n"
            "\t\t\tperiod \"during\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\n"
            "\t\t\t\t\t\t\"room\",\n"
            "\t\t\t\t\t\tperiod \"during\"\n"
            "\t\t\t\t\t),\n"
            "\tadd constraint\t\"b_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"x\",\n"
            "\t\t\t\"y\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\"\n"
            "\t\t\t\ton delete\tset null (\"y\"),\n"
            "\tadd constraint\t\"c_fk\"\n"
            "\t\t\tforeign key\t\t(\"x\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\"\n"
            "\t\t\t\ton update\tset default\n"
            "\t\t\t\ton delete\tset default (\"Odd \"\"col\"\"\", \"x\");\n"
            "\ncomment on constraint\t\"a_fk\"\n\ton\t\t\"app\".\"child\"\n\tis\t\t'it''s temporal';\n"
            "\ncomment on constraint\t\"c_fk\"\n\ton\t\t\"app\".\"child\"\n\tis\t\t'two';\n");
}

TEST(RenderForeignKeys, EmptyColumnListsKeepTheirParentheses) {
  // An empty list takes the many-line form, since the one-line form is for exactly one column. The
  // referenced list is written, empty too, because the key is said not to point at the primary
  // key.
  EXPECT_EQ(render_foreign_keys({"app", "t", {key("fk", {}, {}, false)}}),
            "alter table\t\t\"app\".\"t\"\n"
            "\tadd constraint\t\"fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\n"
            "\t\t\t\t\t);\n");
}

// The checks the table's file leaves to this one follow the keys, each in a statement of its
// own that names it (a name the server would give too), and their comments the keys' comments.
TEST(RenderForeignKeys, ChecksFollowTheKeysNamedWithTheirComments) {
  ForeignKeyDef fk = key("fk", {"p"}, {"id"}, true);
  fk.comment = "key";
  // The third field, the column the check would be named after, is empty in both, and just the
  // second check has a comment.
  const std::vector<CheckConstraintDef> checks = {{"t_check", "CHECK (app.fits(t.*))", std::nullopt},
                                                  {"Odd", "CHECK (app.few(a))", std::nullopt, "it's"}};
  // The order is the keys, the checks, the key's comment, then the check's. CHECK is put in lower
  // case while its expression is kept. A blank line separates each statement from the one before;
  // in the second call, where no key comes first, the check opens the text without one.
  EXPECT_EQ(render_foreign_keys({"app", "t", {fk}, checks}),
            "alter table\t\t\"app\".\"t\"\n"
            "\tadd constraint\t\"fk\"\n"
            "\t\t\tforeign key\t\t(\"p\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\";\n"
            "\nalter table\t\t\"app\".\"t\"\n\tadd\t\tconstraint\t\"t_check\" check (app.fits(t.*));\n"
            "\nalter table\t\t\"app\".\"t\"\n\tadd\t\tconstraint\t\"Odd\" check (app.few(a));\n"
            "\ncomment on constraint\t\"fk\"\n\ton\t\t\"app\".\"t\"\n\tis\t\t'key';\n"
            "\ncomment on constraint\t\"Odd\"\n\ton\t\t\"app\".\"t\"\n\tis\t\t'it''s';\n");
  // Without keys, the checks alone.
  EXPECT_EQ(render_foreign_keys({"app", "t", {}, {checks[0]}}),
            "alter table\t\t\"app\".\"t\"\n\tadd\t\tconstraint\t\"t_check\" check (app.fits(t.*));\n");
}

}  // namespace
}  // namespace kt
