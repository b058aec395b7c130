// The decorations' lookup of the routine kinds (functions, procedures, aggregates): an overload
// by name and argument types, as a comment, an owner or a grant names it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/common.h"
#include "dump/kinds/procedures.h"
#include "dump/model.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/routines.h"

namespace kt {

// An overload of a routine, looked for in `primary`, then, for a grant, among the aggregates
// (pg_dump names an aggregate as a function in its grants); the miss is the primary map's.
template <class Def>
DecorationFound routine_target(DumpModel& model, Decoration decoration,
                               std::map<DumpKey, std::vector<Def>>& primary, const RoutineRef& ref) {
  const DumpKey key{ref.schema, ref.name};
  const std::vector<std::string> arg_types = signature_arg_types(ref.arguments);
  // The overload the definitions note, where it stands with those argument types.
  Namespace space = Namespace::kAggregate;
  if constexpr (!std::is_same_v<Def, AggregateDef>)
    space = &primary == &model.procedures() ? Namespace::kProcedure : Namespace::kFunction;
  if (const std::optional<Definition> noted = model.definitions.find({space, ref.schema, ref.name, join(arg_types, ", ")}))
    if (auto list = primary.find(key);
        list != primary.end() && noted->position < list->second.size() &&
        list->second[noted->position].arg_types == arg_types)
      return full_target(list->second[noted->position]);
  auto found = find_overload(primary, key, arg_types);
  if (found) return full_target(**found);
  if constexpr (!std::is_same_v<Def, AggregateDef>) {
    if (decoration == Decoration::kPrivileges)
      if (auto aggregate = find_overload(model.aggregates(), key, arg_types)) return full_target(**aggregate);
  }
  return found.error() == OverloadMiss::kNoSuchName ? Miss::kObject : Miss::kOverload;
}

// The finder of a kind of routine overloads (functions, procedures, aggregates), as its
// decorations name them: by name and argument types.
template <auto Part>
Result<DecorationFound> find_routine(DumpModel& model, Decoration decoration, ObjectKind,
                                     std::string_view reference) {
  return routine_target(model, decoration, part_of<Part>(model), KT_TRY(parse_routine_ref(reference)));
}

}  // namespace kt
