/*
 * Reads the standalone sequences of a live server and writes one file for each. Comments and
 * privileges are fetched whole before the rows, so that the callback run on the rows needs no
 * further query: it copies the columns into a SequenceDef, adds privileges by oid and the comment
 * by name, and renders the result. Column names are plain strings shared by the query and the
 * callback, and both must change together.
 */
#include "catalog/sequences_live.h"

#include <fmt/format.h>

#include <limits>

#include "base/console.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// Every sequence outside the system schemas that is neither an extension member nor tied to
// an identity column (an internal dependency); one row per sequence, by schema and name. The
// dependency test names pg_class: an object of another catalog that happens to carry the
// sequence's oid (oids are unique per catalog only) must not hide the sequence.
std::string sequences_query() {
  // Only the internal dependency ('i') hides a sequence. The sequence of a serial column hangs on
  // its column by an automatic one ('a'), so it passes the test and gets a file of its own. The
  // regtype cast spells the type as "integer" or "smallint", the exact words
  // default_sequence_limits compares with; a bare type oid would make every sequence count as
  // bigint there.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"name\",\n"
         "\t\t\t\"s\".\"seqtypid\"::regtype::text \"data_type\",\n"
         "\t\t\t\"s\".\"seqstart\" \"start_value\",\n"
         "\t\t\t\"s\".\"seqincrement\" \"increment\",\n"
         "\t\t\t\"s\".\"seqmin\" \"min_value\",\n"
         "\t\t\t\"s\".\"seqmax\" \"max_value\",\n"
         "\t\t\t\"s\".\"seqcache\" \"cache_size\",\n"
         "\t\t\t\"s\".\"seqcycle\" \"is_cycle\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"c\".\"relowner\") \"owner\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"c\".\"relpersistence\" = 'u' \"unlogged\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_sequence\" \"s\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"s\".\"seqrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\tnot exists (\n"
         "\t\t\t\tselect\t\t\t1\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"d\"\n"
         "\t\t\t\t\twhere\t\t\"d\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\t\t\t\t\tand\t\"d\".\"objid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"d\".\"deptype\" = 'i'\n"
         "\t\t\t)\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2\n";
}

}  // namespace

Result<void> extract_sequences(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kSequences));
  // 'S' is the pg_class letter for sequences. Schema and name are enough as a key, since no two
  // relations of a schema share a name.
  const NameCommentMap comments = KT_TRY(fetch_relation_comments(client, 'S'));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kSequencePrivileges));
  const std::vector<Row> rows = KT_TRY(client.query(sequences_query()));
  const RenderOptions options = settings.render_options();
  return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kSequences),
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             SequenceDef sequence;
                             sequence.schema = schema;
                             sequence.name = KT_TRY(row.text("name"));
                             // Used here only as the key for the privileges. The int4 cast keeps
                             // the 32 bits of the oid, so one above 2147483647 arrives as a
                             // negative number.
                             const int32_t oid = KT_TRY(row.int4("oid"));
                             sequence.data_type = KT_TRY(row.text("data_type"));
                             // The pg_sequence columns are bigint whatever the type of the
                             // sequence, so the numbers are read as int8 even for a smallint one.
                             sequence.start_value = KT_TRY(row.int8("start_value"));
                             sequence.increment = KT_TRY(row.int8("increment"));
                             sequence.min_value = KT_TRY(row.int8("min_value"));
                             sequence.max_value = KT_TRY(row.int8("max_value"));
                             sequence.cache_size = KT_TRY(row.int8("cache_size"));
                             sequence.is_cycle = KT_TRY(row.boolean("is_cycle"));
                             sequence.owner = KT_TRY(row.text("owner"));
                             sequence.unlogged = KT_TRY(row.boolean("unlogged"));
                             sequence.privileges = object_privileges(privileges, oid);
                             // The lookup uses the name, so it has to come after the name is read.
                             sequence.comment = lookup_comment(comments, schema, sequence.name);
                             // The bare name will do as file stem, as it is unique within the
                             // schema directory; a rule needs its relation's name in front.
                             return RenderedObject{sequence.name, render_sequence(options, sequence)};
                           });
}

}  // namespace kt
