/*
 * Turns CREATE MATERIALIZED VIEW statements into view records and renders each stored record for
 * the output tree. The parser takes the name first, then the query after AS, and then looks at the
 * text between the two for options and the access method. A record is registered in the model's
 * definitions before it enters the keyed store, so a refused definition leaves the store as it
 * was. The step at the end ties parser, writer and decoration lookup to that one store.
 */
#include "dump/kinds/materialized_views.h"

#include <optional>
#include <string_view>
#include <utility>

#include "catalog/views.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/left_out.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE MATERIALIZED VIEW

Result<void> parse_create_matview(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE MATERIALIZED VIEW"));
  ObjectName name = KT_TRY(read_object_name(text));
  std::string_view query =
      KT_TRY(query_after_as(name.rest, "expected `AS <query>` on a CREATE MATERIALIZED VIEW"));
  ViewOptions options = KT_TRY(view_options(name.rest));

  // The data clause ends the statement, so it is the last top-level WITH.
  StatementScan scan = scan_statement(query);
  // Cuts only a data clause that reads WITH NO DATA: `SELECT 1 WITH NO DATA` keeps `SELECT 1`.
  // Where the last top-level WITH opens a common table expression, the query stays whole.
  std::optional<size_t> last_with = last_top_level_with(scan);
  if (last_with && ascii_upper_text(query.substr(*last_with)).starts_with("WITH NO DATA"))
    query = query.substr(0, *last_with);

  // USING, before the query, names the access method.
  const StatementScan head_scan = scan_statement(name.rest);
  const std::optional<size_t> as = find_keyword(head_scan, "AS");
  std::optional<size_t> using_at = find_keyword(head_scan, "USING");
  // A USING after the AS belongs to the query, as in `AS SELECT * FROM a JOIN b USING (id)`, and
  // names no access method.
  if (using_at && as && *using_at > *as) using_at.reset();
  const std::optional<std::string_view> access_method =
      using_at ? std::optional{name.rest.substr(*using_at + 5)} : std::nullopt;

  ViewDef view;
  view.schema = name.schema;
  view.name = name.name;
  view.definition = std::string(trim_end_unicode(query));
  view.reloptions = std::move(options.reloptions);
  view.toast_reloptions = std::move(options.toast_reloptions);
  view.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kRelation, name.schema, name.name, {}},
                                  {statement.line, DefinitionKind::kMaterializedView}));
  // Moves the strings out of `name`, so it has to follow the record's copies and the definition,
  // which still read them.
  DumpKey key{std::move(name.schema), std::move(name.name)};
  count_table_access_method(model, key, access_method);
  model.materialized_views().insert_or_assign(std::move(key), std::move(view));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_materialized_views(const Settings& s, const Discoveries& found, OutputTree& tree,
                                      const DumpModel& model) {
  return write_keyed(s, found, tree, model.materialized_views(), kind_name(TreeKind::kMaterializedViews),
                     [&](const ViewDef& v) { return render_materialized_view(s.render_options(), v); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "MATERIALIZED", "VIEW"}, Action::kParse, parse_create_matview},
};

}  // namespace

const DumpStep kDumpMaterializedViews = naming(
    counted_step<&MaterializedViewStore::materialized_views>(
    write_materialized_views, kRoutes, find_keyed<&MaterializedViewStore::materialized_views, full_target<ViewDef>>),
    roles_of<&MaterializedViewStore::materialized_views, true>, schemas_of<&MaterializedViewStore::materialized_views>);

}  // namespace kt
