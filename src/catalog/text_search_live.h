// Text search dictionaries and configurations read from a live server: the decoder of a
// configuration's token mappings, the queries of the passes, and the two passes that write
// <schema>/text_search_dicts/<name>.sql and <schema>/text_search_configs/<name>.sql for every
// such object outside the system schemas that is not an extension member (the records and their
// file texts are catalog/text_search.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "catalog/text_search.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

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
