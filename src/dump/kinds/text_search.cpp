#include "dump/kinds/text_search.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "catalog/text_search.h"
#include "dump/kinds/common.h"
#include "dump/orders.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/definitions.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

// The display name of a reference written with or without a schema: bare in pg_catalog (also
// when no schema is written), else both parts in double quotes.
std::string display_reference(std::string_view text) {
  QualifiedName name = split_qualified(text);
  return display_type_name(name.schema.value_or("pg_catalog"), name.name);
}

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE TEXT SEARCH DICTIONARY and CONFIGURATION, ALTER TEXT SEARCH CONFIGURATION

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

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_text_search_dicts(const Settings& s, const Discoveries& found, OutputTree& tree,
                                     const DumpModel& model) {
  return write_keyed(s, found, tree, model.ts_dictionaries(), kind_name(TreeKind::kTextSearchDicts),
                     [&](const TsDictionaryDef& d) { return render_ts_dictionary(s.render_options(), d); });
}

Result<void> write_text_search_configs(const Settings& s, const Discoveries& found, OutputTree& tree,
                                       const DumpModel& model) {
  return write_keyed(
      s, found, tree, model.ts_configurations(), kind_name(TreeKind::kTextSearchConfigs),
      [&](const TsConfigurationDef& c) { return render_ts_configuration(s.render_options(), c); });
}

constexpr Route kDictionaryRoutes[] = {
    {{"CREATE", "TEXT", "SEARCH", "DICTIONARY"}, Action::kParse, parse_create_ts_dictionary},
};

constexpr Route kConfigurationRoutes[] = {
    {{"CREATE", "TEXT", "SEARCH", "CONFIGURATION"}, Action::kParse, parse_create_ts_configuration},
    {{"ALTER", "TEXT", "SEARCH", "CONFIGURATION"}, Action::kParse, parse_ts_add_mapping},
};

}  // namespace

const DumpStep kDumpTextSearchDicts = naming(
    counted_step<&TsDictionaryStore::ts_dictionaries>(
    write_text_search_dicts, kDictionaryRoutes,
    find_keyed<&TsDictionaryStore::ts_dictionaries, owned_target<TsDictionaryDef>>),
    roles_of<&TsDictionaryStore::ts_dictionaries, false>, schemas_of<&TsDictionaryStore::ts_dictionaries>);
const DumpStep kDumpTextSearchConfigs = naming(
    counted_step<&TsConfigurationStore::ts_configurations>(
    write_text_search_configs, kConfigurationRoutes,
    find_keyed<&TsConfigurationStore::ts_configurations, owned_target<TsConfigurationDef>>),
    roles_of<&TsConfigurationStore::ts_configurations, false>, schemas_of<&TsConfigurationStore::ts_configurations>);

}  // namespace kt
