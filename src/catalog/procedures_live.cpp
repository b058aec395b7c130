/*
 * Supplies what is particular to procedures, namely their query, names and privilege source, and
 * leaves the reading and writing to the routine pass shared with functions.
 */
#include "catalog/procedures_live.h"

#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"

namespace kt {

// Identity arguments are compared in collation "C", so overloads come in the same order whatever
// the database's locale: p(integer) before p(text). The int8 cast keeps every oid positive, which
// int4 could not.
std::string procedures_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"p\".\"proname\" \"name\",\n"
         "\t\t\t\"p\".\"oid\"::int8 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_proc\" \"p\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"p\".\"pronamespace\" = \"n\".\"oid\"\n"
         "\twhere\t\t\"p\".\"prokind\" = 'p'\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_proc", "\"p\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, \"pg_get_function_identity_arguments\" (\"p\".\"oid\") collate \"C\", 3\n";
}

Result<void> extract_procedures(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree) {
  // The query is passed as a function, not as text. kProcedurePrivileges filters on prokind 'p'
  // just as the query does, so both cover the same kind of routine.
  return extract_routines(
      client, settings, found, tree,
      RoutinePass{kind_progress(TreeKind::kProcedures), "procedure", kind_name(TreeKind::kProcedures),
                  kProcedurePrivileges, procedures_query});
}

}  // namespace kt
