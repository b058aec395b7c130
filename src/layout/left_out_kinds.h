// The kinds of object a database (or its dump) may have that no file of the tree carries, or
// that the tree writes another way: the tree's layout tells what it holds (layout/kinds.h) and
// what it leaves out. Both roads count them per kind; the words of their warnings are
// catalog/left_out.h's.
#pragma once

#include <array>
#include <cstddef>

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

}  // namespace kt
