// The dump road's part of the sequences: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/sequences.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct SequenceStore {
  std::map<DumpKey, SequenceDef> sequences;

  bool operator==(const SequenceStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_sequence(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_sequence(DumpModel& model, const DumpStatement& statement);

// The options of a CREATE SEQUENCE, read from the text after the sequence's name (or from the
// option list of an identity column); every option the text leaves out (or gives without a
// readable number) takes the default of the type (the AS type, else `data_type`) and the
// direction of the increment. Owner, privileges and comment stay empty. Never fails.
SequenceDef sequence_options(std::string_view text, const std::string& schema, const std::string& name,
                             std::string_view data_type = "bigint");

// The number after the keyword that stands at `keyword_pos` with `keyword_length` bytes: an
// optional WITH or BY (any case) is skipped, then the longest run of "-" and digits is read as a
// 64-bit signed integer. None when the run is empty, malformed or out of range.
std::optional<int64_t> sequence_number(std::string_view text, size_t keyword_pos, size_t keyword_length);

extern const DumpStep kDumpSequences;

}  // namespace kt
