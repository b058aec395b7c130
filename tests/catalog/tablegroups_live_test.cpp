// The indexes, triggers, foreign keys and rules passes against the running servers: each test
// builds its objects in a database of its own, runs one pass into a fresh directory and reads
// the files back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/foreign_keys.h"
#include "catalog/foreign_keys_live.h"
#include "catalog/indexes.h"
#include "catalog/indexes_live.h"
#include "catalog/rules.h"
#include "catalog/rules_live.h"
#include "catalog/triggers.h"
#include "catalog/triggers_live.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "test_support.h"

namespace kt {
namespace {

// The exclusions that most runs apply: the schema skipme, the runtime-managed table
// app.managed, and every object of app named tmp_*.
void exclude_some(Settings& settings, Discoveries& found) {
  // The three assignments replace whatever the lists held before, so a run that uses this function
  // has exactly these exclusions.
  settings.exclude_schemas = {"skipme"};
  // This exclusion is set among the discoveries rather than the settings, and it names one object
  // by schema and table, without a pattern.
  found.runtime_managed_objects = {"app.managed"};
  // A pair of schema and name pattern: tmp_* in app covers app.tmp_1, and a table of the same name
  // in another schema would not match.
  settings.exclusions.pattern = {{"app", "tmp_*"}};
}

// Gives this file's tests a suite name of their own, to which the list of servers at the end is
// attached. Each test body therefore runs once per server.
class TableGroupsPass : public test::LivePassTest {};

// Objects that no pass of this file may write: an excluded schema, a runtime-managed table, a
// pattern-excluded table and a table that belongs to an extension, each with an index, a
// trigger, a foreign key and a rule.
constexpr char kExcludedObjects[] =
    "create schema skipme;"
    "create function app.noop() returns trigger language plpgsql as $$ begin return new; end $$;"
    "create table app.target (id int primary key);"
    "create table skipme.t (x int references app.target);"
    "create table app.managed (x int references app.target);"
    "create table app.tmp_1 (x int references app.target);"
    "create table app.member (x int references app.target);"
    "create index skipme_idx on skipme.t (x);"
    "create index managed_idx on app.managed (x);"
    "create index tmp_idx on app.tmp_1 (x);"
    "create index member_idx on app.member (x);"
    "create trigger skipme_trg before insert on skipme.t for each row execute function app.noop();"
    "create trigger managed_trg before insert on app.managed for each row execute function app.noop();"
    "create trigger tmp_trg before insert on app.tmp_1 for each row execute function app.noop();"
    "create trigger member_trg before insert on app.member for each row execute function app.noop();"
    "create rule skipme_rule as on delete to skipme.t do instead nothing;"
    "create rule member_rule as on delete to app.member do instead nothing;"
    "create extension pg_buffercache schema app;"
    "alter extension pg_buffercache add table app.member;";

// The expected t.sql lists the statements by their definition text, not by index name: a_idx comes
// last because CREATE UNIQUE INDEX sorts after CREATE INDEX. The comments follow all definitions
// and keep the same order, d_idx before a_idx.
TEST_P(TableGroupsPass, IndexesPerTableWithoutConstraintIndexes) {
  // The name differs per test, so tests do not meet in one database and each can create schema app
  // from nothing.
  test::ScratchDatabase db(server(), "kt_tg_idx");
  // Schema app has to exist before kExcludedObjects, whose statements create objects in it. The
  // table only_keys shows that a hand-made index stops counting once a constraint takes it over
  // with "using index". The index on parted makes the server build a matching one on parted_1,
  // while parted_1_v_idx belongs to the partition alone, so the two must be told apart by
  // attachment and not by table.
  db.exec(
      std::string("create schema app; create schema \"Odd/Schema\";") + kExcludedObjects +
      "create table app.t (id int primary key, code text unique, a int, b int, c text, d date,"
      "  constraint t_ab_key unique (a, b));"
      "create index d_idx on app.t (d);"
      "create index b_idx on app.t (b desc nulls last, a);"
      "create unique index a_idx on app.t (c, d);"
      "create index t_expr_idx on app.t (lower(c)) where a > 0;"
      "create index \"T \"\"Odd\"\" idx\" on app.t (c collate \"C\") include (d);"
      "comment on index app.d_idx is 'it''s d';"
      "comment on index app.a_idx is 'unique, no constraint';"
      "create table app.booking (room int, during tsrange, exclude using gist (during with &&));"
      "create table app.only_keys (id int primary key, x int unique);"
      "create unique index only_keys_fk_target on app.only_keys (id, x);"
      "alter table app.only_keys add constraint only_keys_pair unique using index only_keys_fk_target;"
      "create table app.parted (at date, v int) partition by range (at);"
      "create table app.parted_1 partition of app.parted for values from ('2024-01-01') to ('2025-01-01');"
      "create index parted_at_idx on app.parted (at);"
      "create index parted_1_v_idx on app.parted_1 (v);"
      "create materialized view app.mv as select 1 as one;"
      "create index mv_idx on app.mv (one);"
      "alter materialized view app.mv cluster on mv_idx;"
      "create table \"Odd/Schema\".\"T\"\"x\" (x int);"
      "create index \"I x\" on \"Odd/Schema\".\"T\"\"x\" (x);");

  // Runs the pass with exclude_some applied first and collects the outcome, the progress text and
  // the files keyed by relative path.
  test::PassRun run = this->try_run(extract_indexes, db, exclude_some);
  // Stops the test here when the pass fails, with the pass's own message, instead of reporting
  // every missing file below.
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting indexes...\n");
  // No file for tables whose indexes all back constraints (booking, only_keys, target), nor
  // for the excluded ones; the partition's attached index is left out, its own one is kept.
  EXPECT_EQ(
      test::keys(run.files),
      (std::vector<std::string>{"Odd%2FSchema/indexes/T\"x.sql", "app/indexes/mv.sql",
                                "app/indexes/parted.sql", "app/indexes/parted_1.sql", "app/indexes/t.sql"}));
  // The writer's grouping separates statements whose leading words differ; a plain index name
  // counts as one of those words, a quoted one does not.
  EXPECT_EQ(run.files["app/indexes/t.sql"],
            "CREATE INDEX \"T \"\"Odd\"\" idx\" ON app.t USING btree (c COLLATE \"C\") INCLUDE (d);\n"
            "\n"
            "CREATE INDEX b_idx ON app.t USING btree (b DESC NULLS LAST, a);\n"
            "\n"
            "CREATE INDEX d_idx ON app.t USING btree (d);\n"
            "\n"
            "CREATE INDEX t_expr_idx ON app.t USING btree (lower(c)) WHERE (a > 0);\n"
            "\n"
            "CREATE UNIQUE INDEX a_idx ON app.t USING btree (c, d);\n"
            "\n"
            "comment on index\t\"app\".\"d_idx\"\n\tis\t\t'it''s d';\n"
            "comment on index\t\"app\".\"a_idx\"\n\tis\t\t'unique, no constraint';\n");
  // The statement has no ONLY, so running it on the parent also creates the index on the
  // partitions. Writing the partition's attached copy too would create it twice.
  EXPECT_EQ(run.files["app/indexes/parted.sql"],
            "CREATE INDEX parted_at_idx ON app.parted USING btree (at);\n");
  // Created on the partition directly, so nothing in the parent's file would bring it back.
  EXPECT_EQ(run.files["app/indexes/parted_1.sql"],
            "CREATE INDEX parted_1_v_idx ON app.parted_1 USING btree (v);\n");
  // A materialized view's clustering is not carried.
  EXPECT_EQ(run.files["app/indexes/mv.sql"], "CREATE INDEX mv_idx ON app.mv USING btree (one);\n");
  // A slash in a schema name would split the path, so it is encoded as %2F, while the double quote
  // stays a plain character in the file name. Inside the statement both names keep their real
  // spelling with SQL quoting.
  EXPECT_EQ(run.files["Odd%2FSchema/indexes/T\"x.sql"],
            "CREATE INDEX \"I x\" ON \"Odd/Schema\".\"T\"\"x\" USING btree (x);\n");

  // Without exclusions, every table of the non-system schemas but the extension member's.
  test::PassRun all = this->try_run(extract_indexes, db);
  ASSERT_TRUE(all.ok) << all.error;
  // Compared with the first run, managed, tmp_1 and skipme's table appear, which proves that the
  // settings held them back. The table member stays away because it belongs to an extension, and
  // target because its only index backs the primary key.
  EXPECT_EQ(
      test::keys(all.files),
      (std::vector<std::string>{"Odd%2FSchema/indexes/T\"x.sql", "app/indexes/managed.sql",
                                "app/indexes/mv.sql", "app/indexes/parted.sql", "app/indexes/parted_1.sql",
                                "app/indexes/t.sql", "app/indexes/tmp_1.sql", "skipme/indexes/t.sql"}));
}

// The expected t.sql orders triggers by name: c_trg stands between b_trg and trunc_trg although
// its statement begins with CREATE CONSTRAINT TRIGGER.
TEST_P(TableGroupsPass, TriggersPerRelationWithoutInternalOnesOrClones) {
  test::ScratchDatabase db(server(), "kt_tg_trg");
  // The objects cover the timings and the row and statement levels, plus two sources of triggers
  // nobody wrote: foreign keys, which PostgreSQL enforces with internal triggers, and a
  // partitioned table, whose row trigger is cloned to its partitions. Table t has both kinds at
  // once, its own triggers and those of its self-reference, so leaving out internal ones must work
  // per trigger and not per table.
  db.exec(
      std::string("create schema app;") + kExcludedObjects +
      "create table app.t (id int primary key, name text, parent int references app.t);"
      "create trigger b_trg before insert or update on app.t for each row execute function app.noop();"
      "create trigger a_trg after delete on app.t for each statement execute function app.noop();"
      "create trigger when_trg before update of name on app.t for each row"
      "  when (old.name is distinct from new.name) execute function app.noop();"
      "create trigger trunc_trg after truncate on app.t execute function app.noop();"
      "create constraint trigger c_trg after insert on app.t deferrable initially deferred"
      "  for each row execute function app.noop();"
      "comment on trigger b_trg on app.t is 'it''s b';"
      "comment on trigger c_trg on app.t is 'constraint';"
      "create table app.parted (at date) partition by range (at);"
      "create table app.parted_1 partition of app.parted for values from ('2024-01-01') to ('2025-01-01');"
      "create trigger parted_trg before insert on app.parted for each row execute function app.noop();"
      "create view app.v as select id, name from app.t;"
      "create trigger v_trg instead of insert on app.v for each row execute function app.noop();"
      "create table app.keys_only (id int primary key, t int references app.t);");

  test::PassRun run = this->try_run(extract_triggers, db, exclude_some);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting triggers...\n");
  // The foreign keys' internal triggers give no file (keys_only, target); the partition's
  // clone of parted_trg gives none either.
  EXPECT_EQ(test::keys(run.files), (std::vector<std::string>{"app/triggers/parted.sql", "app/triggers/t.sql",
                                                             "app/triggers/v.sql"}));
  // The text is the server's own rendering, so it spells out what the source left to defaults:
  // trunc_trg was created without a level and comes back with FOR EACH STATEMENT. The comments
  // come after all triggers and name the table too, because a trigger name is unique only within
  // its table.
  EXPECT_EQ(
      run.files["app/triggers/t.sql"],
      "CREATE TRIGGER a_trg AFTER DELETE ON app.t FOR EACH STATEMENT EXECUTE FUNCTION app.noop();\n"
      "\n"
      "CREATE TRIGGER b_trg BEFORE INSERT OR UPDATE ON app.t FOR EACH ROW EXECUTE FUNCTION app.noop();\n"
      "\n"
      "CREATE CONSTRAINT TRIGGER c_trg AFTER INSERT ON app.t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
      "EXECUTE FUNCTION app.noop();\n"
      "\n"
      "CREATE TRIGGER trunc_trg AFTER TRUNCATE ON app.t FOR EACH STATEMENT EXECUTE FUNCTION app.noop();\n"
      "\n"
      "CREATE TRIGGER when_trg BEFORE UPDATE OF name ON app.t FOR EACH ROW WHEN ((old.name IS DISTINCT "
      "FROM new.name)) EXECUTE FUNCTION app.noop();\n"
      "\n"
      "comment on trigger\t\"b_trg\"\n\ton\t\t\"app\".\"t\"\n\tis\t\t'it''s b';\n"
      "comment on trigger\t\"c_trg\"\n\ton\t\t\"app\".\"t\"\n\tis\t\t'constraint';\n");
  // Running this on the parent makes the server create the partition's clone again, so the clone
  // needs no statement of its own.
  EXPECT_EQ(
      run.files["app/triggers/parted.sql"],
      "CREATE TRIGGER parted_trg BEFORE INSERT ON app.parted FOR EACH ROW EXECUTE FUNCTION app.noop();\n");
  // A trigger on a view is filed under the view's name in the same directory as those on tables.
  EXPECT_EQ(run.files["app/triggers/v.sql"],
            "CREATE TRIGGER v_trg INSTEAD OF INSERT ON app.v FOR EACH ROW EXECUTE FUNCTION app.noop();\n");

  test::PassRun all = this->try_run(extract_triggers, db);
  ASSERT_TRUE(all.ok) << all.error;
  // Adds the three tables that exclude_some had removed. The extension member is still absent, and
  // keys_only and target have none but internal triggers in this run as well.
  EXPECT_EQ(
      test::keys(all.files),
      (std::vector<std::string>{"app/triggers/managed.sql", "app/triggers/parted.sql", "app/triggers/t.sql",
                                "app/triggers/tmp_1.sql", "app/triggers/v.sql", "skipme/triggers/t.sql"}));
}

// One file per referencing table, holding a single alter table statement with all of its foreign
// keys. The referenced table decides nothing about where a key is written.
TEST_P(TableGroupsPass, ForeignKeysPerReferencingTable) {
  test::ScratchDatabase db(server(), "kt_tg_fk");
  // The constraints of child are declared from z down to u, so output in name order cannot be
  // mistaken for creation order. The table parent has a two-column primary key and three unique
  // constraints, which gives keys that hit the primary key and keys that do not. The unique
  // constraint on managed must come before to_excluded's key, since a foreign key needs a unique
  // target.
  db.exec(
      std::string("create schema app; create schema other;") + kExcludedObjects +
      "create table app.parent (id int, code text unique, region text, number int, a int, b int,"
      "  primary key (a, b), unique (region, number), unique (id));"
      "create table app.child ("
      "  id int primary key, pa int, pb int, code text, region text, number int, manager int, late int,"
      "  constraint z_pk_fk foreign key (pa, pb) references app.parent,"
      "  constraint y_pk_reversed_fk foreign key (pb, pa) references app.parent (b, a),"
      "  constraint x_code_fk foreign key (code) references app.parent (code)"
      "    on update restrict on delete set null,"
      "  constraint w_full_fk foreign key (number, region) references app.parent (number, region)"
      "    match full on update cascade deferrable initially deferred,"
      "  constraint v_self_fk foreign key (manager) references app.child on delete set default deferrable);"
      "alter table app.child add constraint u_late_fk foreign key (late) references app.child not valid;"
      "create table app.no_pk (id int unique);"
      "create table app.to_no_pk (ref int references app.no_pk (id));"
      "create table other.\"Cross\" (ref int references app.parent (id));"
      "create table app.parted (at date, parent int references app.parent (id)) partition by range (at);"
      "create table app.parted_1 partition of app.parted for values from ('2024-01-01') to ('2025-01-01');"
      "create table app.ranged (id int primary key) partition by range (id);"
      "create table app.ranged_1 partition of app.ranged for values from (0) to (10);"
      "create table app.ranged_2 partition of app.ranged for values from (10) to (20);"
      "create table app.to_ranged (r int references app.ranged);"
      "create table app.to_excluded (m int unique, s int);"
      "alter table app.managed add unique (x);"
      "alter table app.to_excluded add foreign key (m) references app.managed (x);");

  test::PassRun run = this->try_run(extract_foreign_keys, db, exclude_some);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.progress, "Extracting foreign keys...\n");
  // The partition's inherited key is left out; a key referencing an excluded table is kept.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/foreign_keys/child.sql", "app/foreign_keys/parted.sql",
                                      "app/foreign_keys/to_excluded.sql", "app/foreign_keys/to_no_pk.sql",
                                      "app/foreign_keys/to_ranged.sql", "other/foreign_keys/Cross.sql"}));
  // A column list after the referenced table is left out only when it equals the primary key in
  // order: z_pk_fk points at (a, b) and has none, while y_pk_reversed_fk points at (b, a) and must
  // list them, or pb would be matched with a. Clauses equal to the default are not written, so
  // v_self_fk is deferrable without an "initially" line. A comma ends each constraint but the
  // last, which takes the semicolon.
  EXPECT_EQ(run.files["app/foreign_keys/child.sql"],
            "alter table\t\t\"app\".\"child\"\n"
            "\tadd constraint\t\"u_late_fk\"\n"
            "\t\t\tforeign key\t\t(\"late\")\n"
            "\t\t\t\treferences\t\"app\".\"child\"\n"
            "\t\t\t\tnot valid,\n"
            "\tadd constraint\t\"v_self_fk\"\n"
            "\t\t\tforeign key\t\t(\"manager\")\n"
            "\t\t\t\treferences\t\"app\".\"child\"\n"
            "\t\t\t\ton delete\tset default\n"
            "\t\t\t\tdeferrable,\n"
            "\tadd constraint\t\"w_full_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"number\",\n"
            "\t\t\t\"region\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\n"
            "\t\t\t\t\t\t\"number\",\n"
            "\t\t\t\t\t\t\"region\"\n"
            "\t\t\t\t\t)\n"
            "\t\t\t\tmatch\t\tfull\n"
            "\t\t\t\ton update\tcascade\n"
            "\t\t\t\tdeferrable\n"
            "\t\t\t\tinitially\tdeferred,\n"
            "\tadd constraint\t\"x_code_fk\"\n"
            "\t\t\tforeign key\t\t(\"code\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\"code\")\n"
            "\t\t\t\ton update\trestrict\n"
            "\t\t\t\ton delete\tset null,\n"
            "\tadd constraint\t\"y_pk_reversed_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"pb\",\n"
            "\t\t\t\"pa\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\n"
            "\t\t\t\t\t\t\"b\",\n"
            "\t\t\t\t\t\t\"a\"\n"
            "\t\t\t\t\t),\n"
            "\tadd constraint\t\"z_pk_fk\"\n"
            "\t\t\tforeign key\t\t(\n"
            "\t\t\t\"pa\",\n"
            "\t\t\t\"pb\"\n"
            "\t\t)\n"
            "\t\t\t\treferences\t\"app\".\"parent\";\n");
  // The table no_pk has a unique column but no primary key, so the column list is required:
  // without it the server would look for a primary key and reject the statement.
  EXPECT_EQ(run.files["app/foreign_keys/to_no_pk.sql"],
            "alter table\t\t\"app\".\"to_no_pk\"\n"
            "\tadd constraint\t\"to_no_pk_ref_fkey\"\n"
            "\t\t\tforeign key\t\t(\"ref\")\n"
            "\t\t\t\treferences\t\"app\".\"no_pk\" (\"id\");\n");
  // The file name keeps the capital letter of the table. The list ("id") is needed because
  // parent's primary key is (a, b), and id is only unique.
  EXPECT_EQ(run.files["other/foreign_keys/Cross.sql"],
            "alter table\t\t\"other\".\"Cross\"\n"
            "\tadd constraint\t\"Cross_ref_fkey\"\n"
            "\t\t\tforeign key\t\t(\"ref\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\"id\");\n");
  // The key is written for the partitioned table alone; a partition receives it through its
  // parent.
  EXPECT_EQ(run.files["app/foreign_keys/parted.sql"],
            "alter table\t\t\"app\".\"parted\"\n"
            "\tadd constraint\t\"parted_parent_fkey\"\n"
            "\t\t\tforeign key\t\t(\"parent\")\n"
            "\t\t\t\treferences\t\"app\".\"parent\" (\"id\");\n");
  // The exclusion concerns what is written for app.managed itself. Dropping this key would change
  // to_excluded, which is not excluded.
  EXPECT_EQ(run.files["app/foreign_keys/to_excluded.sql"],
            "alter table\t\t\"app\".\"to_excluded\"\n"
            "\tadd constraint\t\"to_excluded_m_fkey\"\n"
            "\t\t\tforeign key\t\t(\"m\")\n"
            "\t\t\t\treferences\t\"app\".\"managed\" (\"x\");\n");

  // A key referencing a partitioned table is written once: the server's copies of it for the
  // referenced table's partitions are left out.
  EXPECT_EQ(run.files["app/foreign_keys/to_ranged.sql"],
            "alter table\t\t\"app\".\"to_ranged\"\n"
            "\tadd constraint\t\"to_ranged_r_fkey\"\n"
            "\t\t\tforeign key\t\t(\"r\")\n"
            "\t\t\t\treferences\t\"app\".\"ranged\";\n");

  test::PassRun all = this->try_run(extract_foreign_keys, db);
  ASSERT_TRUE(all.ok) << all.error;
  // The tables managed, tmp_1 and skipme's t return, each with its key to app.target. The
  // extension member has the same kind of key and still gives no file, so its absence does not
  // depend on the settings.
  EXPECT_EQ(
      test::keys(all.files),
      (std::vector<std::string>{
          "app/foreign_keys/child.sql", "app/foreign_keys/managed.sql", "app/foreign_keys/parted.sql",
          "app/foreign_keys/tmp_1.sql", "app/foreign_keys/to_excluded.sql", "app/foreign_keys/to_no_pk.sql",
          "app/foreign_keys/to_ranged.sql", "other/foreign_keys/Cross.sql", "skipme/foreign_keys/t.sql"}));
}

