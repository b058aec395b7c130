// The live extraction run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "run/extract.h"
#include "server/connection.h"

namespace kt {

// The default run: extracts the database that the settings name into the tree. The run makes
// its task pool and its output tree, and they go when it ends.
Result<void> extract_live(const Settings& settings);

// The same run with a given pass table (the tests hand in tables with failing passes).
Result<void> extract_live_with(const Settings& settings, const std::vector<PassEntry>& table);

// Number of schema-list rows (schema name in column 0) that the exclusion rules keep.
Result<size_t> count_extracted_schemas(const std::vector<Row>& rows, const Settings& settings,
                                       const Discoveries& found);

// "{n} extraction pass(es) failed; the tree is partial (see above)".
std::string partial_tree_error(size_t failures);

// The query listing the dedicated extension schemas: schemas other than public that hold
// extension members and nothing else.
extern const char* const kDedicatedExtensionSchemasQuery;

}  // namespace kt
