/*
 * Renders the create statement of a sequence and the statements that follow it. The server stores
 * concrete limits even where none were given, so the default limits are worked out again from type
 * and direction and compared with the stored ones to choose between "no minvalue" or "no maxvalue"
 * and a number.
 */
#include "catalog/sequences.h"

#include <fmt/format.h>

#include <limits>

#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

SequenceLimits default_sequence_limits(std::string_view data_type, int64_t increment) {
  int64_t lowest = std::numeric_limits<int64_t>::min();
  int64_t highest = std::numeric_limits<int64_t>::max();
  if (data_type == "integer") {
    lowest = std::numeric_limits<int32_t>::min();
    highest = std::numeric_limits<int32_t>::max();
  } else if (data_type == "smallint") {
    lowest = std::numeric_limits<int16_t>::min();
    highest = std::numeric_limits<int16_t>::max();
  }
  // An integer sequence with increment 1 gets 1 and 2147483647; a smallint one with increment -1
  // gets -32768 and -1. An increment of zero takes the descending branch.
  if (increment > 0) return {1, highest};
  return {lowest, -1};
}

std::string render_sequence(const RenderOptions& options, const SequenceDef& sequence) {
  const std::string name = qualified_name(sequence.schema, sequence.name);
  const SequenceLimits limits = default_sequence_limits(sequence.data_type, sequence.increment);

  std::string out = fmt::format("{}{}\n\tas\t\t{}\n",
                                sequence.unlogged ? "create unlogged sequence\t" : "create sequence\t\t",
                                name, canonical_type_name(sequence.data_type));
  out += fmt::format("\tstart with\t{}\n", sequence.start_value);
  out += fmt::format("\tincrement by\t{}\n", sequence.increment);
  if (sequence.min_value == limits.min_value)
    out += "\tno minvalue\n";
  else
    out += fmt::format("\tminvalue\t{}\n", sequence.min_value);
  // For an ascending smallint sequence 32767 gives "no maxvalue", and 100 gives "maxvalue 100".
  if (sequence.max_value == limits.max_value)
    out += "\tno maxvalue\n";
  else
    out += fmt::format("\tmaxvalue\t{}\n", sequence.max_value);
  if (sequence.is_cycle) out += "\tcycle\n";
  // This line is always written and carries the semicolon that ends the create statement, so
  // further options belong above it.
  out += fmt::format("\tcache\t\t{};\n", sequence.cache_size);
  if (!options.no_owner) out += owner_line("sequence", name, sequence.owner);
  append_privileges(sequence.privileges, "sequence", name, out);
  if (sequence.comment)
    out += fmt::format("\ncomment on sequence\t{}\n\tis\t\t{};\n", name, quote_literal(*sequence.comment));
  return out;
}

}  // namespace kt
