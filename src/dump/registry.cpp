#include "dump/registry.h"

#include <array>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>

#include "dump/model.h"

namespace kt {
namespace {

// The dump road's steps, progress line and step, in the registry's order.
constexpr auto kDumpSteps = [] {
  std::array<DumpStepRow, kKindCount> rows{};
  for (size_t i = 0; i < kKindCount; ++i) rows[i] = {kKinds[i].progress, kKindBindings[i].dump};
  return rows;
}();

}  // namespace

std::span<const DumpStepRow> dump_step_rows() { return kDumpSteps; }

// The model's stores are made here, where every kind's store is known.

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

template <auto Part>
ModelPartRecords<Part>& DumpModel::part() {
  return static_cast<typename ModelPartOf<decltype(Part)>::store&>(*stores_).*Part;
}
template <auto Part>
const ModelPartRecords<Part>& DumpModel::part() const {
  return static_cast<const typename ModelPartOf<decltype(Part)>::store&>(*stores_).*Part;
}

#define KT_DUMP_MODEL_PART(Store, name)                                       \
  template ModelPartRecords<&Store::name>& DumpModel::part<&Store::name>(); \
  template const ModelPartRecords<&Store::name>& DumpModel::part<&Store::name>() const;
KT_DUMP_MODEL_PARTS(KT_DUMP_MODEL_PART)
#undef KT_DUMP_MODEL_PART

namespace {

// True when the list of the model's parts names a part of `Store`.
template <class Store>
constexpr bool has_parts() {
#define KT_DUMP_MODEL_IS(Listed, name) std::is_same_v<Store, Listed> ||
  return KT_DUMP_MODEL_PARTS(KT_DUMP_MODEL_IS) false;
#undef KT_DUMP_MODEL_IS
}

template <class... Stores>
constexpr bool every_store_has_parts(const KindStores<Stores...>*) {
  return (has_parts<Stores>() && ...);
}

// Every store of the registry is reached through the parts the list names (a store the list does
// not name is not a base of the registry's stores, and its part does not compile above).
static_assert(every_store_has_parts(static_cast<const DumpKindStores*>(nullptr)),
              "every store of the registry has its parts in KT_DUMP_MODEL_PARTS (dump/model.h)");

}  // namespace

bool DumpModel::only_schemas_and_extensions() const {
  return stores_->empty_except<SchemaStore, ExtensionStore>();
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
