// The parsers of schemas, extensions, collations, domains, types and the text search
// dictionaries and configurations.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "catalog/collations.h"
#include "catalog/domains.h"
#include "catalog/extensions.h"
#include "catalog/schemas.h"
#include "catalog/text_search.h"
#include "catalog/types.h"
#include "dump/orders.h"
#include "dump/parse/definitions.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {
namespace {

// ---------------------------------------------------------------------------------------------
// Shared readers

// The display name of a reference written with or without a schema: bare in pg_catalog (also
// when no schema is written), else both parts in double quotes.
std::string display_reference(std::string_view text) {
  QualifiedName name = split_qualified(text);
  return display_type_name(name.schema.value_or("pg_catalog"), name.name);
}

// The words IF NOT EXISTS, skipped with the white space after them.
std::string_view skip_if_not_exists(std::string_view text) {
  return after_words(text, "IF NOT EXISTS").value_or(text);
}

// ---------------------------------------------------------------------------------------------
// Types

Result<EnumType> enum_body(const std::vector<std::string_view>& pieces) {
  EnumType body;
  for (std::string_view piece : pieces) {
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
  for (std::string_view piece : pieces)
    if (!piece.empty()) options.push_back(definition_option(piece));
  RangeType body;
  std::optional<std::string> subtype = option_value(options, "subtype");
  if (!subtype) return fail("a range type must declare a subtype");
  body.subtype = std::move(*subtype);
  if (std::optional<std::string> opclass = option_value(options, "subtype_opclass")) {
    QualifiedName name = split_qualified(*opclass);
    body.subtype_opclass = name.schema ? qualified_name(*name.schema, name.name) : quote_ident(name.name);
  }
  if (std::optional<std::string> multirange = option_value(options, "multirange_type_name")) {
    QualifiedName name = split_qualified(*multirange);
    body.multirange_type_name =
        custom_multirange_name(schema, range, name.schema.value_or(schema), name.name);
  }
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
    CompositeAttribute parsed{std::move(attribute.ident), std::string(trim_unicode(attribute.rest))};
    const StatementScan scan = scan_statement(attribute.rest);
    if (std::optional<size_t> collate_at = find_keyword(scan, "COLLATE")) {
      parsed.type = std::string(trim_unicode(attribute.rest.substr(0, *collate_at)));
      parsed.collation = collation_after_keyword(attribute.rest.substr(*collate_at + 7));
    }
    body.attributes.push_back(std::move(parsed));
  }
  return body;
}

// ---------------------------------------------------------------------------------------------
// Domains

// The clauses that end a domain's type, and those that end its default.
constexpr std::string_view kDomainTypeEndWords[] = {"DEFAULT",    "NOT",   "NULL",
                                                    "CONSTRAINT", "CHECK", "COLLATE"};
constexpr std::string_view kDomainDefaultEndWords[] = {"NOT", "CONSTRAINT", "CHECK"};

// ---------------------------------------------------------------------------------------------
// Collations

Result<std::string> collation_provider(const std::vector<DefinitionOption>& options) {
  std::optional<std::string> provider = option_value(options, "provider");
  if (!provider) return std::string("c");
  if (*provider == "libc") return std::string("c");
  if (*provider == "icu") return std::string("i");
  if (*provider == "builtin") return std::string("b");
  if (*provider == "default") return std::string("d");
  return failf("unknown collation provider `{}`", excerpt(*provider));
}

Result<std::optional<std::string>> literal_option(const std::vector<DefinitionOption>& options,
                                                  std::string_view key) {
  std::optional<std::string> value = option_value(options, key);
  if (!value) return std::optional<std::string>{};
  return std::optional<std::string>{KT_TRY(string_literal(*value))};
}

// ---------------------------------------------------------------------------------------------
// Text search

// A dictionary option's value as the server keeps it among the dictionary's options (and pg_dump
// writes it): a string constant written again from its value, as E'…' with its backslashes
// doubled when it holds one; a number or a word as written.
Result<std::string> dictionary_option_value(std::string_view value) {
  if (!string_constant_at(value, 0)) return std::string(value);
  const std::string text = KT_TRY(string_literal(value));
  const bool backslash = text.find('\\') != std::string::npos;
  std::string out = backslash ? "E'" : "'";
  for (char c : text) {
    if (c == '\'' || (backslash && c == '\\')) out += c;
    out += c;
  }
  out += '\'';
  return out;
}

// The trimmed pieces of a comma-separated list, cut only at commas outside quoted names and
// literals: n such commas give n + 1 pieces, so a blank text is one empty piece.
std::vector<std::string> unquoted_comma_list(std::string_view text) {
  // Wrapped in parentheses so that the list's commas stand at the depth the splitter cuts at.
  const std::string wrapped = "(" + std::string(text) + ")";
  const StatementScan scan = scan_statement(wrapped);
  std::vector<std::string> pieces;
  for (std::string_view piece : split_top_level(scan, 1, wrapped.size() - 1)) pieces.emplace_back(piece);
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

// Notes the object that a CREATE … [IF NOT EXISTS] statement names: false when IF NOT EXISTS
// finds one of that name defined already, which the server leaves as it is.
Result<bool> define_unless_it_exists(DumpModel& model, const DefinitionKey& key, const Definition& definition,
                                     bool if_not_exists) {
  if (if_not_exists && model.definitions.find(key)) return false;
  KT_TRY(model.definitions.define(key, definition));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE SCHEMA, CREATE EXTENSION

Result<void> parse_create_schema(DumpModel& model, const DumpStatement& statement) {
  const std::string_view after = KT_TRY(skip_phrase(statement.text, "CREATE SCHEMA"));
  const std::string_view rest = skip_if_not_exists(after);
  IdentRead name = read_ident(rest);
  if (name.ident.empty()) return fail("expected a schema name after CREATE SCHEMA");
  if (!KT_TRY(define_unless_it_exists(model, {Namespace::kSchema, {}, name.ident},
                                      {statement.line, DefinitionKind::kSchema}, rest.size() != after.size())))
    return {};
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

Result<void> parse_create_extension(DumpModel& model, const DumpStatement& statement) {
  const std::string_view after = KT_TRY(skip_phrase(statement.text, "CREATE EXTENSION"));
  const std::string_view rest = skip_if_not_exists(after);
  IdentRead name = read_ident(rest);
  if (name.ident.empty()) return fail("expected an extension name after CREATE EXTENSION");
  // One name is one extension of the database, whatever schema holds it.
  if (!KT_TRY(define_unless_it_exists(model, {Namespace::kExtension, {}, name.ident},
                                      {statement.line, DefinitionKind::kExtension}, rest.size() != after.size())))
    return {};
  const StatementScan scan = scan_statement(name.rest);
  // Without a schema the extension goes where the dump's search path creates objects (pg_dump
  // names it; a dump edited by hand may not).
  std::string schema = model.search_path_schema.empty() ? "public" : model.search_path_schema;
  if (std::optional<size_t> schema_at = find_keyword(scan, "SCHEMA"))
    schema = read_ident(name.rest.substr(*schema_at + 6)).ident;
  if (name.ident == "plpgsql" && model.implicit_plpgsql) {
    std::erase(model.extensions(), ExtensionDef{"plpgsql", "pg_catalog"});
    model.implicit_plpgsql = false;
  }
  model.extensions().push_back(ExtensionDef{std::move(name.ident), std::move(schema)});
  if (!model.orders_at_finish) order_extensions(model.extensions());
  return {};
}

// ---------------------------------------------------------------------------------------------
// CREATE COLLATION

Result<void> parse_create_collation(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE COLLATION"));
  ObjectName name = KT_TRY(read_object_name(text));
  ParenList list = KT_TRY(paren_list(name.rest, "collation option"));
  const std::vector<DefinitionOption> options = definition_list(list.scan, list.open, list.close);

  CollationDef collation;
  collation.schema = name.schema;
  collation.name = name.name;
  collation.provider = KT_TRY(collation_provider(options));
  if (const DefinitionOption* deterministic = find_option(options, "deterministic"))
    collation.deterministic = deterministic->value != "false";
  collation.lc_collate = KT_TRY(literal_option(options, "lc_collate"));
  collation.lc_ctype = KT_TRY(literal_option(options, "lc_ctype"));
  collation.locale = KT_TRY(literal_option(options, "locale"));
  collation.rules = KT_TRY(literal_option(options, "rules"));
  collation.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kCollation, name.schema, name.name, {}}, {statement.line, DefinitionKind::kCollation}));
  model.collations().insert_or_assign(DumpKey{name.schema, name.name}, std::move(collation));
  return {};
}

// ---------------------------------------------------------------------------------------------
// CREATE DOMAIN

Result<void> parse_create_domain(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE DOMAIN"));
  ObjectName name = KT_TRY(read_object_name(text));
  std::string_view after_name = trim_start_unicode(name.rest);
  if (!starts_with_ascii_fold(after_name, "AS")) return fail("expected `AS <type>` on a CREATE DOMAIN");
  const std::string_view body = trim_start_unicode(after_name.substr(2));

  // The type runs up to the first clause; a plain NULL ends it too, and is not kept.
  const StatementScan body_scan = scan_statement(body);
  const size_t type_end = find_first_keyword(body_scan, kDomainTypeEndWords).value_or(body.size());

  DomainDef domain;
  domain.schema = name.schema;
  domain.name = name.name;
  domain.base_type = std::string(trim_unicode(body.substr(0, type_end)));

  const std::string_view clauses = body.substr(type_end);
  const StatementScan scan = scan_statement(clauses);

  if (std::optional<size_t> not_at = find_keyword(scan, "NOT"))
    domain.not_null = starts_with_ascii_fold(trim_start_unicode(clauses.substr(*not_at + 3)), "NULL");

  // The default expression runs to the next clause; a COLLATE inside it belongs to it.
  size_t default_start = clauses.size();
  size_t default_end = clauses.size();
  if (std::optional<size_t> default_at = find_keyword(scan, "DEFAULT")) {
    default_start = *default_at + 7;
    default_end = find_first_keyword(scan, kDomainDefaultEndWords, default_start).value_or(clauses.size());
    domain.default_expr =
        std::string(trim_unicode(clauses.substr(default_start, default_end - default_start)));
  }

  // The domain's own collation (pg_dump writes it right after the type, and only when it is not
  // the base type's).
  for (std::optional<size_t> collate_at = find_keyword(scan, "COLLATE"); collate_at;
       collate_at = find_keyword(scan, "COLLATE", *collate_at + 7)) {
    if (*collate_at >= default_start && *collate_at < default_end) continue;
    domain.collation = collation_after_keyword(clauses.substr(*collate_at + 7));
    break;
  }

  size_t from = 0;
  while (std::optional<size_t> check_at = find_keyword(scan, "CHECK", from)) {
    // The name of a "CONSTRAINT name" right before the CHECK (not one that names a NOT NULL);
    // without one the server makes one up, the first of its candidates the domain does not use.
    std::string constraint_name;
    std::optional<size_t> constraint_at;
    for (std::optional<size_t> at = find_keyword(scan, "CONSTRAINT", from); at && *at < *check_at;
         at = find_keyword(scan, "CONSTRAINT", *at + 10))
      constraint_at = at;
    if (constraint_at) {
      const IdentRead named = read_ident(clauses.substr(*constraint_at + 10));
      if (trim_unicode(named.rest.substr(0, named.rest.size() - (clauses.size() - *check_at))).empty())
        constraint_name = named.ident;
    }
    if (constraint_name.empty()) {
      for (size_t ordinal = 0; constraint_name.empty(); ++ordinal) {
        std::string candidate = default_check_name(domain.name, ordinal);
        if (std::none_of(domain.constraints.begin(), domain.constraints.end(),
                         [&](const DomainConstraint& c) { return c.name == candidate; }))
          constraint_name = std::move(candidate);
      }
    }
    // The first top-level "(" after the CHECK: the clauses are at depth 0 here, so searching
    // the clause scan from the keyword on finds the same position.
    std::optional<size_t> open;
    for (size_t i = *check_at; i < clauses.size(); ++i) {
      if (clauses[i] == '(' && scan.top_level(i)) {
        open = i;
        break;
      }
    }
    if (!open) return fail("expected a parenthesized domain CHECK list");
    const size_t close = KT_TRY(matching_paren(scan, *open));
    domain.constraints.push_back(DomainConstraint{
        std::move(constraint_name), fmt::format("CHECK {}", clauses.substr(*open, close - *open + 1)),
        std::nullopt});
    from = close + 1;
  }
  // The live pass reads the checks in name order.
  std::stable_sort(domain.constraints.begin(), domain.constraints.end(),
                   [](const DomainConstraint& a, const DomainConstraint& b) { return a.name < b.name; });

  domain.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kType, name.schema, name.name, {}}, {statement.line, DefinitionKind::kDomain}));
  model.domains().insert_or_assign(DumpKey{name.schema, name.name}, std::move(domain));
  return {};
}

