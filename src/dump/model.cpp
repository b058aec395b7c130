#include "dump/model.h"

#include <memory>
#include <utility>

#include "dump/registry.h"

namespace kt {

DumpModel::DumpModel() : stores_(std::make_unique<DumpKindStores>()) {}
DumpModel::DumpModel(const DumpModel& other)
    : DumpModelState(other), stores_(std::make_unique<DumpKindStores>(*other.stores_)) {}
DumpModel::DumpModel(DumpModel&& other)
    : DumpModelState(std::move(other)), stores_(std::exchange(other.stores_, std::make_unique<DumpKindStores>())) {}
DumpModel& DumpModel::operator=(const DumpModel& other) {
  if (this != &other) {
    DumpModelState::operator=(other);
    *stores_ = *other.stores_;
  }
  return *this;
}
DumpModel& DumpModel::operator=(DumpModel&& other) noexcept {
  DumpModelState::operator=(std::move(other));
  std::swap(stores_, other.stores_);
  return *this;
}
DumpModel::~DumpModel() = default;

bool DumpModel::operator==(const DumpModel& other) const {
  return static_cast<const DumpModelState&>(*this) == other && *stores_ == *other.stores_;
}

template <class Store>
Store& DumpModel::store() {
  return *stores_;
}
template <class Store>
const Store& DumpModel::store() const {
  return *stores_;
}
template ExtensionStore& DumpModel::store<ExtensionStore>();
template const ExtensionStore& DumpModel::store<ExtensionStore>() const;
template SchemaStore& DumpModel::store<SchemaStore>();
template const SchemaStore& DumpModel::store<SchemaStore>() const;
template DefaultPrivilegeStore& DumpModel::store<DefaultPrivilegeStore>();
template const DefaultPrivilegeStore& DumpModel::store<DefaultPrivilegeStore>() const;
template TypeStore& DumpModel::store<TypeStore>();
template const TypeStore& DumpModel::store<TypeStore>() const;
template SequenceStore& DumpModel::store<SequenceStore>();
template const SequenceStore& DumpModel::store<SequenceStore>() const;
template DomainStore& DumpModel::store<DomainStore>();
template const DomainStore& DumpModel::store<DomainStore>() const;
template TableStore& DumpModel::store<TableStore>();
template const TableStore& DumpModel::store<TableStore>() const;
template FunctionStore& DumpModel::store<FunctionStore>();
template const FunctionStore& DumpModel::store<FunctionStore>() const;
template ProcedureStore& DumpModel::store<ProcedureStore>();
template const ProcedureStore& DumpModel::store<ProcedureStore>() const;
template AggregateStore& DumpModel::store<AggregateStore>();
template const AggregateStore& DumpModel::store<AggregateStore>() const;
template ViewStore& DumpModel::store<ViewStore>();
template const ViewStore& DumpModel::store<ViewStore>() const;
template MaterializedViewStore& DumpModel::store<MaterializedViewStore>();
template const MaterializedViewStore& DumpModel::store<MaterializedViewStore>() const;
template TriggerStore& DumpModel::store<TriggerStore>();
template const TriggerStore& DumpModel::store<TriggerStore>() const;
template IndexStore& DumpModel::store<IndexStore>();
template const IndexStore& DumpModel::store<IndexStore>() const;
template ForeignKeyStore& DumpModel::store<ForeignKeyStore>();
template const ForeignKeyStore& DumpModel::store<ForeignKeyStore>() const;
template OperatorStore& DumpModel::store<OperatorStore>();
template const OperatorStore& DumpModel::store<OperatorStore>() const;
template CollationStore& DumpModel::store<CollationStore>();
template const CollationStore& DumpModel::store<CollationStore>() const;
template CastStore& DumpModel::store<CastStore>();
template const CastStore& DumpModel::store<CastStore>() const;
template PolicyStore& DumpModel::store<PolicyStore>();
template const PolicyStore& DumpModel::store<PolicyStore>() const;
template StatisticsStore& DumpModel::store<StatisticsStore>();
template const StatisticsStore& DumpModel::store<StatisticsStore>() const;
template RuleStore& DumpModel::store<RuleStore>();
template const RuleStore& DumpModel::store<RuleStore>() const;
template TsDictionaryStore& DumpModel::store<TsDictionaryStore>();
template const TsDictionaryStore& DumpModel::store<TsDictionaryStore>() const;
template TsConfigurationStore& DumpModel::store<TsConfigurationStore>();
template const TsConfigurationStore& DumpModel::store<TsConfigurationStore>() const;

bool DumpModel::only_schemas_and_extensions() const {
  return stores_->empty_except<SchemaStore, ExtensionStore>();
}

std::vector<ExtensionDef>& DumpModel::extensions() { return stores_->extensions; }
const std::vector<ExtensionDef>& DumpModel::extensions() const { return stores_->extensions; }
std::map<std::string, SchemaDef>& DumpModel::schemas() { return stores_->schemas; }
const std::map<std::string, SchemaDef>& DumpModel::schemas() const { return stores_->schemas; }
std::vector<DefaultPrivilegeRecord>& DumpModel::default_privileges_in_schema() { return stores_->default_privileges_in_schema; }
const std::vector<DefaultPrivilegeRecord>& DumpModel::default_privileges_in_schema() const { return stores_->default_privileges_in_schema; }
std::vector<DefaultPrivilegeRecord>& DumpModel::default_privileges_role_wide() { return stores_->default_privileges_role_wide; }
const std::vector<DefaultPrivilegeRecord>& DumpModel::default_privileges_role_wide() const { return stores_->default_privileges_role_wide; }
std::map<DumpKey, TypeDef>& DumpModel::types() { return stores_->types; }
const std::map<DumpKey, TypeDef>& DumpModel::types() const { return stores_->types; }
std::map<DumpKey, SequenceDef>& DumpModel::sequences() { return stores_->sequences; }
const std::map<DumpKey, SequenceDef>& DumpModel::sequences() const { return stores_->sequences; }
std::map<DumpKey, DomainDef>& DumpModel::domains() { return stores_->domains; }
const std::map<DumpKey, DomainDef>& DumpModel::domains() const { return stores_->domains; }
std::map<DumpKey, TableDef>& DumpModel::tables() { return stores_->tables; }
const std::map<DumpKey, TableDef>& DumpModel::tables() const { return stores_->tables; }
std::map<DumpKey, std::vector<RoutineDef>>& DumpModel::functions() { return stores_->functions; }
const std::map<DumpKey, std::vector<RoutineDef>>& DumpModel::functions() const { return stores_->functions; }
std::map<DumpKey, std::vector<RoutineDef>>& DumpModel::procedures() { return stores_->procedures; }
const std::map<DumpKey, std::vector<RoutineDef>>& DumpModel::procedures() const { return stores_->procedures; }
std::map<DumpKey, std::vector<AggregateDef>>& DumpModel::aggregates() { return stores_->aggregates; }
const std::map<DumpKey, std::vector<AggregateDef>>& DumpModel::aggregates() const { return stores_->aggregates; }
std::map<DumpKey, ViewDef>& DumpModel::views() { return stores_->views; }
const std::map<DumpKey, ViewDef>& DumpModel::views() const { return stores_->views; }
std::map<DumpKey, ViewDef>& DumpModel::materialized_views() { return stores_->materialized_views; }
const std::map<DumpKey, ViewDef>& DumpModel::materialized_views() const { return stores_->materialized_views; }
std::map<DumpKey, TableTriggers>& DumpModel::triggers() { return stores_->triggers; }
const std::map<DumpKey, TableTriggers>& DumpModel::triggers() const { return stores_->triggers; }
std::map<DumpKey, TableIndexes>& DumpModel::indexes() { return stores_->indexes; }
const std::map<DumpKey, TableIndexes>& DumpModel::indexes() const { return stores_->indexes; }
std::map<DumpKey, TableForeignKeys>& DumpModel::foreign_keys() { return stores_->foreign_keys; }
const std::map<DumpKey, TableForeignKeys>& DumpModel::foreign_keys() const { return stores_->foreign_keys; }
std::vector<OperatorDef>& DumpModel::operators() { return stores_->operators; }
const std::vector<OperatorDef>& DumpModel::operators() const { return stores_->operators; }
std::map<DumpKey, CollationDef>& DumpModel::collations() { return stores_->collations; }
const std::map<DumpKey, CollationDef>& DumpModel::collations() const { return stores_->collations; }
std::vector<CastDef>& DumpModel::casts() { return stores_->casts; }
const std::vector<CastDef>& DumpModel::casts() const { return stores_->casts; }
std::vector<PolicyDef>& DumpModel::policies() { return stores_->policies; }
const std::vector<PolicyDef>& DumpModel::policies() const { return stores_->policies; }
std::map<DumpKey, StatisticsDef>& DumpModel::statistics() { return stores_->statistics; }
const std::map<DumpKey, StatisticsDef>& DumpModel::statistics() const { return stores_->statistics; }
std::vector<RuleDef>& DumpModel::rules() { return stores_->rules; }
const std::vector<RuleDef>& DumpModel::rules() const { return stores_->rules; }
std::map<DumpKey, TsDictionaryDef>& DumpModel::ts_dictionaries() { return stores_->ts_dictionaries; }
const std::map<DumpKey, TsDictionaryDef>& DumpModel::ts_dictionaries() const { return stores_->ts_dictionaries; }
std::map<DumpKey, TsConfigurationDef>& DumpModel::ts_configurations() { return stores_->ts_configurations; }
const std::map<DumpKey, TsConfigurationDef>& DumpModel::ts_configurations() const { return stores_->ts_configurations; }

void count_skipped(DumpModel& model, SkippedKind kind, std::string identity) {
  model.skipped_objects[static_cast<size_t>(kind)].insert(std::move(identity));
}

size_t role_wide_default_privilege_count(const DumpModel& model) {
  std::set<std::pair<std::string_view, std::string_view>> settings;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_role_wide())
    settings.emplace(record.for_role, record.objtype);
  return settings.size();
}

LeftOutCounts skipped_counts(const DumpModel& model) {
  LeftOutCounts counts{};
  for (size_t kind = 0; kind < kLeftOutKindCount; ++kind) counts[kind] = model.skipped_objects[kind].size();
  return counts;
}

bool holds_created_objects(const DumpModel& model) {
  const size_t implicit_schemas = model.implicit_public ? 1 : 0;
  const size_t implicit_extensions = model.implicit_plpgsql ? 1 : 0;
  return model.schemas().size() != implicit_schemas || model.extensions().size() != implicit_extensions ||
         !model.only_schemas_and_extensions();
}

DumpModel new_dump_model() {
  DumpModel model;
  SchemaDef public_schema;
  public_schema.name = "public";
  public_schema.owner = "pg_database_owner";
  public_schema.comment = "standard public schema";
  model.schemas().emplace(public_schema.name, std::move(public_schema));
  model.implicit_public = true;
  model.extensions().push_back(ExtensionDef{"plpgsql", "pg_catalog"});
  model.implicit_plpgsql = true;
  model.orders_at_finish = true;
  return model;
}

}  // namespace kt
