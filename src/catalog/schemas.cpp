#include "catalog/schemas.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

std::string render_schema(const RenderOptions& options, const SchemaDef& schema) {
  const std::string name = quote_ident(schema.name);
  std::string text;
  if (schema.name == "public") {
    // Every database made from template0 has the public schema: the statement must not fail
    // there, and as "if not exists" skips an authorization clause, the owner is set apart.
    text = fmt::format("create schema\t\tif not exists {};\n", name);
    if (!options.no_owner) text += owner_line("schema", name, schema.owner);
  } else if (!options.no_owner && !schema.owner.empty()) {
    text = fmt::format("create schema\t\t{}\n\tauthorization\t{};\n", name, quote_role(schema.owner));
  } else {
    text = fmt::format("create schema\t\t{};\n", name);
  }
  append_privileges(schema.privileges, "schema", name, text);
  if (schema.comment) {
    text += fmt::format("\ncomment on schema\t{}\n\tis\t\t{};\n", name, quote_literal(*schema.comment));
  } else if (schema.name == "public") {
    // A new database's public has a comment: one removed is removed there too.
    text += fmt::format("\ncomment on schema\t{}\n\tis\t\tnull;\n", name);
  }
  return text;
}

std::vector<AclEntry> public_schema_privileges(std::vector<AclEntry> entries, const std::vector<AclItem>& actual) {
  const bool public_usage = std::any_of(actual.begin(), actual.end(), [](const AclItem& item) {
    return item.grantee.empty() && item.privilege_type == "USAGE";
  });
  if (!public_usage) entries.insert(entries.begin(), AclEntry{"", {"usage"}, false, false});
  return entries;
}

bool schema_gets_file(const Settings& settings, const Discoveries& found, std::string_view name) {
  if (!is_schema_excluded(settings, found, name)) return true;
  const auto& shell_only = settings.exclusions.shell_only_schemas;
  return std::find(shell_only.begin(), shell_only.end(), name) != shell_only.end();
}

}  // namespace kt
