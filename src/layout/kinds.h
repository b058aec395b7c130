// The layout of the tree's object kinds: one constant table that says, for every kind, where its
// files go, the progress line both roads print for it, the privileges its records carry, whether
// the privileges of an extension's members of the kind can stand in a dump, and the kinds a
// dump's decorations name its records by. The kind directories, prune's positions, the write
// summary, the live passes' directories and progress lines, the privilege queries of the live
// passes, the dump road's settling of privileges and the decoration lookup all read it.
//
// It includes no kind's unit, so a unit that needs only the layout depends on no kind's record,
// pass or step. What each kind does on the two roads is bound to it row by row: its live pass in
// run/passes.cpp, its dump step and the dump model's store of its records in dump/registry.h.
//
// Adding a kind means a row here, its row in run/passes.cpp, its row and store in
// dump/registry.h, the line of its store's parts in dump/model.h, and the kind's own units:
// src/catalog/<kind>.h/.cpp (record, renderer), src/catalog/<kind>_live.h/.cpp (live pass),
// src/dump/kinds/<kind>.h/.cpp (the store, the parsers of its statements and their routes, the
// write step and the finder of the record a decoration names). The dump road settles the
// privileges of a kind whose row here says it carries them; its records must then carry an
// owner and privileges, and only then.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "layout/object_kinds.h"

