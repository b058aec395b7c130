// The registry of the tree's object kinds: one constant table that says, for every kind, where
// its files go, the progress line its pass prints, the live pass, the dump road's step and the
// kinds a dump's decorations name its records by; and, in the same order, the dump model's
// store of each kind's records. The pass table, the dump road's write order and file count, the
// kind directories, prune's positions, the write summary, the dump model, the statement routes
// and the decoration lookup all read it.
//
// Adding a kind means a row here (and its store in `DumpKindStores`) and the kind's own units:
// src/catalog/<kind>.h/.cpp (record, renderer, live pass), src/dump/kinds/<kind>.h/.cpp (the
// store, the write step, the routes of its statements and the finder of the record a decoration
// names) and its statement parsers under src/dump/parse/.
//
// Code outside the drivers, statement dispatch and the decoration lookup reads the table only
// through the `consteval` accessors and the tables derived at compile time below, which hold no pointer to a pass or a step: a unit that
// only needs the layout then links neither the live passes nor the dump road.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "catalog/aggregates.h"
#include "catalog/casts.h"
#include "catalog/collations.h"
#include "catalog/default_privileges.h"
#include "catalog/domains.h"
#include "catalog/extensions.h"
#include "catalog/foreign_keys.h"
#include "catalog/functions.h"
#include "catalog/indexes.h"
#include "catalog/materialized_views.h"
#include "catalog/operators.h"
#include "catalog/policies.h"
#include "catalog/procedures.h"
#include "catalog/rules.h"
#include "catalog/schemas.h"
#include "catalog/sequences.h"
#include "catalog/statistics.h"
#include "catalog/tables_live.h"
#include "catalog/text_search.h"
#include "catalog/triggers.h"
#include "catalog/types.h"
#include "catalog/views.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/casts.h"
#include "dump/kinds/collations.h"
#include "dump/kinds/default_privileges.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/extensions.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/indexes.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/operators.h"
#include "dump/kinds/policies.h"
#include "dump/kinds/procedures.h"
#include "dump/kinds/rules.h"
#include "dump/kinds/schemas.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/statistics.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/text_search.h"
#include "dump/kinds/triggers.h"
#include "dump/kinds/types.h"
#include "dump/kinds/views.h"
#include "dump/parse/object_kinds.h"
#include "dump/steps.h"

