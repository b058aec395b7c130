/*
 * Renders an extended statistics object as a create statement followed by its target, owner and
 * comment statements, which name the object and so must come after it. The kind letters of the
 * server catalog are turned into the words of the create statement by a separate function, whose
 * result the caller stores in the record.
 */
#include "catalog/statistics.h"

#include <fmt/format.h>

#include "base/text.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

std::vector<std::string> statistics_kind_words(std::string_view kind_letters) {
  std::vector<std::string> words;
  // "f,d" gives ndistinct, dependencies; "e" alone gives an empty list.
  if (kind_letters.find('d') != std::string_view::npos) words.emplace_back("ndistinct");
  if (kind_letters.find('f') != std::string_view::npos) words.emplace_back("dependencies");
  if (kind_letters.find('m') != std::string_view::npos) words.emplace_back("mcv");
  return words;
}

std::string render_statistics(const RenderOptions& options, const StatisticsDef& statistics) {
  const std::string name = qualified_name(statistics.schema, statistics.name);
  std::string out = fmt::format("create statistics\t{}\n", name);
  // Statistics on a single expression have no kind words, and CREATE STATISTICS accepts no kind
  // list for them.
  if (!statistics.kinds.empty()) out += fmt::format("\t\t\t\t({})\n", join(statistics.kinds, ", "));
  // The columns, quoted, then the expressions text as it stands (cutting it at ", " and
  // joining the pieces again gives the same text).
  std::vector<std::string> items;
  items.reserve(statistics.column_names.size() + 1);
  for (const std::string& column : statistics.column_names) items.push_back(quote_ident(column));
  // Already SQL text: quoting it would turn the expressions into one column name.
  if (statistics.expressions) items.push_back(*statistics.expressions);
  out += fmt::format("\ton\t\t\t{}", join(items, ", "));
  out += fmt::format("\n\tfrom\t\t\t{};\n", qualified_name(statistics.table_schema, statistics.table_name));
  // Tests for presence, not value: a target of 0 is still written.
  if (statistics.target)
    out += fmt::format("\nalter statistics\t{}\n\tset statistics\t{};\n", name, *statistics.target);
  if (!options.no_owner) out += owner_line("statistics", name, statistics.owner);
  if (statistics.comment)
    out +=
        fmt::format("\ncomment on statistics\t{}\n\tis\t\t{};\n", name, quote_literal(*statistics.comment));
  return out;
}

}  // namespace kt
