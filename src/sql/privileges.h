// Object privileges: the access-list items read from the catalog, the difference between an
// object's access list and the defaults of its kind, and the grant/revoke statements that
// show that difference.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// One row of an exploded access list.
struct AclItem {
  std::string grantee;         // role name; empty for PUBLIC
  std::string privilege_type;  // upper-case keyword as the server spells it: SELECT, ALTER SYSTEM
  bool is_grantable = false;   // held with grant option

  bool operator==(const AclItem&) const = default;
};

// The access lists of one object.
struct ObjectAcl {
  std::vector<AclItem> actual;    // the object's own access list
  std::vector<AclItem> defaults;  // the default access list of its kind for its owner

  bool operator==(const ObjectAcl&) const = default;
};

// One grant or revoke stored on an object record.
struct AclEntry {
  std::string grantee;                  // empty for PUBLIC
  std::vector<std::string> privileges;  // lower-case keywords in privilege order, or {"all"}
  bool is_grant = true;                 // false for a revoke
  bool with_grant_option = false;       // meaningful for grants only

  bool operator==(const AclEntry&) const = default;
};

// Rank of an upper-case privilege keyword (SELECT 0 ... ALTER SYSTEM 14, exact and
// case-sensitive); any other text ranks after all of them (UINT64_MAX).
uint64_t privilege_rank(std::string_view keyword);

// Privilege ordering: by rank, then by the bytes of the name. True when `a` sorts before `b`.
bool privilege_order(std::string_view a, std::string_view b);

// Sorts the names stably by privilege_order. When they are exactly the (non-empty) full set,
// the result is {"all"}; otherwise the sorted names, each lower-cased, duplicates kept.
// An empty full set never collapses to "all" (ALL itself still becomes "all").
std::vector<std::string> normalize_privileges(std::vector<std::string> privileges,
                                              const std::vector<std::string>& full_set);

// The non-default privileges of an object: first one revoke per grantee (byte order, PUBLIC
// first) of the default privileges it no longer holds, then per grantee the grants beyond the
// defaults (one entry without, then one with grant option). Only names are compared. Empty
// when the lists agree.
std::vector<AclEntry> diff_acl(const std::vector<AclItem>& actual, const std::vector<AclItem>& defaults);

// The entries that turn the access list `base` into `actual`, in the order of diff_acl, with
// `full_set` the privileges that make "all". Unlike diff_acl the grant option counts: a
// privilege that `base` holds without it and `actual` with it is a grant with grant option.
// (The bases this serves never hold a grant option, so none is ever revoked.)
std::vector<AclEntry> diff_acl_from(const std::vector<AclItem>& actual, const std::vector<AclItem>& base,
                                    const std::vector<std::string>& full_set);

// One statement:
//   "\ngrant {privs} on {kind} {name} to {grantee}[ with grant option];\n"
//   "\nrevoke {privs} on {kind} {name} from {grantee};\n"
// with the privileges joined by ", " and the grantee "public" for PUBLIC, else quoted with
// inner double quotes doubled. `kind` (the word after "on") and `name` (already quoted and
// qualified) are used unchanged.
std::string render_grant(std::string_view kind, std::string_view name, const AclEntry& entry);

// Appends render_grant of each entry, in order, to `out`.
void append_privileges(std::span<const AclEntry> entries, std::string_view kind, std::string_view name,
                       std::string& out);

}  // namespace kt
