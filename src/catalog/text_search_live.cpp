/*
 * Reads text search dictionaries and configurations from the catalogs and writes one file for each
 * object that is kept. Both passes work alike: they load the comments of their catalog into a map
 * by oid, run the main query, and hand its rows to write_object_rows with a callback that turns a
 * row into a record and renders it. The configurations pass also runs the mapping query inside its
 * callback, once per configuration, and decodes those rows into the record before rendering. A
 * failed query or column read ends the pass through the returned Result.
 */
#include "catalog/text_search_live.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/console.h"
#include "base/lexis.h"
#include "base/text.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

// ---- Mapping rows ---------------------------------------------------------------------------

Result<std::vector<TsMappingDef>> decode_ts_mapping_rows(std::span<const Row> rows) {
  std::vector<TsMappingDef> mappings;
  for (const Row& row : rows) {
    // Columns are read by position here, so the select list of ts_mapping_query must keep the
    // alias first and the dictionary array second.
    std::optional<std::string> token_type = KT_TRY(row.opt_text(0));
    // Without an alias there is nothing to name in an "add mapping for" clause, so the row is
    // dropped before its dictionaries are read.
    if (!token_type) continue;
    std::vector<std::string> dictionaries = KT_TRY(row.text_list(1));
    mappings.push_back({std::move(*token_type), std::move(dictionaries)});
  }
  return mappings;
}

// ---- Queries --------------------------------------------------------------------------------

std::string ts_dictionary_query() {
  // The template is joined with its own namespace, since it can live in another schema than the
  // dictionary, and both names are returned for the caller to qualify. The pattern '^pg_' also
  // drops the toast and temporary schemas. An oid is an unsigned 32-bit number, so int8 holds its
  // whole range where int4 would not.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"d\".\"dictname\" \"name\",\n"
         "\t\t\t\"t\".\"tmplname\" \"template\",\n"
         "\t\t\t\"tn\".\"nspname\" \"template_schema\",\n"
         "\t\t\t\"d\".\"dictinitoption\" \"options\",\n"
         "\t\t\t\"d\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"d\".\"dictowner\") \"owner\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_ts_dict\" \"d\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"d\".\"dictnamespace\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_ts_template\" \"t\"\n"
         "\t\ton\t\"t\".\"oid\" = \"d\".\"dicttemplate\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"tn\"\n"
         "\t\ton\t\"tn\".\"oid\" = \"t\".\"tmplnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_ts_dict", "\"d\".\"oid\"") +
         "\n"
         "\torder by\t1, 2\n";
}

// Same shape as the dictionary query, with the parser and the parser's namespace in place of the
// template's. The token mappings are not joined here, as they would repeat a configuration's row
// once per mapping entry.
std::string ts_configuration_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"cfgname\" \"name\",\n"
         "\t\t\t\"p\".\"prsname\" \"parser\",\n"
         "\t\t\t\"pn\".\"nspname\" \"parser_schema\",\n"
         "\t\t\t\"c\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"c\".\"cfgowner\") \"owner\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_ts_config\" \"c\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"cfgnamespace\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_ts_parser\" \"p\"\n"
         "\t\ton\t\"p\".\"oid\" = \"c\".\"cfgparser\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"pn\"\n"
         "\t\ton\t\"pn\".\"oid\" = \"p\".\"prsnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_ts_config", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2\n";
}

