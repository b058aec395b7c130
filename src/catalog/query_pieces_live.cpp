/*
 * Builds SQL fragments for other catalog queries by inserting a catalog name, as a quoted literal
 * cast to regclass, and caller-written expressions into fixed subqueries. The expressions go in
 * unquoted and refer to the outer query's aliases, so those must differ from the inner "dep", "ds"
 * and "rt".
 */
#include "catalog/query_pieces_live.h"

#include <fmt/format.h>

#include "sql/format.h"

namespace kt {

// Oids are unique only within one catalog, hence the classid test beside objid. Dependency type
// 'e' marks extension membership.
std::string ext_member_filter(std::string_view catalog, std::string_view oid_expr) {
  return fmt::format(
      "not exists (\n"
      "\t\t\t\tselect\t\t\t1\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"dep\"\n"
      "\t\t\t\t\twhere\t\t\"dep\".\"classid\" = {}::regclass\n"
      "\t\t\t\t\t\tand\t\"dep\".\"objid\" = {}\n"
      "\t\t\t\t\t\tand\t\"dep\".\"refclassid\" = 'pg_catalog.pg_extension'::regclass\n"
      "\t\t\t\t\t\tand\t\"dep\".\"deptype\" = 'e'\n"
      "\t\t\t)",
      quote_literal(catalog), oid_expr);
}

// Sub-object 0 is the object itself. All three conditions are needed to match at most one row, as
// a scalar subquery must.
std::string description_column(std::string_view catalog, std::string_view oid_expr,
                               std::string_view subid_expr) {
  return fmt::format(
      "\t\t\t(\n"
      "\t\t\t\tselect\t\t\t\"ds\".\"description\"\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_description\" \"ds\"\n"
      "\t\t\t\t\twhere\t\t\"ds\".\"objoid\" = {}\n"
      "\t\t\t\t\t\tand\t\"ds\".\"classoid\" = {}::regclass\n"
      "\t\t\t\t\t\tand\t\"ds\".\"objsubid\" = {}\n"
      "\t\t\t)",
      oid_expr, quote_literal(catalog), subid_expr);
}

// Type 'i' is an internal dependency: a range type's constructor function has one and is left out,
// while a function merely taking a range argument has a normal one and stays.
std::string range_member_filter(std::string_view catalog, std::string_view oid_expr) {
  return fmt::format(
      "not exists (\n"
      "\t\t\t\tselect\t\t\t1\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"dep\"\n"
      "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_type\" \"rt\"\n"
      "\t\t\t\t\t\ton\t\"rt\".\"oid\" = \"dep\".\"refobjid\"\n"
      "\t\t\t\t\twhere\t\t\"dep\".\"classid\" = {}::regclass\n"
      "\t\t\t\t\t\tand\t\"dep\".\"objid\" = {}\n"
      "\t\t\t\t\t\tand\t\"dep\".\"refclassid\" = 'pg_catalog.pg_type'::regclass\n"
      "\t\t\t\t\t\tand\t\"dep\".\"deptype\" = 'i'\n"
      "\t\t\t\t\t\tand\t\"rt\".\"typtype\" in ('r', 'm')\n"
      "\t\t\t)",
      quote_literal(catalog), oid_expr);
}

}  // namespace kt
