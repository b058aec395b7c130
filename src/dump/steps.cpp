/*
 * Turns the parts of a parsed dump model into files of the output tree, one step per kind of
 * object. A step ties a writer to one member of DumpModel, together with a function that counts
 * its records and one that frees them; the count has to be taken before the release, which leaves
 * the member empty. Many writers go through write_entries (maps) or write_list (vectors), which
 * apply the exclusions first and then give render_ahead one callable that makes a text and one
 * that writes it. Extensions, schemas, default privileges, aggregates and casts are rendered and
 * written in turn instead. Writers see the model as const, so freeing is left to the release
 * function.
 */
#include "dump/steps.h"

#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalog/materialized_views.h"
#include "catalog/mod.h"
#include "catalog/schemas.h"
#include "dump/driver.h"
#include "dump/model.h"
#include "dump/render_ahead.h"
#include "exclusions.h"
#include "kinds.h"
#include "output.h"

namespace kt {

namespace {

// Writes one object file under `kind_dir` per entry of a map keyed by (schema, name) that
// `keep` admits, in key order, named by the key's name; the texts are rendered (and their
// digests made) ahead of the writer. With `skip_empty`, an entry whose text is empty gets no
// file.
template <class Record, class Keep, class Render>
Result<void> write_entries(const Settings& settings, OutputTree& tree, const std::map<DumpKey, Record>& map,
                           std::string_view kind_dir, Keep keep, Render render, bool skip_empty = false) {
  using Entry = const std::pair<const DumpKey, Record>*;
  // Pointers to the map's own nodes, so no record is copied. They hold because the map is const
  // here and outlives the render_ahead call; do not keep them beyond it, since the step's release
  // destroys the nodes.
  std::vector<Entry> entries;
  for (const auto& entry : map) {
    // Filtering before render_ahead means an excluded entry is never rendered. Map iteration also
    // fixes the order of the list: schema first, then name.
    if (keep(entry.first)) entries.push_back(&entry);
  }
  // The first callable reads a record and returns its prepared text; the second is the one that
  // touches the tree. Keep tree writes out of the first, because it runs ahead of the writer. Both
  // capture locals by reference, which is sound only while this call is running.
  return render_ahead(
      entries, [&](Entry entry) { return prepare_object_text(kind_dir, render(entry->second)); },
      [&](Entry entry, PreparedText&& prepared) -> Result<void> {
        // An empty text counts as success, so the entries after it are still written. The test
        // must come before the move below, which gives the text away.
        if (skip_empty && prepared.text.empty()) return {};
        return write_object_file(tree, entry->first.first, kind_dir, entry->first.second,
                                 std::move(prepared));
      });
}

// Walks a map keyed by (schema, name) in key order, skipping excluded schemas, and writes one
// object file per entry under `kind_dir`, named by the key's name.
template <class Record, class Render>
Result<void> write_keyed(const Settings& settings, OutputTree& tree, const std::map<DumpKey, Record>& map,
                         std::string_view kind_dir, Render render) {
  // skip_empty keeps its default of false, so an entry whose text is empty still reaches
  // write_object_file.
  return write_entries(
      settings, tree, map, kind_dir, [&](const DumpKey& key) { return !is_schema_excluded(settings, key.first); },
      render);
}

// The same for the tables and the per-table groups (indexes, triggers, foreign keys): the
// table itself is also tested against the object exclusions.
template <class Group, class Render>
Result<void> write_table_groups(const Settings& settings, OutputTree& tree, const std::map<DumpKey, Group>& map,
                                std::string_view kind_dir, Render render) {
  return write_entries(
      settings, tree, map, kind_dir,
      [&](const DumpKey& key) {
        // For a per-table group the second half of the key is the table's name, not that of an
        // index or trigger. Excluding app.orders therefore drops the entry ("app", "orders") from
        // the tables, indexes, triggers and foreign keys alike.
        return !is_schema_excluded(settings, key.first) && !is_object_excluded(settings, key.first, key.second);
      },
      render);
}

// Lists in model order whose records carry their own schema and file stem; the texts are
// rendered ahead of the writer, as for the maps.
template <class Record, class Schema, class Stem, class Render>
Result<void> write_list(const Settings& settings, OutputTree& tree, const std::vector<Record>& list, std::string_view kind_dir,
                        Schema schema_of, Stem stem_of, Render render) {
  // Pointers into the const vector, valid because nothing can grow or reorder it during the call.
  // Unlike the map case, the order is that of the vector and is not sorted by schema or name.
  std::vector<const Record*> records;
  for (const Record& record : list) {
    // The schema is the only thing tested here; the file stem is not worked out until the record
    // is written.
    if (!is_schema_excluded(settings, schema_of(record))) records.push_back(&record);
  }
  return render_ahead(
      records, [&](const Record* record) { return prepare_object_text(kind_dir, render(*record)); },
      [&](const Record* record, PreparedText&& prepared) -> Result<void> {
        return write_object_file(tree, schema_of(*record), kind_dir, stem_of(*record),
                                 std::move(prepared));
      });
}

// Overloads rendered in list order, each after a line feed but the first.
template <class Record, class Render>
std::string join_overloads(const std::vector<Record>& overloads, Render render) {
  std::string text;
  for (const Record& overload : overloads) {
    // The test looks at the text gathered so far, not at the position in the list. Renderings
    // "a\n" and "b\n" give "a\n\nb\n", with a blank line between them, while an overload that
    // renders to nothing at the front adds no line feed. An empty list gives an empty text.
    if (!text.empty()) text += '\n';
    text += render(overload);
  }
  return text;
}

// The number of records (or groups, or overload lists) of one part of the model: one file each.
template <auto Part>
size_t files_of(const DumpModel& model) {
  // Counts before any exclusion, so it can exceed the number of files written. For a map it counts
  // keys: a function name with three overloads adds 1, and so does a table with five indexes.
  return (model.*Part).size();
}

// Lets go of one part of the model.
template <auto Part>
void release_of(DumpModel& model) {
  // Swapping with an empty temporary hands the old contents to that temporary, which destroys them
  // at the end of the statement. A clear() would leave a vector's capacity allocated. The type of
  // model.*Part is a reference, so it has to be stripped before a value of it can be made.
  std::remove_cvref_t<decltype(model.*Part)>().swap(model.*Part);
}

// Builds the step for one model member, given as a member pointer so that counting and releasing
// cannot refer to different parts. The writer is passed separately and all writers share one
// signature, so the compiler does not notice a writer paired with the wrong part; the step would
// then free records other than those it wrote.
template <auto Part>
constexpr DumpStep step(Result<void> (*write)(const Settings&, OutputTree&, const DumpModel&), bool counted = true) {
  // The values fill DumpStep by position, so their order must follow its fields. A null counter
  // means that nothing is counted ahead for this kind.
  return {write, counted ? files_of<Part> : nullptr, release_of<Part>};
}

// ---------------------------------------------------------------------------------------
// The steps

Result<void> write_extensions(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  // No text means there is no manifest to write, and the step succeeds without touching the tree.
  if (auto text = extension_manifest_text(settings, model.extensions)) {
    KT_TRY(write_extension_manifest(tree, *text));
  }
  return {};
}

// Each schema has its own fixed file name inside its directory, so this uses write_file with
// kind_file rather than the per-object path.
Result<void> write_schemas(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  for (const auto& [name, schema] : model.schemas) {
    // This kind has its own test in place of is_schema_excluded. Schemas it rejects are still
    // included in the step's count.
    if (!schema_gets_file(settings, name)) continue;
    KT_TRY(write_file(tree, name, kind_file(TreeKind::kSchemas), render_schema(settings, schema)));
  }
  return {};
}

// Gathers the records by schema before rendering, because all default privileges of a schema share
// one file; writing record by record would aim several texts at the same path.
Result<void> write_default_privileges(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  if (settings.no_privileges) return {};
  // The map sorts the schemas, while push_back keeps the model's order within each one. Records
  // for b, a, b become a with the second record and b with the first and third.
  std::map<std::string, std::vector<DefaultPrivilegeRecord>> by_schema;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_in_schema) {
    if (is_schema_excluded(settings, record.schema)) continue;
    by_schema[record.schema].push_back(record);
  }
  for (const auto& [schema, records] : by_schema) {
    std::string text = render_default_privileges(schema, records);
    // Records can render to nothing, and such a schema gets no file.
    if (text.empty()) continue;
    KT_TRY(write_file(tree, schema, kind_file(TreeKind::kDefaultPrivileges), text));
  }
  return {};
}

Result<void> write_types(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.types, kind_name(TreeKind::kTypes),
                     [&](const TypeDef& t) { return render_type(s, t); });
}

