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

#include "catalog/left_out.h"
#include "dump/definitions.h"
#include "dump/key.h"
#include "dump/reader.h"
#include "sql/privileges.h"

namespace kt {

// The kinds' records (catalog/<kind>.h) and their stores (dump/registry.h): a unit includes the
// headers of the kinds it reads or fills.
struct AggregateDef;
struct CastDef;
struct CollationDef;
struct DefaultPrivilegeRecord;
struct DomainDef;
struct ExtensionDef;
struct OperatorDef;
struct PolicyDef;
struct RoutineDef;
struct RuleDef;
struct SchemaDef;
struct SequenceDef;
struct StatisticsDef;
struct TableDef;
struct TableForeignKeys;
struct TableIndexes;
struct TableTriggers;
struct TsConfigurationDef;
struct TsDictionaryDef;
struct TypeDef;
struct ViewDef;
struct DumpKindStores;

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

// The model: a store of records per kind of the registry (dump/registry.h), reached by the
// kind's name (`model.types()`, `model.tables()` …), and what the import keeps besides.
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

  // One kind's store (dump/kinds/<kind>.h), for the kind's own units.
  template <class Store>
  Store& store();
  template <class Store>
  const Store& store() const;

  std::vector<ExtensionDef>& extensions();
  const std::vector<ExtensionDef>& extensions() const;
  std::map<std::string, SchemaDef>& schemas();
  const std::map<std::string, SchemaDef>& schemas() const;
  std::vector<DefaultPrivilegeRecord>& default_privileges_in_schema();
  const std::vector<DefaultPrivilegeRecord>& default_privileges_in_schema() const;
  std::vector<DefaultPrivilegeRecord>& default_privileges_role_wide();
  const std::vector<DefaultPrivilegeRecord>& default_privileges_role_wide() const;
  std::map<DumpKey, TypeDef>& types();
  const std::map<DumpKey, TypeDef>& types() const;
  std::map<DumpKey, SequenceDef>& sequences();
  const std::map<DumpKey, SequenceDef>& sequences() const;
  std::map<DumpKey, DomainDef>& domains();
  const std::map<DumpKey, DomainDef>& domains() const;
  std::map<DumpKey, TableDef>& tables();
  const std::map<DumpKey, TableDef>& tables() const;
  std::map<DumpKey, std::vector<RoutineDef>>& functions();
  const std::map<DumpKey, std::vector<RoutineDef>>& functions() const;
  std::map<DumpKey, std::vector<RoutineDef>>& procedures();
  const std::map<DumpKey, std::vector<RoutineDef>>& procedures() const;
  std::map<DumpKey, std::vector<AggregateDef>>& aggregates();
  const std::map<DumpKey, std::vector<AggregateDef>>& aggregates() const;
  std::map<DumpKey, ViewDef>& views();
  const std::map<DumpKey, ViewDef>& views() const;
  std::map<DumpKey, ViewDef>& materialized_views();
  const std::map<DumpKey, ViewDef>& materialized_views() const;
  std::map<DumpKey, TableTriggers>& triggers();
  const std::map<DumpKey, TableTriggers>& triggers() const;
  std::map<DumpKey, TableIndexes>& indexes();
  const std::map<DumpKey, TableIndexes>& indexes() const;
  std::map<DumpKey, TableForeignKeys>& foreign_keys();
  const std::map<DumpKey, TableForeignKeys>& foreign_keys() const;
  std::vector<OperatorDef>& operators();
  const std::vector<OperatorDef>& operators() const;
  std::map<DumpKey, CollationDef>& collations();
  const std::map<DumpKey, CollationDef>& collations() const;
  std::vector<CastDef>& casts();
  const std::vector<CastDef>& casts() const;
  std::vector<PolicyDef>& policies();
  const std::vector<PolicyDef>& policies() const;
  std::map<DumpKey, StatisticsDef>& statistics();
  const std::map<DumpKey, StatisticsDef>& statistics() const;
  std::vector<RuleDef>& rules();
  const std::vector<RuleDef>& rules() const;
  std::map<DumpKey, TsDictionaryDef>& ts_dictionaries();
  const std::map<DumpKey, TsDictionaryDef>& ts_dictionaries() const;
  std::map<DumpKey, TsConfigurationDef>& ts_configurations();
  const std::map<DumpKey, TsConfigurationDef>& ts_configurations() const;

 private:
  // Never null: a model moved from keeps stores of its own.
  std::unique_ptr<DumpKindStores> stores_;
};

// Counts the skipped object of `kind` that `identity` tells (once, however many statements
// name it).
void count_skipped(DumpModel& model, SkippedKind kind, std::string identity);

// The number of role-wide default privilege settings: one per role and kind of object.
size_t role_wide_default_privilege_count(const DumpModel& model);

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
