/*
 * Reads routines from the server and writes their files, one per schema and name. extract_routines
 * groups the oids by name from the main query and loads comments, argument types and privileges
 * once; run_batches then hands ranges of names to a lambda that fetches definitions, puts back
 * exact cost and row figures and renders the overloads. The key from oid_map_key ties a routine to
 * its definition and to the loaded maps, so lookups have to go through it.
 */
#include "catalog/functions_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "server/batches.h"
#include "sql/format.h"

namespace kt {
namespace {

// The text printf's %g gives a float4 value written exactly as `exact`; `exact` itself when it
// is not a plain finite number.
std::string six_digit_text(std::string_view exact) {
  float value = 0;
  const auto [end, ec] = std::from_chars(exact.data(), exact.data() + exact.size(), value);
  // The whole text must parse, so trailing characters send it back unchanged. from_chars also
  // accepts "inf" and "nan", which the finite test turns away.
  if (ec != std::errc() || end != exact.data() + exact.size() || !std::isfinite(value))
    return std::string(exact);
  // Without a precision, g keeps six significant digits: 12345.678 becomes 12345.7, and 100 stays
  // 100.
  return fmt::format("{:g}", static_cast<double>(value));
}

}  // namespace

std::string exact_cost_and_rows(std::string_view definition, std::string_view cost, std::string_view rows) {
  // The option line is the one after the LANGUAGE line; a routine without options has none, and
  // the line there is then a SET clause or the body.
  const size_t language = definition.find("\n LANGUAGE ");
  if (language == std::string_view::npos) return std::string(definition);
  const size_t start = definition.find('\n', language + 1);
  if (start == std::string_view::npos) return std::string(definition);
  // When the option line is the last one, find gives npos, the largest size_t, and min turns it
  // into the end of the text.
  const size_t end = std::min(definition.find('\n', start + 1), definition.size());
  std::string line(definition.substr(start + 1, end - start - 1));
  // Options are indented by one space, while the AS line of a body starts at the margin. SET lines
  // are indented too, so they are told apart by their word; a setting's value must not be edited.
  if (!line.starts_with(' ') || line.starts_with(" SET ")) return std::string(definition);
  for (const auto& [keyword, exact] :
       {std::pair{std::string_view(" COST "), cost}, std::pair{std::string_view(" ROWS "), rows}}) {
    // The space at the end makes the number match whole: without it " COST 1" would also be found
    // in " COST 10".
    const std::string printed = fmt::format("{}{} ", keyword, six_digit_text(exact));
    // The search runs on a copy with a space added, so an option at the very end of the line
    // matches as well.
    const size_t at = (line + " ").find(printed);
    // An option the server left out, or one printed differently, is not found and nothing is added
    // for it.
    if (at == std::string::npos) continue;
    // One byte less than `printed` is replaced, as its last space may exist only in the searched
    // copy. In " STRICT COST 12345.7" the match is at 7 and 13 bytes give way to " COST
    // 12345.678".
    line.replace(at, printed.size() - 1, fmt::format("{}{}", keyword, exact));
  }
  return fmt::format("{}{}{}", definition.substr(0, start + 1), line, definition.substr(end));
}

int32_t oid_map_key(int64_t oid) {
  // The unsigned step keeps the low 32 bits, so oids above the int4 maximum turn negative:
  // 3000000000 gives -1294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(oid)));
}

std::string functions_query() {
  // array_agg over no arguments yields null, so coalesce puts an empty array in its place and the
  // sort key is never null. The argument text sorts before the oid because oids differ between
  // databases that hold the same routines; the oid only settles ties.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"p\".\"proname\" \"name\",\n"
         "\t\t\t\"p\".\"oid\"::int8 \"oid\",\n"
         "\t\t\tcoalesce (\n"
         "\t\t\t\t(\n"
         "\t\t\t\t\tselect\t\t\t\"array_agg\" (\"format_type\" (\"x\".\"typeoid\", null) order by "
         "\"x\".\"ord\")\n"
         "\t\t\t\t\t\tfrom\t\t\"unnest\" (\"p\".\"proargtypes\") with ordinality \"x\" (\"typeoid\", "
         "\"ord\")\n"
         "\t\t\t\t),\n"
         "\t\t\t\t'{}'::text[]\n"
         "\t\t\t)::text collate \"C\" \"arg_types\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_proc\" \"p\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"p\".\"pronamespace\" = \"n\".\"oid\"\n"
         "\twhere\t\t\"p\".\"prokind\" in ('f', 'w')\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_proc", "\"p\".\"oid\"") +
         "\n"
         "\t\tand\t" +
         range_member_filter("pg_catalog.pg_proc", "\"p\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 4, 3\n";
}

std::string routine_definitions_query() {
  // There is no order by, so the caller has to match rows to routines by "oid", not by position.
  return "\n"
         "select\t\t\t\"p\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"pg_get_functiondef\" (\"p\".\"oid\") \"definition\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"p\".\"proowner\") \"owner\",\n"
         "\t\t\t\"p\".\"procost\"::text \"cost\",\n"
         "\t\t\t\"p\".\"prorows\"::text \"rows\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_proc\" \"p\"\n"
         "\twhere\t\t\"p\".\"oid\" = any ($1::oid[])\n";
}

Result<void> extract_routines(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree, const RoutinePass& pass) {
  print_progress(pass.progress);
  const std::vector<Row> rows = KT_TRY(client.query(pass.main_query()));
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_proc"));
  const ArgTypeMap arg_types = KT_TRY(fetch_proc_arg_types(client));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, pass.privileges));

  // The overloads of each (schema, name), in byte order of the key; within a name in the
  // order of the rows.
  std::map<std::pair<std::string, std::string>, std::vector<int64_t>> gathered;
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text("schema"));
    std::string name = KT_TRY(row.text("name"));
    const int64_t oid = KT_TRY(row.int8("oid"));
    gathered[{std::move(schema), std::move(name)}].push_back(oid);
  }
  // The pointers reach into `gathered`, whose nodes stay in place; it must stay alive and
  // unchanged until the batches are done. The flat vector lets a batch be an index range, which a
  // map does not offer.
  struct Group {
    const std::string* schema;
    const std::string* name;
    const std::vector<int64_t>* oids;
  };
  std::vector<Group> groups;
  groups.reserve(gathered.size());
  for (const auto& [key, oids] : gathered)
    if (!is_schema_excluded(settings, found, key.first)) groups.push_back({&key.first, &key.second, &oids});

  auto write_groups = [&](Client& batch_client, size_t begin, size_t end) -> Result<void> {
    const std::span<const Group> batch = std::span(groups).subspan(begin, end - begin);
    // The definitions of every overload of the batch, in one query.
    std::vector<int32_t> keys;
    for (const Group& group : batch)
      for (const int64_t oid : *group.oids) keys.push_back(oid_map_key(oid));
    std::unordered_map<int32_t, Row> definitions;
    definitions.reserve(keys.size());
    for (Row& row : KT_TRY(batch_client.query(routine_definitions_query(), keys))) {
      // The key is read before the row is moved into the map; after the move the row could no
      // longer be relied on.
      const int32_t key = KT_TRY(row.int4("oid"));
      definitions.insert_or_assign(key, std::move(row));
    }
    for (const Group& group : batch) {
      const std::string& schema = *group.schema;
      const std::string& name = *group.name;
      std::string text;
      for (const int64_t oid : *group.oids) {
        const int32_t map_key = oid_map_key(oid);
        auto found = definitions.find(map_key);
        // A missing row and a NULL definition are different cases: the first ends the pass with an
        // error, the second skips only that overload. The cast prints the oid unsigned again, as
        // the key may be negative.
        if (found == definitions.end())
          return failf("internal error: no definition came back for the routine \"{}\".\"{}\" (oid {})",
                       schema, name, static_cast<uint32_t>(map_key));
        const Row& row = found->second;
        std::optional<std::string> definition = KT_TRY(row.opt_text("definition"));
        if (!definition) {
          print_err(
              fmt::format("warning: pg_get_functiondef returned NULL for \"{}\".\"{}\" (oid {}); skipping",
                          schema, name, static_cast<uint32_t>(map_key)));
          continue;
        }
        RoutineDef routine;
        routine.schema = schema;
        routine.name = name;
        const std::string cost = KT_TRY(row.text("cost"));
        const std::string rows = KT_TRY(row.text("rows"));
        routine.definition = exact_cost_and_rows(*definition, cost, rows);
        routine.arg_types = lookup_arg_types(arg_types, map_key);
        routine.owner = KT_TRY(row.text("owner"));
        routine.privileges = object_privileges(privileges, map_key);
        routine.comment = lookup_comment(comments, map_key);
        // The separator depends on text already rendered, not on the loop position, so a skipped
        // first overload leaves no blank line at the top.
        if (!text.empty()) text += '\n';
        text += render_routine(settings.render_options(), pass.kind_word, routine);
      }
      // The write comes after the last overload of the name, so an error in any of them returns
      // before a partial file is written.
      if (!text.empty()) KT_TRY(write_object_file(tree, schema, pass.kind_dir, name, std::move(text)));
    }
    return {};
  };
  return run_batches(client, groups.size(), {100, SIZE_MAX}, write_groups);
}

Result<void> extract_functions(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree) {
  // Window functions go through this pass too, so their owner, privilege and comment statements
  // also say "function".
  return extract_routines(client, settings, found, tree,
                          RoutinePass{kind_progress(TreeKind::kFunctions), "function",
                                      kind_name(TreeKind::kFunctions), kFunctionPrivileges, functions_query});
}

}  // namespace kt
