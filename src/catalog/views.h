// Views: the record shared by views and materialized views, the view file text, the live pass
// both kinds share, and the views' own pass that writes <schema>/views/<name>.sql for every
// ordinary view outside the system schemas.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "catalog/privileges_live.h"
#include "catalog/selection_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One view or materialized view, as the live passes read it or the dump import builds it.
struct ViewDef {
  std::string schema;
  std::string name;
  std::string definition;  // the query text, as the server prints it (or as the dump gives it)
  // The relation's options, "name=value" as stored, sorted by their bytes: the view options
  // (security_barrier, security_invoker) of a view, the storage parameters of a materialized
  // view. A view's check option is not among them.
  std::vector<std::string> reloptions;
  // The storage parameters of a materialized view's TOAST table, "name=value" without the
  // "toast." prefix, sorted by their bytes; always empty for a view.
  std::vector<std::string> toast_reloptions;
  std::optional<std::string> check_option;  // "local" or "cascaded"; absent when the view has none
  // (column name, default expression as the server prints it) of every column of a view that
  // has a default, in column-number order; always empty for a materialized view.
  std::vector<std::pair<std::string, std::string>> column_defaults;
  std::string owner;  // empty: no owner statement
  // (column name, comment text), in column-number order (live) or statement order (dump).
  std::vector<std::pair<std::string, std::string>> column_comments;
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> comment;

  bool operator==(const ViewDef&) const = default;
};

// The text of one view file: the create-view statement (its options in a "with" clause after
// the name, its check option after the query), one alter-view statement per column default,
// the owner statement (kind "view") unless
// `options.no_owner`, the grant and revoke statements (kind "table"), the view's comment, then
// one comment per column.
std::string render_view(const RenderOptions& options, const ViewDef& view);

// The main query of the views and materialized views passes for relations of kind `relkind`
// ('v' or 'm'), outside the system schemas and not extension members, ordered by schema and
// name. Columns: "schema", "name", "definition", "owner", "oid" (int4), "reloptions" (the
// options other than check_option, sorted), "toast_reloptions" (sorted), "check_option"
// (lower-cased; NULL when the relation has none), "default_columns" and "default_expressions"
// (the columns that have a default and those defaults, in column-number order). With given oids
// in `selection`, only those relations.
std::string view_query(char relkind, const OidSelection& selection = {});

// The line of a create statement that carries the relation's options and TOAST options:
// "\twith\t\t(name = value, …)\n", the items sorted (as a table's storage parameters); empty
// when the view has none of either.
std::string view_with_clause(const ViewDef& view);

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
