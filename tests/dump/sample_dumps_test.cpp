// The reader over real pg_dump and pg_dumpall output (tests/dump/data), and whole dump runs of
// those files and of the fixtures written in the shapes of other pg_dump versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "dump/reader.h"
#include "dump/sql.h"
#include "dump_test_support.h"
#include "test_support.h"

namespace kt {
namespace {

std::filesystem::path data_file(const std::string& name) {
  return test::tests_dir() / "dump" / "data" / name;
}

std::vector<DumpStatement> read_sample(const std::string& name) {
  auto text = read_dump_source(data_file(name));
  EXPECT_TRUE(text.has_value()) << text.error().one_line();
  if (!text) return {};
  auto statements = split_dump_statements(*text);
  EXPECT_TRUE(statements.has_value()) << statements.error().one_line();
  return statements.value_or(std::vector<DumpStatement>{});
}

std::vector<std::string> first_words(const std::vector<DumpStatement>& statements, size_t count) {
  std::vector<std::string> out;
  for (const auto& statement : statements) {
    std::vector<std::string_view> words = split_words(statement.text);
    words.resize(std::min(words.size(), count));
    std::string joined;
    for (auto word : words) joined += (joined.empty() ? "" : " ") + std::string(word);
    out.push_back(joined);
  }
  return out;
}

class SampleDump : public testing::TestWithParam<std::string> {};

// Every statement starts on the line it reports, and nothing the reader drops gets through.
TEST_P(SampleDump, EveryStatementStartsOnItsLine) {
  std::string text = test::read_file(data_file(GetParam()));
  std::vector<std::string> lines = split(text, '\n');
  std::vector<DumpStatement> statements = read_sample(GetParam());
  ASSERT_FALSE(statements.empty());
  size_t previous_line = 0;
  for (const DumpStatement& statement : statements) {
    ASSERT_GE(statement.line, 1u);
    ASSERT_LE(statement.line, lines.size());
    EXPECT_GT(statement.line, previous_line) << statement.text;
    previous_line = statement.line;
    std::string_view first_line = trim_start_unicode(lines[statement.line - 1]);
    std::string_view head = std::string_view(statement.text).substr(0, statement.text.find_first_of(" \n"));
    EXPECT_TRUE(first_line.starts_with(head)) << "line " << statement.line << ": " << statement.text;
    EXPECT_EQ(trim_unicode(statement.text), statement.text);
    EXPECT_FALSE(starts_with_words(statement.text, "SET")) << statement.text;
    EXPECT_FALSE(starts_with_words(statement.text, "COPY")) << statement.text;
    EXPECT_FALSE(statement.text.starts_with("SELECT pg_catalog.set")) << statement.text;
    EXPECT_FALSE(statement.text.starts_with("\\")) << statement.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SampleDump,
                         testing::Values("sample_schema.sql", "sample_full.sql", "sample_copy.sql",
                                         "sample_globals.sql"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           std::erase(name, '_');
                           return name;
                         });

TEST(SampleDump, SchemaOnlyDumpOfPgDump18) {
  std::vector<DumpStatement> statements = read_sample("sample_schema.sql");
  ASSERT_EQ(statements.size(), 46u);
  EXPECT_EQ(statements.front(), (DumpStatement{"CREATE SCHEMA \"Odd \"\"Name\"\".x\"", 25}));
  EXPECT_EQ(
      statements[6],
      (DumpStatement{"CREATE TYPE shop.mood AS ENUM (\n    'sad',\n    'ok',\n    'it''s fine'\n)", 52}));
  // A dollar-quoted body keeps its comment, its semicolons and an inner $$ body.
  EXPECT_EQ(statements[14], (DumpStatement{"CREATE FUNCTION shop.touch() RETURNS trigger\n"
                                           "    LANGUAGE plpgsql\n"
                                           "    AS $_$\n"
                                           "begin\n"
                                           "    -- a comment; inside the body\n"
                                           "    new.note := coalesce(new.note, $$x;y$$) || ';';\n"
                                           "    return new;\n"
                                           "end\n"
                                           "$_$",
                                           97}));
  EXPECT_EQ(statements[16], (DumpStatement{"CREATE TABLE \"Odd \"\"Name\"\".x\".\"Tab;le\" (\n"
                                           "    \"Col \"\"A\"\"\" integer,\n"
                                           "    \"b--c\" text DEFAULT 'tab\there; and ''quote'''::text\n"
                                           ")",
                                           118}));
  EXPECT_EQ(statements[24], (DumpStatement{"COMMENT ON COLUMN shop.item.name IS 'multi\nline'", 172}));
  EXPECT_EQ(statements.back(), (DumpStatement{"GRANT SELECT ON TABLE shop.item TO dumpscan_reader", 325}));
}

TEST(SampleDump, DataAsInsertsStaysAndSequenceValuesGo) {
  std::vector<DumpStatement> statements = read_sample("sample_full.sql");
  ASSERT_EQ(statements.size(), 54u);
  std::vector<std::string> heads = first_words(statements, 2);
  EXPECT_EQ(std::count(heads.begin(), heads.end(), "INSERT INTO"), 7);
  auto orders = std::find_if(statements.begin(), statements.end(), [](const DumpStatement& s) {
    return s.text.starts_with("INSERT INTO shop.orders VALUES (100");
  });
  ASSERT_NE(orders, statements.end());
  EXPECT_EQ(orders->text, "INSERT INTO shop.orders VALUES (100, 1, 'line1\nline2;;')");
  EXPECT_EQ(std::next(orders)->text, "INSERT INTO shop.orders VALUES (101, 2, 'x;y;')");
  EXPECT_EQ(std::next(orders)->line, orders->line + 2);
}

TEST(SampleDump, CopyBlocksAndRestrictLinesOfPgDump15Vanish) {
  std::vector<DumpStatement> statements = read_sample("sample_copy.sql");
  ASSERT_EQ(statements.size(), 47u);
  // The data of shop.log holds quotes, "/*" and "$$"; the statement after it is the next table's
  // sequence value (dropped) and then the constraints.
  auto rule = std::find_if(statements.begin(), statements.end(), [](const DumpStatement& s) {
    return s.text.starts_with("CREATE RULE log_insert");
  });
  ASSERT_NE(rule, statements.end());
  EXPECT_EQ(rule->line, 348u);
  auto pkey = std::find_if(statements.begin(), statements.end(), [](const DumpStatement& s) {
    return s.text.find("ADD CONSTRAINT item_pkey") != s.text.npos;
  });
  ASSERT_NE(pkey, statements.end());
  EXPECT_EQ(pkey->text, "ALTER TABLE ONLY shop.item\n    ADD CONSTRAINT item_pkey PRIMARY KEY (id)");
  EXPECT_EQ(statements.back(), (DumpStatement{"REFRESH MATERIALIZED VIEW shop.totals", 399}));
}

TEST(SampleDump, SameStatementsWhateverTheCopyDataHolds) {
  // Every statement of the dump without its data blocks is in the dump with them, at a line
  // shifted by exactly the skipped data lines.
  std::string text = test::read_file(data_file("sample_copy.sql"));
  std::string without_data;
  bool in_data = false;
  for (const std::string& line : split(text, '\n')) {
    if (in_data) {
      if (line == "\\.") in_data = false;
      without_data += '\n';  // keep the line count
      continue;
    }
    if (line.starts_with("COPY ")) {
      in_data = true;
      without_data += '\n';
      continue;
    }
    without_data += line + '\n';
  }
  without_data.pop_back();
  auto reduced = split_dump_statements(without_data);
  ASSERT_TRUE(reduced.has_value()) << reduced.error().one_line();
  EXPECT_EQ(*reduced, read_sample("sample_copy.sql"));
}

TEST(SampleDump, GlobalsDumpOfPgDumpall) {
  std::vector<DumpStatement> statements = read_sample("sample_globals.sql");
  ASSERT_EQ(statements.size(), 9u);
  EXPECT_EQ(statements.front(), (DumpStatement{"CREATE ROLE \"Odd \"\"Role\"\"\"", 16}));
  EXPECT_EQ(statements[4], (DumpStatement{"COMMENT ON ROLE dumpscan_reader IS 'reads; the shop'", 20}));
  EXPECT_EQ(statements.back(),
            (DumpStatement{"GRANT dumpscan_reader TO \"Odd \"\"Role\"\"\" GRANTED BY postgres", 39}));
}

// One dump run of the built program: its standard streams and the tree it wrote.
struct TreeRun {
  test::ProcessResult process;
  std::map<std::string, std::string> tree;
};

TreeRun run_on(const std::string& name, const test::TempDir& dir) {
  const std::filesystem::path out = dir.path() / name;
  test::ProcessOptions options;
  options.env = {{"PGPASSFILE", "/nonexistent/kt-pgpass"},
                 {"SCHEMA_DIRECTORY", std::nullopt},
                 {"SCHEMA_EXCLUDE", std::nullopt},
                 {"SCHEMA_EXCLUSIONS", std::nullopt}};
  TreeRun run{
      test::run_tool({"--from-dump", data_file(name).string(), "--no-globals", out.string()}, options), {}};
  EXPECT_EQ(run.process.status, 0) << name << ": " << run.process.out << run.process.err;
  run.tree = test::files_below(out);
  return run;
}

// The real dumps of one database give one tree: schema only, with INSERT data (pg_dump 17), and
// with COPY data of a PostgreSQL 15 server (pg_dump 15, which changes a sequence's owner through
// ALTER TABLE); the server of 15 prints a view's query with its columns qualified.
TEST(SampleDump, RealDumpsOfOneDatabaseGiveOneTree) {
  test::TempDir dir;
  const TreeRun schema = run_on("sample_schema.sql", dir);
  const TreeRun full = run_on("sample_full.sql", dir);
  TreeRun copy = run_on("sample_copy.sql", dir);
  ASSERT_FALSE(schema.tree.empty());
  EXPECT_EQ(full.tree, schema.tree);
  ASSERT_TRUE(copy.tree.contains("shop/views/cheap.sql"));
  ASSERT_TRUE(copy.tree.contains("shop/sequences/order_seq.sql"));
  copy.tree.at("shop/views/cheap.sql") = schema.tree.at("shop/views/cheap.sql");
  EXPECT_EQ(copy.tree, schema.tree);
}

// A full dump in the shapes of pg_dump 12 to 14, with --clean --if-exists and an extension
// added by hand, gives the tree of the same schema dumped by pg_dump 18; the kinds the tree
// does not hold are counted in warnings that never show their statements.
TEST(SampleDump, OlderPgDumpShapesGiveTheTreeOfTheNewerOnes) {
  test::TempDir dir;
  const TreeRun older = run_on("forms_pg14.sql", dir);
  const TreeRun newer = run_on("forms_pg18.sql", dir);
  ASSERT_TRUE(newer.tree.contains("shop/sequences/orders_id_seq.sql"));
  EXPECT_EQ(older.tree, newer.tree);
  EXPECT_EQ(test::lines_of(older.process.err),
            (std::vector<std::string>{
                "warning: 1 event trigger left out: the tree does not hold them",
                "warning: 1 publication left out: the tree does not hold them",
                "warning: 1 foreign-data wrapper left out: the tree does not hold them",
                "warning: 1 foreign server left out: the tree does not hold them",
                "warning: 1 user mapping left out: the tree does not hold them",
            }));
  EXPECT_EQ((older.process.out + older.process.err).find("kt-fixture-secret"), std::string::npos);
  EXPECT_NE(older.process.out.find("Skipped the dump's data statements"), std::string::npos);
  EXPECT_EQ(newer.process.err, "");
}

}  // namespace
}  // namespace kt
