#include "dump/kinds/default_privileges.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "dump/kinds/common.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_default_privileges(const Settings& settings, const Discoveries& found, OutputTree& tree,
                                      const DumpModel& model) {
  if (settings.no_privileges) return {};
  std::map<std::string, std::vector<DefaultPrivilegeRecord>> by_schema;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_in_schema()) {
    if (is_schema_excluded(settings, found, record.schema)) continue;
    by_schema[record.schema].push_back(record);
  }
  for (const auto& [schema, records] : by_schema) {
    std::string text = render_default_privileges(schema, records);
    if (text.empty()) continue;
    KT_TRY(write_file(tree, schema, kind_file(TreeKind::kDefaultPrivileges), text));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"ALTER", "DEFAULT", "PRIVILEGES"}, Action::kParse, apply_default_privileges},
};

// The roles and grantees of default privileges, of a schema or role-wide (which
// globals/default_privileges.sql names): the grantees of the stored lists (kind "a"), as the
// live relevance query reads them, not those of the built-in defaults beside them.
void default_privilege_roles(const DumpModel& model, std::set<std::string>& roles) {
  for (const auto* records : {&model.default_privileges_in_schema(), &model.default_privileges_role_wide()}) {
    for (const DefaultPrivilegeRecord& record : *records) {
      if (!record.for_role.empty()) roles.insert(record.for_role);
      if (record.kind == "a" && !record.grantee.empty()) roles.insert(record.grantee);
    }
  }
}

}  // namespace

// Not counted ahead: one file per schema that has any.
const DumpStep kDumpDefaultPrivileges{.write = write_default_privileges,
                                      .release = release_of<&DefaultPrivilegeStore::default_privileges_in_schema>,
                                      .routes = kRoutes,
                                      .roles = default_privilege_roles};

}  // namespace kt
