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
#include "run/road.h"
#include "server/connection.h"

namespace kt {

// The default run: extracts the database that the settings name into the tree, as the run of
// the live road (run/road.h).
Result<void> extract_live(const Settings& settings);

// The same run with a given pass table (the tests hand in tables with failing passes).
Result<void> extract_live_with(const Settings& settings, const std::vector<PassEntry>& table);

// The `globals` run on the server: one connection, the snapshot, the globals/ tree.
Result<void> extract_live_globals(const Settings& settings);

// Number of schema-list rows (schema name in column 0) that the exclusion rules keep.
Result<size_t> count_extracted_schemas(const std::vector<Row>& rows, const Settings& settings,
                                       const Discoveries& found);

// The query listing the dedicated extension schemas: schemas other than public that hold
// extension members and nothing else.
extern const char* const kDedicatedExtensionSchemasQuery;

}  // namespace kt