namespace kt {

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

// The privileges a kind's records carry, named by the object whose default access list a new
// record of the kind starts from (`acl_letter`: the object type acldefault() takes).
enum class PrivilegeKind : uint8_t {
  kNone,      // the kind's records carry no privileges
  kRelation,  // 'r': tables, views, materialized views
  kSequence,  // 's'
  kRoutine,   // 'f': functions, procedures, aggregates
  kType,      // 'T': types and domains
  kSchema,    // 'n'
};

// The object type letter of acldefault() for a privilege kind; 0 for none.
constexpr char acl_letter(PrivilegeKind kind) {
  switch (kind) {
    case PrivilegeKind::kNone:
      return 0;
    case PrivilegeKind::kRelation:
      return 'r';
    case PrivilegeKind::kSequence:
      return 's';
    case PrivilegeKind::kRoutine:
      return 'f';
    case PrivilegeKind::kType:
      return 'T';
    case PrivilegeKind::kSchema:
      return 'n';
  }
  return 0;
}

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

struct KindLayout {
  TreeKind id;
  std::string_view name;      // the pass and step name; the directory of a kDirectory kind
  std::string_view progress;  // the progress line both roads print, without its line end
  KindPlace place;
  std::string_view file;     // the file name of a kRootFile or kSchemaFile kind
  std::string_view summary;  // the write summary's name for the kind's files
  PrivilegeKind privileges;
  // An extension's members of the kind can hold privileges of their own, which a dump grants
  // on objects it never creates: the dump road leaves those grants out (the tree holds no
  // extension member).
  bool extension_members;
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
inline constexpr KindLayout kKinds[] = {
    {TreeKind::kExtensions, "extensions", "Extracting extension manifest...", KindPlace::kRootFile,
     "extensions.sql", "extensions manifest", PrivilegeKind::kNone, false, kinds_detail::kExtensions},
    {TreeKind::kSchemas, "schemas", "Extracting schemas...", KindPlace::kSchemaFile,
     "schema.sql", "schemas", PrivilegeKind::kSchema, false, kinds_detail::kSchemas},
    {TreeKind::kDefaultPrivileges, "default_privileges", "Extracting default privileges...", KindPlace::kSchemaFile,
     "default_privileges.sql", "default-privilege files", PrivilegeKind::kNone, false, {}},
    {TreeKind::kTypes, "types", "Extracting types...", KindPlace::kDirectory,
     {}, "types", PrivilegeKind::kType, true, kinds_detail::kTypes},
    {TreeKind::kSequences, "sequences", "Extracting sequences...", KindPlace::kDirectory,
     {}, "sequences", PrivilegeKind::kSequence, true, kinds_detail::kSequences},
    {TreeKind::kDomains, "domains", "Extracting domains...", KindPlace::kDirectory,
     {}, "domains", PrivilegeKind::kType, true, kinds_detail::kDomains},
    {TreeKind::kTables, "tables", "Extracting tables...", KindPlace::kDirectory,
     {}, "tables", PrivilegeKind::kRelation, true, kinds_detail::kTables},
    {TreeKind::kFunctions, "functions", "Extracting functions...", KindPlace::kDirectory,
     {}, "functions", PrivilegeKind::kRoutine, true, kinds_detail::kFunctions},
    {TreeKind::kProcedures, "procedures", "Extracting procedures...", KindPlace::kDirectory,
     {}, "procedures", PrivilegeKind::kRoutine, true, kinds_detail::kProcedures},
    {TreeKind::kAggregates, "aggregates", "Extracting aggregates...", KindPlace::kDirectory,
     {}, "aggregates", PrivilegeKind::kRoutine, true, kinds_detail::kAggregates},
    {TreeKind::kViews, "views", "Extracting views...", KindPlace::kDirectory,
     {}, "views", PrivilegeKind::kRelation, false, kinds_detail::kViews},
    {TreeKind::kMaterializedViews, "materialized_views", "Extracting materialized views...", KindPlace::kDirectory,
     {}, "materialized views", PrivilegeKind::kRelation, false, kinds_detail::kMaterializedViews},
    {TreeKind::kTriggers, "triggers", "Extracting triggers...", KindPlace::kDirectory,
     {}, "triggers", PrivilegeKind::kNone, false, kinds_detail::kTriggers},
    {TreeKind::kIndexes, "indexes", "Extracting indexes...", KindPlace::kDirectory,
     {}, "indexes", PrivilegeKind::kNone, false, kinds_detail::kIndexes},
    {TreeKind::kForeignKeys, "foreign_keys", "Extracting foreign keys...", KindPlace::kDirectory,
     {}, "foreign keys", PrivilegeKind::kNone, false, {}},
    {TreeKind::kOperators, "operators", "Extracting operators...", KindPlace::kDirectory,
     {}, "operators", PrivilegeKind::kNone, false, kinds_detail::kOperators},
    {TreeKind::kCollations, "collations", "Extracting collations...", KindPlace::kDirectory,
     {}, "collations", PrivilegeKind::kNone, false, kinds_detail::kCollations},
    {TreeKind::kCasts, "casts", "Extracting casts...", KindPlace::kDirectory,
     {}, "casts", PrivilegeKind::kNone, false, kinds_detail::kCasts},
    {TreeKind::kPolicies, "policies", "Extracting RLS policies...", KindPlace::kDirectory,
     {}, "policies", PrivilegeKind::kNone, false, kinds_detail::kPolicies},
    {TreeKind::kStatistics, "statistics", "Extracting extended statistics...", KindPlace::kDirectory,
     {}, "statistics", PrivilegeKind::kNone, false, kinds_detail::kStatistics},
    {TreeKind::kRules, "rules", "Extracting rules...", KindPlace::kDirectory,
     {}, "rules", PrivilegeKind::kNone, false, kinds_detail::kRules},
    {TreeKind::kTextSearchDicts, "text_search_dicts", "Extracting text search dictionaries...", KindPlace::kDirectory,
     {}, "text search dicts", PrivilegeKind::kNone, false, kinds_detail::kTextSearchDicts},
    {TreeKind::kTextSearchConfigs, "text_search_configs", "Extracting text search configurations...",
     KindPlace::kDirectory, {}, "text search configs", PrivilegeKind::kNone, false,
     kinds_detail::kTextSearchConfigs},
};
// clang-format on

inline constexpr size_t kKindCount = std::size(kKinds);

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
// The acldefault() object type of the kind's records.
consteval char kind_acl(TreeKind kind) {
  return acl_letter(kKinds[static_cast<size_t>(kind)].privileges);
}

// The kind whose records a decoration of `kind` names; null for none.
constexpr const KindLayout* kind_decorated_by(ObjectKind kind) {
  for (const KindLayout& entry : kKinds)
    for (const DecoratedKind& decorated : entry.decorated)
      if (decorated.kind == kind) return &entry;
  return nullptr;
}

// True when a GRANT or REVOKE on an object of `kind` can name an extension's member.
constexpr bool names_extension_members(ObjectKind kind) {
  const KindLayout* entry = kind_decorated_by(kind);
  return entry && entry->extension_members;
}

// ---------------------------------------------------------------------------------------
// Tables derived from the layout.

// A kind whose files have a name of their own: that name, the kind's name and its summary.
struct KindFile {
  std::string_view file;
  std::string_view kind;
  std::string_view summary;
};

namespace kinds_detail {

consteval size_t count_place(KindPlace place) {
  size_t n = 0;
  for (const KindLayout& entry : kKinds) n += entry.place == place ? 1 : 0;
  return n;
}

consteval size_t count_decorated() {
  size_t n = 0;
  for (const KindLayout& entry : kKinds) n += entry.decorated.size();
  return n;
}

template <KindPlace Place>
consteval auto kind_files() {
  std::array<KindFile, count_place(Place)> files{};
  size_t i = 0;
  for (const KindLayout& entry : kKinds)
    if (entry.place == Place) files[i++] = {entry.file, entry.name, entry.summary};
  return files;
}

// The layout's own rules, checked where it is compiled: the rows stand in the order of their
// ids; names are unique; a directory is its kind's name, and its summary that name with "_"
// as a blank; a file kind has a file name ending in ".sql"; no decoration kind belongs to
// two kinds.
consteval bool layout_holds() {
  for (size_t i = 0; i < kKindCount; ++i) {
    const KindLayout& entry = kKinds[i];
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
static_assert(layout_holds());

// The privileges hold together: a GRANT names records only of a kind that carries privileges;
// an extension's members of a kind hold privileges only where the kind carries them and a
// GRANT can name them; every privilege kind but none is some kind's.
consteval bool privileges_hold() {
  for (const KindLayout& entry : kKinds) {
    const bool carried = entry.privileges != PrivilegeKind::kNone;
    bool granted = false;
    for (const DecoratedKind& decorated : entry.decorated) granted = granted || decorated.privileges;
    if (granted && !carried) return false;
    if (entry.extension_members && !granted) return false;
  }
  for (PrivilegeKind kind : {PrivilegeKind::kRelation, PrivilegeKind::kSequence, PrivilegeKind::kRoutine,
                             PrivilegeKind::kType, PrivilegeKind::kSchema}) {
    bool used = false;
    for (const KindLayout& entry : kKinds) used = used || entry.privileges == kind;
    if (!used || acl_letter(kind) == 0) return false;
  }
  return true;
}
static_assert(privileges_hold());

}  // namespace kinds_detail

// The kind directories below a schema directory, in the order of the passes.
inline constexpr auto kKindDirectories = [] {
  std::array<std::string_view, kinds_detail::count_place(KindPlace::kDirectory)> names{};
  size_t i = 0;
  for (const KindLayout& entry : kKinds)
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
  for (const KindLayout& entry : kKinds)
    for (const DecoratedKind& decorated : entry.decorated) all[i++] = decorated;
  return all;
}();

}  // namespace kt