Result<void> write_sequences(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.sequences, kind_name(TreeKind::kSequences),
                     [&](const SequenceDef& q) { return render_sequence(s, q); });
}

Result<void> write_domains(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.domains, kind_name(TreeKind::kDomains),
                     [&](const DomainDef& d) { return render_domain(s, d); });
}

Result<void> write_tables(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_table_groups(s, tree, model.tables, kind_name(TreeKind::kTables),
                            [&](const TableDef& t) { return render_table(s, t); });
}

// Functions and procedures share one writer; they differ in the model part, the directory and the
// word handed to render_routine.
Result<void> write_functions(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_dump_routines(s, tree, model.functions, kind_name(TreeKind::kFunctions), "function");
}

Result<void> write_procedures(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_dump_routines(s, tree, model.procedures, kind_name(TreeKind::kProcedures), "procedure");
}

// Overloads of one aggregate name share a file, joined in list order. Unlike the routines, they
// are rendered in the loop itself, and an empty text is not skipped.
Result<void> write_aggregates(const Settings& s, OutputTree& tree, const DumpModel& model) {
  for (const auto& [key, overloads] : model.aggregates) {
    if (is_schema_excluded(s, key.first)) continue;
    std::string text = join_overloads(overloads, [&](const AggregateDef& a) { return render_aggregate(s, a); });
    KT_TRY(write_object_file(tree, key.first, kind_name(TreeKind::kAggregates), key.second, std::move(text)));
  }
  return {};
}

