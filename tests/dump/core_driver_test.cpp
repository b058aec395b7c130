// The dump driver: the 23 steps over a hand-built model (what lands where, exclusions,
// switches, overload files, a failing writer). Whole dump runs are in
// tests/program/dump_runs_test.cpp.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "dump/driver.h"
#include "dump/registry.h"
#include "output/output.h"
#include "output/statements.h"
#include "output/tree.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// Sends a small hand-built dump model through write_dump_tree into a temporary directory and
// compares the files found there, and the progress lines printed, with what the tests expect.
// sample_model fills the model from the small builders, all_sample_files lists the paths of a run
// without exclusions, and write_tree does the run while capturing stdout. Tests adjust settings,
// discoveries or the model before the run, then name the files that must remain. Expected texts
// come from the same renderers the dump has, so they check placement and joining, not SQL wording.
// Two tests bypass write_tree: one calls the registry's steps singly, the other calls
// filter_dump_extension_schemas.
RoutineDef routine(std::string schema, std::string name, std::vector<std::string> args) {
  RoutineDef r;
  // Must come before the moves below, which leave schema, name and args spent. For app.f with
  // integer and text, the first line reads "CREATE OR REPLACE FUNCTION app.f(integer, text)".
  r.definition = "CREATE OR REPLACE FUNCTION " + schema + "." + name + "(" + kt::join(args, ", ") +
                 ")\n RETURNS integer\n LANGUAGE sql\nAS $function$select 1$function$\n";
  r.schema = std::move(schema);
  r.name = std::move(name);
  r.arg_types = std::move(args);
  r.owner = "postgres";
  return r;
}

// Has a single column, id, which is the one the sample's indexes and foreign keys refer to.
TableDef table(std::string schema, std::string name) {
  TableDef t;
  t.schema = std::move(schema);
  t.name = std::move(name);
  t.owner = "postgres";
  ColumnDef id;
  id.name = "id";
  id.data_type = "integer";
  id.not_null = true;
  t.columns = {id};
  return t;
}

// Callers choose only the schema and the grantee. sample_model passes an empty schema for the
// role-wide record and gives it the grantee "global", so it would stand out if it leaked into a
// schema's file.
DefaultPrivilegeRecord default_privilege(std::string schema, std::string grantee) {
  return DefaultPrivilegeRecord{.schema = std::move(schema),
                                .for_role = "postgres",
                                .objtype = "r",
                                .grantee = std::move(grantee),
                                .privilege_type = "SELECT",
                                .kind = "a"};
}

AggregateDef aggregate(std::string args, std::string sfunc) {
  AggregateDef a;
  a.schema = "app";
  a.name = "agg";
  // Copies args, which is moved on the next line. arg_types further down therefore reads a.args
  // and not the spent parameter.
  a.stype = args;
  a.args = std::move(args);
  a.sfunc = std::move(sfunc);
  a.arg_types = {a.args};
  return a;
}

// Serves plain and materialized views alike, since both maps of the model hold ViewDef.
ViewDef view(std::string name) {
  ViewDef v;
  v.schema = "app";
  v.name = std::move(name);
  v.definition = " SELECT 1;";
  v.owner = "postgres";
  return v;
}

