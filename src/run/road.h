// The run both roads share: it makes the task pool and the output tree, holds the tree, lets
// the road read its source and write the kinds and the globals, then commits, prunes and tells
// the summary. The roads (run/driver.h: the live server; run/lib.cpp: a pg_dump file, and the
// `globals` runs) differ only in where the records come from.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "output/output.h"
#include "run/extract.h"

namespace kt {

struct Settings;

// What a road's writing leaves to the end of the run.
struct RoadWritten {
  std::vector<PassFailure> failures;  // the passes that failed (only with --continue-on-error)
  std::set<std::string> spared;       // the kind directories whose earlier files prune keeps
};

// Where a run's records come from. The run calls, in this order: `announce`, before the tree is
// held; `prepare`, once it is held (reading the source, what the run finds in it, the checks
// that come before any file); `write`, the kinds in order and then the globals; `close`, however
// the run ends.
class Road {
 public:
  virtual ~Road() = default;
  // The workers the road needs beside those that write the files (the live road's connections,
  // the dump road's render helpers).
  virtual size_t helpers() const { return 0; }
  virtual WriteMode write_mode() const { return WriteMode::staged; }
  virtual void announce() {}
  virtual Result<void> prepare() = 0;
  virtual Result<RoadWritten> write(OutputTree& tree) = 0;
  // Lets go of what the road holds (its connections, its model): called as the run ends, before
  // a failed run's tree is undone, which needs memory that a run out of it only then has again.
  virtual void close() noexcept {}
};

// What a run writes: the schema tree (its prune, stale-file warning, summary and "Schema
// extraction complete."), or only the globals/ tree ("Globals extraction complete.").
enum class RunScope { schema, globals };

// The run of `road`: its announcement, its task pool (the road's helpers and the writing
// workers: the one place a run's pool is sized), its output tree, and the steps of
// `run_road_into`.
Result<void> run_road(const Settings& settings, Road& road, RunScope scope = RunScope::schema);

// The run into a tree the caller made, without the announcement (the tests read the tree's
// summary after): holds the tree, prepares, writes, then commits and ends as `scope` says.
Result<void> run_road_into(const Settings& settings, Road& road, OutputTree& tree,
                           RunScope scope = RunScope::schema);

// "{n} extraction pass(es) failed; the tree is partial (see above)".
std::string partial_tree_error(size_t failures);

}  // namespace kt