// Unlike the other three groups, each rule gets a file of its own, named after the table and the
// rule with an underscore between them.
TEST_P(TableGroupsPass, RulesOnePerFileWithComments) {
  test::ScratchDatabase db(server(), "kt_tg_rule");
  // Three things here must leave no trace: the view's own _RETURN rule, the comment on the view,
  // and member_rule on the extension's table. The rule named with a slash on an excluded table
  // tests the file name encoding and the handling of exclusions together.
  db.exec(std::string("create schema app;") + kExcludedObjects +
          "create table app.log (id int, note text);"
          "create rule no_delete as on delete to app.log do instead nothing;"
          "comment on rule no_delete on app.log is 'it''s kept';"
          "create view app.v as select id, note from app.log;"
          "comment on view app.v is 'a view comment is not a rule comment';"
          "create rule v_update as on update to app.v do instead"
          "  update app.log set note = new.note where id = old.id;"
          "create rule \"Odd/Rule\" as on insert to app.managed do also notify managed;"
          "create rule tmp_rule as on insert to app.tmp_1 do instead nothing;");
  // A comment on another catalog's object whose oid equals the rule's stays out of the file.
  db.exec(
      "do $$ declare r oid := (select oid from pg_rewrite where rulename = 'v_update'); begin"
      "  insert into pg_description values (r, 'pg_catalog.pg_proc'::regclass, 0, 'not the rule''s'); end "
      "$$;");

  test::PassRun run = this->try_run(extract_rules, db, exclude_some);
  ASSERT_TRUE(run.ok) << run.error;
  // The progress line is compared exactly, so any further message from the pass would fail the
  // test.
  EXPECT_EQ(run.progress, "Extracting rules...\n");
  // Object exclusions do not apply to rules: the rules of app.managed and app.tmp_1 are
  // written; the view's _RETURN rule is not.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/rules/log_no_delete.sql", "app/rules/managed_Odd%2FRule.sql",
                                      "app/rules/tmp_1_tmp_rule.sql", "app/rules/v_v_update.sql"}));
  // The first part is the server's definition laid out again, which is why NOTHING keeps the
  // server's capitals. The comment names the table as well, because rule names are unique only per
  // table.
  EXPECT_EQ(run.files["app/rules/log_no_delete.sql"],
            "create rule no_delete as\n\ton\t\tdelete to app.log\n\tdo instead\tNOTHING;\n"
            "\ncomment on rule\t\t\"no_delete\"\n\ton\t\t\"app\".\"log\"\n\tis\t\t'it''s kept';\n");
  EXPECT_EQ(
      run.files["app/rules/v_v_update.sql"],
      // The blank line that the layout leaves before "where" is dropped by the writer.
      "create rule v_update as\n\ton\t\tupdate to app.v\n\tdo instead\tUPDATE app.log SET note = new.note\n"
      "\twhere\t\t(log.id = old.id);\n");
  // The server breaks the line after DO before a NOTIFY action, so no " DO " is left to lay out.
  EXPECT_EQ(run.files["app/rules/managed_Odd%2FRule.sql"],
            "create rule \"Odd/Rule\" as\n\ton\t\tinsert to app.managed DO\n NOTIFY managed;\n");
}

