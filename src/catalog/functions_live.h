// Functions and procedures read from a live server: the queries of the functions pass, the
// definition text as the server gives it made exact, and the pass that functions and procedures
// share, which writes <schema>/functions/<name>.sql and <schema>/procedures/<name>.sql, all
// overloads of a name in one file, each overload's definition fetched from the server (the
// record and its text are catalog/functions.h).
//
// The two passes share everything but a handful of values (`RoutinePass`); the procedures unit
// only supplies its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "catalog/functions.h"
#include "catalog/privileges_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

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
