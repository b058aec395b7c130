#include "dump/kinds/views.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/views.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"

namespace kt {

namespace {

// A view's query and the check option that ends it, if any.
struct ViewQueryText {
  std::string_view query;                   // without the check-option clause
  std::optional<std::string> check_option;  // "local" or "cascaded"
};

// Cuts the clause WITH [LOCAL | CASCADED] CHECK OPTION (any case, any white space between the
// words) from the end of a view's query; without a level the check option is cascaded, as the
// server takes it.
ViewQueryText split_check_option(std::string_view query) {
  const StatementScan scan = scan_statement(query);
  std::optional<size_t> with = last_top_level_with(scan);
  if (!with) return {query, std::nullopt};
  std::vector<std::string> words;
  for (std::string_view word : split_words(query.substr(*with))) words.push_back(ascii_upper_text(word));
  const bool has_level = words.size() == 4 && (words[1] == "LOCAL" || words[1] == "CASCADED");
  if ((words.size() != 3 && !has_level) || words[words.size() - 2] != "CHECK" || words.back() != "OPTION")
    return {query, std::nullopt};
  return {query.substr(0, *with), has_level ? ascii_lower_text(words[1]) : std::string("cascaded")};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE [OR REPLACE] VIEW

Result<void> parse_create_view(DumpModel& model, const DumpStatement& statement) {
  std::optional<std::string_view> after = after_words(statement.text, "CREATE OR REPLACE VIEW");
  const bool or_replace = after.has_value();
  if (!after) after = after_words(statement.text, "CREATE VIEW");
  if (!after) return fail("expected the leading words `CREATE VIEW`");
  ObjectName name = KT_TRY(read_object_name(*after));
  std::string_view query = KT_TRY(query_after_as(name.rest, "expected `AS <query>` on a CREATE VIEW"));
  ViewOptions options = KT_TRY(view_options(name.rest));
  // pg_dump writes the check option after the query; the server keeps it among the view's
  // options, where WITH (check_option = …) puts it as well.
  ViewQueryText split = split_check_option(trim_end_unicode(query));
  if (split.check_option) options.check_option = std::move(split.check_option);
  std::string definition(trim_end_unicode(split.query));

  // A view that pg_dump first creates with a placeholder query and later replaces keeps the
  // decorations it received in between; the replacing statement gives all of its options, as
  // it does on the server. Only OR REPLACE replaces a view; anything else defines a new one.
  auto found = model.views().find(DumpKey{name.schema, name.name});
  const DefinitionKey key{Namespace::kRelation, name.schema, name.name, {}};
  const std::optional<Definition> defined = model.definitions.find(key);
  if (!or_replace || found == model.views().end() || (defined && defined->kind != DefinitionKind::kView))
    KT_TRY(model.definitions.define(key, {statement.line, DefinitionKind::kView}));
  if (found != model.views().end()) {
    found->second.definition = std::move(definition);
    found->second.reloptions = std::move(options.reloptions);
    found->second.check_option = std::move(options.check_option);
    return {};
  }
  ViewDef view;
  view.schema = name.schema;
  view.name = name.name;
  view.definition = std::move(definition);
  view.reloptions = std::move(options.reloptions);
  view.check_option = std::move(options.check_option);
  view.owner = model.session_role;
  model.views().emplace(DumpKey{std::move(name.schema), std::move(name.name)}, std::move(view));
  return {};
}

// ---------------------------------------------------------------------------------------------
// ALTER TABLE on a view

// ALTER [COLUMN] column SET DEFAULT expression, the one ALTER TABLE pg_dump writes for a view:
// the default joins the view's column defaults, replacing an earlier one of that column.
Result<void> set_view_column_default(ViewDef& view, std::string_view action) {
  constexpr char kExpected[] = "expected `ALTER COLUMN <column> SET DEFAULT <expression>` on a view";
  std::string_view text = trim_start_unicode(action);
  if (!starts_with_words(text, "ALTER")) return fail(kExpected);
  text = trim_start_unicode(text.substr(5));
  if (starts_with_words(text, "COLUMN")) text = trim_start_unicode(text.substr(6));
  IdentRead column = read_ident(text);
  std::string_view rest = trim_start_unicode(column.rest);
  if (column.ident.empty() || !starts_with_words(rest, "SET DEFAULT")) return fail(kExpected);
  const StatementScan scan = scan_statement(rest);
  const std::optional<size_t> default_at = find_keyword(scan, "DEFAULT");
  if (!default_at) return fail(kExpected);
  std::string_view expression = trim_unicode(rest.substr(*default_at + 7));
  while (expression.ends_with(';'))
    expression = trim_end_unicode(expression.substr(0, expression.size() - 1));
  if (expression.empty()) return fail("expected an expression after SET DEFAULT");
  std::erase_if(view.column_defaults, [&](const auto& entry) { return entry.first == column.ident; });
  view.column_defaults.emplace_back(std::move(column.ident), std::string(expression));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_views(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  return write_keyed(s, found, tree, model.views(), kind_name(TreeKind::kViews),
                     [&](const ViewDef& v) { return render_view(s.render_options(), v); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "VIEW"}, Action::kParse, parse_create_view},
    {{"CREATE", "OR", "REPLACE", "VIEW"}, Action::kParse, parse_create_view},
};

}  // namespace

const DumpStep kDumpViews = naming(
    counted_step<&ViewStore::views>(
    write_views, kRoutes, find_keyed<&ViewStore::views, full_target<ViewDef>>),
    roles_of<&ViewStore::views, true>, schemas_of<&ViewStore::views>);

}  // namespace kt
