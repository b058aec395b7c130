// Reading a pg_dump plain-text file and cutting it into statements.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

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

// How messages name a dump input: "standard input" for the path "-", else the path as given.
std::string dump_source_name(const std::filesystem::path& path);

// The name of an input that has none (one read from a text in memory).
inline constexpr std::string_view kUnnamedDump = "dump";

// How every message names a line of a dump input: "{source} line {line}", as in
// "schema.sql line 12" or "standard input line 3" (source: `dump_source_name`).
std::string dump_line(std::string_view source, size_t line);

// The major version in the header line "-- Dumped from database version {}" that pg_dump writes
// near the top of its output; none when the first lines hold no such line.
std::optional<int> dumped_server_major(std::string_view input);

// The whole input as UTF-8 text: standard input when `path` is "-", else the named file.
// Errors carry "reading the dump from standard input" or "reading the dump file: {path}" over
// the system's message, over "{path} line {n}: invalid UTF-8 at byte offset {offset} …", or over
// what to do with an archive, a compressed file or a directory instead (the command it gives
// names `option`, the option that named the input).
Result<std::string> read_dump_source(const std::filesystem::path& path,
                                     std::string_view option = "--from-dump");

// The two dump formats that announce themselves: the output of pg_dump (one database) and of
// pg_dumpall (the cluster), each by a header line at its top and a closing line at its end.
enum class DumpFormat { kPgDump, kPgDumpall };

// A dump cut into statements.
struct SplitDump {
  // The format its header line names; none for an input without one (hand-written SQL).
  std::optional<DumpFormat> format;
  std::vector<DumpStatement> statements;
};

// Cuts a dump into its statements, in input order, in one pass. A UTF-8 byte-order mark at the
// start is skipped; an input whose first line ends in CR LF has every CR LF read as LF.
// Comments, the psql lines \restrict and \unrestrict, COPY … FROM stdin statements with their
// data, SET and RESET statements and set_config / setval calls are dropped. A ";" inside
// parentheses or inside the BEGIN ATOMIC … END body of a routine does not end a statement.
//
// Fails, with a message beginning with `dump_line` of `source` ("schema.sql line 12: "), on the
// first unterminated quoted identifier, string literal, dollar-quoted string or block comment,
// on text left after the last ";", on any other psql meta-command, on the header line of a
// second dump, on an input that holds no statement at all, and on a dump that opens with the
// header line of pg_dump or pg_dumpall but does not end with the closing line of the same.
// After that closing line only session statements (dropped), COPY … FROM stdin with its data
// (dropped) and INSERT statements (kept, as data) may follow, as projects append them to the
// schema dumps they commit; any other statement there fails. With `keep_session_state`, the
// session statements that set the search path, the session authorization or the default table
// access method are kept (the dump import reads where an extension created without a schema
// goes, who owns what is created under SET SESSION AUTHORIZATION, and which access method stores
// the tables created after it).
//
// pg_dump --create connects to the database it creates: its CREATE DATABASE is kept (the dump
// import skips it), and every \connect to that database (with the \encoding SQL_ASCII line
// before one) dropped; a \connect to another database fails. While a session statement has
// turned standard_conforming_strings off, a string literal other than E'…' that holds a
// backslash fails (it would read as another value), and so does a U&'…' literal.
Result<SplitDump> split_dump(std::string_view input, bool keep_session_state = false,
                             std::string_view source = kUnnamedDump);

// The statements of `split_dump`.
Result<std::vector<DumpStatement>> split_dump_statements(std::string_view input,
                                                         bool keep_session_state = false,
                                                         std::string_view source = kUnnamedDump);

// A one-line excerpt of a statement for messages: white space runs made one blank, trimmed, and
// cut to 120 characters followed by "…" when longer.
std::string statement_preview(std::string_view text);

// A one-line preview of a statement for messages, with its secrets left out: everything from a
// PASSWORD keyword on is replaced by "PASSWORD <redacted>", and the value of the setting that
// a statement altering a role or a database sets ("ALTER ROLE r IN DATABASE d SET name TO
// value", "ALTER DATABASE d SET name = value") by "<redacted>".
std::string redact_password(std::string_view statement);

}  // namespace kt
