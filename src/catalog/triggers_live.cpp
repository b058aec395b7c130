/*
 * Reads user-defined triggers in one query and writes one file per relation that has any to write.
 * Rows are first gathered into a map keyed by schema and table, then the groups are tested against
 * the exclusions, rendered and written in the map's key order. Since decoding finishes before the
 * first write, an unreadable column ends the pass with no trigger file written.
 */
#include "catalog/triggers_live.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "base/console.h"
#include "base/name_key.h"
#include "base/text.h"
#include "catalog/indexes.h"
#include "catalog/query_pieces_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

// The parent is joined with a left join because a trigger without one has "tgparentid" 0 and
// matches no row; an inner join would lose it. For such a row the first half of the "or" is
// already true, so the NULL state of the missing parent does not matter. A clone passes when its
// state differs: parent "O" with clone "D" is returned, "O" with "O" is not.
std::string trigger_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"t\".\"tgname\" \"trigger_name\",\n"
         "\t\t\t\"pg_get_triggerdef\" (\"t\".\"oid\") \"definition\",\n" +
         description_column("pg_catalog.pg_trigger", "\"t\".\"oid\"") + " \"comment\",\n" +
         "\t\t\t\"t\".\"tgenabled\"::text \"enabled\",\n"
         "\t\t\t\"t\".\"tgparentid\" <> 0 \"inherited\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_trigger\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"t\".\"tgrelid\" = \"c\".\"oid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"c\".\"relnamespace\" = \"n\".\"oid\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_trigger\" \"p\"\n"
         "\t\ton\t\"p\".\"oid\" = \"t\".\"tgparentid\"\n"
         "\twhere\t\tnot \"t\".\"tgisinternal\"\n"
         "\t\tand\t(\"t\".\"tgparentid\" = 0 or \"t\".\"tgenabled\" <> \"p\".\"tgenabled\")\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 3\n";
}

Result<void> extract_triggers(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kTriggers));
  const std::vector<Row> rows = KT_TRY(client.query(trigger_query()));

  // Every row is gathered before any test; each relation's list keeps the query's name order.
  std::map<NameKey, std::vector<TriggerDef>> groups;
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text("schema"));
    std::string table = KT_TRY(row.text("table_name"));
    TriggerDef trigger;
    trigger.name = KT_TRY(row.text("trigger_name"));
    trigger.definition = KT_TRY(row.text("definition"));
    trigger.comment = KT_TRY(row.opt_text("comment"));
    trigger.enabled = KT_TRY(row.text("enabled"));
    trigger.inherited = KT_TRY(row.boolean("inherited"));
    // The first trigger of a relation creates its group and later ones are appended. The names are
    // moved into the key last, after all columns have been read.
    groups[NameKey{std::move(schema), std::move(table)}].push_back(std::move(trigger));
  }

  for (auto& [key, triggers] : groups) {
    const auto& [schema, table] = key;
    // The test is made once per relation, so an exclusion drops its triggers together.
    if (is_schema_excluded(settings, found, schema) || is_object_excluded(settings, found, schema, table))
      continue;
    // The map key is const, so the names are copied, while the trigger list is moved out; the map
    // entry is not used again.
    const TableTriggers group{schema, table, std::move(triggers)};
    KT_TRY(write_object_file(tree, schema, kind_name(TreeKind::kTriggers), table, render_triggers(group)));
  }
  return {};
}

}  // namespace kt
