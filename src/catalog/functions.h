// Functions and procedures: the record of one overload and its text, which the live passes
// (catalog/functions_live.h, catalog/procedures_live.h) and the dump import both render; all
// overloads of a name make one file. A routine keeps the server's own definition text
// (pg_get_functiondef); the renderer only rewrites its head and adds the decorations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// One overload of a function or procedure, as the live passes read it or the dump import
// builds it.
struct RoutineDef {
  std::string schema;
  std::string name;
  // The complete CREATE [OR REPLACE] statement in the server's function-definition layout,
  // without a trailing semicolon.
  std::string definition;
  // The input argument types in declared order, as the server's type formatter (or the dump's
  // argument list) spells them.
  std::vector<std::string> arg_types;
  std::string owner;                 // empty: no owner statement
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> comment;

  bool operator==(const RoutineDef&) const = default;
};

// `canonical_type_name` of each type, in order ("integer" -> "int4", "character varying" ->
// "varchar", "text[]" stays).
std::vector<std::string> canonical_arg_types(const std::vector<std::string>& arg_types);

// `"schema"."name" (t1, t2)` (qualified_name) with the canonical argument types; " ()" without
// arguments.
std::string routine_signature(std::string_view schema, std::string_view name,
                              const std::vector<std::string>& arg_types);

// The text one overload contributes to its file: the definition with every
// "CREATE OR REPLACE FUNCTION" / "CREATE OR REPLACE PROCEDURE" (upper case, outside quotes and
// quoted bodies) made a plain CREATE, trailing white space cut and ";" appended; then the
// owner statement (unless `options.no_owner` or an empty owner), the grant and revoke
// statements and the comment, all naming the routine by its signature with `kind_word`
// ("function" or "procedure").
std::string render_routine(const RenderOptions& options, std::string_view kind_word,
                           const RoutineDef& routine);

}  // namespace kt
