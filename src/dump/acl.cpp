#include "dump/acl.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalog/default_privileges.h"
#include "catalog/schemas.h"
#include "dump/kinds/common.h"
#include "dump/registry.h"
#include "dump/sql.h"
#include "layout/kinds.h"

namespace kt {

// ---- Privileges ------------------------------------------------------------------------------
//
// pg_dump writes an object's privileges as the grants and revokes that turn the access list of a
// new object (its kind's default for its owner) into the object's own: revokes first, then
// grants. Replaying them on that default list gives the object's access list, and its difference
// from the default is what the live extraction writes; one statement per entry would not read
// the same where pg_dump revokes ALL and grants back the rest.

// The access list of a new object of a kind ('r' relations, 's' sequences, 'f' routines, 'T'
// types and domains, 'n' schemas; 'S' is the sequences of default privileges) for its owner.
std::vector<AclItem> default_acl(char kind, const std::string& owner, bool maintain) {
  std::vector<AclItem> items;
  auto owner_has = [&](std::initializer_list<const char*> privileges) {
    for (const char* privilege : privileges) items.push_back({owner, privilege, false});
  };
  switch (kind) {
    case 'r':
      owner_has({"SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"});
      if (maintain) owner_has({"MAINTAIN"});
      break;
    case 's':
    case 'S':
      owner_has({"SELECT", "UPDATE", "USAGE"});
      break;
    case 'f':
      owner_has({"EXECUTE"});
      items.push_back({"", "EXECUTE", false});
      break;
    case 'T':
      owner_has({"USAGE"});
      items.push_back({"", "USAGE", false});
      break;
    case 'n':
      owner_has({"USAGE", "CREATE"});
      break;
    default:
      break;
  }
  return items;
}

// `acl` changed by the entries in their order; ALL stands for the privileges of `defaults`.
std::vector<AclItem> replay_privileges(std::vector<AclItem> acl, const std::vector<AclEntry>& entries,
                                       const std::vector<AclItem>& defaults) {
  // The items in their order, a revoked one left empty until the end; each held one found by
  // its grantee and privilege.
  std::vector<std::optional<AclItem>> items(std::make_move_iterator(acl.begin()), std::make_move_iterator(acl.end()));
  std::map<std::pair<std::string, std::string>, size_t> held;
  for (size_t i = 0; i < items.size(); ++i) held.try_emplace({items[i]->grantee, items[i]->privilege_type}, i);
  for (const AclEntry& entry : entries) {
    std::vector<std::string> privileges;
    for (const std::string& privilege : entry.privileges) {
      if (privilege != "all") {
        privileges.push_back(ascii_upper_text(privilege));
        continue;
      }
      for (const AclItem& item : defaults)
        if (std::find(privileges.begin(), privileges.end(), item.privilege_type) == privileges.end())
          privileges.push_back(item.privilege_type);
    }
    for (const std::string& privilege : privileges) {
      auto found = held.find(std::pair{entry.grantee, privilege});
      if (!entry.is_grant) {
        if (found != held.end()) {
          items[found->second].reset();
          held.erase(found);
        }
      } else if (found == held.end()) {
        items.push_back(AclItem{entry.grantee, privilege, entry.with_grant_option});
        held.try_emplace({items.back()->grantee, items.back()->privilege_type}, items.size() - 1);
      } else {
        AclItem& item = *items[found->second];
        item.is_grantable = item.is_grantable || entry.with_grant_option;
      }
    }
  }
  acl.clear();
  for (std::optional<AclItem>& item : items)
    if (item) acl.push_back(std::move(*item));
  return acl;
}

// The record's entries (revokes before grants, as they are kept) as the difference between its
// access list and its kind's default. Without an owner (a dump taken without ownership) the
// default is unknown and the entries stay as the dump wrote them.
void settle_privileges(std::vector<AclEntry>& privileges, const std::string& owner, char kind,
                       bool maintain) {
  if (privileges.empty() || owner.empty()) return;
  const std::vector<AclItem> defaults = default_acl(kind, owner, maintain);
  privileges = diff_acl(replay_privileges(defaults, privileges, defaults), defaults);
}

namespace {

// `settle_privileges`, remembering the last entries it settled: the objects of a dump come kind
// by kind, and many in a row have the same owner and the same grants.
class PrivilegeSettler {
 public:
  explicit PrivilegeSettler(bool maintain) : maintain_(maintain) {}

  void operator()(std::vector<AclEntry>& privileges, const std::string& owner, char kind) {
    if (privileges.empty() || owner.empty()) return;
    if (kind == kind_ && owner == owner_ && privileges == given_) {
      privileges = settled_;
      return;
    }
    kind_ = kind;
    owner_ = owner;
    given_ = privileges;
    settle_privileges(privileges, owner, kind, maintain_);
    settled_ = privileges;
  }

