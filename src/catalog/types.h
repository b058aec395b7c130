// User-defined types: the record of one composite, enum or range type and its file text, which
// the live pass (catalog/types_live.h) and the dump import both render, and the names the server
// makes up for a range's multirange type (base, pseudo and multirange types, and the row types
// of tables and views, are not extracted; domains have a unit of their own).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// One attribute of a composite type. The type text is the server's format_type text (or the
// text a dump gives); the renderer writes its canonical short name.
struct CompositeAttribute {
  std::string name;
  std::string type;
  // The attribute's collation as the server's regcollation prints it ("\"C\"", app."Mine"),
  // absent when it is the type's own collation (or the type has none), as pg_dump leaves it out.
  std::optional<std::string> collation = std::nullopt;
  std::optional<std::string> comment = std::nullopt;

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
  // qualified_name of the subtype's operator class when it is not the subtype's default class
  // (a class of pg_catalog included); absent for the default class.
  std::optional<std::string> subtype_opclass;
  // Absent when the range has no collation or the subtype's own one.
  std::optional<std::string> collation;
  std::optional<std::string> canonical;
  std::optional<std::string> subtype_diff;
  // qualified_name of the range's multirange type when the server would not have chosen that
  // name by itself (see default_multirange_name); absent otherwise.
  std::optional<std::string> multirange_type_name;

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
// statement unless `options.no_owner`, the grant and revoke statements (kind "type"), the
// comment, then the comments on a composite type's attributes in attribute order ("comment on
// column").
std::string render_type(const RenderOptions& options, const TypeDef& type);

// The longest name the server keeps, in bytes (NAMEDATALEN - 1).
inline constexpr size_t kMaxNameBytes = 63;

// `name` cut to its longest prefix of whole UTF-8 characters that fits in `max_bytes`, as the
// server cuts the names it makes up.
std::string clip_name(std::string_view name, size_t max_bytes);

// The name the server gives the multirange type of a range type named `range_name` when
// CREATE TYPE names none: "multi" put before the first "range" in the name ("floatrange" ->
// "floatmultirange"), or else "_multirange" added to the name's first 52 bytes; cut to 63
// bytes. It lives in the range's schema.
std::string default_multirange_name(std::string_view range_name);

// The multirange type name a range records: qualified_name(multirange schema, multirange name)
// unless the multirange lives in the range's schema under default_multirange_name; then none.
std::optional<std::string> custom_multirange_name(std::string_view range_schema, std::string_view range_name,
                                                  std::string_view multirange_schema,
                                                  std::string_view multirange_name);

}  // namespace kt
