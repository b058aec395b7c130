// Views read from a live server: the main query of views and materialized views and the reading
// of its rows, the live pass both kinds share, and the views' own pass that writes
// <schema>/views/<name>.sql for every ordinary view outside the system schemas (the record and
// the file text are catalog/views.h).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "catalog/privileges_live.h"
#include "catalog/views.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;
struct OidSelection;

// The main query of the views and materialized views passes for relations of kind `relkind`
// ('v' or 'm'), outside the system schemas and not extension members, ordered by schema and
// name. Columns: "schema", "name", "definition", "owner", "oid" (int4), "reloptions" (the
// options other than check_option, sorted), "toast_reloptions" (sorted), "check_option"
// (lower-cased; NULL when the relation has none), "default_columns" and "default_expressions"
// (the columns that have a default and those defaults, in column-number order). With given oids
// in `selection`, only those relations; without, all of them.
std::string view_query(char relkind);
std::string view_query(char relkind, const OidSelection& selection);

// Fills the options and the column defaults of `view` from the "reloptions",
// "toast_reloptions", "check_option", "default_columns" and "default_expressions" columns of a
// `view_query` row.
Result<void> read_view_options(const Row& row, ViewDef& view);

// One kind of view the shared live pass of views and materialized views reads: its relkind
// ('v' or 'm'), its progress line, the directory of its files, its privileges and its renderer.
struct ViewPass {
  char relkind;
  std::string_view progress;
  std::string_view directory;
  const PrivilegeSource& privileges;
  std::string (*render)(const RenderOptions& options, const ViewDef& view);
};

// The live pass of views and materialized views, for the relations of `pass.relkind`: prints
// the progress line and lists the relations of the schemas that are not excluded; then, in
// batches that the connections of a pool share, loads their comments, column comments and
// (unless `no_privileges`) privileges and their rows, renders and writes one file per
// relation below `pass.directory`, in schema and name order. Returns the first query, column
// or write error.
Result<void> extract_view_relations(Client& client, const Settings& settings, const Discoveries& found,
                                    OutputTree& tree, const ViewPass& pass);

// The live pass "views": `extract_view_relations` for relations of kind 'v', into
// <schema>/views/.
Result<void> extract_views(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree);

}  // namespace kt
