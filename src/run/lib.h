// The run dispatch: the live run, the dump run and the `globals` run.
#pragma once

#include "base/error.h"
#include "config/cli.h"

namespace kt {

// Runs what the command line asks for. Each run makes its task pool and its output tree once,
// hands them down, and lets them go when it ends.
Result<void> run(const Cli& cli);

// The dump run's entry: resolves the settings, refuses SQL exclusion rules, reports what it
// reads and hands over to the dump import.
Result<void> run_from_dump(Cli cli);

// The `globals` run: one connection, the snapshot, the globals tree; or, with both
// --from-dump and --from-globals-dump, the globals tree of the two dumps without a server.
Result<void> run_globals(const Cli& cli);

}  // namespace kt
