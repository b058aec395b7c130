/*
 * Reads CREATE EXTENSION statements into the model's list of extensions and writes that list out
 * as one manifest. The parser registers the name among the model's definitions before it touches
 * the list, so a repeat that is let through leaves the first record as it was. Decorations that
 * name an extension are looked up in the same list, by name alone.
 */
#include "dump/kinds/extensions.h"

#include <algorithm>
#include <string>

#include "catalog/extensions.h"
#include "dump/kinds/common.h"
#include "dump/orders.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE EXTENSION

Result<void> parse_create_extension(DumpModel& model, const DumpStatement& statement) {
  const std::string_view after = KT_TRY(skip_phrase(statement.text, "CREATE EXTENSION"));
  // A `rest` shorter than `after` is taken below as the sign that IF NOT EXISTS was written.
  const std::string_view rest = skip_if_not_exists(after);
  IdentRead name = read_ident(rest);
  if (name.ident.empty()) return fail("expected an extension name after CREATE EXTENSION");
  // One name is one extension of the database, whatever schema holds it.
  if (!KT_TRY(define_unless_it_exists(model, {Namespace::kExtension, {}, name.ident},
                                      {statement.line, DefinitionKind::kExtension}, rest.size() != after.size())))
    return {};
  // The scan starts behind the name, so an extension that is itself called schema is not mistaken
  // for the clause. Offsets in the scan are offsets into `name.rest`: in " WITH SCHEMA public" the
  // keyword is at 6, and the identifier is read from 12.
  const StatementScan scan = scan_statement(name.rest);
  // Without a schema the extension goes where the dump's search path creates objects (pg_dump
  // names it; a dump edited by hand may not).
  std::string schema = model.search_path_schema.empty() ? "public" : model.search_path_schema;
  if (std::optional<size_t> schema_at = find_keyword(scan, "SCHEMA"))
    schema = read_ident(name.rest.substr(*schema_at + 6)).ident;
  // An explicit plpgsql takes the place of the implied pg_catalog record instead of joining it.
  // Clearing the flag makes this happen once.
  if (name.ident == "plpgsql" && model.implicit_plpgsql) {
    std::erase(model.extensions(), ExtensionDef{"plpgsql", "pg_catalog"});
    model.implicit_plpgsql = false;
  }
  model.extensions().push_back(ExtensionDef{std::move(name.ident), std::move(schema)});
  if (!model.orders_at_finish) order_extensions(model.extensions());
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_extensions(const Settings& settings, const Discoveries& /*found*/, OutputTree& tree,
                              const DumpModel& model) {
  if (auto text = extension_manifest_text(settings, model.extensions())) {
    KT_TRY(write_extension_manifest(tree, *text));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "EXTENSION"}, Action::kParse, parse_create_extension},
};

Result<DecorationFound> find_extension(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  const std::string name = unquote_ident(reference);
  auto extension = std::find_if(model.extensions().begin(), model.extensions().end(),
                                [&](const ExtensionDef& e) { return e.name == name; });
  if (extension == model.extensions().end()) return DecorationFound(Miss::kObject);
  return DecorationFound(comment_target(*extension));
}

}  // namespace

// The manifest is not counted ahead: at most one file.
const DumpStep kDumpExtensions{.write = write_extensions,
                               .release = release_of<&ExtensionStore::extensions>,
                               .routes = kRoutes,
                               .find = find_extension};

}  // namespace kt
