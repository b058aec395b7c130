/*
 * Turns default-privilege records into "alter default privileges" statements. Records are grouped
 * by role and object type, and each group splits into the built-in privileges and the stored ones.
 * The statements come from the difference between the two lists, or from the stored list against
 * an empty base when a schema is given. Two small helpers decide which records to keep and reduce
 * a record to its grant key.
 */
#include "catalog/default_privileges.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"
#include "sql/privileges.h"

namespace kt {

namespace {

// Rank of an object-type code in the statement order; unknown codes last.
int objtype_rank(std::string_view objtype) {
  static constexpr std::string_view kOrder[] = {"r", "S", "f", "T", "n"};
  auto found = std::find(std::begin(kOrder), std::end(kOrder), objtype);
  // A code not in the list leaves find at the end, which gives rank 5, after the known ranks 0 to
  // 4.
  return static_cast<int>(found - std::begin(kOrder));
}

// The word after "on" for an object-type code; nullopt for a code without one.
std::optional<std::string_view> objtype_word(std::string_view objtype) {
  if (objtype == "r") return "tables";
  if (objtype == "S") return "sequences";
  if (objtype == "f") return "functions";
  if (objtype == "T") return "types";
  if (objtype == "n") return "schemas";
  return std::nullopt;
}

using GroupKey = std::pair<std::string, std::string>;  // (for_role, objtype)

// Sorts by role, then by statement rank. The code itself comes last because unknown codes share
// rank 5, and without it the map would merge two of them into one group.
struct GroupOrder {
  bool operator()(const GroupKey& a, const GroupKey& b) const {
    return std::forward_as_tuple(a.first, objtype_rank(a.second), a.second) <
           std::forward_as_tuple(b.first, objtype_rank(b.second), b.second);
  }
};

struct Group {
  std::vector<std::string> full_set;  // the built-in privilege names, distinct, first-seen order
  std::vector<AclItem> built_in;      // kind "d"
  std::vector<AclItem> stored;        // kind "a"
};

}  // namespace

std::string render_default_privileges(std::optional<std::string_view> schema,
                                      std::span<const DefaultPrivilegeRecord> records) {
  std::map<GroupKey, Group, GroupOrder> groups;
  for (const DefaultPrivilegeRecord& record : records) {
    Group& group = groups[GroupKey{record.for_role, record.objtype}];
    AclItem item{record.grantee, record.privilege_type, record.is_grantable};
    if (record.kind == "a") {
      group.stored.push_back(std::move(item));
      continue;
    }
    // Only built-in records feed the full set; stored ones have already left the loop. A privilege
    // held by several grantees is listed once.
    if (std::find(group.full_set.begin(), group.full_set.end(), record.privilege_type) ==
        group.full_set.end())
      group.full_set.push_back(record.privilege_type);
    group.built_in.push_back(std::move(item));
  }

  std::string schema_clause = schema ? fmt::format("in schema {} ", quote_ident(*schema)) : std::string();
  std::vector<std::string> statements;
  for (const auto& [key, group] : groups) {
    const auto& [for_role, objtype] = key;
    std::optional<std::string_view> word = objtype_word(objtype);
    // A code without a word cannot be put into a statement, so its group yields no output and no
    // error.
    if (!word) continue;
    // A role-wide list stands in for the built-in default; a schema's list is added to the
    // role-wide one (or the built-in default), so everything it holds is its own.
    const std::vector<AclItem> base = schema ? std::vector<AclItem>() : group.built_in;
    for (const AclEntry& entry : diff_acl_from(group.stored, base, group.full_set)) {
      // Both parts end in a space, so the verb can follow directly: "alter default privileges for
      // role app_owner in schema app grant select on tables to reader;".
      std::string prefix =
          fmt::format("alter default privileges for role {} {}", quote_role(for_role), schema_clause);
      // An empty grantee means everyone; public is a keyword here and must not be quoted like a
      // role name.
      std::string grantee = entry.grantee.empty() ? std::string("public") : quote_role(entry.grantee);
      std::string privileges = join(entry.privileges, ", ");
      statements.push_back(
          entry.is_grant ? fmt::format("{}grant {} on {} to {}{};\n", prefix, privileges, *word, grantee,
                                       entry.with_grant_option ? " with grant option" : "")
                         : fmt::format("{}revoke {} on {} from {};\n", prefix, privileges, *word, grantee));
    }
  }
  // Each statement already ends in a newline, so the join puts a blank line between two of them.
  // With no statements the result is empty.
  return join(statements, "\n");
}

bool keep_global_default_privilege(const DefaultPrivilegeRecord& record, std::span<const std::string> roles) {
  // Built-in records stay whoever the grantee is, since they are the base of the role-wide
  // difference. A stored one stays if it concerns public, the role itself or a listed role.
  return record.kind == "d" || record.grantee.empty() || record.grantee == record.for_role ||
         std::find(roles.begin(), roles.end(), record.grantee) != roles.end();
}

DefaultPrivilegeGrant grant_of(const DefaultPrivilegeRecord& record) {
  // Privilege, grant option and kind are dropped, so records for select and insert with the same
  // role, object type and grantee give equal values.
  return {record.for_role, record.objtype, record.grantee};
}

}  // namespace kt
