// Printing of dump types in test failure messages, and records the dump tests build often.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "catalog/sequences.h"
#include "dump/reader.h"

namespace kt {

// A sequence with every option given.
inline SequenceDef sequence(std::string schema, std::string name, std::string type, int64_t start,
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

inline void PrintTo(const DumpStatement& statement, std::ostream* os) {
  *os << "{line " << statement.line << ": \"" << statement.text << "\"}";
}

}  // namespace kt
