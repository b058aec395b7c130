// The dump road: reads a pg_dump plain-text file into the dump model and writes the tree in the
// same steps, order, progress lines, exclusion tests, renderers and writers as the live
// passes, so that a dump of a schema and a live extraction of it give the same files. The run
// around it (the task pool, holding the tree, the commit, the prune and the summary) is the
// one both roads share, in run/road.h.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "dump/model.h"

namespace kt {

class OutputTree;
struct GlobalsDump;

// What the dump run has read before it writes a file: the finished model, what the run found
// in it, and the globals dump when one was given (null otherwise; dump/globals.h, which the
// units that read or let go of it include).
struct DumpRead {
  DumpModel model;
  Discoveries found;
  std::unique_ptr<GlobalsDump> globals;
};

// The reading half of the dump run: reads the dump (`-`: standard input) and, when given, the
// globals dump; builds and finishes the model; with `filter_extension_schemas` finds the dump's
// dedicated extension schemas, which the exclusion tests then skip; warns of what the tree does
// not hold; prints "Output directory: …" and checks the schemas' directory names. Writes
// nothing. Returns the first error.
Result<DumpRead> read_dump_run(const Settings& settings, const std::filesystem::path& dump_path,
                               const std::optional<std::filesystem::path>& globals_dump_path);

// The writing half: the tree of the read dump, kind by kind (each kind of the model let go once
// its files are handed to the writer), then the globals/ tree when a globals dump was read;
// rendering goes on while the run's workers put the files in place. Returns the first error.
Result<void> write_dump_run(const Settings& settings, OutputTree& tree, DumpRead&& read);

// Finds the model's dedicated extension schemas, sorted and without repeats; when there are
// any, prints "Filtering {n} dedicated extension schema(s): {names}" and adds them to the
// run's dedicated extension schemas in `found`. Returns the names.
std::vector<std::string> filter_dump_extension_schemas(Discoveries& found, const DumpModel& model);

// The write steps of the registry's kinds (dump/registry.h), in its order, each after its
// progress line. Returns the first writer error.
Result<void> write_dump_tree(const Settings& settings, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model);

// The same, letting go of each kind of the model once its files are handed to the writer, so
// that the model shrinks as the tree grows; the model is empty of objects after.
Result<void> write_dump_tree(const Settings& settings, const Discoveries& found, OutputTree& tree,
                             DumpModel&& model);

}  // namespace kt