// ALTER DOMAIN … ADD CONSTRAINT <name> CHECK (…) [NOT VALID]: pg_dump writes a check constraint
// that is not validated this way (and a validated one whose expression depends on objects that
// need the domain first). DROP CONSTRAINT, which pg_dump --clean writes for such a check
// before the domain exists, goes to `skip_drop`. Every other ALTER DOMAIN is an owner change.
Result<void> parse_alter_domain(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER DOMAIN"));
  ObjectName name = KT_TRY(read_object_name(text));
  const std::string_view action = trim_start_unicode(name.rest);
  if (starts_with_words(action, "DROP CONSTRAINT")) return skip_drop(model, statement);
  if (!starts_with_words(action, "ADD")) return apply_owner(model, statement);

  constexpr char kExpected[] = "expected `ADD CONSTRAINT <name> CHECK (...)` on an ALTER DOMAIN";
  if (!starts_with_words(action, "ADD CONSTRAINT")) return fail(kExpected);
  const std::optional<size_t> constraint_at = find_keyword(scan_statement(action), "CONSTRAINT");
  if (!constraint_at) return fail(kExpected);
  IdentRead constraint = read_ident(action.substr(*constraint_at + 10));
  const std::string_view check = trim_start_unicode(constraint.rest);
  if (constraint.ident.empty() || !starts_with_words(check, "CHECK")) return fail(kExpected);
  ParenList list = KT_TRY(paren_list(check, "domain CHECK"));
  if (!trim_unicode(check.substr(5, list.open - 5)).empty()) return fail(kExpected);
  std::string definition = fmt::format("CHECK {}", check.substr(list.open, list.close - list.open + 1));

  const std::string_view tail = trim_unicode(check.substr(list.close + 1));
  const bool not_valid = !tail.empty();
  if (not_valid && (!starts_with_words(tail, "NOT VALID") || split_words(tail).size() != 2))
    return failf("expected nothing or NOT VALID after the CHECK of an ALTER DOMAIN, got `{}`", excerpt(tail));

  auto found = model.domains().find(DumpKey{name.schema, name.name});
  if (found == model.domains().end()) return fail("ALTER DOMAIN for a domain the dump never created");
  DomainDef& domain = found->second;
  // Both lists are in name order, as the live pass reads them.
  std::vector<DomainConstraint>& constraints = not_valid ? domain.not_valid_constraints : domain.constraints;
  const auto at = model.orders_at_finish
                      ? constraints.end()
                      : std::upper_bound(constraints.begin(), constraints.end(), constraint.ident,
                                         [](const std::string& key, const DomainConstraint& existing) {
                                           return key < existing.name;
                                         });
  std::optional<std::string> comment;
  if (auto pending = model.pending_domain_check_comments.find({found->first, constraint.ident});
      pending != model.pending_domain_check_comments.end()) {
    comment = std::move(pending->second);
    model.pending_domain_check_comments.erase(pending);
  }
  constraints.insert(
      at, DomainConstraint{std::move(constraint.ident), std::move(definition), std::move(comment)});
  return {};
}