// The underscore that joins table and rule can also occur inside either name: rule c on a_b and
// rule b_c on a both give a_b_c.sql. The pass has to report this, since writing the second rule
// over the first would lose one without notice.
TEST_P(TableGroupsPass, RuleStemsThatCoincideStopThePass) {
  test::ScratchDatabase db(server(), "kt_tg_rule_clash");
  // The rule on a_b is created first, yet the surviving file below holds the rule on a. The order
  // in which the pass meets them is therefore not the order of creation.
  db.exec(
      "create schema app;"
      "create table app.a_b (x int); create rule c as on delete to app.a_b do instead nothing;"
      "create table app.a (x int); create rule b_c as on delete to app.a do instead nothing;");
  // The exclusions match nothing in this database, so both rules reach the writer.
  test::PassRun run = this->try_run(extract_rules, db, exclude_some);
  EXPECT_FALSE(run.ok);
  // The message has to name the file in question, since that is what leads a user to the two
  // rules.
  EXPECT_NE(run.error.find("a_b_c.sql"), std::string::npos) << run.error;
  // The first rule in query order was written before the clash was found.
  EXPECT_EQ(test::keys(run.files), (std::vector<std::string>{"app/rules/a_b_c.sql"}));
  // Confirms that the second rule did not replace the content before the pass stopped: the file
  // still holds b_c, the rule of table a.
  EXPECT_NE(run.files["app/rules/a_b_c.sql"].find("create rule b_c"), std::string::npos);
}

