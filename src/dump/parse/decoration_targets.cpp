/*
 * Resolves the object that a decoration statement names to the model fields it may set. A table of
 * kinds says which decorations apply, and the dump step of the kind supplies the finder that reads
 * the reference and searches the model. The finder reports only why it found nothing; the wording
 * for the user is made here, from the decoration, the kind and that reason. Errors that start with
 * "internal error" point to a mistake in the tables or the caller, not in the dump.
 */
#include "dump/parse/decoration_targets.h"

#include <fmt/format.h>

#include <variant>

#include "dump/steps.h"
#include "layout/kinds.h"
#include "dump/sql.h"

namespace kt {

namespace {

// The decorations each kind of record takes, and how the messages name such a record: the
// layout's word on it.
const DecoratedKind* decorated_kind(ObjectKind kind) {
  for (const DecoratedKind& entry : kDecoratedKinds)
    if (entry.kind == kind) return &entry;
  // Null means that the kind takes no decoration at all.
  return nullptr;
}

// The error of a lookup that found nothing, in the wording of the decoration.
Error missing(Decoration decoration, ObjectKind kind, Miss miss) {
  // Messages about a foreign table use the word for a table, while the noun still comes from the
  // kind's own entry.
  const std::string_view word =
      kind == ObjectKind::kForeignTable ? object_kind_word(ObjectKind::kTable) : object_kind_word(kind);
  // The entry is not checked for null: `find_decoration_target` has already refused kinds without
  // one.
  const std::string_view noun = miss == Miss::kRelation ? "a relation" : decorated_kind(kind)->noun;
  const bool text_search =
      kind == ObjectKind::kTextSearchDictionary || kind == ObjectKind::kTextSearchConfiguration;
  switch (decoration) {
    case Decoration::kComment:
      if (miss == Miss::kOverload) return Error(fmt::format("COMMENT ON {} names an overload the dump never created", word));
      return Error(fmt::format("COMMENT ON {} for {} the dump never created", word, noun));
    case Decoration::kOwner:
      if (miss == Miss::kOverload) return Error(fmt::format("ALTER {} … OWNER TO names an unknown overload", word));
      if (text_search) return Error(fmt::format("ALTER {} … OWNER TO for an unknown object", word));
      return Error(fmt::format("ALTER {} … OWNER TO for {} the dump never created", word, noun));
    case Decoration::kPrivileges:
      // A routine gets this one message whether its name or only its overload is unknown.
      if (kind == ObjectKind::kFunction || kind == ObjectKind::kProcedure)
        return Error("GRANT/REVOKE names a routine overload the dump never created");
      if (kind == ObjectKind::kAggregate)
        return Error(miss == Miss::kOverload ? "GRANT/REVOKE names an aggregate overload the dump never created"
                                             : "GRANT/REVOKE for an aggregate the dump never created");
      return Error(fmt::format("GRANT/REVOKE ON {} for {} the dump never created", word, noun));
  }
  return Error("internal error: an unknown decoration");
}

}  // namespace

bool decoration_applies(Decoration decoration, ObjectKind kind) {
  const DecoratedKind* entry = decorated_kind(kind);
  if (!entry) return false;
  switch (decoration) {
    case Decoration::kComment:
      return entry->comment;
    case Decoration::kOwner:
      return entry->owner;
    case Decoration::kPrivileges:
      return entry->privileges;
  }
  return false;
}

Result<DecorationLookup> find_decoration_target(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                std::string_view reference) {
  // `comment_on`, `set_owner` and `grant_on` ask this first and fail in their own words, so this
  // error shows a caller that did not.
  if (!decoration_applies(decoration, kind))
    return fail(fmt::format("internal error: {} takes no such decoration", object_kind_word(kind)));
  const KindLayout* entry = kind_decorated_by(kind);
  // The step is picked by position, so the rows must stand in the order of the layout ids. A kind
  // without a layout entry and a step without a finder end in the same error.
  DecorationFinder* find = entry ? dump_step_rows()[static_cast<size_t>(entry->id)].step->find : nullptr;
  if (!find) return fail(fmt::format("internal error: no decoration lookup for {}", object_kind_word(kind)));
  const DecorationFound found = KT_TRY(find(model, decoration, kind, reference));
  if (const Miss* miss = std::get_if<Miss>(&found.value)) return std::unexpected(missing(decoration, kind, *miss));
  if (std::holds_alternative<SkippedTarget>(found.value)) return DecorationLookup(SkippedTarget{});
  // With the other two alternatives ruled out, `std::get` cannot throw. The target is a copy, but
  // its pointers lead into the model, so use it before records there are moved or erased.
  return DecorationLookup(std::get<DecorationTarget>(found.value));
}

}  // namespace kt
