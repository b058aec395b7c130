// The run dispatch: the live run, the dump run and the `globals` run.
#pragma once

#include <memory>

#include "base/error.h"
#include "config/cli.h"
#include "run/road.h"

namespace kt {

struct Settings;

// Resolves the settings of the command line and runs what they ask for: each run is the run of
// one road (run/road.h), which makes its task pool and its output tree once.
Result<void> run(const Cli& cli);

// The dump run's entry: refuses SQL exclusion rules, then runs the dump road.
Result<void> run_from_dump(const Settings& settings);

// The dump road of `settings.from_dump` (and `settings.from_globals_dump`, when given), which
// must outlive it.
std::unique_ptr<Road> dump_road(const Settings& settings);

// The `globals` run: one connection, the snapshot, the globals tree; or, with both
// --from-dump and --from-globals-dump, the globals tree of the two dumps without a server
// (`run` has refused --from-dump without --from-globals-dump before resolving the settings).
Result<void> run_globals(const Settings& settings);

}  // namespace kt
