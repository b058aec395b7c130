// The objects a dump defines, each by the name it has in its namespace, with the line of the
// statement that defined it: a second definition of a name is refused, naming both lines (a
// dump that defines an object twice never loads, and one record would silently take the place
// of the other). The records of kinds kept in lists (an index among its table's, a trigger,
// rule or policy, an overload) also note where they stand, so that the statements that name
// them later find them without a search.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dump/key.h"
#include "error.h"

namespace kt {

// The namespaces of the objects, as the server has them: one name is one object of a
// namespace, whatever kind it is of (a table and a view cannot share it).
enum class Namespace : uint8_t {
  kSchema,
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
  kConstraint,  // a table's unique, check and exclusion constraints and foreign keys, by table and name
};

// An object's name in its namespace: the schema and name, and what tells it from the others of
// that name (the table of a trigger, rule, policy or constraint, the argument types of a routine
// joined by ", ", the operand types of an operator, the target type of a cast, whose name is its
// source type); empty otherwise.
struct DefinitionKey {
  Namespace space;
  std::string schema;
  std::string name;
  std::string detail;

  auto operator<=>(const DefinitionKey&) const = default;
  bool operator==(const DefinitionKey&) const = default;
};

struct Definition {
  size_t line = 0;        // the line of the statement that defined the object
  std::string_view what;  // how a message names its kind: "table", "view", "index", …
  std::string table{};    // the table of an index (in the index's schema)
  size_t position = 0;    // its place in the list that holds its record, when it was added

  // What the note says of the object, not where the dump wrote it: two models of the same
  // objects are equal whatever lines their dumps gave them.
  bool operator==(const Definition& other) const {
    return what == other.what && table == other.table && position == other.position;
  }
};

class DumpDefinitions {
 public:
  // Notes a new object. An object of the same name in the namespace fails the statement, with
  // a message naming both objects and both lines, and notes nothing.
  Result<void> define(DefinitionKey key, Definition definition);

  // Notes an object of a kind whose name a dump may repeat (rules, policies: each record is kept
  // in its list), unless one of that name is noted already.
  void note(DefinitionKey key, Definition definition);

  // The object of that name, or null.
  const Definition* find(const DefinitionKey& key) const;

  void swap(DumpDefinitions& other) noexcept { definitions_.swap(other.definitions_); }

  bool operator==(const DumpDefinitions&) const = default;

 private:
  std::map<DefinitionKey, Definition> definitions_;
};

}  // namespace kt
