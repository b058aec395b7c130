// Reading a pg_dump plain-text file and cutting it into statements.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace kt {

// One statement of a dump.
struct DumpStatement {
  // The statement without comments, trimmed, without its final ";". Everything else (line
  // breaks and inner white space included) stands as in the input.
  std::string text;
  // The input line (from 1) that holds the statement's first character.
  size_t line = 0;

  bool operator==(const DumpStatement&) const = default;
};

// The major version in the header line "-- Dumped from database version {}" that pg_dump writes
// near the top of its output; none when the first lines hold no such line.
std::optional<int> dumped_server_major(std::string_view input);

// The whole input as UTF-8 text: standard input when `path` is "-", else the named file.
// Errors carry "reading the dump from standard input" or "reading the dump file: {path}" over
// the system's message or "stream did not contain valid UTF-8".
Result<std::string> read_dump_source(const std::filesystem::path& path);

// Cuts a dump into its statements, in input order. Comments, psql meta-command lines (a "\"
// that starts a line between statements), COPY … FROM stdin statements with their data, SET
// statements and set_config / setval calls are dropped. Fails on the first unterminated quoted
// identifier, string literal, dollar-quoted string or block comment, or on text left after the
// last ";"; every message begins "dump line {n}: ". With `keep_search_path`, the session
// statements that set the search path are kept (the dump import reads where an extension
// created without a schema goes).
Result<std::vector<DumpStatement>> split_dump_statements(std::string_view input,
                                                         bool keep_search_path = false);

// A one-line excerpt of a statement for messages: white space runs made one blank, trimmed, and
// cut to 120 characters followed by "…" when longer.
std::string statement_preview(std::string_view text);

}  // namespace kt