Result<void> write_views(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.views, kind_name(TreeKind::kViews),
                     [&](const ViewDef& v) { return render_view(s, v); });
}

Result<void> write_materialized_views(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.materialized_views, kind_name(TreeKind::kMaterializedViews),
                     [&](const ViewDef& v) { return render_materialized_view(s, v); });
}

// The key names the table, so one file holds all the triggers recorded for that table.
Result<void> write_triggers(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_table_groups(s, tree, model.triggers, kind_name(TreeKind::kTriggers),
                            [](const TableTriggers& g) { return render_triggers(g); });
}

Result<void> write_indexes(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_table_groups(s, tree, model.indexes, kind_name(TreeKind::kIndexes),
                            [](const TableIndexes& g) { return render_indexes(g); });
}

Result<void> write_foreign_keys(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_table_groups(s, tree, model.foreign_keys, kind_name(TreeKind::kForeignKeys),
                            [](const TableForeignKeys& g) { return render_foreign_keys(g); });
}

// The file name comes from operator_file_stem, not from a map key. The schema callable states
// std::string_view as its return type so that it returns a view of the record's field; plain
// deduction would copy the field.
Result<void> write_operators(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_list(
      s, tree, model.operators, kind_name(TreeKind::kOperators),
      [](const OperatorDef& o) -> std::string_view { return o.schema; },
      [](const OperatorDef& o) { return operator_file_stem(o); },
      [&](const OperatorDef& o) { return render_operator(s, o); });
}

Result<void> write_collations(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.collations, kind_name(TreeKind::kCollations),
                     [&](const CollationDef& c) { return render_collation(s, c); });
}

// The loop applies no exclusion itself: every cast goes to write_cast along with the settings.
Result<void> write_casts(const Settings& s, OutputTree& tree, const DumpModel& model) {
  for (const CastDef& cast : model.casts) KT_TRY(write_cast(s, tree, cast));
  return {};
}

Result<void> write_policies(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_list(
      s, tree, model.policies, kind_name(TreeKind::kPolicies),
      [](const PolicyDef& p) -> std::string_view { return p.schema; },
      [](const PolicyDef& p) { return policy_file_stem(p); }, [](const PolicyDef& p) { return render_policy(p); });
}

