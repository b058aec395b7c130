#include "dump/kinds/indexes.h"

#include <optional>
#include <string>
#include <vector>

#include "catalog/indexes.h"
#include "catalog/tables.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_indexes(const Settings& s, const Discoveries& found, OutputTree& tree,
                           const DumpModel& model) {
  return write_table_groups(s, found, tree, model.indexes(), kind_name(TreeKind::kIndexes),
                            [&](const TableIndexes& g) { return render_index_file(s, found, g); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "UNIQUE", "INDEX"}, Action::kParse, parse_create_index},
    {{"CREATE", "INDEX"}, Action::kParse, parse_create_index},
    {{"ALTER", "INDEX"}, Action::kParse, alter_index_attach},
};

// The comment fields of the indexes of `schema` named `name`: the stand-alone indexes of one
// table, else the index of a table's constraint; none when the dump never created such an index.
std::vector<std::optional<std::string>*> index_comments(DumpModel& model, const DumpKey& key) {
  std::vector<std::optional<std::string>*> comments;
  for (IndexDef* index : find_indexes(model, key.first, key.second)) comments.push_back(&index->comment);
  if (!comments.empty()) return comments;
  for (auto it = model.tables().lower_bound(DumpKey{key.first, ""});
       it != model.tables().end() && it->first.first == key.first; ++it)
    if (std::optional<std::string>* comment = table_constraint_comments(it->second, key.second).index) {
      comments.push_back(comment);
      break;
    }
  return comments;
}

Result<DecorationFound> find_index(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  DecorationTarget target{index_comments(model, KT_TRY(qualified_reference(reference)))};
  if (target.comments.empty()) return DecorationFound(Miss::kObject);
  return DecorationFound(target);
}

}  // namespace

const DumpStep kDumpIndexes = counted_step<&IndexStore::indexes>(write_indexes, kRoutes, find_index);

}  // namespace kt
