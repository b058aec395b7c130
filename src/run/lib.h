// The run dispatch: the live run, the dump run and the `globals` run.
#pragma once

#include "base/error.h"
#include "config/cli.h"

namespace kt {

struct Settings;

// Resolves the settings of the command line and runs what they ask for. Each run makes its task
// pool and its output tree once, hands them down, and lets them go when it ends.
Result<void> run(const Cli& cli);

// The dump run's entry: refuses SQL exclusion rules, reports what it reads and hands over to
// the dump import.
Result<void> run_from_dump(const Settings& settings);

// The `globals` run: one connection, the snapshot, the globals tree; or, with both
// --from-dump and --from-globals-dump, the globals tree of the two dumps without a server
// (`run` has refused --from-dump without --from-globals-dump before resolving the settings).
Result<void> run_globals(const Settings& settings);

}  // namespace kt
