/*
 * Reads CREATE SCHEMA into records keyed by schema name, writes a file for those schemas the
 * settings select, and finds the schema a decoration names. The public schema has a special state:
 * while the model marks it as implicit, its privilege statements are collected in the model
 * instead of in its record. An explicit CREATE SCHEMA public ends that state.
 */
#include "dump/kinds/schemas.h"

#include "catalog/schemas.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE SCHEMA

Result<void> parse_create_schema(DumpModel& model, const DumpStatement& statement) {
  const std::string_view after = KT_TRY(skip_phrase(statement.text, "CREATE SCHEMA"));
  const std::string_view rest = skip_if_not_exists(after);
  IdentRead name = read_ident(rest);
  if (name.ident.empty()) return fail("expected a schema name after CREATE SCHEMA");
  // The last argument tells whether IF NOT EXISTS was there: skipping it makes `rest` shorter than
  // `after`. When the call reports that nothing was defined, the statement ends here without
  // touching the store.
  if (!KT_TRY(define_unless_it_exists(model, {Namespace::kSchema, {}, name.ident},
                                      {statement.line, DefinitionKind::kSchema}, rest.size() != after.size())))
    return {};
  // The dump now creates public itself, so the implicit record and the privilege statements
  // gathered for it are dropped. The erase has to come before the check below, which then builds a
  // new record owned by the session's role.
  if (name.ident == "public" && model.implicit_public) {
    model.schemas().erase(name.ident);
    model.implicit_public = false;
    model.public_acl_statements.clear();
  }
  if (!model.schemas().contains(name.ident)) {
    SchemaDef schema;
    schema.name = name.ident;
    schema.owner = model.session_role;
    model.schemas().emplace(name.ident, std::move(schema));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_schemas(const Settings& settings, const Discoveries& found, OutputTree& tree,
                           const DumpModel& model) {
  for (const auto& [name, schema] : model.schemas()) {
    if (!schema_gets_file(settings, found, name)) continue;
    KT_TRY(write_file(tree, name, kind_file(TreeKind::kSchemas),
                      render_schema(settings.render_options(), schema)));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "SCHEMA"}, Action::kParse, parse_create_schema},
};

Result<DecorationFound> find_schema(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  auto found = model.schemas().find(unquote_ident(reference));
  if (found == model.schemas().end()) return DecorationFound(Miss::kObject);
  DecorationTarget target = full_target(found->second);
  // Until the dump creates public itself, its privileges go to the model's own list and keep the
  // order of their statements.
  if (model.implicit_public && found->first == "public") {
    target.privileges = &model.public_acl_statements;
    target.privileges_in_statement_order = true;
  }
  return DecorationFound(target);
}

}  // namespace

const DumpStep kDumpSchemas = naming(
    counted_step<&SchemaStore::schemas>(write_schemas, kRoutes, find_schema),
    roles_of<&SchemaStore::schemas, true>, nullptr);

}  // namespace kt
