// The dump road's part of each kind of the tree: its write step, which walks its part of the
// dump model, skips what the exclusion tests reject, renders with the kind's renderer and writes
// the files, as the kind's live pass does; the routes of its statements; and the lookup of the
// record a decoration names. Each kind's unit under dump/kinds/ defines one; the registry
// (dump/registry.h) binds it to its kind, the dump driver runs the steps in its order, dispatch
// takes the routes and the decoration lookup the finders.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dump/route.h"
#include "layout/object_kinds.h"

namespace kt {

struct DumpModel;
class OutputTree;
struct Discoveries;
struct Settings;
struct DecorationFound;

// Finds the record of `kind` that a decoration's `reference` names (see decoration_targets.h).
using DecorationFinder = Result<DecorationFound>(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                 std::string_view reference);

// One kind's dump road: `write` the files of its records (the settings and what the run found
// say which are excluded); `files`, about how many files those
// make (null: none counted ahead); `release`, let go of its records once they are written;
// `routes`, the statements its parsers read; `find`, the record a decoration names (null for a
// kind no decoration names); `roles`, add the roles its records name (owners and grantees: the
// roles a dump run writes globals/roles files for); `schemas`, add the schemas its records lie
// in (a schema an extension made is told from one in use by them). Null adds none.
struct DumpStep {
  Result<void> (*write)(const Settings& settings, const Discoveries& found, OutputTree& tree,
                        const DumpModel& model);
  size_t (*files)(const DumpModel& model) = nullptr;
  void (*release)(DumpModel& model) = nullptr;
  std::span<const Route> routes = {};
  DecorationFinder* find = nullptr;
  void (*roles)(const DumpModel& model, std::set<std::string>& roles) = nullptr;
  void (*schemas)(const DumpModel& model, std::vector<std::string>& used) = nullptr;
};

// One kind's step with its progress line.
struct DumpStepRow {
  std::string_view progress;
  const DumpStep* step;
};

// Every kind's step, in the layout's order (the registry's, dump/registry.h): for the units that
// walk the kinds without naming one.
std::span<const DumpStepRow> dump_step_rows();

}  // namespace kt