// One object of every kind in "app", a table in "other", and a second table "tmp_x" in "app"
// with its own triggers, indexes, foreign keys and policy.
DumpModel sample_model() {
  DumpModel m;
  m.extensions() = {{"hstore", "app"}};
  for (std::string name : {"app", "other"}) {
    m.schemas()[name].name = name;
    m.schemas()[name].owner = "postgres";
  }
  // The "app" record has to stay first: the test of the default privilege file takes element 0 as
  // the expected content for app.
  m.default_privileges_in_schema() = {default_privilege("app", "reader"), default_privilege("other", "reader")};
  m.default_privileges_role_wide() = {default_privilege("", "global")};

  // The map creates the entry on access and hands back a reference, so the record is filled in
  // place. The key does not fill the record's own schema and name; both have to be set, here and
  // for the kinds below.
  TypeDef& type = m.types()[{"app", "mood"}];
  type.schema = "app";
  type.name = "mood";
  type.owner = "postgres";
  type.body = EnumType{{"a", "b"}};

  SequenceDef& sequence = m.sequences()[{"app", "seq"}];
  sequence.schema = "app";
  sequence.name = "seq";
  sequence.data_type = "bigint";
  sequence.owner = "postgres";
  sequence.start_value = 1;
  sequence.increment = 1;
  sequence.min_value = 1;
  // The largest signed 64-bit value, which is the upper limit of a bigint sequence.
  sequence.max_value = 9223372036854775807;
  sequence.cache_size = 1;

  DomainDef& domain = m.domains()[{"app", "positive"}];
  domain.schema = "app";
  domain.name = "positive";
  domain.base_type = "integer";
  domain.owner = "postgres";

  m.tables()[{"app", "items"}] = table("app", "items");
  m.tables()[{"app", "tmp_x"}] = table("app", "tmp_x");
  m.tables()[{"other", "t"}] = table("other", "t");
  // Three overloads under one key. The writer has to put them into one file in just this order, so
  // reordering the list changes the expected text of app/functions/f.sql.
  m.functions()[{"app", "f"}] = {routine("app", "f", {"integer", "text"}), routine("app", "f", {"integer"}),
                               routine("app", "f", {})};
  // A key whose overload list is empty. all_sample_files has no app/functions/gone.sql, so the
  // function step must skip such an entry instead of writing an empty file.
  m.functions()[{"app", "gone"}] = {};
  m.procedures()[{"app", "p"}] = {routine("app", "p", {})};
  m.aggregates()[{"app", "agg"}] = {aggregate("integer", "int4pl"), aggregate("text", "textcat")};
  m.views()[{"app", "v"}] = view("v");
  m.materialized_views()[{"app", "mv"}] = view("mv");

  // Both tables get the same companions, so that when a test excludes one of them the other shows
  // what should have stayed.
  for (std::string name : {"items", "tmp_x"}) {
    TableTriggers& triggers = m.triggers()[{"app", name}];
    triggers.schema = "app";
    triggers.table = name;
    triggers.triggers.emplace_back().name = "tr";
    triggers.triggers.back().definition =
        "CREATE TRIGGER tr BEFORE INSERT ON app." + name + " FOR EACH ROW EXECUTE FUNCTION app.f()";

    TableIndexes& indexes = m.indexes()[{"app", name}];
    indexes.schema = "app";
    indexes.table = name;
    indexes.indexes.emplace_back().name = name + "_idx";
    indexes.indexes.back().definition = "CREATE INDEX " + name + "_idx ON app." + name + " USING btree (id)";

    ForeignKeyDef fk;
    fk.name = name + "_fk";
    fk.columns = {"id"};
    fk.ref_schema = "other";
    fk.ref_table = "t";
    fk.ref_columns = {"id"};
    fk.match_type = "s";
    fk.update_action = "a";
    fk.delete_action = "a";
    fk.is_validated = true;
    m.foreign_keys()[{"app", name}] = TableForeignKeys{.schema = "app", .table = name, .foreign_keys = {fk}};

    PolicyDef& policy = m.policies().emplace_back();
    policy.schema = "app";
    policy.table = name;
    // The same policy name on two tables. The files do not collide because the path joins table
    // and policy: items_p.sql and tmp_x_p.sql.
    policy.name = "p";
    policy.command = "r";
    policy.using_expr = "true";
  }

  OperatorDef& op = m.operators().emplace_back();
  op.schema = "app";
  op.name = "===";
  op.function = "app.eq";
  op.owner = "postgres";
  op.leftarg = "integer";
  op.rightarg = "integer";

  CollationDef& collation = m.collations()[{"app", "coll"}];
  collation.schema = "app";
  collation.name = "coll";
  collation.provider = "i";
  collation.owner = "postgres";
  collation.locale = "und";

  // The source type is built in and the target lies in "app"; the expected file is under
  // app/casts, so the target's schema decides here.
  m.casts().push_back(CastDef{.source_schema = "pg_catalog",
                            .source_type = "integer",
                            .target_schema = "app",
                            .target_type = "mood",
                            .method = "i",
                            .context = "e",
                            .function = std::nullopt});

  StatisticsDef& statistics = m.statistics()[{"app", "st"}];
  statistics.schema = "app";
  statistics.name = "st";
  statistics.table_schema = "app";
  statistics.table_name = "items";
  statistics.kinds = {"ndistinct"};
  statistics.column_names = {"id", "id2"};
  statistics.owner = "postgres";

  RuleDef& rule = m.rules().emplace_back();
  rule.schema = "app";
  rule.table = "items";
  rule.name = "r";
  rule.definition = "CREATE RULE r AS\n    ON INSERT TO app.items DO INSTEAD NOTHING;";

  TsDictionaryDef& dictionary = m.ts_dictionaries()[{"app", "dict"}];
  dictionary.schema = "app";
  dictionary.name = "dict";
  dictionary.template_name = "simple";
  dictionary.owner = "postgres";

  TsConfigurationDef& configuration = m.ts_configurations()[{"app", "cfg"}];
  configuration.schema = "app";
  configuration.name = "cfg";
  // Held as qualified SQL text that is already quoted, unlike the bare schema and name beside it.
  // "default" is a reserved word and could not stand unquoted.
  configuration.parser = "\"pg_catalog\".\"default\"";
  configuration.owner = "postgres";
  return m;
}

