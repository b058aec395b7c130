#include "catalog/casts_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/console.h"
#include "catalog/query_pieces_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {
namespace {

// Every cast a user created, not an extension member and not created together with a range or
// multirange type. The casts that initdb creates are the only ones below the first oid the server
// hands out after it (FirstNormalObjectId, 16384, which wraparound never goes below either), so
// the oid tells a user's cast between two built-in types from a built-in one; every cast that
// touches a type of a user schema lies above it too. pg_dump draws the same line. Ordered by
// source schema, source type and target type, then the target schema (two target types of one
// name in different schemas), which together are unique.
std::string casts_query() {
  return "\n"
         "select\t\t\t\"ns\".\"nspname\" \"source_schema\",\n"
         "\t\t\t\"st\".\"typname\" \"source_type\",\n"
         "\t\t\t\"nt\".\"nspname\" \"target_schema\",\n"
         "\t\t\t\"tt\".\"typname\" \"target_type\",\n"
         "\t\t\t\"c\".\"castfunc\"::regprocedure::text \"function\",\n"
         "\t\t\t\"c\".\"castcontext\"::text \"context\",\n"
         "\t\t\t\"c\".\"castmethod\"::text \"method\",\n"
         "\t\t\t\"c\".\"oid\"::int8 \"oid\",\n"
         "\t\t\tcoalesce (\"ns\".\"nspname\", \"nt\".\"nspname\") \"primary_schema\",\n" +
         description_column("pg_catalog.pg_cast", "\"c\".\"oid\"") +
         " \"comment\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_cast\" \"c\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_type\" \"st\"\n"
         "\t\ton\t\"st\".\"oid\" = \"c\".\"castsource\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_type\" \"tt\"\n"
         "\t\ton\t\"tt\".\"oid\" = \"c\".\"casttarget\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"ns\"\n"
         "\t\ton\t\"ns\".\"oid\" = \"st\".\"typnamespace\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"nt\"\n"
         "\t\ton\t\"nt\".\"oid\" = \"tt\".\"typnamespace\"\n"
         "\twhere\t\t\"c\".\"oid\" >= 16384\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_cast", "\"c\".\"oid\"") +
         "\n"
         "\t\tand\t" +
         range_member_filter("pg_catalog.pg_cast", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t9, 2, 4, 3\n";
}

}  // namespace

Result<void> extract_casts(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kCasts));
  const std::vector<Row> rows = KT_TRY(client.query(casts_query()));
  for (const Row& row : rows) {
    CastDef cast;
    cast.source_schema = KT_TRY(row.text("source_schema"));
    cast.source_type = KT_TRY(row.text("source_type"));
    cast.target_schema = KT_TRY(row.text("target_schema"));
    cast.target_type = KT_TRY(row.text("target_type"));
    std::string function = KT_TRY(row.text("function"));
    cast.method = KT_TRY(row.text("method"));
    cast.context = KT_TRY(row.text("context"));
    if (function != "-") cast.function = std::move(function);
    cast.comment = KT_TRY(row.opt_text("comment"));
    KT_TRY(write_cast(settings, found, tree, cast));
  }
  return {};
}

}  // namespace kt