// ---------------------------------------------------------------------------------------------
// CREATE TYPE

Result<void> parse_create_type(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE TYPE"));
  ObjectName name = KT_TRY(read_object_name(text));
  const StatementScan rest_scan = scan_statement(name.rest);
  std::optional<size_t> as_at = find_keyword(rest_scan, "AS");
  if (!as_at) return fail("only composite, enum, and range types are supported");

  const std::string_view definition = trim_start_unicode(name.rest.substr(*as_at + 2));
  ParenList list = KT_TRY(paren_list(definition, "type definition"));
  const std::vector<std::string_view> pieces = split_top_level(list.scan, list.open + 1, list.close);

  TypeDef type;
  type.schema = name.schema;
  type.name = name.name;
  if (starts_with_ascii_fold(definition, "ENUM"))
    type.body = KT_TRY(enum_body(pieces));
  else if (starts_with_ascii_fold(definition, "RANGE"))
    type.body = KT_TRY(range_body(pieces, type.schema, type.name));
  else
    type.body = composite_body(pieces);
  type.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kType, name.schema, name.name, {}}, {statement.line, DefinitionKind::kType}));
  model.types().insert_or_assign(DumpKey{name.schema, name.name}, std::move(type));
  return {};
}

// ---------------------------------------------------------------------------------------------
// Text search

