/*
 * Writes functions or procedures, one file per (schema, name) holding all overloads of that name.
 */
#include "dump/kinds/common.h"

#include <map>
#include <string_view>
#include <vector>

#include "catalog/functions.h"

namespace kt {

Result<void> write_dump_routines(const Settings& settings, const Discoveries& found, OutputTree& tree,
                                 const std::map<DumpKey, std::vector<RoutineDef>>& routines,
                                 std::string_view kind_dir, std::string_view kind_word) {
  // The closing `true` is `skip_empty`: a name whose overloads all render to nothing gets no file.
  return write_entries(
      tree, routines, kind_dir,
      [&](const DumpKey& key) { return !is_schema_excluded(settings, found, key.first); },
      [&](const std::vector<RoutineDef>& overloads) {
        return join_overloads(overloads, [&](const RoutineDef& routine) {
          return render_routine(settings.render_options(), kind_word, routine);
        });
      },
      true);
}

}  // namespace kt
