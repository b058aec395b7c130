// The run dispatch: the live run, the dump run and the `globals` run.
#pragma once

#include <memory>

#include "cli.h"
#include "error.h"

namespace kt {

// Where a run leaves its settings when it ends, with the trackers of every file it wrote,
// rather than freeing them: a process about to exit need not take tens of thousands of
// entries apart one by one. Without one, the settings go with the run as usual.
using KeepAlive = std::shared_ptr<const void>;

// Runs what the command line asks for.
Result<void> run(const Cli& cli, KeepAlive* keep_alive = nullptr);

// The dump run's entry: resolves the settings, refuses SQL exclusion rules, reports what it
// reads and hands over to the dump import.
Result<void> run_from_dump(Cli cli, KeepAlive* keep_alive = nullptr);

// The `globals` run: one connection, the snapshot, the globals tree; or, with both
// --from-dump and --from-globals-dump, the globals tree of the two dumps without a server.
Result<void> run_globals(const Cli& cli);

}  // namespace kt
