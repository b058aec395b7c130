// The object kinds a decoration statement of a dump can name, and the decorations: words of
// SQL, apart from the readers of a dump, so that the layout of the tree's kinds can say which of
// them name its records, and each kind's dump unit can find the record a decoration names.
#pragma once

namespace kt {

// The three decorations a statement of a dump can put on a record.
enum class Decoration { kComment, kOwner, kPrivileges };

// The object kinds a decoration statement can name, in the order the kind reader tries them
// (longer words before the words they begin with).
enum class ObjectKind {
  kTextSearchConfiguration,
  kTextSearchDictionary,
  kForeignDataWrapper,
  kMaterializedView,
  kForeignServer,
  kForeignTable,
  kDefaultPrivileges,
  kEventTrigger,
  kSubscription,
  kLargeObject,
  kPublication,
  kTransform,
  kLanguage,
  kAggregate,
  kCollation,
  kProcedure,
  kStatistics,
  kExtension,
  kSequence,
  kFunction,
  kOperator,
  kDomain,
  kPolicy,
  kSchema,
  kServer,
  kTrigger,
  kColumn,
  kIndex,
  kTable,
  kType,
  kView,
  kRule,
  kCast,
};

}  // namespace kt