// The catalog holds one row per token type and dictionary, so the rows are grouped by token type
// and the dictionaries aggregated by "mapseqno", the order in which the server consults them. The
// alias comes from a scalar subquery, which gives NULL for an id the parser does not list where a
// join would lose the row; "cfgparser" is grouped because that subquery uses it. Embedded quotes
// are doubled, so the schema a"b is written "a""b". The cast from int4 to oid keeps the bits, so a
// negative parameter stands for an oid above 2147483647.
std::string ts_mapping_query() {
  return "\n"
         "select\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"tt\".\"alias\"\n"
         "\t\t\t\t\tfrom\t\t\"ts_token_type\" (\"c\".\"cfgparser\") \"tt\"\n"
         "\t\t\t\t\twhere\t\t\"tt\".\"tokid\" = \"m\".\"maptokentype\"\n"
         "\t\t\t) \"token_type\",\n"
         "\t\t\t\"array_agg\" (\n"
         "\t\t\t\tcase when \"dn\".\"nspname\" = 'pg_catalog' then \"d\".\"dictname\"::text\n"
         "\t\t\t\telse \"format\" ('\"%s\".\"%s\"', \"replace\" (\"dn\".\"nspname\", '\"', '\"\"'),\n"
         "\t\t\t\t\t\"replace\" (\"d\".\"dictname\", '\"', '\"\"')) end\n"
         "\t\t\t\torder by \"m\".\"mapseqno\"\n"
         "\t\t\t) \"dictionaries\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_ts_config_map\" \"m\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_ts_config\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"m\".\"mapcfg\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_ts_dict\" \"d\"\n"
         "\t\ton\t\"d\".\"oid\" = \"m\".\"mapdict\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"dn\"\n"
         "\t\ton\t\"dn\".\"oid\" = \"d\".\"dictnamespace\"\n"
         "\twhere\t\t\"m\".\"mapcfg\" = $1::int4::oid\n"
         "\tgroup by\t\"m\".\"maptokentype\", \"c\".\"cfgparser\"\n"
         "\torder by\t1, \"m\".\"maptokentype\"\n";
}

// ---- Passes ---------------------------------------------------------------------------------

Result<void> extract_text_search_dicts(Client& client, const Settings& settings, const Discoveries& found,
                                       OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kTextSearchDicts));
  // One query fetches the comments of the whole catalog, so the callback below finds a
  // dictionary's comment in memory instead of asking the server per row.
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_ts_dict"));
  const std::vector<Row> rows = KT_TRY(client.query(ts_dictionary_query()));
  return write_object_rows(
      settings, found, tree, rows, "schema", kind_name(TreeKind::kTextSearchDicts),
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        TsDictionaryDef dictionary;
        dictionary.schema = schema;
        dictionary.name = KT_TRY(row.text("name"));
        const int64_t oid = KT_TRY(row.int8("oid"));
        const std::string template_name = KT_TRY(row.text("template"));
        const std::string template_schema = KT_TRY(row.text("template_schema"));
        // Uses the template's schema, not the dictionary's: a template from pg_catalog is written
        // bare, another one qualified.
        dictionary.template_name = display_type_name(template_schema, template_name);
        // Read as optional because the catalog stores NULL for a dictionary without options; the
        // renderer then writes the template alone.
        dictionary.options = KT_TRY(row.opt_text("options"));
        dictionary.owner = KT_TRY(row.text("owner"));
        dictionary.comment = lookup_comment(comments, oid_key(oid));
        return RenderedObject{dictionary.name, render_ts_dictionary(settings.render_options(), dictionary)};
      });
}

Result<void> extract_text_search_configs(Client& client, const Settings& settings, const Discoveries& found,
                                         OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kTextSearchConfigs));
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_ts_config"));
  const std::vector<Row> rows = KT_TRY(client.query(ts_configuration_query()));
  // Built once before the loop, since the text is the same for all configurations and just the oid
  // parameter changes.
  const std::string mapping_query = ts_mapping_query();
  return write_object_rows(
      settings, found, tree, rows, "schema", kind_name(TreeKind::kTextSearchConfigs),
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        TsConfigurationDef configuration;
        configuration.schema = schema;
        configuration.name = KT_TRY(row.text("name"));
        const int64_t oid = KT_TRY(row.int8("oid"));
        // The rows of the main query are already held in a vector, so the same client is free to
        // run this query from within the callback.
        const std::vector<Row> mapping_rows = KT_TRY(client.query(mapping_query, oid_key(oid)));
        const std::string parser_name = KT_TRY(row.text("parser"));
        const std::string parser_schema = KT_TRY(row.text("parser_schema"));
        configuration.parser = display_type_name(parser_schema, parser_name);
        // An unreadable mapping row fails the configuration as a whole, so no file is written with
        // part of its mappings.
        configuration.mappings = KT_TRY(decode_ts_mapping_rows(mapping_rows));
        configuration.owner = KT_TRY(row.text("owner"));
        configuration.comment = lookup_comment(comments, oid_key(oid));
        return RenderedObject{configuration.name,
                              render_ts_configuration(settings.render_options(), configuration)};
      });
}

}  // namespace kt
