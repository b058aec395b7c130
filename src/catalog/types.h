// User-defined types: the record of one composite, enum or range type, its file text, the
// comment loader shared with the domains pass, and the live pass that writes
// <schema>/types/<name>.sql for every such type (base, pseudo and multirange types, and the
// row types of tables and views, are not extracted; domains have a pass of their own).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "catalog/mod.h"
#include "connection.h"
#include "error.h"
#include "privileges.h"
#include "settings.h"

namespace kt {

// One attribute of a composite type. The type text is the server's format_type text (or the
// text a dump gives); the renderer writes its canonical short name.
struct CompositeAttribute {
  std::string name;
  std::string type;
  // The attribute's collation as the server's regcollation prints it ("\"C\"", app."Mine"),
  // absent when it is the type's own collation (or the type has none), as pg_dump leaves it out.
  std::optional<std::string> collation = std::nullopt;

  bool operator==(const CompositeAttribute&) const = default;
};

// A stand-alone composite type: its attributes in attribute-number order.
struct CompositeType {
  std::vector<CompositeAttribute> attributes;

  bool operator==(const CompositeType&) const = default;
};

// An enum type: the labels in the enum's sort order.
struct EnumType {
  std::vector<std::string> labels;

  bool operator==(const EnumType&) const = default;
};

// A range type. Every optional text is written as stored.
struct RangeType {
  // The subtype as the server formats it ("integer", "\"char\"", "app.\"Level\"").
  std::string subtype;
  // qualified_name of a non-default operator class; absent for a class in pg_catalog.
  std::optional<std::string> subtype_opclass;
  // Absent when the range has no collation or the subtype's own one.
  std::optional<std::string> collation;
  std::optional<std::string> canonical;
  std::optional<std::string> subtype_diff;

  bool operator==(const RangeType&) const = default;
};

using TypeBody = std::variant<CompositeType, EnumType, RangeType>;

// One composite, enum or range type, as the live pass reads it or the dump import builds it.
struct TypeDef {
  std::string schema;
  std::string name;
  std::string owner;                 // empty: no owner statement
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> comment;
  TypeBody body;

  bool operator==(const TypeDef&) const = default;
};

// The text of one type file: the create-type statement of the body's shape, the owner
// statement unless `settings.no_owner`, the grant and revoke statements (kind "type"), the
// comment. Reads only `no_owner` of the settings.
std::string render_type(const Settings& settings, const TypeDef& type);

// The comments (sub-id 0) of every type of pg_type, domains included; columns nspname,
// typname, description.
std::string type_comments_query();

// The type comments by (schema, type name); the client's or a column error unchanged. Used by
// the types and domains passes.
Result<NameCommentMap> fetch_type_comments(Client& client);

// The main queries of the types pass, each ordered by schema and name. Columns:
//   composite: "schema", "name", "attr_names", "attr_types", "owner", "oid", "attr_collations"
//   enum:      "schema", "name", "labels", "owner", "oid"
//   range:     "schema", "name", "subtype" (formatted), "collation", "opclass",
//              "opclass_schema", "canonical", "subtype_diff", "owner", "oid"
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
//   the schema is not exactly "pg_catalog";
// - collation, canonical and subtype diff absent when NULL, empty or "-" (a zero reference).
RangeType range_from_catalog(const std::string& subtype, const std::optional<std::string>& collation,
                             const std::optional<std::string>& opclass,
                             const std::optional<std::string>& opclass_schema, const std::string& canonical,
                             const std::string& subtype_diff);

// The live pass "types": prints its progress line, loads the type comments and (unless
// `no_privileges`) the privileges, then runs the composite, enum and range queries one after
// the other, rendering and writing one file per type of a schema that is not excluded.
// Returns the first query, column or write error; files written before stay.
Result<void> extract_types(Client& client, const Settings& settings);

}  // namespace kt