// Takes the stem and the path encoding from the dump's own functions, so the tests pin the folder
// and the use of that naming, not its spelling. The model must hold at least one operator, as
// front() on an empty list is undefined.
std::string operator_file(const DumpModel& model) {
  return "app/operators/" + encode_path_component(operator_file_stem(model.operators().front())) + ".sql";
}
// Describes the first cast only; a test may append further casts and still use this path for the
// sample's own.
std::string cast_file(const DumpModel& model) {
  return "app/casts/" + encode_path_component(cast_file_stem(model.casts().front())) + ".sql";
}

// Every file the sample model gives without exclusions.
std::set<std::string> all_sample_files(const DumpModel& model) {
  // Triggers, indexes and foreign keys are filed by table name, policies and rules by table and
  // own name, and overloads by the routine's name alone. A new object in sample_model needs its
  // path here, because the tests compare whole sets.
  return {"extensions.sql",
          "app/schema.sql",
          "app/default_privileges.sql",
          "other/schema.sql",
          "other/default_privileges.sql",
          "app/types/mood.sql",
          "app/sequences/seq.sql",
          "app/domains/positive.sql",
          "app/tables/items.sql",
          "app/tables/tmp_x.sql",
          "other/tables/t.sql",
          "app/functions/f.sql",
          "app/procedures/p.sql",
          "app/aggregates/agg.sql",
          "app/views/v.sql",
          "app/materialized_views/mv.sql",
          "app/triggers/items.sql",
          "app/triggers/tmp_x.sql",
          "app/indexes/items.sql",
          "app/indexes/tmp_x.sql",
          "app/foreign_keys/items.sql",
          "app/foreign_keys/tmp_x.sql",
          operator_file(model),
          "app/collations/coll.sql",
          cast_file(model),
          "app/policies/items_p.sql",
          "app/policies/tmp_x_p.sql",
          "app/statistics/st.sql",
          "app/rules/items_r.sql",
          "app/text_search_dicts/dict.sql",
          "app/text_search_configs/cfg.sql"};
}

// Keeps the outcome beside the captured lines, because a failed run is judged by both: that it
// failed, and how far its progress lines got.
struct Written {
  Result<void> result;
  std::vector<std::string> lines;
};

Written write_tree(const Settings& settings, const DumpModel& model, const Discoveries& found = {}) {
  // googletest allows one stdout capture at a time, so callers must not have one open. The capture
  // ends before the return, and the tree is local, so it is already destroyed when a test looks at
  // the files.
  testing::internal::CaptureStdout();
  OutputTree tree(settings.output_dir, WriteMode::direct);
  Written written{write_dump_tree(settings, found, tree, model), {}};
  written.lines = test::lines_of(testing::internal::GetCapturedStdout());
  return written;
}