namespace kt {

class Client;
class OutputTree;
struct Discoveries;
struct Settings;

// The type of a live pass (declared in its kind's catalog header): it reads its kind from the
// catalog, renders and writes its files.
using LivePass = Result<void>(Client&, const Settings&, const Discoveries&, OutputTree&);

// The kinds, in the order of the passes and of the dump road's steps.
enum class TreeKind : uint8_t {
  kExtensions,
  kSchemas,
  kDefaultPrivileges,
  kTypes,
  kSequences,
  kDomains,
  kTables,
  kFunctions,
  kProcedures,
  kAggregates,
  kViews,
  kMaterializedViews,
  kTriggers,
  kIndexes,
  kForeignKeys,
  kOperators,
  kCollations,
  kCasts,
  kPolicies,
  kStatistics,
  kRules,
  kTextSearchDicts,
  kTextSearchConfigs,
};

// Where a kind's files go below the output root.
enum class KindPlace : uint8_t {
  kRootFile,    // one file at the root: <file>
  kSchemaFile,  // one file per schema: <schema>/<file>
  kDirectory,   // one file per object: <schema>/<name>/<stem>.sql
};

// A kind of object a dump's COMMENT ON, ALTER … OWNER TO or GRANT/REVOKE names a record of
// the tree's kind by, with the decorations it takes and how a message names such a record
// ("a schema": the record the dump never created).
struct DecoratedKind {
  ObjectKind kind;
  std::string_view noun;
  bool comment;
  bool owner;
  bool privileges;
};

struct KindEntry {
  TreeKind id;
  std::string_view name;      // the pass and step name; the directory of a kDirectory kind
  std::string_view progress;  // the progress line both roads print, without its line end
  KindPlace place;
  std::string_view file;     // the file name of a kRootFile or kSchemaFile kind
  std::string_view summary;  // the write summary's name for the kind's files
  LivePass* live;
  const DumpStep* dump;
  std::span<const DecoratedKind> decorated;
};

namespace kinds_detail {

inline constexpr DecoratedKind kSchemas[] = {{ObjectKind::kSchema, "a schema", true, true, true}};
inline constexpr DecoratedKind kTypes[] = {{ObjectKind::kType, "a type", true, true, true}};
inline constexpr DecoratedKind kSequences[] = {{ObjectKind::kSequence, "a sequence", true, true, true}};
inline constexpr DecoratedKind kDomains[] = {{ObjectKind::kDomain, "a domain", true, true, true}};
inline constexpr DecoratedKind kTables[] = {{ObjectKind::kTable, "a relation", true, true, true},
                                            {ObjectKind::kForeignTable, "a relation", false, true, true}};
inline constexpr DecoratedKind kFunctions[] = {{ObjectKind::kFunction, "a routine", true, true, true}};
inline constexpr DecoratedKind kProcedures[] = {{ObjectKind::kProcedure, "a routine", true, true, true}};
inline constexpr DecoratedKind kAggregates[] = {{ObjectKind::kAggregate, "an aggregate", true, true, true}};
inline constexpr DecoratedKind kViews[] = {{ObjectKind::kView, "a view", true, true, false}};
inline constexpr DecoratedKind kMaterializedViews[] = {
    {ObjectKind::kMaterializedView, "a view", true, true, false}};
inline constexpr DecoratedKind kTriggers[] = {{ObjectKind::kTrigger, "a trigger", true, false, false}};
inline constexpr DecoratedKind kIndexes[] = {{ObjectKind::kIndex, "an index", true, false, false}};
inline constexpr DecoratedKind kOperators[] = {{ObjectKind::kOperator, "an operator", true, true, false}};
inline constexpr DecoratedKind kCollations[] = {{ObjectKind::kCollation, "a collation", true, true, false}};
inline constexpr DecoratedKind kCasts[] = {{ObjectKind::kCast, "a cast", true, false, false}};
inline constexpr DecoratedKind kPolicies[] = {{ObjectKind::kPolicy, "a policy", true, false, false}};
inline constexpr DecoratedKind kStatistics[] = {{ObjectKind::kStatistics, "an object", true, true, false}};
inline constexpr DecoratedKind kRules[] = {{ObjectKind::kRule, "a rule", true, false, false}};
inline constexpr DecoratedKind kExtensions[] = {{ObjectKind::kExtension, "an extension", true, false, false}};
inline constexpr DecoratedKind kTextSearchDicts[] = {
    {ObjectKind::kTextSearchDictionary, "an object", true, true, false}};
inline constexpr DecoratedKind kTextSearchConfigs[] = {
    {ObjectKind::kTextSearchConfiguration, "an object", true, true, false}};

}  // namespace kinds_detail

// clang-format off
inline constexpr KindEntry kKinds[] = {
    {TreeKind::kExtensions, "extensions", "Extracting extension manifest...", KindPlace::kRootFile,
     "extensions.sql", "extensions manifest", extract_extension_manifest, &kDumpExtensions,
     kinds_detail::kExtensions},
    {TreeKind::kSchemas, "schemas", "Extracting schemas...", KindPlace::kSchemaFile,
     "schema.sql", "schemas", extract_schemas, &kDumpSchemas, kinds_detail::kSchemas},
    {TreeKind::kDefaultPrivileges, "default_privileges", "Extracting default privileges...", KindPlace::kSchemaFile,
     "default_privileges.sql", "default-privilege files", extract_default_privileges, &kDumpDefaultPrivileges, {}},
    {TreeKind::kTypes, "types", "Extracting types...", KindPlace::kDirectory,
     {}, "types", extract_types, &kDumpTypes, kinds_detail::kTypes},
    {TreeKind::kSequences, "sequences", "Extracting sequences...", KindPlace::kDirectory,
     {}, "sequences", extract_sequences, &kDumpSequences, kinds_detail::kSequences},
    {TreeKind::kDomains, "domains", "Extracting domains...", KindPlace::kDirectory,
     {}, "domains", extract_domains, &kDumpDomains, kinds_detail::kDomains},
    {TreeKind::kTables, "tables", "Extracting tables...", KindPlace::kDirectory,
     {}, "tables", extract_tables, &kDumpTables, kinds_detail::kTables},
    {TreeKind::kFunctions, "functions", "Extracting functions...", KindPlace::kDirectory,
     {}, "functions", extract_functions, &kDumpFunctions, kinds_detail::kFunctions},
    {TreeKind::kProcedures, "procedures", "Extracting procedures...", KindPlace::kDirectory,
     {}, "procedures", extract_procedures, &kDumpProcedures, kinds_detail::kProcedures},
    {TreeKind::kAggregates, "aggregates", "Extracting aggregates...", KindPlace::kDirectory,
     {}, "aggregates", extract_aggregates, &kDumpAggregates, kinds_detail::kAggregates},
    {TreeKind::kViews, "views", "Extracting views...", KindPlace::kDirectory,
     {}, "views", extract_views, &kDumpViews, kinds_detail::kViews},
    {TreeKind::kMaterializedViews, "materialized_views", "Extracting materialized views...", KindPlace::kDirectory,
     {}, "materialized views", extract_materialized_views, &kDumpMaterializedViews, kinds_detail::kMaterializedViews},
    {TreeKind::kTriggers, "triggers", "Extracting triggers...", KindPlace::kDirectory,
     {}, "triggers", extract_triggers, &kDumpTriggers, kinds_detail::kTriggers},
    {TreeKind::kIndexes, "indexes", "Extracting indexes...", KindPlace::kDirectory,
     {}, "indexes", extract_indexes, &kDumpIndexes, kinds_detail::kIndexes},
    {TreeKind::kForeignKeys, "foreign_keys", "Extracting foreign keys...", KindPlace::kDirectory,
     {}, "foreign keys", extract_foreign_keys, &kDumpForeignKeys, {}},
    {TreeKind::kOperators, "operators", "Extracting operators...", KindPlace::kDirectory,
     {}, "operators", extract_operators, &kDumpOperators, kinds_detail::kOperators},
    {TreeKind::kCollations, "collations", "Extracting collations...", KindPlace::kDirectory,
     {}, "collations", extract_collations, &kDumpCollations, kinds_detail::kCollations},
    {TreeKind::kCasts, "casts", "Extracting casts...", KindPlace::kDirectory,
     {}, "casts", extract_casts, &kDumpCasts, kinds_detail::kCasts},
    {TreeKind::kPolicies, "policies", "Extracting RLS policies...", KindPlace::kDirectory,
     {}, "policies", extract_policies, &kDumpPolicies, kinds_detail::kPolicies},
    {TreeKind::kStatistics, "statistics", "Extracting extended statistics...", KindPlace::kDirectory,
     {}, "statistics", extract_statistics, &kDumpStatistics, kinds_detail::kStatistics},
    {TreeKind::kRules, "rules", "Extracting rules...", KindPlace::kDirectory,
     {}, "rules", extract_rules, &kDumpRules, kinds_detail::kRules},
    {TreeKind::kTextSearchDicts, "text_search_dicts", "Extracting text search dictionaries...", KindPlace::kDirectory,
     {}, "text search dicts", extract_text_search_dicts, &kDumpTextSearchDicts, kinds_detail::kTextSearchDicts},
    {TreeKind::kTextSearchConfigs, "text_search_configs", "Extracting text search configurations...",
     KindPlace::kDirectory, {}, "text search configs", extract_text_search_configs, &kDumpTextSearchConfigs,
     kinds_detail::kTextSearchConfigs},
};
// clang-format on

inline constexpr size_t kKindCount = std::size(kKinds);

// The dump model's stores of the kinds' records, one per row above and in its order: DumpModel
// derives from them, so a kind's records are a member of the model (`model.types`).
template <class... Stores>
struct KindStores : Stores... {
  static_assert(sizeof...(Stores) == kKindCount, "one store per kind of the registry");

