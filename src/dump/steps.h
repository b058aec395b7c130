// The dump road's part of each kind of the tree: its write step, which walks its part of the
// dump model, skips what the exclusion tests reject, renders with the kind's renderer and writes
// the files, as the kind's live pass does; the routes of its statements; and the lookup of the
// record a decoration names. Each kind's unit under dump/kinds/ defines one; the registry
// (kinds.h) runs the steps in its order, dispatch takes the routes and the decoration lookup
// the finders.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "dump/parse/object_kinds.h"
#include "dump/route.h"
#include "error.h"

namespace kt {

struct DumpModel;
class OutputTree;
struct Settings;
struct DecorationFound;

// Finds the record of `kind` that a decoration's `reference` names (see decoration_targets.h).
using DecorationFinder = Result<DecorationFound>(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                 std::string_view reference);

// One kind's dump road: `write` the files of its records; `files`, about how many files those
// make (null: none counted ahead); `release`, let go of its records once they are written;
// `routes`, the statements its parsers read; `find`, the record a decoration names (null for a
// kind no decoration names).
struct DumpStep {
  Result<void> (*write)(const Settings& settings, OutputTree& tree, const DumpModel& model);
  size_t (*files)(const DumpModel& model) = nullptr;
  void (*release)(DumpModel& model) = nullptr;
  std::span<const Route> routes = {};
  DecorationFinder* find = nullptr;
};

}  // namespace kt
