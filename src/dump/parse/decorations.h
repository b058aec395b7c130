// The pieces of the decoration parsers (COMMENT ON, ALTER … OWNER TO, GRANT and REVOKE) that other
// parsers (ALTER DEFAULT PRIVILEGES, ALTER TABLE) and tests use on their own. The parsers themselves
// are declared in dump/parse/parsers.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dump/model.h"
#include "sql/privileges.h"

namespace kt {

// Appends (column, comment) to the column comments of the relation (table, else view, else
// materialized view) of `relation`. The relation need not have a column of that name.
Result<void> apply_column_comment(DumpModel& model, const DumpKey& relation, std::string column,
                                  std::string comment);

// The OWNER TO clause that ends an ALTER statement, read from the text after the object kind:
// the reference before it (trimmed) and the role after it (unquoted; whatever follows the role
// is ignored). None when the text has no OWNER TO at top level.
struct OwnerClause {
  std::string_view reference;
  std::string role;

  bool operator==(const OwnerClause&) const = default;
};
std::optional<OwnerClause> owner_clause(std::string_view text);

// Sets the owner of the table, view or materialized view of `key`, or (as pg_dump 15 and older
// write ALTER TABLE for it too) of the sequence.
Result<void> set_relation_owner(DumpModel& model, const DumpKey& key, std::string role);

// Appends the entry and re-sorts the whole list stably: revokes before grants, then by grantee
// (byte order, so PUBLIC's empty name first), then entries without grant option first. This is
// the order in which `diff_acl` lists the entries of a live record.
void append_acl_entry(std::vector<AclEntry>& entries, AclEntry entry);

// The words of a privilege list: split at ",", each piece trimmed and upper-cased (ASCII
// letters only), empty pieces dropped.
std::vector<std::string> privilege_words(std::string_view text);

// The grantee of a GRANT, REVOKE or ALTER DEFAULT PRIVILEGES, read from the text after TO or
// FROM: the text is cut before a top-level WITH (which sets `with_grant_option`; the words after
// it are not read) and trailing ";" are removed; "public" in any ASCII case gives the empty name
// (PUBLIC), any other text is unquoted as one identifier.
struct Grantee {
  std::string name;
  bool with_grant_option = false;

  bool operator==(const Grantee&) const = default;
};
Grantee read_grantee(std::string_view text);

// The action of an ALTER TABLE that sets when a trigger or rule fires: ENABLE [REPLICA |
// ALWAYS] or DISABLE, then TRIGGER or RULE and the object's name.
struct EnabledStateAction {
  std::string enabled;  // the catalog's letter: "O" for ENABLE, "R", "A", or "D" for DISABLE
  bool rule = false;    // RULE rather than TRIGGER
  std::string name;     // unquoted

  bool operator==(const EnabledStateAction&) const = default;
};

// Reads such an action from the text after the relation's name (key words in any ASCII case, a
// trailing ";" allowed); none for any other action, and for the forms that name no single
// object (TRIGGER ALL, TRIGGER USER).
std::optional<EnabledStateAction> read_enabled_state_action(std::string_view action);

// Gives the trigger or rule of `relation` named by the action its enabled state. A trigger the
// dump never created on that relation is a partition's clone of its parent's trigger, whose
// state pg_dump writes when it differs from the parent's: it joins the relation's triggers (in
// name order) as an inherited entry, except the internal triggers behind foreign keys, which the
// tree leaves out. Fails for a relation or a rule the dump never created.
Result<void> apply_enabled_state(DumpModel& model, const DumpKey& relation, EnabledStateAction action);

}  // namespace kt
