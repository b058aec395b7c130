// Sequence records with every option given, for the tests of the renderers and parsers that
// read or write them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "catalog/sequences.h"

namespace kt::test {

inline SequenceDef sequence_def(std::string schema, std::string name, std::string type, int64_t start,
                                int64_t increment, int64_t min, int64_t max, int64_t cache, bool cycle) {
  SequenceDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.data_type = std::move(type);
  def.start_value = start;
  def.increment = increment;
  def.min_value = min;
  def.max_value = max;
  def.cache_size = cache;
  def.is_cycle = cycle;
  return def;
}

}  // namespace kt::test
