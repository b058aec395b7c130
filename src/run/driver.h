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

// The default run: extracts the database that the settings name into the tree. With
// `finished_tree`, the run's output tree is left there when the run ends (see `run`).
Result<void> extract_live(const Settings& settings, std::unique_ptr<OutputTree>* finished_tree = nullptr);

// The same run with a given pass table (the tests hand in tables with failing passes).
Result<void> extract_live_with(const Settings& settings, const std::vector<PassEntry>& table,
                               std::unique_ptr<OutputTree>* finished_tree = nullptr);

// Number of schema-list rows (schema name in column 0) that the exclusion rules keep.
Result<size_t> count_extracted_schemas(const std::vector<Row>& rows, const Settings& settings,
                                       const Discoveries& found);

// "{n} extraction pass(es) failed; the tree is partial (see above)".
std::string partial_tree_error(size_t failures);

// The query listing the dedicated extension schemas: schemas other than public that hold
// extension members and nothing else.
extern const char* const kDedicatedExtensionSchemasQuery;

}  // namespace kt
