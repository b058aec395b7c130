// Text search dictionaries and configurations: their records and their file texts, which the
// live passes (catalog/text_search_live.h) and the dump import both render. Neither kind has
// privileges; both carry an owner and a comment.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"

namespace kt {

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

}  // namespace kt
