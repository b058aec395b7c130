/*
 * Parses CREATE TYPE into a record whose body is an enum, a range or a composite, and gives the
 * dump step that routes, writes and looks up those records. The parser cuts the parenthesized list
 * after AS into pieces, and the word before the parenthesis decides which body builder reads them.
 * The record is stored under schema and name, where find_type finds it for later decorations; that
 * lookup also covers domains when the decoration is a grant.
 */
#include "dump/kinds/types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/domains.h"
#include "catalog/types.h"
#include "dump/kinds/common.h"
#include "dump/kinds/domains.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/definitions.h"
#include "dump/parse/references.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

Result<EnumType> enum_body(const std::vector<std::string_view>& pieces) {
  EnumType body;
  for (std::string_view piece : pieces) {
    // ENUM () is valid and gives an enum without labels; otherwise the labels keep the order
    // written, which is their sort order on the server.
    if (piece.empty()) continue;
    body.labels.push_back(KT_TRY(string_literal(piece)));
  }
  return body;
}

// The range type `range` of `schema`: pg_dump writes the operator class only when it is not the
// subtype's default, and always names the multirange type, which the record keeps only when the
// server would not have chosen that name by itself.
Result<RangeType> range_body(const std::vector<std::string_view>& pieces, const std::string& schema,
                             const std::string& range) {
  std::vector<DefinitionOption> options;
  // All options are gathered before any is read, so their order in the statement doesn't matter.
  for (std::string_view piece : pieces)
    if (!piece.empty()) options.push_back(definition_option(piece));
  RangeType body;
  std::optional<std::string> subtype = option_value(options, "subtype");
  if (!subtype) return fail("a range type must declare a subtype");
  body.subtype = std::move(*subtype);
  if (std::optional<std::string> opclass = option_value(options, "subtype_opclass")) {
    QualifiedName name = split_qualified(*opclass);
    // The name is rebuilt from its parts rather than kept as written, and it stays unqualified
    // when the dump gave no schema.
    body.subtype_opclass = name.schema ? qualified_name(*name.schema, name.name) : quote_ident(name.name);
  }
  if (std::optional<std::string> multirange = option_value(options, "multirange_type_name")) {
    QualifiedName name = split_qualified(*multirange);
    // A multirange name written without a schema is taken to be in the range type's own schema.
    body.multirange_type_name =
        custom_multirange_name(schema, range, name.schema.value_or(schema), name.name);
  }
  // Stays unset when the range declares no collation. A value such as pg_catalog."C" is cut to "C"
  // below, the prefix being 11 characters long.
  body.collation = option_value(options, "collation");
  // pg_dump qualifies every collation; the server names one of pg_catalog without its schema.
  if (body.collation && body.collation->starts_with("pg_catalog.")) body.collation->erase(0, 11);
  body.canonical = option_value(options, "canonical");
  body.subtype_diff = option_value(options, "subtype_diff");
  return body;
}

// The attributes: the name, then the type text up to a COLLATE clause, which pg_dump writes
// only for a collation other than the type's own.
CompositeType composite_body(const std::vector<std::string_view>& pieces) {
  CompositeType body;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    IdentRead attribute = read_ident(piece);
    // Everything after the name is taken as the type at first, which is right for an attribute
    // without COLLATE; the branch below narrows it.
    CompositeAttribute parsed{std::move(attribute.ident), std::string(trim_unicode(attribute.rest))};
    const StatementScan scan = scan_statement(attribute.rest);
    if (std::optional<size_t> collate_at = find_keyword(scan, "COLLATE")) {
      parsed.type = std::string(trim_unicode(attribute.rest.substr(0, *collate_at)));
      // The 7 steps over the word COLLATE itself: from `text COLLATE "C"` the type becomes `text`
      // and the collation is read from ` "C"`.
      parsed.collation = collation_after_keyword(attribute.rest.substr(*collate_at + 7));
    }
    body.attributes.push_back(std::move(parsed));
  }
  return body;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE TYPE

Result<void> parse_create_type(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE TYPE"));
  ObjectName name = KT_TRY(read_object_name(text));
  const StatementScan rest_scan = scan_statement(name.rest);
  // A shell type (`CREATE TYPE name;`) and a base type (`CREATE TYPE name (INPUT = …)`) have no
  // AS, so both end in the error below.
  std::optional<size_t> as_at = find_keyword(rest_scan, "AS");
  if (!as_at) return fail("only composite, enum, and range types are supported");

  const std::string_view definition = trim_start_unicode(name.rest.substr(*as_at + 2));
  ParenList list = KT_TRY(paren_list(definition, "type definition"));
  // The range excludes both parentheses: it starts one past the opening one and stops at the
  // closing one.
  const std::vector<std::string_view> pieces = split_top_level(list.scan, list.open + 1, list.close);

  TypeDef type;
  // Schema and name are copied, not moved, because the definition and the map key below read them
  // again.
  type.schema = name.schema;
  type.name = name.name;
  // A composite definition starts directly with its parenthesis, so it matches neither keyword and
  // falls to the last branch.
  if (starts_with_ascii_fold(definition, "ENUM"))
    type.body = KT_TRY(enum_body(pieces));
  else if (starts_with_ascii_fold(definition, "RANGE"))
    type.body = KT_TRY(range_body(pieces, type.schema, type.name));
  else
    type.body = composite_body(pieces);
  type.owner = model.session_role;
  // Runs before the map is touched, so a failed definition leaves the stored types as they were.
  KT_TRY(model.definitions.define({Namespace::kType, name.schema, name.name, {}}, {statement.line, DefinitionKind::kType}));
  model.types().insert_or_assign(DumpKey{name.schema, name.name}, std::move(type));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_types(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  return write_keyed(s, found, tree, model.types(), kind_name(TreeKind::kTypes),
                     [&](const TypeDef& t) { return render_type(s.render_options(), t); });
}

// One route serves all three forms, since they share their leading words and differ only after AS.
constexpr Route kRoutes[] = {
    {{"CREATE", "TYPE"}, Action::kParse, parse_create_type},
};

Result<DecorationFound> find_type(DumpModel& model, Decoration decoration, ObjectKind,
                                  std::string_view reference) {
  const DumpKey key = KT_TRY(qualified_reference(reference));
  // Types are tried first, so a domain is considered only when no type has the key.
  if (auto type = model.types().find(key); type != model.types().end())
    return DecorationFound(full_target(type->second));
  // pg_dump grants on a domain as on a type.
  if (decoration == Decoration::kPrivileges) return keyed_target(model.domains(), key, full_target<DomainDef>);
  // A decoration other than a grant ends here even if a domain has that key.
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpTypes = naming(
    counted_step<&TypeStore::types>(write_types, kRoutes, find_type),
    roles_of<&TypeStore::types, true>, schemas_of<&TypeStore::types>);

}  // namespace kt
