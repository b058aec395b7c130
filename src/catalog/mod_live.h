// What the live extraction passes share in their work: the batches of a pass's objects, the
// comment and argument-type loaders with their row decoders, the lookups into the loaded maps,
// and the row loop that turns the rows of a pass's main query into object files. (The type of
// a pass is catalog/pass_live.h; the pieces of SQL their main queries share, such as the
// extension-member filter, catalog/query_pieces_live.h; the key by schema and name is
// base/name_key.h; the progress line goes out through base/console.h.)
//
// A typical pass (its kind's row in the layout, layout/kinds.h, holds its progress line and
// its directory):
//
//   Result<void> extract_things(Client& client, const Settings& settings, const Discoveries& found,
//                               OutputTree& tree) {
//     print_progress(kind_progress(TreeKind::kThings));
//     NameCommentMap comments = KT_TRY(fetch_relation_comments(client, 'v'));
//     PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kViewPrivileges));
//     std::vector<Row> rows = KT_TRY(client.query(things_query()));
//     return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kThings),
//                              [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
//       std::string name = KT_TRY(row.text("name"));
//       int32_t oid = KT_TRY(row.int4("oid"));
//       ThingDef thing{schema, name, object_privileges(privileges, oid),
//                      lookup_comment(comments, schema, name)};
//       return RenderedObject{name, render_thing(settings.render_options(), thing)};
//     });
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/name_key.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;
struct OidSelection;

// ---- Map types ------------------------------------------------------------------------------
//
// Oids are read as the queries cast them (::int4): oids above 2^31-1 come out negative, the
// same way in every query, so keys from different queries match.

// Comment text by object oid.
using OidCommentMap = std::unordered_map<int32_t, std::string>;
// Comment text by (schema, object name).
using NameCommentMap = std::unordered_map<NameKey, std::string, NameKeyHash>;
// One column comment: (column name, comment text).
using ColumnComment = std::pair<std::string, std::string>;
// Column comments by (schema, relation name), each list in column-number order.
using ColumnCommentMap = std::unordered_map<NameKey, std::vector<ColumnComment>, NameKeyHash>;
// Input argument type names (format_type without modifier, declared order) by routine oid,
// for the routines outside the system schemas.
using ArgTypeMap = std::unordered_map<int32_t, std::vector<std::string>>;

// ---- Batches of objects ---------------------------------------------------------------------

// The oids (column "oid", int4) of the rows of a listing query whose schema (column "schema") is
// not excluded and, with `object_test`, whose object (column `name_column`) no exclusion rule
// names; in query order.
Result<std::vector<int32_t>> included_oids(const Settings& settings, const Discoveries& found,
                                           std::span<const Row> rows, std::string_view name_column,
                                           bool object_test);

// ---- The loaders' queries -------------------------------------------------------------------

// The query texts of the loaders below, in the house style of every catalog query.
std::string comments_by_oid_query(std::string_view catalog);
std::string proc_arg_types_query();
// The column comments of the relations of the kinds `relkinds` ("'r', 'p'"; every kind when
// empty) in `selection`, or of all of them.
std::string column_comments_query(std::string_view relkinds = {});
std::string column_comments_query(std::string_view relkinds, const OidSelection& selection);
// Comments (sub-id 0) of the relations of `pg_class`, all kinds, or only kind `relkind`
// when given; columns nspname, relname, description.
std::string relation_comments_query(std::optional<char> relkind);
// The same for the kinds `relkinds` (one or more: "'r', 'p'") in `selection`.
std::string relation_comments_query(std::string_view relkinds, const OidSelection& selection);

// ---- Row decoders ---------------------------------------------------------------------------
//
// Each reads its columns by position with the typed access of `Row`; a column that cannot be
// read as declared ends the decoding with "error retrieving column {}: {}". A later row with
// an existing key replaces the earlier value.

