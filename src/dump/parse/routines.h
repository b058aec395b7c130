// Routines as the dump import reads them: the one reading of CREATE FUNCTION and CREATE PROCEDURE,
// which the functions' and the procedures' parsers share, and the argument lists of every routine. An
// overload of a function, procedure or aggregate is known by the types of its input arguments; the
// creating parsers and the decorations that name a routine (COMMENT ON, ALTER … OWNER TO, GRANT
// and REVOKE) both compute that list with `signature_arg_types`, so the two sides meet by
// byte-equal lists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dump/key.h"

namespace kt {

struct DumpModel;
struct DumpStatement;
struct RoutineDef;

// The input argument types of an argument list (the text between its parentheses), in order:
// the list is cut at its top-level commas, empty pieces are dropped, and each piece goes
// through `parse_routine_argument`; arguments without a type (OUT arguments, "*") are left
// out. An empty list and the list "*" give an empty list.
std::vector<std::string> signature_arg_types(std::string_view list);

// The type of one argument ("a integer DEFAULT 1" -> "integer", "VARIADIC xs integer[]" ->
// "integer[]", "double precision" -> "double precision"), or none for an argument that is not
// part of the signature ("*", or an OUT argument).
std::optional<std::string> parse_routine_argument(std::string_view argument);

// The argument list of a routine definition's head ("CREATE PROCEDURE name(args)") without its
// DEFAULT clauses, as the server's pg_get_function_identity_arguments prints it: the key that
// orders the overloads of one name. Empty when the head cannot be read.
std::string definition_identity_arguments(std::string_view definition);

// CREATE [OR REPLACE] FUNCTION and CREATE [OR REPLACE] PROCEDURE: the overload, its definition as
// the server prints it, joins `overloads` (the functions' or the procedures' part of the model,
// which the statement's words choose: the parser of each kind passes its own) under its name.
Result<void> add_created_routine(DumpModel& model, const DumpStatement& statement,
                                 std::map<DumpKey, std::vector<RoutineDef>>& overloads);

}  // namespace kt
