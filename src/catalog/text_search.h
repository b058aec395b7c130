// Text search dictionaries and configurations: their records, their file texts, the decoder of
// a configuration's token mappings, and the two live passes that write
// <schema>/text_search_dicts/<name>.sql and <schema>/text_search_configs/<name>.sql for every
// such object outside the system schemas that is not an extension member. Neither kind has
// privileges; both carry an owner and a comment.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One text search dictionary, as the live pass reads it or the dump import builds it.
struct TsDictionaryDef {
  std::string schema;
  std::string name;
  // The template's display name: bare when it lives in pg_catalog, else "\"schema\".\"name\"".
  std::string template_name;
  std::string owner;  // empty: no owner statement
  // The option list as the server stores it ("language = 'english', stopwords = 'english'")
  // or as the dump gives it ("language='english', stopwords='english'"); none without options.
  std::optional<std::string> options;
  std::optional<std::string> comment;

  bool operator==(const TsDictionaryDef&) const = default;
};

// One token mapping of a text search configuration.
struct TsMappingDef {
  std::string token_type;  // the token type's alias as the configuration's parser names it
  // Display names of the dictionaries consulted, in mapping order: bare when the dictionary
  // lives in pg_catalog, else qualified_name(schema, name).
  std::vector<std::string> dictionaries;

  bool operator==(const TsMappingDef&) const = default;
};

// One text search configuration, as the live pass reads it or the dump import builds it.
struct TsConfigurationDef {
  std::string schema;
  std::string name;
  std::string parser;                  // the parser's display name, formed like a dictionary's template
  std::vector<TsMappingDef> mappings;  // written in list order
  std::string owner;                   // empty: no owner statement
  std::optional<std::string> comment;

  bool operator==(const TsConfigurationDef&) const = default;
};

// One dictionary option ready to be written: the key as stored and the value as a complete
// SQL string literal.
struct TsDictionaryOption {
  std::string key;
  std::string literal;

  bool operator==(const TsDictionaryOption&) const = default;
};

// The options of a dictionary's option text, in order. The text is cut at every "," outside
// quoted text; each piece is trimmed and cut at its first "=" outside quoted text (empty pieces
// and pieces without "=" are skipped). The key is the trimmed text before the "=". A value
// that is already one complete string literal ('it''s', E'a\\b') is kept as written; any other
// value (a bare number or word, or a fragment with stray quotes) loses the single quotes at its
// start and end, has the remaining ones doubled and is put in single quotes. So the server's
// form (blanks around "=") and the dump's form (none) give the same options.
std::vector<TsDictionaryOption> dictionary_options(std::string_view options);

// The text of one dictionary file: the create statement with its template and options, the
// owner statement unless `options.no_owner`, the comment.
std::string render_ts_dictionary(const RenderOptions& options, const TsDictionaryDef& dictionary);

// The text of one configuration file: the create statement with its parser, one add-mapping
// statement per mapping in list order, the owner statement unless `options.no_owner`, the
// comment.
std::string render_ts_configuration(const RenderOptions& options, const TsConfigurationDef& configuration);

// The mappings of one configuration from the rows of `ts_mapping_query`, in row order: column 0
// (optional text, the token alias) and column 1 (text[], the dictionary display names). A row
// whose alias is NULL (a token type its parser no longer knows) gives no mapping. A column
// that cannot be read as declared fails with "error retrieving column {}: {}".
Result<std::vector<TsMappingDef>> decode_ts_mapping_rows(std::span<const Row> rows);

// The main query of the dictionaries pass: columns "schema", "name", "template",
// "template_schema", "options", the oid as int8, "owner"; ordered by schema and name.
std::string ts_dictionary_query();

// The main query of the configurations pass: columns "schema", "name", "parser",
// "parser_schema", the oid as int8, "owner"; ordered by schema and name.
std::string ts_configuration_query();

// The mappings of the configuration whose oid is the query's one parameter ($1::int4::oid):
// one row per token type, columns "token_type" and "dictionaries", ordered by the alias under
// the database's default collation (then by token id).
std::string ts_mapping_query();

// The live pass "text_search_dicts": prints "Extracting text search dictionaries...", loads
// the dictionary comments, then renders and writes one file per dictionary of a schema that is
// not excluded, in schema and name order. Returns the first query, column or write error.
Result<void> extract_text_search_dicts(Client& client, const Settings& settings, const Discoveries& found,
                                       OutputTree& tree);

// The live pass "text_search_configs": prints "Extracting text search configurations...",
// loads the configuration comments, then for each configuration of a schema that is not
// excluded reads its mappings (one query each) and renders and writes its file, in schema and
// name order. Returns the first query, column or write error.
Result<void> extract_text_search_configs(Client& client, const Settings& settings, const Discoveries& found,
                                         OutputTree& tree);

}  // namespace kt