Result<void> write_statistics(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.statistics, kind_name(TreeKind::kStatistics),
                     [&](const StatisticsDef& x) { return render_statistics(s, x); });
}

Result<void> write_rules(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_list(
      s, tree, model.rules, kind_name(TreeKind::kRules), [](const RuleDef& r) -> std::string_view { return r.schema; },
      [](const RuleDef& r) { return rule_file_stem(r); }, [](const RuleDef& r) { return render_rule(r); });
}

Result<void> write_text_search_dicts(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.ts_dictionaries, kind_name(TreeKind::kTextSearchDicts),
                     [&](const TsDictionaryDef& d) { return render_ts_dictionary(s, d); });
}

Result<void> write_text_search_configs(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.ts_configurations, kind_name(TreeKind::kTextSearchConfigs),
                     [&](const TsConfigurationDef& c) { return render_ts_configuration(s, c); });
}

}  // namespace

// Skips empty texts, so a name whose overloads all render to nothing gets no file: join_overloads
// adds no line feed while its text is still empty, which keeps the joined text empty as well.
Result<void> write_dump_routines(const Settings& settings, OutputTree& tree,
                                 const std::map<DumpKey, std::vector<RoutineDef>>& routines,
                                 std::string_view kind_dir, std::string_view kind_word) {
  return write_entries(
      settings, tree, routines, kind_dir, [&](const DumpKey& key) { return !is_schema_excluded(settings, key.first); },
      [&](const std::vector<RoutineDef>& overloads) {
        return join_overloads(overloads,
                              [&](const RoutineDef& routine) { return render_routine(settings, kind_word, routine); });
      },
      true);
}

// The extension manifest and the default privileges are not counted ahead: at most one file,
// and one file per schema that has any.
const DumpStep kDumpExtensions = step<&DumpModel::extensions>(write_extensions, false);
// The count is the number of schema records, including those that schema_gets_file turns away.
const DumpStep kDumpSchemas = step<&DumpModel::schemas>(write_schemas);
const DumpStep kDumpDefaultPrivileges =
    step<&DumpModel::default_privileges_in_schema>(write_default_privileges, false);
const DumpStep kDumpTypes = step<&DumpModel::types>(write_types);
const DumpStep kDumpSequences = step<&DumpModel::sequences>(write_sequences);
const DumpStep kDumpDomains = step<&DumpModel::domains>(write_domains);
const DumpStep kDumpTables = step<&DumpModel::tables>(write_tables);
// Counted by name, not by overload; a name whose text turns out empty is counted but gets no file.
const DumpStep kDumpFunctions = step<&DumpModel::functions>(write_functions);
const DumpStep kDumpProcedures = step<&DumpModel::procedures>(write_procedures);
const DumpStep kDumpAggregates = step<&DumpModel::aggregates>(write_aggregates);
const DumpStep kDumpViews = step<&DumpModel::views>(write_views);
const DumpStep kDumpMaterializedViews = step<&DumpModel::materialized_views>(write_materialized_views);
const DumpStep kDumpTriggers = step<&DumpModel::triggers>(write_triggers);
// The count is the number of tables that have an index group, not the number of indexes.
const DumpStep kDumpIndexes = step<&DumpModel::indexes>(write_indexes);
const DumpStep kDumpForeignKeys = step<&DumpModel::foreign_keys>(write_foreign_keys);
const DumpStep kDumpOperators = step<&DumpModel::operators>(write_operators);
const DumpStep kDumpCollations = step<&DumpModel::collations>(write_collations);
const DumpStep kDumpCasts = step<&DumpModel::casts>(write_casts);
const DumpStep kDumpPolicies = step<&DumpModel::policies>(write_policies);
const DumpStep kDumpStatistics = step<&DumpModel::statistics>(write_statistics);
const DumpStep kDumpRules = step<&DumpModel::rules>(write_rules);
const DumpStep kDumpTextSearchDicts = step<&DumpModel::ts_dictionaries>(write_text_search_dicts);
const DumpStep kDumpTextSearchConfigs = step<&DumpModel::ts_configurations>(write_text_search_configs);

}  // namespace kt
