// Extensions: the record of one installed extension and the manifest extensions.sql at the
// output root, one create-extension statement per installed extension (with the schema it lives
// in) that the exclusions file does not leave out. The live pass that writes it is
// catalog/extensions_live.h.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"

namespace kt {

// One installed extension.
struct ExtensionDef {
  std::string name;
  std::string schema;  // the schema its objects are created in
  std::optional<std::string> comment{};

  bool operator==(const ExtensionDef&) const = default;
};

// The entries that `is_extension_excluded` does not match, in list order.
std::vector<ExtensionDef> retain_included_extensions(const Settings& settings,
                                                     std::span<const ExtensionDef> extensions);

// One statement per entry, without line end:
//   create extension\t"name"\n\twith\t\tschema "schema";
// Names go through quote_ident. plpgsql, which every database made from template0 has, is
// created "if not exists" (after the TAB), so that the manifest loads there.
std::vector<std::string> extension_manifest_lines(std::span<const ExtensionDef> extensions);

// The manifest text of the entries that are not excluded: the statements, then one
//   comment on extension\t"name"\n\tis\t\t'comment';
// per entry with a comment (plpgsql's aside, which a new database has), joined with "\n", plus
// a final "\n"; nullopt when none is left.
std::optional<std::string> extension_manifest_text(const Settings& settings,
                                                   std::span<const ExtensionDef> extensions);

}  // namespace kt