class DumpCoreDriver : public testing::Test {
 protected:
  // Runs after both members are built, so dir.path() is ready. The "out" directory is only named
  // here and not created, which lets a test check that a step did not even make the directory.
  DumpCoreDriver() { settings.output_dir = dir.path() / "out"; }
  fs::path out() const { return settings.output_dir; }

  test::TempDir dir;
  Settings settings;
};

TEST_F(DumpCoreDriver, WritesEveryKindWhereTheLivePassesDo) {
  DumpModel model = sample_model();
  Written written = write_tree(settings, model);
  ASSERT_TRUE(written.result) << written.result.error().one_line();
  EXPECT_EQ(written.lines, test::kProgressLines);
  // Comparing whole sets catches a stray file as well as a missing one.
  EXPECT_EQ(test::paths_below(out()), all_sample_files(model));

  // The renderers' texts, as the writers lay them out.
  EXPECT_EQ(test::read_file(out() / "app/types/mood.sql"),
            group_statements(render_type(settings.render_options(), model.types().begin()->second)));
  // The schema file is the renderer's bare text, whereas the type file above is passed through
  // group_statements first.
  EXPECT_EQ(test::read_file(out() / "app/schema.sql"),
            render_schema(settings.render_options(), model.schemas().at("app")));
  // The role-wide default privileges stay out of the schema files.
  EXPECT_EQ(test::read_file(out() / "app/default_privileges.sql"),
            render_default_privileges("app", std::vector{model.default_privileges_in_schema()[0]}));
}

TEST_F(DumpCoreDriver, OverloadsShareOneFileInListOrder) {
  DumpModel model = sample_model();
  ASSERT_TRUE(write_tree(settings, model).result);
  const auto& f = model.functions().at({"app", "f"});
  // The overloads are joined with one newline between them, and group_statements then runs once
  // over the whole text, not once for each routine.
  std::string joined = render_routine(settings.render_options(), "function", f[0]) + "\n" +
                       render_routine(settings.render_options(), "function", f[1]) + "\n" +
                       render_routine(settings.render_options(), "function", f[2]);
  EXPECT_EQ(test::read_file(out() / "app/functions/f.sql"), group_statements(joined));
  const auto& agg = model.aggregates().at({"app", "agg"});
  EXPECT_EQ(test::read_file(out() / "app/aggregates/agg.sql"),
            group_statements(render_aggregate(settings.render_options(), agg[0]) + "\n" +
                             render_aggregate(settings.render_options(), agg[1])));
  EXPECT_EQ(test::read_file(out() / "app/procedures/p.sql"),
            group_statements(render_routine(settings.render_options(), "procedure",
                                            model.procedures().at({"app", "p"})[0])));
}

// "app" holds an object of every kind, so a step that skipped the schema test would show up as an
// extra path under app/.
TEST_F(DumpCoreDriver, SchemaTestsApplyToEveryStep) {
  settings.exclude_schemas = {"app"};
  DumpModel model = sample_model();
  ASSERT_TRUE(write_tree(settings, model).result);
  // The extension manifest is not tested against schemas.
  EXPECT_EQ(test::paths_below(out()),
            (std::set<std::string>{"extensions.sql", "other/schema.sql", "other/default_privileges.sql",
                                   "other/tables/t.sql"}));
}

TEST_F(DumpCoreDriver, ACastIsFiledUnderItsFileSchema) {
  settings.exclude_schemas = {"other"};
  DumpModel model = sample_model();
  CastDef cast = model.casts().front();
  // The copy keeps its target app.mood, and only its source moves to the excluded schema. No file
  // may appear for it, although the target's schema is still dumped.
  cast.source_schema = "other";
  cast.source_type = "thing";
  model.casts().push_back(cast);
  ASSERT_TRUE(write_tree(settings, model).result);
  std::set<std::string> casts;
  for (const auto& file : test::paths_below(out()))
    if (file.find("/casts/") != std::string::npos) casts.insert(file);
  EXPECT_EQ(casts, std::set<std::string>{cast_file(model)});
}

