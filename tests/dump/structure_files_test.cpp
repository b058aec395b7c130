// Schema files that projects commit: pg_dump's output with what their migration tool appends
// after the dump's closing line (the search path, and the rows of the table of applied
// migrations). The appended session statements and rows are skipped as a full dump's data is;
// anything else after the closing line is still more than the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dump/reader.h"
#include "dump_test_support.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

fs::path data_file(const std::string& name) {
  return test::tests_dir() / "dump" / "data" / name;
}

// The file's text up to and including the dump's closing comment block.
std::string dump_part(const std::string& text) {
  constexpr std::string_view kTrailer = "-- PostgreSQL database dump complete\n--\n";
  const size_t at = text.find(kTrailer);
  EXPECT_NE(at, std::string::npos);
  return text.substr(0, at + kTrailer.size());
}

struct DumpRun {
  test::ProcessResult process;
  std::map<std::string, std::string> tree;
};

DumpRun run_dump_file(const fs::path& file, const fs::path& out) {
  test::ProcessOptions options;
  options.env = {{"PGPASSFILE", "/nonexistent/kt-pgpass"},
                 {"SCHEMA_DIRECTORY", std::nullopt},
                 {"SCHEMA_EXCLUDE", std::nullopt},
                 {"SCHEMA_EXCLUSIONS", std::nullopt}};
  DumpRun run{test::run_tool({"--from-dump", file.string(), "--no-globals", out.string()}, options), {}};
  run.tree = test::files_below(out);
  return run;
}

// Each file gives the tree of its dump alone, with the notice of skipped data and no warning.
TEST(StructureFiles, WhatMigrationToolsAppendIsSkippedAsData) {
  for (const std::string name : {"structure_rails.sql", "structure_phoenix.sql"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const std::string text = test::read_file(data_file(name));
    const fs::path plain = dir.path() / "plain.sql";
    test::write_file(plain, dump_part(text));

    const DumpRun whole = run_dump_file(data_file(name), dir.path() / "whole");
    ASSERT_EQ(whole.process.status, 0) << whole.process.out << whole.process.err;
    EXPECT_EQ(whole.process.err, "");
    EXPECT_NE(whole.process.out.find("Skipped the dump's data statements"), std::string::npos) << whole.process.out;
    const DumpRun alone = run_dump_file(plain, dir.path() / "alone");
    ASSERT_EQ(alone.process.status, 0) << alone.process.out << alone.process.err;
    EXPECT_EQ(alone.process.out.find("Skipped the dump's data statements"), std::string::npos);
    ASSERT_TRUE(whole.tree.contains("public/tables/schema_migrations.sql"));
    EXPECT_EQ(whole.tree, alone.tree);
  }
}

// An old Rails structure.sql comes from a database that turns standard_conforming_strings off;
// with no backslash in its literals, it reads as the same file with the setting on. One
// literal with a backslash is refused, at its line.
TEST(StructureFiles, StandardStringsOffAreReadWhileNoLiteralHoldsABackslash) {
  test::TempDir dir;
  const std::string text = test::read_file(data_file("structure_rails.sql"));
  const std::string on = "SET standard_conforming_strings = on;";
  const size_t at = text.find(on);
  ASSERT_NE(at, std::string::npos);
  std::string off_text = text;
  off_text.replace(at, on.size(), "SET standard_conforming_strings = off;");
  const fs::path off = dir.path() / "off.sql";
  test::write_file(off, off_text);

  const DumpRun with_on = run_dump_file(data_file("structure_rails.sql"), dir.path() / "on");
  ASSERT_EQ(with_on.process.status, 0) << with_on.process.err;
  const DumpRun with_off = run_dump_file(off, dir.path() / "off");
  ASSERT_EQ(with_off.process.status, 0) << with_off.process.err;
  EXPECT_EQ(with_off.process.err, "");
  EXPECT_EQ(with_off.tree, with_on.tree);

  const std::string table = "CREATE TABLE public.schema_migrations (";
  const size_t table_at = off_text.find(table);
  ASSERT_NE(table_at, std::string::npos);
  const fs::path backslash = dir.path() / "backslash.sql";
  test::write_file(backslash, off_text.substr(0, table_at) + "COMMENT ON SCHEMA public IS 'C:\\\\x';\n" +
                                  off_text.substr(table_at));
  const DumpRun refused = run_dump_file(backslash, dir.path() / "refused");
  EXPECT_EQ(refused.process.status, 1);
  auto line_of = [&](size_t offset) {
    return std::to_string(
        1 + std::count(off_text.begin(), off_text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
  };
  const std::string expected = "Error: " + backslash.string() + " line " + line_of(table_at) +
                               ": a string literal holds a backslash while the dump turns "
                               "standard_conforming_strings off (line " +
                               line_of(at) + ")";
  EXPECT_NE(refused.process.err.find(expected), std::string::npos) << refused.process.err;
  EXPECT_TRUE(refused.tree.empty());
}

// The reader keeps the appended rows as statements (the dispatcher files them as data) and
// drops the session statements and the COPY block with its rows.
TEST(StructureFiles, TheReaderKeepsOnlyTheRowsAfterTheClosingLine) {
  const std::string text = test::read_file(data_file("structure_phoenix.sql"));
  auto dump = split_dump(text, true);
  ASSERT_TRUE(dump.has_value()) << dump.error().one_line();
  ASSERT_GE(dump->statements.size(), 2u);
  const std::vector<DumpStatement> tail(dump->statements.end() - 2, dump->statements.end());
  EXPECT_EQ(tail, (std::vector<DumpStatement>{
                      {"INSERT INTO public.\"schema_migrations\" (version) VALUES (20230904101112)", 45},
                      {"INSERT INTO public.\"schema_migrations\" (version) VALUES (20231120154433)", 46},
                  }));
}

// Any other statement after the closing line, wherever it stands among the appended ones, and a
// second dump, are refused with the line of the statement and of the closing line.
TEST(StructureFiles, OtherStatementsAfterTheClosingLineAreStillRefused) {
  const std::string rails = dump_part(test::read_file(data_file("structure_rails.sql")));
  const size_t trailer_line = 64;
  const size_t next = 67;  // the first line after the closing block and a blank line
  struct Case {
    std::string label;
    std::string appended;
    size_t line;  // of the refused statement
  };
  const std::vector<Case> cases = {
      {"a table", "\nCREATE TABLE public.extra (id integer);\n", next},
      {"after the rows", "\nSET search_path TO \"$user\", public;\n\nINSERT INTO \"schema_migrations\" (version) "
                         "VALUES\n('1');\n\nDROP TABLE public.schema_migrations;\n",
       next + 5},
      {"a COPY from a file", "\nCOPY public.schema_migrations FROM '/tmp/versions';\n", next},
      {"a grant", "\nGRANT SELECT ON public.schema_migrations TO PUBLIC;\n", next},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto split = split_dump(rails + c.appended, true);
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error().one_line(),
              "dump line " + std::to_string(c.line) + ": a statement after the closing line of the dump (line " +
                  std::to_string(trailer_line) + "): the input holds more than the dump");
  }
  auto twice = split_dump(rails + "\n" + rails, true);
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().one_line().find("another dump begins here"), std::string::npos)
      << twice.error().one_line();
}

}  // namespace
}  // namespace kt
