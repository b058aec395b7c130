// Finishing a parsed dump: the facts that only the whole dump tells (privileges as differences
// from the defaults, what a partition inherits, foreign keys that reference a primary key, the
// order of overloads, the columns a CHECK constraint uses), filled in once after the last
// statement so the records match the ones the live passes read from the catalog.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dump/model.h"

namespace kt {

// One element of an array literal: quoted (backslashes and double quotes escaped with a
// backslash, the whole in double quotes) when it is empty or holds white space, a double quote,
// a comma, a backslash or a curly bracket; otherwise as it stands.
std::string quote_array_element(std::string_view text);

// "{" + the elements through `quote_array_element`, joined with "," + "}": the text form of a
// text array, as the server prints it.
std::string array_literal(const std::vector<std::string>& elements);

// The names that an expression, as the server deparses it, reads as column references: every
// name outside literals (a quoted one with its "" undone, an unquoted word as it stands),
// except key words (an unquoted word with a capital letter: the server writes key words in
// capitals and quotes every name that is not all lower case), true and false, a function's
// name (before "("), a part of a qualified name (before or after "."), a type after "::" (with
// its further words, modifier and array brackets), the collation after COLLATE and the field
// of EXTRACT(…).
std::set<std::string> expression_column_names(std::string_view expression);

// The names of `columns` (in their order) that `definition` uses, as
// `expression_column_names` tells.
std::vector<std::string> check_key_columns(const std::vector<std::string>& columns,
                                           std::string_view definition);

// Fills in, in this order: every record's privileges, replayed against the default access list
// of its kind and owner (and those of the implicit schema public against a new database's);
// the default privileges, the dump's grants and revokes replayed into the stored lists, with
// the built-in rows beside them; which partitioned indexes are valid (a partitioned table's
// exclusion constraint that is not goes to its foreign-key file); for partitions, whether the
// primary key is their own and what they declare of their own rather than take from their
// parent (unique constraints, checks, exclusions, NOT NULL, column defaults and settings); for
// foreign keys, whether they reference exactly the referenced table's primary key; a stable
// order for the overloads of functions, procedures and aggregates; the column each CHECK
// constraint is named after by default (the one column it uses; none when it uses none or
// several); whether another constraint of the schema has the name of a check or NOT NULL
// constraint.
void finish_dump_tree(DumpModel& model);

}  // namespace kt
