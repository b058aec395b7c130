// The one lookup of the decoration parsers: the record that a COMMENT ON, an ALTER … OWNER TO
// or a GRANT/REVOKE names, found the same way for all three, with the fields of it that a
// decoration may set. A kind a decoration does not apply to, an object the dump never created
// and an object the tree leaves out are told apart, so that no decoration is dropped without a
// word.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "dump/model.h"
#include "dump/parse/references.h"
#include "dump/parse/routines.h"

namespace kt {

// The fields of the record found that the decorations set; null where the record has none.
// The comment is that of every record of the name (a dump holds one; a hand-made one may hold
// two indexes or triggers of one name on one table).
struct DecorationTarget {
  std::vector<std::optional<std::string>*> comments;
  std::string* owner = nullptr;
  std::vector<AclEntry>* privileges = nullptr;
  // The privileges are statements to replay in dump order (the implicit schema public), not
  // entries kept in `append_acl_entry` order.
  bool privileges_in_statement_order = false;
};

// An object the dump holds that the tree leaves out on purpose (the sequence of an identity
// column, whose decorations pg_dump writes apart): its decoration is dropped.
struct SkippedTarget {};

// What the lookup found: the record, an object left out on purpose, or the error that names
// what the dump never created.
using DecorationLookup = std::variant<DecorationTarget, SkippedTarget>;

// Why a kind's finder found nothing.
enum class Miss {
  kObject,    // no record of that name
  kOverload,  // a routine of that name, but none with those argument types
  kRelation,  // (triggers) no trigger at all on the relation named
};

// What a kind's finder (its dump step's `find`) found: the record, an object left out on
// purpose, or why it found nothing, which the lookup words for the decoration.
struct DecorationFound {
  template <class Found>
  DecorationFound(Found found) : value(std::move(found)) {}  // NOLINT(google-explicit-constructor)
  std::variant<DecorationTarget, SkippedTarget, Miss> value;
};

// The target of a record with all three decorations, or with some of them (null fields).
template <class Def>
DecorationTarget full_target(Def& def) {
  return DecorationTarget{{&def.comment}, &def.owner, &def.privileges};
}
template <class Def>
DecorationTarget owned_target(Def& def) {
  return DecorationTarget{{&def.comment}, &def.owner, nullptr};
}
template <class Def>
DecorationTarget comment_target(Def& def) {
  return DecorationTarget{{&def.comment}, nullptr, nullptr};
}

// The record of a map keyed by (schema, name), its target made by `target`.
template <class Def>
DecorationFound keyed_target(std::map<DumpKey, Def>& records, const DumpKey& key, DecorationTarget (*target)(Def&)) {
  auto found = records.find(key);
  if (found == records.end()) return Miss::kObject;
  return target(found->second);
}

// True when a decoration of this kind of object is read at all; otherwise the statement gets
// "kelpie has no parser for …" with the decoration's own wording.
bool decoration_applies(Decoration decoration, ObjectKind kind);

// The record of `kind` that `reference` (the text between the kind word and IS, OWNER or
// TO/FROM, trimmed) names. A reference that does not parse gives its parser's error; a record
// the dump never created gives an error saying so in the wording of `decoration` ("COMMENT ON
// INDEX for an index the dump never created"). `decoration` must apply to `kind`.
Result<DecorationLookup> find_decoration_target(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                std::string_view reference);

}  // namespace kt
