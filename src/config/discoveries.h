// What a run finds out about the database before its passes start, on either road: the objects
// the exclusion queries name and the schemas that hold extensions alone. Filled once by the
// run's driver, then read beside the settings, which it never changes.
#pragma once

#include <set>
#include <string>

namespace kt {

struct Discoveries {
  // "schema.name" of every row the [[query]] exclusion rules returned.
  std::set<std::string> runtime_managed_objects;
  // With --filter-extension-schemas, the schemas that hold nothing but extension members.
  std::set<std::string> dedicated_extension_schemas;
};

}  // namespace kt
