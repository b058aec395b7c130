/*
 * Turns the gathered index records of a relation into the SQL text of its index file, and works
 * out which of them take up partitions' indexes that are made apart. `add_taken_indexes` must fill
 * the `takes` lists before rendering, since the attach statements come from them.
 * `render_index_file` drops the takes on excluded partitions and hands the rest to
 * `render_indexes`, which puts every definition ahead of the statements that refer to an index by
 * name.
 */
#include "catalog/indexes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "catalog/index_names.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

std::string terminated_statement(std::string_view definition) {
  const std::string_view trimmed = trim_unicode(definition);
  // Only the end is cut: leading white space stays.
  const size_t end =
      trimmed.empty() ? 0 : static_cast<size_t>(trimmed.data() + trimmed.size() - definition.data());
  // A definition that is empty or all white space has `end` 0 and comes out as a lone ";".
  std::string out(definition.substr(0, end));
  if (!out.ends_with(';')) out += ';';
  return out;
}

std::string render_indexes(const TableIndexes& group) {
  std::vector<std::string> items;
  items.reserve(group.indexes.size() * 2);
  for (const IndexDef& index : group.indexes) {
    // A partitioned table's index names its table after ON ONLY; a valid one is made on the
    // whole hierarchy at once, which makes every partition's index too.
    std::string definition =
        index.only ? index.definition : replace_in_code(index.definition, " ON ONLY ", " ON ", true);
    // The words go right after the head, so `CREATE UNIQUE INDEX a ON t` becomes `CREATE UNIQUE
    // INDEX IF NOT EXISTS a ON t`; a definition that starts with neither head stays as it is.
    if (index.if_not_exists)
      for (std::string_view head : {"CREATE INDEX ", "CREATE UNIQUE INDEX "})
        if (definition.starts_with(head)) {
          definition.insert(head.size(), "IF NOT EXISTS ");
          break;
        }
    items.push_back(terminated_statement(definition));
  }
  // Both names are pasted in unchanged, so callers pass them already quoted and qualified.
  auto attach = [&](std::string_view parent, std::string_view index) {
    items.push_back(fmt::format("alter index\t\t{}\n\tattach partition\t{};", parent, index));
  };
  for (const IndexDef& index : group.indexes)
    if (!index.attached_to.empty()) attach(index.attached_to, qualified_name(group.schema, index.name));
  for (const IndexDef& index : group.indexes)
    for (const TakenIndex& taken : index.takes) attach(taken.parent, taken.index);
  for (const IndexDef& index : group.indexes)
    for (const auto& [column, target] : index.column_statistics)
      items.push_back(fmt::format("alter index\t\t{}\n\talter column\t{} set statistics {};",
                                  qualified_name(group.schema, index.name), column, target));
  const std::string table = qualified_name(group.schema, group.table);
  if (!group.replica_identity_index.empty())
    items.push_back(fmt::format("alter table\t\t{}\n\treplica identity\tusing index {};", table,
                                quote_ident(group.replica_identity_index)));
  if (!group.cluster_index.empty())
    items.push_back(
        fmt::format("alter table\t\t{}\n\tcluster on\t{};", table, quote_ident(group.cluster_index)));
  // Tests that a comment is present, not that it has text: an empty one still gets its statement.
  for (const IndexDef& index : group.indexes)
    if (index.comment)
      items.push_back(fmt::format("comment on index\t{}\n\tis\t\t{};",
                                  qualified_name(group.schema, index.name), quote_literal(*index.comment)));
  return join(items, "\n") + "\n";
}

std::string render_index_file(const Settings& settings, const Discoveries& found, const TableIndexes& group) {
  auto excluded = [&](const TakenIndex& taken) {
    return is_schema_excluded(settings, found, taken.schema) ||
           is_object_excluded(settings, found, taken.schema, taken.table);
  };
  const bool any_excluded = std::any_of(group.indexes.begin(), group.indexes.end(), [&](const IndexDef& index) {
    return std::any_of(index.takes.begin(), index.takes.end(), excluded);
  });
  if (!any_excluded) return render_indexes(group);
  // The group is const, so the takes are cut from a copy, made only when something is excluded.
  TableIndexes written = group;
  for (IndexDef& index : written.indexes) std::erase_if(index.takes, excluded);
  return render_indexes(written);
}

bool server_names_partition_index(std::string_view table, std::string_view index, std::string_view definition) {
  // Where the server's name cannot be told the optional is empty and equals no name, so such an
  // index counts as one with a name of its own.
  return server_index_name(table, definition) == index;
}

void add_taken_indexes(const std::map<NameKey, NameKey>& left_to_server, const std::vector<PartitionIndexLink>& apart,
                       const std::function<IndexDef*(const NameKey&)>& find) {
  std::vector<IndexDef*> takers;
  for (const PartitionIndexLink& link : apart) {
    NameKey maker = link.parent;
    // Each step goes up one level of partitions, so there are never more steps than entries.
    for (size_t steps = 0; steps <= left_to_server.size(); ++steps) {
      // With p2_idx -> p1_idx and p1_idx -> t_idx in the map, a link whose parent is p2_idx climbs
      // to t_idx in two steps, and the third lookup ends the loop.
      auto up = left_to_server.find(maker);
      if (up == left_to_server.end()) break;
      maker = up->second;
    }
    IndexDef* taker = find(maker);
    if (!taker) continue;
    // The parent recorded is the direct one from the link, not `maker`: the file of `maker`
    // attaches the index at its own level of the hierarchy.
    taker->takes.push_back(TakenIndex{qualified_name(link.parent.first, link.parent.second),
                                      qualified_name(link.index.first, link.index.second), link.table.first,
                                      link.table.second});
    // An index that takes several is listed several times, which only repeats its sort. The
    // pointers from `find` must stay valid until then.
    takers.push_back(taker);
  }
  for (IndexDef* taker : takers)
    std::sort(taker->takes.begin(), taker->takes.end(), [](const TakenIndex& a, const TakenIndex& b) {
      return std::tie(a.index, a.parent) < std::tie(b.index, b.parent);
    });
}

}  // namespace kt
