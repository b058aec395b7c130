// What the tree does not hold: the kinds of object a database (or its dump) may have that no
// file of the tree carries, or that the tree writes another way. Both roads count them and warn
// once per kind, with the same words; the live road counts them with one query
// (catalog/left_out_live.h).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kt {

enum class LeftOutKind {
  // Counted on both roads; the dump import skips their statements.
  kEventTriggers,
  kPublications,
  kSubscriptions,
  kForeignDataWrappers,
  kForeignServers,
  kUserMappings,
  kSecurityLabels,
  kLanguages,
  kTransforms,
  kExtensionMemberPrivileges,
  kBuiltInPrivileges,
  kColumnPrivileges,
  kExtensionDependencies,
  kTableAccessMethods,
  kPartitionedAccessMethods,
  kDomainNotNullComments,
  kRoleWideDefaultPrivileges,
  // Counted on the live road only (the dump import refuses their statements), in the schemas
  // the run extracts.
  kInheritingTables,
  kTypedTables,
  kForeignTables,
  kBaseTypes,
  kShellTypes,
  kOperatorClasses,
  kOperatorFamilies,
  kTextSearchParsers,
  kTextSearchTemplates,
  kAccessMethods,
  kConversions,
};
inline constexpr size_t kLeftOutKindCount = static_cast<size_t>(LeftOutKind::kConversions) + 1;

// Counts per kind, indexed by the kind.
using LeftOutCounts = std::array<size_t, kLeftOutKindCount>;

// The warning for `count` (> 0) objects of `kind`, without the "warning: " prefix, e.g.
// "2 event triggers left out: the tree does not hold them" or "3 tables that inherit written as
// plain tables".
std::string left_out_message(LeftOutKind kind, size_t count);

// Prints one warning line on standard error per kind with a count, in kind order.
void print_left_out_warnings(const LeftOutCounts& counts);

}  // namespace kt
