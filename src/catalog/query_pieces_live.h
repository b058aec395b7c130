// The pieces of SQL that the main queries of the live passes share: the conditions that leave
// out the members of extensions and the objects a range type makes, and the comment of an
// object as a select item. Text alone, in the house style of every catalog query; what the
// passes share beyond their queries is catalog/mod_live.h.
#pragma once

#include <string>
#include <string_view>

namespace kt {

// The condition that an object is not a member of an extension, to put after "\t\tand\t" (or
// "\twhere\t\t") of a main query: "not exists (" with the inner select over pg_depend on the
// following lines (select 4 tabs, from/where 5 tabs, and-lines 6 tabs, closing parenthesis
// alone after 3 tabs). `catalog` goes between single quotes as given
// ("pg_catalog.pg_class"); `oid_expr` verbatim ("\"c\".\"oid\""). No trailing newline.
std::string ext_member_filter(std::string_view catalog, std::string_view oid_expr);

// The comment on the object `oid_expr` ("\"con\".\"oid\"") of the catalog `catalog`
// ("pg_catalog.pg_constraint"), or on its sub-object `subid_expr` (a column number), as a select
// item without its name: a nested select of the pg_description row, from "\t\t\t(" to
// "\t\t\t)". NULL for no comment, as obj_description gives, at a fraction of that SQL
// function's cost per row.
std::string description_column(std::string_view catalog, std::string_view oid_expr,
                               std::string_view subid_expr = "0");

// The condition that an object does not depend internally on a range or multirange type (the
// constructor functions and the casts that the server creates together with such a type), in
// the same layout as `ext_member_filter`: "not exists (" over pg_depend joined to pg_type.
// `catalog` goes between single quotes as given ("pg_catalog.pg_cast"); `oid_expr` verbatim.
std::string range_member_filter(std::string_view catalog, std::string_view oid_expr);

}  // namespace kt