Result<void> parse_create_ts_dictionary(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE TEXT SEARCH DICTIONARY"));
  ObjectName name = KT_TRY(read_object_name(text));
  ParenList list = KT_TRY(paren_list(name.rest, "dictionary option"));
  const std::vector<DefinitionOption> options = definition_list(list.scan, list.open, list.close);

  std::optional<std::string> template_value = option_value(options, "template");
  if (!template_value) return fail("a text search dictionary must declare a TEMPLATE");

  TsDictionaryDef dictionary;
  dictionary.schema = name.schema;
  dictionary.name = name.name;
  dictionary.template_name = display_reference(*template_value);
  std::vector<std::string> texts;
  for (const DefinitionOption& option : options)
    if (option.key != "template" && option.value)
      texts.push_back(fmt::format("{}={}", option.key, KT_TRY(dictionary_option_value(*option.value))));
  if (!texts.empty()) dictionary.options = join(texts, ", ");
  dictionary.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kTextSearchDictionary, name.schema, name.name, {}},
                                  {statement.line, DefinitionKind::kTextSearchDictionary}));
  model.ts_dictionaries().insert_or_assign(DumpKey{name.schema, name.name}, std::move(dictionary));
  return {};
}

Result<void> parse_create_ts_configuration(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE TEXT SEARCH CONFIGURATION"));
  ObjectName name = KT_TRY(read_object_name(text));
  ParenList list = KT_TRY(paren_list(name.rest, "configuration option"));
  const std::vector<DefinitionOption> options = definition_list(list.scan, list.open, list.close);

  std::optional<std::string> parser = option_value(options, "parser");
  if (!parser) return fail("a text search configuration must declare a PARSER");

  TsConfigurationDef configuration;
  configuration.schema = name.schema;
  configuration.name = name.name;
  configuration.parser = display_reference(*parser);
  configuration.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kTextSearchConfiguration, name.schema, name.name, {}},
                                  {statement.line, DefinitionKind::kTextSearchConfiguration}));
  model.ts_configurations().insert_or_assign(DumpKey{name.schema, name.name}, std::move(configuration));
  return {};
}

