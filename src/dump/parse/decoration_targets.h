// The one lookup of the decoration parsers: the record that a COMMENT ON, an ALTER … OWNER TO
// or a GRANT/REVOKE names, found the same way for all three, with the fields of it that a
// decoration may set. A kind a decoration does not apply to, an object the dump never created
// and an object the tree leaves out are told apart, so that no decoration is dropped without a
// word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dump/model.h"
#include "dump/parse/references.h"
#include "error.h"

namespace kt {

// The three decorations a statement of a dump can put on a record.
enum class Decoration { kComment, kOwner, kPrivileges };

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

// The comment fields of a table's constraint named `name` (its primary key, a unique, check or
// exclusion constraint, or a column's NOT NULL) and of the index behind it, which has the
// constraint's name (null for a check or a NOT NULL); both null when the table has none such.
struct ConstraintComments {
  std::optional<std::string>* constraint = nullptr;
  std::optional<std::string>* index = nullptr;
};
ConstraintComments table_constraint_comments(TableDef& table, std::string_view name);

// True when a decoration of this kind of object is read at all; otherwise the statement gets
// "kelpie has no parser for …" with the decoration's own wording.
bool decoration_applies(Decoration decoration, ObjectKind kind);

// The record of `kind` that `reference` (the text between the kind word and IS, OWNER or
// TO/FROM, trimmed) names. A reference that does not parse gives its parser's error; a record
// the dump never created gives an error saying so in the wording of `decoration` ("COMMENT ON
// INDEX for an index the dump never created"). `decoration` must apply to `kind`.
Result<DecorationLookup> find_decoration_target(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                std::string_view reference);

// The same lookup for a kind named by a schema-qualified name (a type, domain, sequence, table,
// view, index, collation, statistics object or text search object), by its schema and name
// already read.
Result<DecorationLookup> find_decoration_target(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                const DumpKey& key);

}  // namespace kt
