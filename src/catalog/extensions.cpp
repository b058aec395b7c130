/*
 * Produces the text of the extension manifest from a list of installed extensions.
 * extension_manifest_text filters the list first, then writes all create statements and after them
 * the comments, so each comment finds its extension in place. Input order is kept throughout, and
 * plpgsql gets special treatment in both steps.
 */
#include "catalog/extensions.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

std::vector<ExtensionDef> retain_included_extensions(const Settings& settings,
                                                     std::span<const ExtensionDef> extensions) {
  std::vector<ExtensionDef> kept;
  for (const ExtensionDef& extension : extensions) {
    if (!is_extension_excluded(settings, extension.name)) kept.push_back(extension);
  }
  return kept;
}

std::vector<std::string> extension_manifest_lines(std::span<const ExtensionDef> extensions) {
  std::vector<std::string> lines;
  lines.reserve(extensions.size());
  for (const ExtensionDef& extension : extensions) {
    // Every database made from template0 has plpgsql already: its statement must not fail there.
    const std::string_view if_not_exists = extension.name == "plpgsql" ? "if not exists " : "";
    // For an extension "hstore" in schema "public" this gives a create line without "if not
    // exists", then a second line naming the schema. The newline between entries is left to the
    // caller.
    lines.push_back(fmt::format("create extension\t{}{}\n\twith\t\tschema {};", if_not_exists,
                                quote_ident(extension.name), quote_ident(extension.schema)));
  }
  return lines;
}

std::optional<std::string> extension_manifest_text(const Settings& settings,
                                                   std::span<const ExtensionDef> extensions) {
  std::vector<ExtensionDef> kept = retain_included_extensions(settings, extensions);
  // Tells the caller that there is nothing to write, as opposed to an empty text.
  if (kept.empty()) return std::nullopt;
  std::vector<std::string> lines = extension_manifest_lines(kept);
  for (const ExtensionDef& extension : kept) {
    // plpgsql comes with every new database, its comment too; pg_dump writes neither.
    if (!extension.comment || extension.name == "plpgsql") continue;
    lines.push_back(fmt::format("comment on extension\t{}\n\tis\t\t{};", quote_ident(extension.name),
                                quote_literal(*extension.comment)));
  }
  return join(lines, "\n") + "\n";
}

}  // namespace kt