TEST_F(DumpCoreDriver, PatternRulesDropATableAndItsPerTableFilesOnly) {
  // The rule pairs a schema with a name pattern: tmp_* matches app.tmp_x and misses app.items.
  settings.exclusions.pattern = {{"app", "tmp_*"}};
  DumpModel model = sample_model();
  ASSERT_TRUE(write_tree(settings, model).result);
  // Starting from the full list and erasing four paths proves that those files are gone and also
  // that nothing else went with them.
  std::set<std::string> expected = all_sample_files(model);
  for (std::string gone : {"app/tables/tmp_x.sql", "app/triggers/tmp_x.sql", "app/indexes/tmp_x.sql",
                           "app/foreign_keys/tmp_x.sql"})
    expected.erase(gone);
  // The policy on the excluded table stays: policies are tested by schema alone.
  EXPECT_EQ(test::paths_below(out()), expected);
}

TEST_F(DumpCoreDriver, RuntimeManagedTablesAreSkippedLikePatterns) {
  Discoveries found;
  // A single "schema.table" string, unlike the pair of schema and pattern in an exclusion rule.
  found.runtime_managed_objects = {"app.items"};
  DumpModel model = sample_model();
  ASSERT_TRUE(write_tree(settings, model, found).result);
  std::set<std::string> files = test::paths_below(out());
  EXPECT_FALSE(files.contains("app/tables/items.sql"));
  EXPECT_FALSE(files.contains("app/indexes/items.sql"));
  // A rule outlives its skipped table just as a policy does. The pattern test cannot show this,
  // since its excluded table tmp_x has no rule.
  EXPECT_TRUE(files.contains("app/rules/items_r.sql"));
  EXPECT_TRUE(files.contains("app/policies/items_p.sql"));
}

TEST_F(DumpCoreDriver, AShellOnlySchemaGetsItsSchemaFileAlone) {
  // Compared with excluding the schema outright, the result differs by one file, app/schema.sql.
  // The schema's default privileges are dropped in both cases.
  settings.exclusions.shell_only_schemas = {"app"};
  DumpModel model = sample_model();
  ASSERT_TRUE(write_tree(settings, model).result);
  EXPECT_EQ(test::paths_below(out()),
            (std::set<std::string>{"extensions.sql", "app/schema.sql", "other/schema.sql",
                                   "other/default_privileges.sql", "other/tables/t.sql"}));
}

TEST_F(DumpCoreDriver, NoPrivilegesSkipsOnlyTheDefaultPrivilegeFiles) {
  settings.no_privileges = true;
  DumpModel model = sample_model();
  // Without a grant in the model, the comparison of the table file at the end would say nothing
  // about grants.
  model.tables().at({"app", "items"}).privileges = {AclEntry{"reader", {"select"}, true, false}};
  Written written = write_tree(settings, model);
  ASSERT_TRUE(written.result);
  // A step that is switched off still prints its progress line, so the output has the same lines
  // as a full run.
  EXPECT_EQ(written.lines, test::kProgressLines);
  std::set<std::string> expected = all_sample_files(model);
  expected.erase("app/default_privileges.sql");
  expected.erase("other/default_privileges.sql");
  EXPECT_EQ(test::paths_below(out()), expected);
  // The grants that the dump recorded still reach the object file.
  EXPECT_EQ(test::read_file(out() / "app/tables/items.sql"),
            group_statements(render_table(settings.render_options(), model.tables().at({"app", "items"}))));
}

TEST_F(DumpCoreDriver, AnEmptyModelWritesNothing) {
  Written written = write_tree(settings, DumpModel{});
  ASSERT_TRUE(written.result);
  // The lines follow the steps and not the objects: with nothing to write, the full list is still
  // printed.
  EXPECT_EQ(written.lines, test::kProgressLines);
  EXPECT_EQ(test::paths_below(out()), std::set<std::string>{});
}

