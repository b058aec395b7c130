// Functions and procedures: the record of one overload, its text, and the live passes that
// write <schema>/functions/<name>.sql and <schema>/procedures/<name>.sql, all overloads of a
// name in one file. A routine keeps the server's own definition text (pg_get_functiondef),
// fetched per overload; the renderer only rewrites its head and adds the decorations.
//
// The two passes share everything but a handful of values (`RoutinePass`); the procedures
// unit only supplies its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "catalog/privileges_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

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

// The server's definition text with the COST and ROWS of its option line (the line after the
// LANGUAGE line) written as `cost` and `rows`, the exact texts of the stored values, where the
// definition shows them with printf's six significant digits ("COST 12345.7" for 12345.678),
// which would change the value when the text is run again; the rest unchanged.
std::string exact_cost_and_rows(std::string_view definition, std::string_view cost, std::string_view rows);

// The key under which the oid-keyed maps (comments, argument types, privileges) hold an oid
// read as int8: its low 32 bits as a signed integer, as the loaders' ::int4 casts give it.
int32_t oid_map_key(int64_t oid);

// The main query of the functions pass (plain and window functions). Columns: "schema", "name", the oid as
// int8 (position 2) and "arg_types" (the argument type array as text, collation "C"; an ordering key only).
// Rows come by schema, name, argument type text, then oid.
std::string functions_query();

// The definitions query of a batch of overloads, whose oids are bound as $1: per routine its
// oid (int4), definition (may be NULL), owner and the exact texts of its cost and result-row
// estimate ("oid", "definition", "owner", "cost", "rows").
std::string routine_definitions_query();

// What sets the functions and procedures passes apart.
struct RoutinePass {
  std::string_view progress;    // "Extracting functions..."
  std::string_view kind_word;   // "function"
  std::string_view kind_dir;    // "functions"
  PrivilegeSource privileges;   // kFunctionPrivileges
  std::string (*main_query)();  // functions_query
};

// The pass shared by functions and procedures: prints the progress line; runs the main query,
// then loads comments, argument types and (unless `no_privileges`) privileges; then, per
// (schema, name) in byte order whose schema is not excluded, renders the overloads joined by
// "\n" and writes one file; the names go in batches that the connections of a pool share, and
// each batch fetches the definitions and owners of its overloads in one query. An overload
// whose definition comes back NULL (dropped since the snapshot began) is skipped with a
// warning on standard error; a name left without overloads gets no file. Returns the first
// query, column or write error.
Result<void> extract_routines(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree, const RoutinePass& pass);

// The live pass "functions" (prokind 'f' and the window functions, 'w'; constructors of range
// and multirange types and extension members left out).
Result<void> extract_functions(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree);

}  // namespace kt