// Covers the four passes with one fixture, because each has to hand a failed write back to its
// caller as an error.
TEST_P(TableGroupsPass, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_tg_writefail");
  // Table t carries one object for each pass: an index, a trigger, a foreign key and a rule. A
  // pass with nothing to write would never touch the directory and so would not fail.
  db.exec(
      "create schema app;"
      "create function app.noop() returns trigger language plpgsql as $$ begin return new; end $$;"
      "create table app.p (id int primary key);"
      "create table app.t (x int references app.p);"
      "create index t_x_idx on app.t (x);"
      "create trigger t_trg before insert on app.t for each row execute function app.noop();"
      "create rule t_rule as on delete to app.t do instead nothing;");
  test::TempDir dir;
  // Every output path here begins with the schema directory app. A plain file of that name stops
  // the directory from being created, which makes the write fail without relying on file
  // permissions.
  test::write_file(dir.path() / "app", "a file where the schema directory belongs");
  // The four passes can share the directory, since the blocking file stays in place and each one
  // meets the same obstacle.
  for (test::Pass pass : {extract_indexes, extract_triggers, extract_foreign_keys, extract_rules}) {
    // Uses run_into rather than try_run because the pass must write into the prepared directory,
    // not into a fresh one.
    test::PassRun run = this->run_into(pass, db, dir.path());
    EXPECT_FALSE(run.ok);
    // Only the presence of a message is checked, as the wording of a file system error differs
    // between systems.
    EXPECT_FALSE(run.error.empty());
  }
}

// Supplies the servers for all tests of the suite and names each instance through server_name.
// Without it the TEST_P bodies above would have no parameter and would not run.
INSTANTIATE_TEST_SUITE_P(Servers, TableGroupsPass, ::testing::ValuesIn(test::kVersionServers),
                         test::server_name);

}  // namespace
}  // namespace kt
