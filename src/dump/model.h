// The dump model: the schema a pg_dump file declares, as the same per-kind records the live
// passes build, gathered into maps (ordered by key) and lists (in statement order).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/definitions.h"
#include "dump/key.h"
#include "dump/reader.h"
#include "layout/left_out_kinds.h"
#include "sql/privileges.h"

namespace kt {

// The parts of the model, in the order of the kinds: each kind's store (dump/kinds/<kind>.h) and
// the member of it that holds the records, which names the part's accessor (`model.tables()`).
// A kind adds its store's parts here, one line each; a store of the registry (dump/registry.h)
// with no part in this list does not compile (dump/registry.cpp).
#define KT_DUMP_MODEL_PARTS(X)                           \
  X(ExtensionStore, extensions)                          \
  X(SchemaStore, schemas)                                \
  X(DefaultPrivilegeStore, default_privileges_in_schema) \
  X(DefaultPrivilegeStore, default_privileges_role_wide) \
  X(TypeStore, types)                                    \
  X(SequenceStore, sequences)                            \
  X(DomainStore, domains)                                \
  X(TableStore, tables)                                  \
  X(FunctionStore, functions)                            \
  X(ProcedureStore, procedures)                          \
  X(AggregateStore, aggregates)                          \
  X(ViewStore, views)                                    \
  X(MaterializedViewStore, materialized_views)           \
  X(TriggerStore, triggers)                              \
  X(IndexStore, indexes)                                 \
  X(ForeignKeyStore, foreign_keys)                       \
  X(OperatorStore, operators)                            \
  X(CollationStore, collations)                          \
  X(CastStore, casts)                                    \
  X(PolicyStore, policies)                               \
  X(StatisticsStore, statistics)                         \
  X(RuleStore, rules)                                    \
  X(TsDictionaryStore, ts_dictionaries)                  \
  X(TsConfigurationStore, ts_configurations)

#define KT_DUMP_MODEL_STORE(Store, name) struct Store;
KT_DUMP_MODEL_PARTS(KT_DUMP_MODEL_STORE)
#undef KT_DUMP_MODEL_STORE
struct DumpKindStores;

// One part of the model, the member `Part` of a kind's store (`&TableStore::tables`): the store
// and the records.
template <class>
struct ModelPartOf;
template <class Store, class Records>
struct ModelPartOf<Records Store::*> {
  using store = Store;
  using records = Records;
};
template <auto Part>
using ModelPartRecords = typename ModelPartOf<decltype(Part)>::records;

// The kinds of object a dump may hold that the tree does not (the live extraction reads none of
// them): the dump import skips their statements and counts the objects.
using SkippedKind = LeftOutKind;

// What the import keeps besides the kinds' records.
struct DumpModelState {
  // How messages name the dump the model is read from, before a line of it (`dump_line`).
  std::string source{kUnnamedDump};
  // The partitions' indexes that ALTER INDEX … ATTACH PARTITION attached to a parent's index, by
  // schema and index name (those of primary keys and unique and exclusion constraints included),
  // each with that parent index.
  std::map<DumpKey, DumpKey> attached_indexes;
  // Set when the dump held data statements (INSERT, COPY, sequence values, large objects,
  // REFRESH MATERIALIZED VIEW), which a schema tree ignores.
  bool data_statements_skipped = false;
  // The database the dump creates (pg_dump --create). Its statements on the database itself (the
  // database's creation, owner, settings, its roles' settings in it, comment and privileges) are
  // skipped: the tree does not hold them.
  std::optional<std::string> database;
  // The objects skipped per `SkippedKind`, indexed by the kind: each by a text that tells it
  // from the others of its kind (its creating statement, or its kind and name).
  std::array<std::set<std::string>, kLeftOutKindCount> skipped_objects{};
  // The schema the dump's search path makes the target of a creation that names none (the
  // first schema it lists, "$user" aside); empty when it lists none, which means public.
  std::string search_path_schema;
  // The access method SET default_table_access_method made the default for the tables and
  // materialized views created without USING: empty while it is heap, a new server's default.
  std::string table_access_method;
  // The role SET SESSION AUTHORIZATION made current, empty when none is: the owner of what the
  // dump creates meanwhile (pg_dump --use-set-session-authorization writes owners this way,
  // with no ALTER … OWNER TO).
  std::string session_role;
  // pg_dump never creates the schema public, which every new database has: it writes only what
  // differs from a new database's public (owner, comment, and grants and revokes against its
  // initial access list). While this is set, `schemas` holds public as a new database has it,
  // and the grants and revokes on it wait here, in statement order, until the model is
  // finished. A CREATE SCHEMA public in the dump makes it an ordinary schema.
  bool implicit_public = false;
  std::vector<AclEntry> public_acl_statements;
  // Likewise pg_dump never creates plpgsql, which every new database has in pg_catalog: while
  // this is set, `extensions` holds it as a new database has it, and a CREATE EXTENSION plpgsql
  // in the dump takes its place.
  bool implicit_plpgsql = false;
  // The major version of the server the dump was taken from, when its header says: PostgreSQL
  // 17 added MAINTAIN to the privileges of tables, and so to what ALL means for them.
  std::optional<int> server_major;
  // Comments on domain checks the dump has not added yet, by domain and check name: pg_dump
  // writes the comments on all of a domain's checks right after the domain, before the ALTER
  // DOMAIN that adds a check NOT VALID. Each waits for that statement; none may be left at the end.
  std::map<std::pair<DumpKey, std::string>, std::optional<std::string>> pending_domain_check_comments;
  // Every object the dump defined, with the line that defined it.
  DumpDefinitions definitions;
  // Set on a model that reads a whole dump (`new_dump_model`): the lists that the live passes
  // read in an order of their own (access lists, a table's indexes and constraints, a domain's
  // checks, the mappings of a text search configuration, the extensions, the sequences a column
  // owns) take each statement's record at their end, and `finish_dump_tree` puts each in its
  // order once, so that no statement's time grows with the list. Without it each statement
  // puts its record in place, so that the lists stand in that order after every statement.
  bool orders_at_finish = false;
  // With `orders_at_finish`, the tables that ALTER TABLE … ADD CONSTRAINT gave a check: their
  // checks are put in name order (those CREATE TABLE declared alone keep their order).
  std::set<DumpKey> tables_with_added_checks;

