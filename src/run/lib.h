// The run dispatch: the live run, the dump run and the `globals` run.
#pragma once

#include <memory>

#include "base/error.h"
#include "config/cli.h"

namespace kt {

class OutputTree;
struct Settings;

// Resolves the settings of the command line and runs what they ask for. With `finished_tree`, the live and
// the dump run make their output tree there, so that it outlives the run with its record of every file
// written (tens of thousands of entries for a large database) and the caller decides when it goes (see main);
// without, the tree goes with the run.
Result<void> run(const Cli& cli, std::unique_ptr<OutputTree>* finished_tree = nullptr);

// The dump run's entry: refuses SQL exclusion rules, reports what it reads and hands over to
// the dump import. `finished_tree` as for `run`.
Result<void> run_from_dump(const Settings& settings, std::unique_ptr<OutputTree>* finished_tree = nullptr);

// The `globals` run: one connection, the snapshot, the globals tree; or, with both
// --from-dump and --from-globals-dump, the globals tree of the two dumps without a server.
Result<void> run_globals(const Settings& settings);

}  // namespace kt
