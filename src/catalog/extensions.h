// Extensions: the manifest extensions.sql at the output root, one create-extension statement
// per installed extension (with the schema it lives in) that the exclusions file does not
// leave out, and the live pass that writes it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One installed extension.
struct ExtensionDef {
  std::string name;
  std::string schema;  // the schema its objects are created in
  std::optional<std::string> comment{};

  bool operator==(const ExtensionDef&) const = default;
};

// The extension list query: name, schema and comment of every installed extension, by name.
std::string extensions_query();

// Column 0 is the name, column 1 the schema, both text, and column 2, when there is one, the
// comment (nullable); one entry per row, in row order.
Result<std::vector<ExtensionDef>> decode_extension_rows(std::span<const Row> rows);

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

// The live pass "extensions": prints "Extracting extension manifest...", lists the installed
// extensions and writes the manifest with `write_extension_manifest`; writes nothing when no
// extension is left. Returns the query's, a column's or the writer's error.
Result<void> extract_extension_manifest(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree);

}  // namespace kt
