#include "dump/acl.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "catalog/aggregates.h"
#include "catalog/default_privileges.h"
#include "catalog/domains.h"
#include "catalog/functions.h"
#include "catalog/schemas.h"
#include "catalog/sequences.h"
#include "catalog/tables.h"
#include "catalog/types.h"
#include "catalog/views.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/procedures.h"
#include "dump/kinds/schemas.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/types.h"
#include "dump/kinds/views.h"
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
  for (auto& [key, type] : model.types()) settle(type.privileges, type.owner, kind_acl(TreeKind::kTypes));
  for (auto& [key, domain] : model.domains())
    settle(domain.privileges, domain.owner, kind_acl(TreeKind::kDomains));
  for (auto& [key, sequence] : model.sequences())
    settle(sequence.privileges, sequence.owner, kind_acl(TreeKind::kSequences));
  for (auto& [key, table] : model.tables()) settle(table.privileges, table.owner, kind_acl(TreeKind::kTables));
  for (auto& [key, view] : model.views()) settle(view.privileges, view.owner, kind_acl(TreeKind::kViews));
  for (auto& [key, view] : model.materialized_views())
    settle(view.privileges, view.owner, kind_acl(TreeKind::kMaterializedViews));
  for (auto& [key, overloads] : model.functions())
    for (RoutineDef& routine : overloads)
      settle(routine.privileges, routine.owner, kind_acl(TreeKind::kFunctions));
  for (auto& [key, overloads] : model.procedures())
    for (RoutineDef& routine : overloads)
      settle(routine.privileges, routine.owner, kind_acl(TreeKind::kProcedures));
  for (auto& [key, overloads] : model.aggregates())
    for (AggregateDef& aggregate : overloads)
      settle(aggregate.privileges, aggregate.owner, kind_acl(TreeKind::kAggregates));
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
