/*
 * Compares an object's access list with a base list and writes the difference as SQL revoke and
 * grant statements. Both public diff functions go through one comparison that indexes each list by
 * grantee and privilege, then sorts and lower-cases every group of names into an entry. Rendering
 * is a separate step that takes those entries in the order given. Nothing is shared between calls
 * except the constant keyword table, whose order decides how privileges are listed.
 */
#include "sql/privileges.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "base/text.h"
#include "sql/format.h"

namespace kt {
namespace {

// A keyword's index here is its rank, so moving an entry changes the order of names in the
// rendered statements.
constexpr std::string_view kPrivilegeKeywords[] = {
    "SELECT", "INSERT", "UPDATE",  "DELETE",  "TRUNCATE",  "REFERENCES", "TRIGGER",      "MAINTAIN",
    "USAGE",  "CREATE", "EXECUTE", "CONNECT", "TEMPORARY", "SET",        "ALTER SYSTEM",
};

// Grantee -> privilege -> held with grant option; both keyed by bytes.
using GranteePrivileges = std::map<std::string, std::map<std::string, bool>>;

// If a grantee has the same privilege twice, the last item decides the grant-option flag. The
// ordered map puts the empty grantee (PUBLIC) first.
GranteePrivileges by_grantee(const std::vector<AclItem>& items) {
  GranteePrivileges map;
  for (const auto& item : items) map[item.grantee][item.privilege_type] = item.is_grantable;
  return map;
}

}  // namespace

uint64_t privilege_rank(std::string_view keyword) {
  for (size_t i = 0; i < std::size(kPrivilegeKeywords); ++i)
    if (keyword == kPrivilegeKeywords[i]) return i;
  return std::numeric_limits<uint64_t>::max();
}

bool privilege_order(std::string_view a, std::string_view b) {
  uint64_t rank_a = privilege_rank(a);
  uint64_t rank_b = privilege_rank(b);
  if (rank_a != rank_b) return rank_a < rank_b;
  // Two different unknown keywords share the maximum rank, so their bytes decide.
  return a < b;
}

std::vector<std::string> normalize_privileges(std::vector<std::string> privileges,
                                              const std::vector<std::string>& full_set) {
  // Sorting must come before the lower-casing below, because privilege_rank matches upper-case
  // keywords only.
  std::stable_sort(privileges.begin(), privileges.end(),
                   [](const std::string& a, const std::string& b) { return privilege_order(a, b); });
  auto contains = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // "all" only when the names are the full set itself: as many names, each one of the set,
  // and every name of the set present (so a repeated name cannot stand in for a missing one).
  bool complete = !full_set.empty() && privileges.size() == full_set.size() &&
                  std::all_of(privileges.begin(), privileges.end(),
                              [&](const std::string& p) { return contains(full_set, p); }) &&
                  std::all_of(full_set.begin(), full_set.end(),
                              [&](const std::string& p) { return contains(privileges, p); });
  if (complete) return {"all"};
  for (auto& name : privileges) name = lower_unicode(name);
  return privileges;
}

namespace {

// The revokes, then the grants, that turn `base` into `actual`. With `grant_options` a
// privilege both hold, grantable only in `actual`, is a grant with grant option; without, only
// names are compared.
std::vector<AclEntry> acl_difference(const std::vector<AclItem>& actual, const std::vector<AclItem>& base,
                                     const std::vector<std::string>& full_set, bool grant_options) {
  const GranteePrivileges held = by_grantee(actual);
  const GranteePrivileges standard = by_grantee(base);

  std::vector<AclEntry> entries;
  for (const auto& [grantee, privileges] : standard) {
    auto found = held.find(grantee);
    std::vector<std::string> missing;
    // A grantee absent from `actual` loses all its base privileges; testing for end() first keeps
    // `found` from being dereferenced then.
    for (const auto& [privilege, grantable] : privileges)
      if (found == held.end() || !found->second.contains(privilege)) missing.push_back(privilege);
    if (!missing.empty())
      entries.push_back({grantee, normalize_privileges(std::move(missing), full_set), false, false});
  }

  for (const auto& [grantee, privileges] : held) {
    auto found = standard.find(grantee);
    std::vector<std::string> plain;
    std::vector<std::string> grantable_ones;
    for (const auto& [privilege, grantable] : privileges) {
      if (found != standard.end()) {
        auto in_base = found->second.find(privilege);
        // Example: `base` has SELECT without grant option and `actual` has it with. With
        // `grant_options` set, nothing here skips it and it becomes a grant with grant option;
        // otherwise the shared name is enough to skip it.
        if (in_base != found->second.end() && (!grant_options || !grantable || in_base->second)) continue;
      }
      (grantable ? grantable_ones : plain).push_back(privilege);
    }
    // One statement's grant option covers all its privileges, hence two lists. Each is matched
    // against `full_set` alone: with SELECT plain and INSERT grantable, a full set of those two
    // gives two entries and no "all".
    if (!plain.empty())
      entries.push_back({grantee, normalize_privileges(std::move(plain), full_set), true, false});
    if (!grantable_ones.empty())
      entries.push_back({grantee, normalize_privileges(std::move(grantable_ones), full_set), true, true});
  }
  return entries;
}

}  // namespace

std::vector<AclEntry> diff_acl(const std::vector<AclItem>& actual, const std::vector<AclItem>& defaults) {
  // Names are collected once because normalize_privileges compares sizes: if the owner and PUBLIC
  // both hold EXECUTE by default, the set is one name, and a lone EXECUTE still becomes "all".
  std::vector<std::string> full_set;
  for (const auto& item : defaults)
    if (std::find(full_set.begin(), full_set.end(), item.privilege_type) == full_set.end())
      full_set.push_back(item.privilege_type);
  return acl_difference(actual, defaults, full_set, false);
}

std::vector<AclEntry> diff_acl_from(const std::vector<AclItem>& actual, const std::vector<AclItem>& base,
                                    const std::vector<std::string>& full_set) {
  return acl_difference(actual, base, full_set, true);
}

std::string render_grant(std::string_view kind, std::string_view name, const AclEntry& entry) {
  std::string privileges = join(entry.privileges, ", ");
  // PUBLIC needs its own branch, since quoting its empty name would give an empty identifier.
  std::string grantee = entry.grantee.empty() ? std::string("public") : quote_role(entry.grantee);
  if (entry.is_grant)
    return fmt::format("\ngrant {} on {} {} to {}{};\n", privileges, kind, name, grantee,
                       entry.with_grant_option ? " with grant option" : "");
  return fmt::format("\nrevoke {} on {} {} from {};\n", privileges, kind, name, grantee);
}

void append_privileges(std::span<const AclEntry> entries, std::string_view kind, std::string_view name,
                       std::string& out) {
  // Text already in `out` is kept, and no entries leave it unchanged.
  for (const auto& entry : entries) out += render_grant(kind, name, entry);
}

}  // namespace kt