// Column 0 (int4 oid) → column 1 (text).
Result<void> decode_oid_comment_rows(std::span<const Row> rows, OidCommentMap& map);
// Column 0 (int4 oid) → column 1 (text[]).
Result<void> decode_proc_arg_type_rows(std::span<const Row> rows, ArgTypeMap& map);
// (column 0, column 1) → column 2, all text. The one decoder of every per-kind comment query
// keyed by (schema, name): relations, sequences, types, domains.
Result<void> decode_name_comment_rows(std::span<const Row> rows, NameCommentMap& map);
// The same fold, into a new map (the relation comment queries of tables, views, materialized
// views and sequences).
Result<NameCommentMap> decode_relation_comment_rows(std::span<const Row> rows);
// The same fold, into the caller's map (the type comments of types and domains).
inline Result<void> decode_type_comment_rows(std::span<const Row> rows, NameCommentMap& map) {
  return decode_name_comment_rows(rows, map);
}
// ("nspname", "relname") → appends ("attname", "description") to that relation's list, all text.
Result<void> decode_column_comment_rows(std::span<const Row> rows, ColumnCommentMap& map);

// ---- Loaders --------------------------------------------------------------------------------
//
// One query each; the client's error is returned unchanged.

// The comments (sub-id 0) of every object of one catalog, given as regclass text
// ("pg_catalog.pg_rewrite").
Result<OidCommentMap> fetch_comments_by_oid(Client& client, std::string_view catalog);
// The input argument types of every routine outside the system schemas (the routines the
// passes write); an empty list for none.
Result<ArgTypeMap> fetch_proc_arg_types(Client& client);
// The comments of all live (not dropped, number above 0) columns of the relations of
// `column_comments_query`.
Result<ColumnCommentMap> fetch_column_comments(Client& client, std::string_view relkinds = {});
Result<ColumnCommentMap> fetch_column_comments(Client& client, std::string_view relkinds,
                                               const OidSelection& selection);
// The comments of the relations of `relation_comments_query(relkind)`.
Result<NameCommentMap> fetch_relation_comments(Client& client, std::optional<char> relkind = std::nullopt);
// The comments of the relations of `relation_comments_query(relkinds, selection)`.
Result<NameCommentMap> fetch_relation_comments(Client& client, std::string_view relkinds,
                                               const OidSelection& selection);

// ---- Lookups --------------------------------------------------------------------------------
//
// Each returns a copy of the stored value, or nothing / an empty list when the key is absent.

std::optional<std::string> lookup_comment(const OidCommentMap& map, int32_t oid);
std::optional<std::string> lookup_comment(const NameCommentMap& map, std::string_view schema,
                                          std::string_view name);
std::vector<ColumnComment> lookup_column_comments(const ColumnCommentMap& map, std::string_view schema,
                                                  std::string_view relation);
std::vector<std::string> lookup_arg_types(const ArgTypeMap& map, int32_t oid);

// The map key of an oid that a query selected as int8: its low 32 bits, signed, the value
// that ::int4 gives for the same oid.
inline int32_t oid_key(int64_t oid) {
  return static_cast<int32_t>(static_cast<uint32_t>(oid));
}

// ---- The row loop ---------------------------------------------------------------------------

// One rendered object file of a pass: its file stem and its whole text.
struct RenderedObject {
  std::string stem;
  std::string text;
};

// What a row callback gives back: an object to write, or nullopt to write nothing for the row
// (for example when `is_object_excluded` rejects it).
using RowOutput = std::optional<RenderedObject>;

// Called for each row whose schema passed the exclusion test, with the schema name read.
using RowRenderer = std::function<Result<RowOutput>(const Row& row, const std::string& schema)>;

// The row loop of the common pass: for each row in query order, reads the schema column as
// text, skips the row when `is_schema_excluded` holds, otherwise calls `render` and writes its
// object with `write_object_file` (schema, `kind_dir`, stem, text). The first error (column,
// render or write) ends the loop and is returned unchanged; files written before stay.
Result<void> write_object_rows(const Settings& settings, const Discoveries& found, OutputTree& tree,
                               std::span<const Row> rows, const ColumnRef& schema_column,
                               std::string_view kind_dir, const RowRenderer& render);

// The rows of a main query with the excluded schemas dropped: for each row in order, the
// schema column read as text and the row. For passes that gather rows before writing (one file
// per table or per name). The first column error is returned.
Result<std::vector<std::pair<std::string, Row>>> rows_in_included_schemas(const Settings& settings,
                                                                          const Discoveries& found,
                                                                          std::span<const Row> rows,
                                                                          const ColumnRef& schema_column);

}  // namespace kt
