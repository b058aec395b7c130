#include "run/road.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/task_pool.h"
#include "config/settings.h"
#include "output/tree.h"

namespace kt {

std::string partial_tree_error(size_t failures) {
  return fmt::format("{} extraction pass(es) failed; the tree is partial (see above)", failures);
}

Result<void> run_road(const Settings& settings, Road& road, RunScope scope) {
  road.announce();
  TaskPool workers(road.helpers() + writing_workers());
  OutputTree tree(settings.output_dir, road.write_mode(), &workers);
  return run_road_into(settings, road, tree, scope);
}

Result<void> run_road_into(const Settings& settings, Road& road, OutputTree& tree, RunScope scope) {
  // The tree is held from here on; a staged tree changes only once the run has succeeded.
  OutputRun output = KT_TRY(OutputRun::open(tree));
  // The road lets go of what it holds before the tree is committed or undone, an error or an
  // exception (memory that ran out) ending the run or not.
  struct Closing {
    Road& road;
    ~Closing() { road.close(); }
  } closing{road};
  KT_TRY(road.prepare());
  const RoadWritten written = KT_TRY(road.write(tree));

  if (scope == RunScope::globals) {
    KT_TRY(output.commit());
    warn_of_stale_files(settings, tree, {}, StaleScope::globals);
    print_out("Globals extraction complete.");
    return {};
  }
  KT_TRY(output.commit([&] { return prune_stale_files(settings, tree, written.spared); }));
  if (!settings.prune) warn_of_stale_files(settings, tree, written.spared);
  print_write_summary(tree);
  if (written.failures.empty()) {
    print_out("Schema extraction complete.");
    return {};
  }
  print_err(*failure_summary(written.failures));
  return fail(partial_tree_error(written.failures.size()));
}

}  // namespace kt
