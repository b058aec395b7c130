/*
 * Reads the user-defined aggregates of a live server and writes them as SQL files. The pass first
 * loads comments, argument types and privileges, to be looked up by oid, then runs one query over
 * pg_proc, pg_namespace and pg_aggregate and turns each row into an AggregateDef. Small helpers
 * turn the catalog's codes and its marks for "none" into optional values or an error. Rendered
 * texts gather in a map by schema and name, and files are written only after the last row, so a
 * failing query or column stops the pass before its first file.
 */
#include "catalog/aggregates_live.h"

#include <fmt/format.h>

#include <map>
#include <string_view>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "catalog/functions_live.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {
namespace {

// A support function column: the text "-" stands for no function.
Result<std::optional<std::string>> function_column(const Row& row, const ColumnRef& column) {
  Result<std::string> text = row.text(column);
  if (!text) return std::unexpected(std::move(text).error());
  // A regproc cast to text prints "-" for oid 0, so a missing function arrives as ordinary text
  // and not as a null.
  if (*text == "-") return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

// What the kind column of pg_aggregate says: "n" normal, "o" ordered-set, "h"
// hypothetical-set (which is ordered-set too).
struct AggregateKind {
  bool ordered_set = false;
  bool hypothetical = false;
};

Result<AggregateKind> kind_column(const Row& row, const ColumnRef& column) {
  Result<std::string> text = row.text(column);
  if (!text) return std::unexpected(std::move(text).error());
  // Code "h" sets both flags and "o" only the first, so code that needs the modify default can ask
  // for ordered_set alone. Any text but "n" counts as ordered-set; no code is an error here,
  // unlike in the two functions below.
  return AggregateKind{*text != "n", *text == "h"};
}

// The word of a final-function modify code of pg_aggregate (aggfinalmodify, aggmfinalmodify).
Result<std::string> final_modify_word(std::string_view code) {
  if (code == "r") return std::string("read_only");
  if (code == "s") return std::string("shareable");
  if (code == "w") return std::string("read_write");
  return failf("internal error: unknown final function modify code `{}`", code);
}

// The PARALLEL value of a pg_proc parallel code: absent for unsafe, the default.
Result<std::optional<std::string>> parallel_option(std::string_view code) {
  if (code == "s") return std::optional<std::string>("safe");
  if (code == "r") return std::optional<std::string>("restricted");
  // An empty optional is a success that means "write no option"; it must stay distinct from the
  // error for an unknown code.
  if (code == "u") return std::optional<std::string>();
  return failf("internal error: unknown parallel safety code `{}`", code);
}

// A state size of pg_aggregate: absent for 0, the server's own estimate.
std::optional<int32_t> state_space(int32_t bytes) {
  // Zero is the catalog's mark for "not given", so it must not reach the record as a real size.
  if (bytes == 0) return std::nullopt;
  return bytes;
}

}  // namespace

std::string aggregates_query() {
  // The sort goes by position: 1, 2 and 3 are schema, name and args, 18 is the oid. A column
  // inserted before the oid shifts that number, while the pass itself reads columns by name.
  // Collation "C" on args keeps the order of overloads within a file the same whatever the
  // database's locale.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"p\".\"proname\" \"name\",\n"
         "\t\t\t\"pg_get_function_identity_arguments\" (\"p\".\"oid\") collate \"C\" \"args\",\n"
         "\t\t\t\"a\".\"aggtransfn\"::text \"sfunc\",\n"
         "\t\t\t\"format_type\" (\"a\".\"aggtranstype\", null) \"stype\",\n"
         "\t\t\t\"a\".\"aggfinalfn\"::text \"finalfunc\",\n"
         "\t\t\t\"a\".\"aggcombinefn\"::text \"combinefunc\",\n"
         "\t\t\t\"a\".\"aggserialfn\"::text \"serialfunc\",\n"
         "\t\t\t\"a\".\"aggdeserialfn\"::text \"deserialfunc\",\n"
         "\t\t\t\"a\".\"agginitval\" \"initcond\",\n"
         "\t\t\t\"a\".\"aggmtransfn\"::text \"msfunc\",\n"
         "\t\t\t\"format_type\" (\"a\".\"aggmtranstype\", null) \"mstype\",\n"
         "\t\t\t\"a\".\"aggminvtransfn\"::text \"minvfunc\",\n"
         "\t\t\t\"a\".\"aggmfinalfn\"::text \"mfinalfunc\",\n"
         "\t\t\t\"a\".\"aggminitval\" \"minitcond\",\n"
         "\t\t\t\"a\".\"aggsortop\"::regoperator::text \"sortop\",\n"
         "\t\t\t\"a\".\"aggkind\"::text \"kind\",\n"
         "\t\t\t\"p\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"p\".\"proowner\") \"owner\",\n"
         "\t\t\t\"a\".\"aggfinalextra\" \"finalfunc_extra\",\n"
         "\t\t\t\"a\".\"aggmfinalextra\" \"mfinalfunc_extra\",\n"
         "\t\t\t\"a\".\"aggfinalmodify\"::text \"finalfunc_modify\",\n"
         "\t\t\t\"a\".\"aggmfinalmodify\"::text \"mfinalfunc_modify\",\n"
         "\t\t\t\"a\".\"aggtransspace\" \"sspace\",\n"
         "\t\t\t\"a\".\"aggmtransspace\" \"msspace\",\n"
         "\t\t\t\"p\".\"proparallel\"::text \"parallel\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_proc\" \"p\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"p\".\"pronamespace\" = \"n\".\"oid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_aggregate\" \"a\"\n"
         "\t\ton\t\"a\".\"aggfnoid\" = \"p\".\"oid\"\n"
         "\twhere\t\t\"p\".\"prokind\" = 'a'\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_proc", "\"p\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 3, 18\n";
}

Result<void> extract_aggregates(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kAggregates));
  // An aggregate is a row of pg_proc, with pg_aggregate only adding to it, so its comment is
  // stored under pg_proc.
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_proc"));
  const ArgTypeMap arg_types = KT_TRY(fetch_proc_arg_types(client));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kAggregatePrivileges));
  const std::vector<Row> rows = KT_TRY(client.query(aggregates_query()));

  // File text by (schema, name), in byte order of the key.
  std::map<std::pair<std::string, std::string>, std::string> files;
  for (const Row& row : rows) {
    AggregateDef aggregate;
    aggregate.schema = KT_TRY(row.text("schema"));
    // The check comes as soon as the schema is known, so the remaining columns of an excluded row
    // are not read or decoded.
    if (is_schema_excluded(settings, found, aggregate.schema)) continue;
    aggregate.name = KT_TRY(row.text("name"));
    aggregate.args = KT_TRY(row.text("args"));
    aggregate.sfunc = KT_TRY(row.text("sfunc"));
    aggregate.stype = KT_TRY(row.text("stype"));
    aggregate.finalfunc = KT_TRY(function_column(row, "finalfunc"));
    aggregate.combinefunc = KT_TRY(function_column(row, "combinefunc"));
    aggregate.serialfunc = KT_TRY(function_column(row, "serialfunc"));
    aggregate.deserialfunc = KT_TRY(function_column(row, "deserialfunc"));
    // An initial value is nullable text: null means there is none, while "-" would be a genuine
    // value. It therefore does not go through function_column.
    aggregate.initcond = KT_TRY(row.opt_text("initcond"));
    aggregate.finalfunc_extra = KT_TRY(row.boolean("finalfunc_extra"));
    // The default modify of the final functions depends on the kind: read_only for a normal
    // aggregate, read_write for the ordered-set and hypothetical-set ones.
    const AggregateKind kind = KT_TRY(kind_column(row, "kind"));
    // The catalog holds a modify code even for an aggregate without a final function. Reading it
    // only here keeps a clause about a function that does not exist out of the record.
    if (aggregate.finalfunc) {
      const std::string code = KT_TRY(row.text("finalfunc_modify"));
      aggregate.finalfunc_modify = final_modify_option(KT_TRY(final_modify_word(code)), kind.ordered_set);
    }
    aggregate.sspace = state_space(KT_TRY(row.int4("sspace")));
    aggregate.msfunc = KT_TRY(function_column(row, "msfunc"));
    // msfunc decides for the whole moving-aggregate group, because CREATE AGGREGATE accepts the
    // other moving options only along with it. Without it the mstype column is "-", the text
    // format_type gives for oid 0, which must not be taken for a type name.
    if (aggregate.msfunc) {
      aggregate.mstype = KT_TRY(row.text("mstype"));
      aggregate.minvfunc = KT_TRY(function_column(row, "minvfunc"));
      aggregate.mfinalfunc = KT_TRY(function_column(row, "mfinalfunc"));
      aggregate.minitcond = KT_TRY(row.opt_text("minitcond"));
      aggregate.mfinalfunc_extra = KT_TRY(row.boolean("mfinalfunc_extra"));
      if (aggregate.mfinalfunc) {
        const std::string code = KT_TRY(row.text("mfinalfunc_modify"));
        aggregate.mfinalfunc_modify = final_modify_option(KT_TRY(final_modify_word(code)), kind.ordered_set);
      }
      aggregate.msspace = state_space(KT_TRY(row.int4("msspace")));
    }
    const std::string sortop = KT_TRY(row.text("sortop"));
    // regoperator prints "0" for no operator where regproc prints "-"; either text leaves sortop
    // unset.
    if (sortop != "0" && sortop != "-") aggregate.sortop = sortop;
    aggregate.hypothetical = kind.hypothetical;
    const std::string parallel = KT_TRY(row.text("parallel"));
    aggregate.parallel = KT_TRY(parallel_option(parallel));
    // The query casts the oid to int8 because an oid is an unsigned 32-bit number that int4 cannot
    // fully hold. The three lookups below share the one key made from it.
    const int32_t oid = oid_map_key(KT_TRY(row.int8("oid")));
    aggregate.owner = KT_TRY(row.text("owner"));
    aggregate.arg_types = lookup_arg_types(arg_types, oid);
    aggregate.privileges = object_privileges(privileges, oid);
    aggregate.comment = lookup_comment(comments, oid);

    // The first overload of a name creates an empty entry, and later ones append to it. For
    // total(integer) and total(numeric) in one schema the entry becomes the first text, a newline,
    // then the second, in the order the query returned the rows.
    std::string& text = files[{aggregate.schema, aggregate.name}];
    if (!text.empty()) text += '\n';
    text += render_aggregate(settings.render_options(), aggregate);
  }

  for (const auto& [key, text] : files)
    KT_TRY(write_object_file(tree, key.first, kind_name(TreeKind::kAggregates), key.second, text));
  return {};
}

}  // namespace kt