// Each kind's step of the registry on its own, on an empty model: it writes no file, counts none
// ahead, names no role and no schema, and its model stays empty once it lets go of its records.
TEST_F(DumpCoreDriver, EveryKindsStepOnAnEmptyModelWritesNothing) {
  for (const KindLayout& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // The binding is dereferenced unchecked, so a kind without a dump step would crash here; every
    // entry of kKinds needs one.
    const DumpStep& step = *kind_binding(kind.id).dump;
    DumpModel model;
    OutputTree tree(out(), WriteMode::direct);
    testing::internal::CaptureStdout();
    const Result<void> written = step.write(settings, Discoveries{}, tree, model);
    // Read back before the ASSERT below, which leaves the test at once on failure and would
    // otherwise keep the capture open. The step must print nothing itself, so the progress lines
    // come from outside step.write.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(written) << written.error().one_line();
    EXPECT_FALSE(fs::exists(out()));
    // files, roles, schemas and release are optional and tested before the call, whereas write is
    // called directly and must be set for each step.
    if (step.files) EXPECT_EQ(step.files(model), 0u);
    std::set<std::string> roles;
    if (step.roles) step.roles(model, roles);
    EXPECT_EQ(roles, std::set<std::string>{});
    std::vector<std::string> schemas;
    if (step.schemas) step.schemas(model, schemas);
    EXPECT_EQ(schemas, std::vector<std::string>{});
    if (step.release) step.release(model);
    EXPECT_EQ(model, DumpModel{});
  }
}

// The expected progress is seven lines: the six steps whose files are checked as kept, then the
// tables step, whose line is out before its writing fails.
TEST_F(DumpCoreDriver, AWriterFailureEndsTheRunInItsStep) {
  fs::create_directories(out() / "app");
  // An ordinary file stands where the directory app/tables has to be, so the first table of "app"
  // cannot be written.
  test::write_file(out() / "app" / "tables", "not a directory");
  DumpModel model = sample_model();
  Written written = write_tree(settings, model);
  ASSERT_FALSE(written.result);
  // The steps up to tables printed their lines; nothing after the failing step ran.
  EXPECT_EQ(written.lines, std::vector<std::string>(test::kProgressLines.begin(), test::kProgressLines.begin() + 7));
  // Nothing is rolled back: files of the finished steps stay on disk after the failure.
  std::set<std::string> files = test::paths_below(out());
  for (std::string kept : {"extensions.sql", "app/schema.sql", "app/default_privileges.sql",
                           "app/types/mood.sql", "app/sequences/seq.sql", "app/domains/positive.sql"})
    EXPECT_TRUE(files.contains(kept)) << kept;
  EXPECT_FALSE(files.contains("app/functions/f.sql"));
  // Only app/tables is blocked, so this file could have been written. Its absence shows that the
  // step stops at its first error and does not go on to the remaining tables.
  EXPECT_FALSE(files.contains("other/tables/t.sql"));
}

TEST_F(DumpCoreDriver, DedicatedExtensionSchemasArePrintedOnceInByteOrder) {
  DumpModel model;
  // "used" drops out because the model has a table there, and the second "zeta" is folded into the
  // first. That leaves the two names that the printed count gives.
  model.extensions() = {{"a", "zeta"}, {"b", "Alpha"}, {"c", "zeta"}, {"d", "used"}};
  model.tables()[{"used", "t"}] = table("used", "t");
  testing::internal::CaptureStdout();
  Discoveries found;
  // The names come out three ways that have to agree: the printed line, the returned list and the
  // set stored in the discoveries.
  std::vector<std::string> names = filter_dump_extension_schemas(found, model);
  EXPECT_EQ(test::lines_of(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"Filtering 2 dedicated extension schema(s): Alpha, zeta"});
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta"}));
  EXPECT_EQ(found.dedicated_extension_schemas, (std::set<std::string>{"Alpha", "zeta"}));

  // With no dedicated schema there is no line at all, not one that reports a count of 0.
  Discoveries quiet;
  testing::internal::CaptureStdout();
  EXPECT_EQ(filter_dump_extension_schemas(quiet, DumpModel{}), std::vector<std::string>{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(quiet.dedicated_extension_schemas.empty());
}

}  // namespace
}  // namespace kt
