// Extensions read from a live server: the extension list query, its row decoder, and the pass
// that writes the manifest extensions.sql (the records and the manifest text are
// catalog/extensions.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "catalog/extensions.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The extension list query: name, schema and comment of every installed extension, by name.
std::string extensions_query();

// Column 0 is the name, column 1 the schema, both text, and column 2, when there is one, the
// comment (nullable); one entry per row, in row order.
Result<std::vector<ExtensionDef>> decode_extension_rows(std::span<const Row> rows);

// The live pass "extensions": prints "Extracting extension manifest...", lists the installed
// extensions and writes the manifest with `write_extension_manifest`; writes nothing when no
// extension is left. Returns the query's, a column's or the writer's error.
Result<void> extract_extension_manifest(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree);

}  // namespace kt
