// User-defined types read from a live server: the comment loader shared with the domains pass,
// the main queries of the types pass, the range body from its catalog values, and the pass that
// writes <schema>/types/<name>.sql for every composite, enum and range type (the record and its
// file text are catalog/types.h).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "catalog/mod_live.h"
#include "catalog/types.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The comments (sub-id 0) of every type of pg_type, domains included; columns nspname,
// typname, description.
std::string type_comments_query();

// The type comments by (schema, type name); the client's or a column error unchanged. Used by
// the types and domains passes.
Result<NameCommentMap> fetch_type_comments(Client& client);

// The main queries of the types pass, each ordered by schema and name. Columns:
//   composite: "schema", "name", "attr_names", "attr_types", "owner", "oid", "attr_collations",
//              "attr_comments" (NULL elements for attributes without one)
//   enum:      "schema", "name", "labels", "owner", "oid"
//   range:     "schema", "name", "subtype" (formatted), "collation", "opclass",
//              "opclass_schema", "canonical", "subtype_diff", "owner", "oid",
//              "opclass_default", "multirange", "multirange_schema"
// The range's "collation" is NULL when it is the subtype's own collation (the one a range
// declared without a collation gets, "default" for text), so that such a range reads the same
// as from a dump, which leaves that collation out. "attr_collations" likewise holds "-" for an
// attribute whose collation is its type's own, else the regcollation text.
std::string composite_types_query();
std::string enum_types_query();
std::string range_types_query();

// The range body from the catalog values of one range row:
// - the subtype as the server formats it (format_type, as a dump writes it too);
// - the operator class as qualified_name(schema, name) only when both parts are present and
//   the class is not the subtype's default one (`opclass_default` false);
// - collation, canonical and subtype diff absent when NULL, empty or "-" (a zero reference).
// The multirange type name is left absent (see custom_multirange_name).
RangeType range_from_catalog(const std::string& subtype, const std::optional<std::string>& collation,
                             const std::optional<std::string>& opclass,
                             const std::optional<std::string>& opclass_schema, bool opclass_default,
                             const std::string& canonical, const std::string& subtype_diff);

// The live pass "types": prints its progress line, loads the type comments and (unless
// `no_privileges`) the privileges, then runs the composite, enum and range queries one after
// the other, rendering and writing one file per type of a schema that is not excluded.
// Returns the first query, column or write error; files written before stay.
Result<void> extract_types(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree);

}  // namespace kt
