// Statement dispatch: every statement of a dump goes to the parser of its kind, chosen by its
// leading words; the first statement that cannot be read ends the import with an error naming
// its line.
#pragma once

#include <vector>

#include "base/error.h"
#include "dump/model.h"
#include "dump/reader.h"
#include "dump/route.h"

namespace kt {

// Every route, those no kind owns and those of each kind's dump step, in the order dispatch
// tries them: the longer phrases first, so that the first route whose words a statement's
// leading words match is the longest that does.
const std::vector<const Route*>& dispatch_routes();

// Passes success through; an error gets the outer message
// "{source} line {line}: cannot read this statement: {preview of the text, its secrets left out}"
// (`dump_line`).
Result<void> statement_error_context(Result<void> outcome, const DumpStatement& statement,
                                     std::string_view source = kUnnamedDump);

// Hands one statement to its parser (or sets the data flag, or refuses it), without the
// line context.
Result<void> dispatch_statement(DumpModel& model, const DumpStatement& statement);

// Builds the model from the statements in input order and finishes it; the first statement
// that fails ends it with that statement's error (and the partial model is dropped).
// `server_major` is the version of the server the dump was taken from, when known; `source`
// names the dump in messages (`dump_source_name`), and is the model's `source`.
Result<DumpModel> parse_dump_statements(const std::vector<DumpStatement>& statements,
                                        std::optional<int> server_major = std::nullopt,
                                        std::string_view source = kUnnamedDump);

// The same, letting go of each statement's text once it is read; the statements are gone after.
Result<DumpModel> parse_dump_statements(std::vector<DumpStatement>&& statements,
                                        std::optional<int> server_major = std::nullopt,
                                        std::string_view source = kUnnamedDump);

}  // namespace kt