  bool operator==(const DumpModelState&) const = default;
};

// The model: a store of records per kind of the registry (dump/registry.h), its parts reached by
// their names (`model.types()`, `model.tables()` …), and what the import keeps besides.
struct DumpModel : DumpModelState {
  DumpModel();
  DumpModel(const DumpModel& other);
  DumpModel(DumpModel&& other);
  DumpModel& operator=(const DumpModel& other);
  DumpModel& operator=(DumpModel&& other) noexcept;
  ~DumpModel();

  bool operator==(const DumpModel& other) const;

  // True when every kind's store but those of schemas and extensions holds nothing.
  bool only_schemas_and_extensions() const;

  // One part of the model (`&TableStore::tables`); made for each part of the list in dump/registry.cpp,
  // where every kind's store is known.
  template <auto Part>
  ModelPartRecords<Part>& part();
  template <auto Part>
  const ModelPartRecords<Part>& part() const;

  // Each part by its name (`model.tables()`). A template only so that its type is the kind's
  // store's, which a unit knows once it includes the kind's header (dump/kinds/<kind>.h).
#define KT_DUMP_MODEL_ACCESSOR(Store, name)                                    \
  template <class S = Store>                                                   \
  auto& name() {                                                               \
    return part<&S::name>();                                                   \
  }                                                                            \
  template <class S = Store>                                                   \
  const auto& name() const {                                                   \
    return part<&S::name>();                                                   \
  }
  KT_DUMP_MODEL_PARTS(KT_DUMP_MODEL_ACCESSOR)
#undef KT_DUMP_MODEL_ACCESSOR

 private:
  // Never null: a model moved from keeps stores of its own.
  std::unique_ptr<DumpKindStores> stores_;
};

// Counts the skipped object of `kind` that `identity` tells (once, however many statements
// name it).
void count_skipped(DumpModel& model, SkippedKind kind, std::string identity);

// The number of skipped objects per kind.
LeftOutCounts skipped_counts(const DumpModel& model);

// True when the model holds anything a statement of the dump created, beyond what a new
// database has.
bool holds_created_objects(const DumpModel& model);

// The model a dump starts from: empty but for what a new database has, the schema public (owner
// pg_database_owner, USAGE for PUBLIC, the comment "standard public schema") and the extension
// plpgsql in pg_catalog.
DumpModel new_dump_model();

}  // namespace kt