  // True when every store but those of `Except` holds nothing.
  template <class... Except>
  bool empty_except() const {
    return ((is_one_of<Stores, Except...>() || static_cast<const Stores&>(*this) == Stores{}) && ...);
  }

  bool operator==(const KindStores&) const = default;

 private:
  template <class Store, class... Of>
  static constexpr bool is_one_of() {
    return (std::is_same_v<Store, Of> || ...);
  }
};

using DumpKindStores =
    KindStores<ExtensionStore, SchemaStore, DefaultPrivilegeStore, TypeStore, SequenceStore, DomainStore, TableStore,
               FunctionStore, ProcedureStore, AggregateStore, ViewStore, MaterializedViewStore, TriggerStore,
               IndexStore, ForeignKeyStore, OperatorStore, CollationStore, CastStore, PolicyStore, StatisticsStore,
               RuleStore, TsDictionaryStore, TsConfigurationStore>;

// ---------------------------------------------------------------------------------------
// One kind's fields, read at compile time.

consteval std::string_view kind_name(TreeKind kind) {
  return kKinds[static_cast<size_t>(kind)].name;
}
consteval std::string_view kind_progress(TreeKind kind) {
  return kKinds[static_cast<size_t>(kind)].progress;
}
consteval std::string_view kind_file(TreeKind kind) {
  return kKinds[static_cast<size_t>(kind)].file;
}

// ---------------------------------------------------------------------------------------
// Tables derived from the registry.

// A kind whose files have a name of their own: that name, the kind's name and its summary.
struct KindFile {
  std::string_view file;
  std::string_view kind;
  std::string_view summary;
};

namespace kinds_detail {

consteval size_t count_place(KindPlace place) {
  size_t n = 0;
  for (const KindEntry& entry : kKinds) n += entry.place == place ? 1 : 0;
  return n;
}

consteval size_t count_decorated() {
  size_t n = 0;
  for (const KindEntry& entry : kKinds) n += entry.decorated.size();
  return n;
}

template <KindPlace Place>
consteval auto kind_files() {
  std::array<KindFile, count_place(Place)> files{};
  size_t i = 0;
  for (const KindEntry& entry : kKinds)
    if (entry.place == Place) files[i++] = {entry.file, entry.name, entry.summary};
  return files;
}

// The registry's own rules, checked where it is compiled: the rows stand in the order of their
// ids; names are unique; a directory is its kind's name, and its summary that name with "_"
// as a blank; a file kind has a file name ending in ".sql"; no decoration kind belongs to
// two kinds.
consteval bool registry_holds() {
  for (size_t i = 0; i < kKindCount; ++i) {
    const KindEntry& entry = kKinds[i];
    if (static_cast<size_t>(entry.id) != i || entry.name.empty() || entry.progress.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (kKinds[j].name == entry.name || (!entry.file.empty() && kKinds[j].file == entry.file)) return false;
    if (entry.place == KindPlace::kDirectory) {
      if (!entry.file.empty() || entry.summary.size() != entry.name.size()) return false;
      for (size_t c = 0; c < entry.name.size(); ++c)
        if (entry.summary[c] != (entry.name[c] == '_' ? ' ' : entry.name[c])) return false;
    } else if (!entry.file.ends_with(".sql") || entry.file.size() <= 4) {
      return false;
    }
    for (size_t a = 0; a < entry.decorated.size(); ++a) {
      for (size_t b = 0; b < a; ++b)
        if (entry.decorated[b].kind == entry.decorated[a].kind) return false;
      for (size_t j = 0; j < i; ++j)
        for (const DecoratedKind& other : kKinds[j].decorated)
          if (other.kind == entry.decorated[a].kind) return false;
    }
  }
  return true;
}
static_assert(registry_holds());

}  // namespace kinds_detail

// The kind directories below a schema directory, in the order of the passes.
inline constexpr auto kKindDirectories = [] {
  std::array<std::string_view, kinds_detail::count_place(KindPlace::kDirectory)> names{};
  size_t i = 0;
  for (const KindEntry& entry : kKinds)
    if (entry.place == KindPlace::kDirectory) names[i++] = entry.name;
  return names;
}();

// The kinds with one file at the root, and those with one file per schema.
inline constexpr auto kRootFileKinds = kinds_detail::kind_files<KindPlace::kRootFile>();
inline constexpr auto kSchemaFileKinds = kinds_detail::kind_files<KindPlace::kSchemaFile>();

// The kind among `kinds` whose file is `name`; null for none.
constexpr const KindFile* kind_file_named(std::span<const KindFile> kinds, std::string_view name) {
  for (const KindFile& kind : kinds)
    if (kind.file == name) return &kind;
  return nullptr;
}

// Every kind a dump's decorations name a record by.
inline constexpr auto kDecoratedKinds = [] {
  std::array<DecoratedKind, kinds_detail::count_decorated()> all{};
  size_t i = 0;
  for (const KindEntry& entry : kKinds)
    for (const DecoratedKind& decorated : entry.decorated) all[i++] = decorated;
  return all;
}();

// The live passes, name and pass, in order.
struct LivePassRow {
  std::string_view name;
  LivePass* pass;
};
inline constexpr auto kLivePasses = [] {
  std::array<LivePassRow, kKindCount> rows{};
  for (size_t i = 0; i < kKindCount; ++i) rows[i] = {kKinds[i].name, kKinds[i].live};
  return rows;
}();

// The dump road's steps, progress line and step, in order.
struct DumpStepRow {
  std::string_view progress;
  const DumpStep* step;
};
inline constexpr auto kDumpSteps = [] {
  std::array<DumpStepRow, kKindCount> rows{};
  for (size_t i = 0; i < kKindCount; ++i) rows[i] = {kKinds[i].progress, kKinds[i].dump};
  return rows;
}();

}  // namespace kt
