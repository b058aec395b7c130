#include "dump/kinds/default_privileges.h"

#include <map>
#include <string>
#include <vector>

#include "dump/kinds/common.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_default_privileges(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  if (settings.no_privileges) return {};
  std::map<std::string, std::vector<DefaultPrivilegeRecord>> by_schema;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_in_schema) {
    if (is_schema_excluded(settings, record.schema)) continue;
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

}  // namespace

// Not counted ahead: one file per schema that has any.
const DumpStep kDumpDefaultPrivileges{.write = write_default_privileges,
                                      .release = release_of<&DumpModel::default_privileges_in_schema>,
                                      .routes = kRoutes};

}  // namespace kt
