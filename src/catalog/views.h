// Views: the record shared by views and materialized views and the view file text, which the
// live passes (catalog/views_live.h) and the dump import both render.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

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

// The line of a create statement that carries the relation's options and TOAST options:
// "\twith\t\t(name = value, …)\n", the items sorted (as a table's storage parameters); empty
// when the view has none of either.
std::string view_with_clause(const ViewDef& view);

}  // namespace kt