Result<void> parse_ts_add_mapping(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER TEXT SEARCH CONFIGURATION"));
  ObjectName name = KT_TRY(read_object_name(text));
  const std::string_view action = trim_unicode(name.rest);
  if (!starts_with_words(action, "ADD MAPPING") && !starts_with_words(action, "ALTER MAPPING"))
    return apply_owner(model, statement);
  const StatementScan scan = scan_statement(name.rest);
  std::optional<size_t> for_at = find_keyword(scan, "FOR");
  if (!for_at) return fail("expected `ADD MAPPING FOR <token>`");
  std::optional<size_t> with_at = find_keyword(scan, "WITH", *for_at);
  if (!with_at) return fail("expected `WITH <dictionaries>` on an ADD MAPPING");

  const std::string_view tokens = name.rest.substr(*for_at + 3, *with_at - (*for_at + 3));
  std::vector<std::string> dictionaries;
  for (const std::string& piece : unquoted_comma_list(name.rest.substr(*with_at + 4)))
    dictionaries.push_back(display_reference(piece));

  auto found = model.ts_configurations().find(DumpKey{name.schema, name.name});
  if (found == model.ts_configurations().end())
    return fail("ADD MAPPING for a configuration the dump never created");
  std::vector<TsMappingDef>& mappings = found->second.mappings;
  // pg_dump quotes a token type that is a keyword ("float", "int"); the record holds the alias
  // as the parser names it.
  for (const std::string& token : unquoted_comma_list(tokens))
    mappings.push_back(TsMappingDef{unquote_ident(token), dictionaries});
  if (!model.orders_at_finish) order_mappings(mappings);
  return {};
}

}  // namespace kt
