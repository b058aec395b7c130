// The objects a dump defines, each by the name it has in its namespace, with the line of the
// statement that defined it: a second definition of a name is refused, naming both lines (a
// dump that defines an object twice never loads, and one record would silently take the place
// of the other). The records of kinds kept in lists (an index among its table's, a trigger,
// rule or policy, an overload) also note where they stand, so that the statements that name
// them later find them without a search.
//
// A dump of many objects holds as many definitions while it is read, at the time the run's
// memory peaks: each is kept as a few bytes (its names packed one after another in blocks, an
// open-addressed table of 8-byte slots over them) rather than as strings of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kt {

// The namespaces of the objects, as the server has them: one name is one object of a
// namespace, whatever kind it is of (a table and a view cannot share it).
enum class Namespace : uint8_t {
  kSchema,
  kExtension,
  kRelation,  // tables, views, materialized views, sequences, indexes
  kType,      // types and domains
  kFunction,   // by name and argument types
  kProcedure,  // by name and argument types
  kAggregate,  // by name and argument types
  kCollation,
  kStatistics,
  kTextSearchDictionary,
  kTextSearchConfiguration,
  kOperator,  // by symbol and operand types
  kCast,      // by source and target type
  kTrigger,   // by table and name
  kRule,      // by table and name
  kPolicy,    // by table and name
};

// What a definition made, as a message names it (`definition_kind_name`).
enum class DefinitionKind : uint8_t {
  kSchema,
  kExtension,
  kTable,
  kView,
  kMaterializedView,
  kSequence,
  kIndex,
  kType,
  kDomain,
  kFunction,
  kProcedure,
  kAggregate,
  kCollation,
  kStatisticsObject,
  kTextSearchDictionary,
  kTextSearchConfiguration,
  kOperator,
  kCast,
  kTrigger,
  kRule,
  kPolicy,
};

// "table", "materialized view", "statistics object", …
std::string_view definition_kind_name(DefinitionKind kind);

// An object's name in its namespace: the schema (empty for a schema, an extension or a cast)
// and name, and what tells it from the others of that name (the table of a trigger, rule or
// policy, the argument types of a routine joined by ", ", the operand types of an operator,
// the target type of a cast, whose name is its source type); empty otherwise. The views are
// the caller's, read during the call only.
struct DefinitionKey {
  Namespace space;
  std::string_view schema;
  std::string_view name;
  std::string_view detail{};
};

struct Definition {
  size_t line = 0;  // the line of the statement that defined the object
  DefinitionKind kind{};
  size_t position = 0;        // its place in the list that holds its record, when it was added
  std::string_view table{};   // the table of an index (in the index's schema); in a definition
                              // that `find` gives, valid until the register changes
};

class DumpDefinitions {
 public:
  // Notes a new object. An object of the same name in the namespace fails the statement, with
  // a message naming both objects and both lines, and notes nothing.
  Result<void> define(const DefinitionKey& key, const Definition& definition);

  // The object of that name, or none.
  std::optional<Definition> find(const DefinitionKey& key) const;

  size_t size() const { return count_; }

  // Forgets every definition and gives back the memory they took.
  void clear();

  // What the notes say of the objects, not where the dump wrote them: two registers of the
  // same objects are equal whatever lines their dumps gave them, in whatever order.
  bool operator==(const DumpDefinitions& other) const;

 private:
  struct Entry;

  Entry entry_at(uint64_t slot) const;
  uint64_t find_slot(const DefinitionKey& key, uint64_t hash) const;
  void grow();
  uint64_t store(const DefinitionKey& key, const Definition& definition);

  // The packed definitions, in blocks that never move once written (a block is filled only up
  // to the capacity it was made with).
  std::vector<std::string> blocks_;
  // Open addressing, a power of two long: 0 for a free slot, else the high bits of the key's
  // hash over the block (plus one) and the place in it of the definition.
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

}  // namespace kt