 private:
  bool maintain_;
  char kind_ = 0;
  std::string owner_;
  std::vector<AclEntry> given_;
  std::vector<AclEntry> settled_;
};

// The records that carry privileges: an owner and the entries of their access list.
template <class Record>
concept CarriesPrivileges = requires(Record& record) {
  { record.owner } -> std::same_as<std::string&>;
  { record.privileges } -> std::same_as<std::vector<AclEntry>&>;
};

// The kind of the layout whose store is `Store`: the registry holds the stores in the layout's
// order.
template <class Store, class... Stores>
consteval TreeKind kind_of_store(const KindStores<Stores...>*) {
  constexpr bool found[] = {std::is_same_v<Store, Stores>...};
  size_t place = 0;
  while (!found[place]) ++place;
  return kKinds[place].id;
}

// Settles the privileges of every record of one part of the model (`&TableStore::tables`) when
// its kind carries privileges (layout/kinds.h), against the default access list of that kind.
// The schemas are settled apart (the schema public). Where it is compiled it checks the layout:
// a kind's records carry an owner and privileges exactly when its row says the kind carries
// privileges, so that no kind's grants are left unsettled.
template <auto Part>
void settle_part(DumpModel& model, PrivilegeSettler& settle) {
  constexpr TreeKind kind =
      kind_of_store<typename ModelPartOf<decltype(Part)>::store>(static_cast<const DumpKindStores*>(nullptr));
  constexpr bool carried = kKinds[static_cast<size_t>(kind)].privileges != PrivilegeKind::kNone;
  static_assert(CarriesPrivileges<PartRecord<ModelPartRecords<Part>>> == carried,
                "a kind's records carry an owner and privileges exactly when its layout row says the "
                "kind carries privileges (layout/kinds.h)");
  if constexpr (carried && kind != TreeKind::kSchemas)
    for_each_record(model.part<Part>(),
                    [&](auto& record) { settle(record.privileges, record.owner, kind_acl(kind)); });
}

}  // namespace

// Every record's privileges. Those of the schema public are written against what a new
// database's public has; the access list of the implicit one starts as there: its owner's
// USAGE and CREATE, and USAGE for PUBLIC.
void finish_privileges(DumpModel& model) {
  const bool maintain = !model.server_major || *model.server_major >= 17;
  for (auto& [name, schema] : model.schemas()) {
    // Without an owner (a dump taken without ownership) the default is unknown, as for any schema.
    if (name == "public" && (model.implicit_public || !schema.owner.empty())) {
      const std::vector<AclItem> defaults = default_acl(kind_acl(TreeKind::kSchemas), schema.owner, maintain);
      std::vector<AclItem> initial = defaults;
      if (model.implicit_public) initial.push_back({"", "USAGE", false});
      const std::vector<AclItem> actual = replay_privileges(
          initial, model.implicit_public ? model.public_acl_statements : schema.privileges, defaults);
      schema.privileges = public_schema_privileges(diff_acl(actual, defaults), actual);
      continue;
    }
    settle_privileges(schema.privileges, schema.owner, kind_acl(TreeKind::kSchemas), maintain);
  }
  PrivilegeSettler settle(maintain);
#define KT_SETTLE_PART(Store, name) settle_part<&Store::name>(model, settle);
  KT_DUMP_MODEL_PARTS(KT_SETTLE_PART)
#undef KT_SETTLE_PART
}

// pg_dump writes a default access list as the grants and revokes that turn the list it starts
// from into the stored one: role-wide, the built-in default of the role and object type, which
// the list replaces; in a schema, the empty list, since a schema's list only adds to the
// role-wide one. Replayed in statement order they give the stored list (kind "a"), as the live
// query reads it, and the built-in default goes beside it (kind "d"), as the live query gives
// it too: the renderer writes the difference, and "all" for a whole set, from either source.
void finish_default_privileges(std::vector<DefaultPrivilegeRecord>& records, bool role_wide, bool maintain) {
  struct Statements {
    const DefaultPrivilegeRecord* list;  // the first record of the list: schema, role, object type
    std::vector<AclEntry> entries;
  };
  std::vector<Statements> lists;  // in the order the dump first names them
  using ListKey = std::tuple<std::string_view, std::string_view, std::string_view>;
  std::map<ListKey, size_t> list_at;  // schema, role and object type -> the list's place
  for (const DefaultPrivilegeRecord& record : records) {
    if ((record.kind != "a" && record.kind != "r") || record.objtype.size() != 1) continue;
    auto [at, added] = list_at.try_emplace(ListKey{record.schema, record.for_role, record.objtype}, lists.size());
    if (added) lists.push_back(Statements{&record, {}});
    Statements& list = lists[at->second];
    const std::string privilege = record.privilege_type == "ALL" ? "all" : record.privilege_type;
    list.entries.push_back({record.grantee, {privilege}, record.kind == "a", record.is_grantable});
  }
  std::vector<DefaultPrivilegeRecord> finished;
  for (const auto& [list, entries] : lists) {
    const std::vector<AclItem> built_in = default_acl(list->objtype[0], list->for_role, maintain);
    auto add = [&](const AclItem& item, const char* kind) {
      finished.push_back({list->schema, list->for_role, list->objtype, item.grantee, item.privilege_type,
                          kind, item.is_grantable});
    };
    for (const AclItem& item :
         replay_privileges(role_wide ? built_in : std::vector<AclItem>(), entries, built_in))
      add(item, "a");
    for (const AclItem& item : built_in) add(item, "d");
  }
  records = std::move(finished);
}

}  // namespace kt
