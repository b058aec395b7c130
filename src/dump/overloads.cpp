#include "dump/overloads.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "catalog/aggregates.h"
#include "catalog/functions.h"
#include "dump/expressions.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/procedures.h"
#include "dump/parse/routines.h"

namespace kt {

namespace {

template <class Record, class Key>
void sort_overloads(std::map<DumpKey, std::vector<Record>>& map, Key key_of) {
  for (auto& [_, overloads] : map) {
    if (overloads.size() < 2) continue;
    std::stable_sort(overloads.begin(), overloads.end(), [&](const Record& a, const Record& b) {
      return key_of(a) < key_of(b);  // std::string compares bytes as unsigned char
    });
  }
}

}  // namespace

// A stable order of the overloads of one name.
void finish_overloads(DumpModel& model) {
  sort_overloads(model.functions(), [](const RoutineDef& r) { return array_literal(r.arg_types); });
  // as the live passes: procedures by their identity arguments (modes and names included),
  // aggregates too, where "*" is the empty list
  sort_overloads(model.procedures(),
                 [](const RoutineDef& r) { return definition_identity_arguments(r.definition); });
  sort_overloads(model.aggregates(), [](const AggregateDef& a) { return a.args == "*" ? std::string() : a.args; });
}

}  // namespace kt
