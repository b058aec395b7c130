// The decorations' lookup of the routine kinds (functions, procedures, aggregates): an overload
// by name and argument types, as a comment, an owner or a grant names it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "catalog/aggregates.h"
#include "catalog/functions.h"
#include "dump/kinds/common.h"
#include "dump/model.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/routines.h"

namespace kt {

// An overload of a routine, looked for in `primary` (whose overloads the definitions note under
// `space`), then, for a grant, in `grant_fallback` when given (pg_dump names an aggregate as a
// function in its grants); the miss is the primary map's.
template <class Def>
DecorationFound routine_target(DumpModel& model, Decoration decoration, Namespace space,
                               std::map<DumpKey, std::vector<Def>>& primary,
                               std::map<DumpKey, std::vector<AggregateDef>>* grant_fallback,
                               const RoutineRef& ref) {
  const DumpKey key{ref.schema, ref.name};
  const std::vector<std::string> arg_types = signature_arg_types(ref.arguments);
  // The overload the definitions note, where it stands with those argument types.
  if (const std::optional<Definition> noted = model.definitions.find({space, ref.schema, ref.name, join(arg_types, ", ")}))
    if (auto list = primary.find(key);
        list != primary.end() && noted->position < list->second.size() &&
        list->second[noted->position].arg_types == arg_types)
      return full_target(list->second[noted->position]);
  auto found = find_overload(primary, key, arg_types);
  if (found) return full_target(**found);
  if (decoration == Decoration::kPrivileges && grant_fallback)
    if (auto other = find_overload(*grant_fallback, key, arg_types)) return full_target(**other);
  return found.error() == OverloadMiss::kNoSuchName ? Miss::kObject : Miss::kOverload;
}

// The finder of a kind of routine overloads (functions, procedures, aggregates), as its
// decorations name them: by name and argument types in `Part`, noted under `Space`; a grant that
// names none of them may name an overload of `GrantFallback` (the aggregates' part) when given.
template <auto Part, Namespace Space, auto GrantFallback = nullptr>
Result<DecorationFound> find_routine(DumpModel& model, Decoration decoration, ObjectKind,
                                     std::string_view reference) {
  const RoutineRef ref = KT_TRY(parse_routine_ref(reference));
  std::map<DumpKey, std::vector<AggregateDef>>* grant_fallback = nullptr;
  if constexpr (GrantFallback != nullptr) grant_fallback = &part_of<GrantFallback>(model);
  return routine_target(model, decoration, Space, part_of<Part>(model), grant_fallback, ref);
}

}  // namespace kt
