// The live extraction passes, one per object kind, as the pass table runs them.
#pragma once

#include "connection.h"
#include "error.h"
#include "settings.h"

namespace kt {

// A forward declaration is enough here because the passes take the tree by reference; a source
// file that calls its members needs the full type.
class OutputTree;

// The passes declared here take no Discoveries, so their type differs from LivePass in
// catalog/pass_live.h, and a pointer to one cannot stand in for the other.
Result<void> extract_extension_manifest(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_schemas(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_default_privileges(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_types(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_sequences(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_domains(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_tables(Client& client, const Settings& settings, OutputTree& tree);
// PostgreSQL keeps functions, procedures and aggregates together in pg_proc, told apart by
// prokind, so a query for one kind must filter on it.
Result<void> extract_functions(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_procedures(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_aggregates(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_views(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_materialized_views(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_triggers(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_indexes(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_foreign_keys(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_rules(Client& client, const Settings& settings, OutputTree& tree);
// C++ treats this as a separate overload from the four-parameter extract_operators of
// catalog/operators_live.h: the argument count picks between them.
Result<void> extract_operators(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_collations(Client& client, const Settings& settings, OutputTree& tree);
// A cast has neither schema nor name in PostgreSQL; its source and target types identify it.
Result<void> extract_casts(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_policies(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_statistics(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_text_search_dicts(Client& client, const Settings& settings, OutputTree& tree);
Result<void> extract_text_search_configs(Client& client, const Settings& settings, OutputTree& tree);

}  // namespace kt
