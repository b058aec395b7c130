// Values that a dump writes as string literals (tests/fixtures/fidelity_literals.sql: comments,
// enum labels, collation options, routine bodies and settings, an aggregate's initial state,
// storage and dictionary options, with backslashes, quotes, line breaks, tabs and non-ASCII
// text), on every supported server: the tree reloads into a new database of the same schema, a
// real pg_dump 17 and 18 gives the live tree, and so does a dump written by hand with the same
// values in the other forms of string constant (tests/fixtures/fidelity_literals_dump.sql).
#include <gtest/gtest.h>

#include <string>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

class FidelityLiterals : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }
};

TEST_P(FidelityLiterals, EveryFileReloadsIntoADatabaseOfTheSameSchema) {
  ScratchDatabase db(server(), "kt_lit");
  db.exec(read_file(fixture_path("fidelity_literals.sql")));
  expect_round_trip(server(), db.name(), {}, false, "18");
}

TEST_P(FidelityLiterals, APgDumpGivesTheLiveTree) {
  ScratchDatabase db(server(), "kt_lit");
  db.exec(read_file(fixture_path("fidelity_literals.sql")));
  expect_pg_dump_gives_live_tree(server(), db.name());
}

// The hand-written dump makes the fixture's schema (the server reads it into a database whose
// tree is the fixture's), and the dump road reads it into that tree too.
TEST_P(FidelityLiterals, AHandWrittenDumpOfOtherLiteralFormsGivesTheLiveTree) {
  ScratchDatabase db(server(), "kt_lit");
  db.exec(read_file(fixture_path("fidelity_literals.sql")));
  const std::filesystem::path dump = fixture_path("fidelity_literals_dump.sql");
  ScratchDatabase loaded(server(), "kt_lit");
  loaded.exec(read_file(dump));
  TempDir dir;
  ProcessResult live = run_extraction(server(), db.name(), dir.path() / "live", {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree live_tree = read_tree(dir.path() / "live");
  ASSERT_TRUE(live_tree.contains("lit/types/mood.sql"));
  EXPECT_NE(live_tree.at("lit/tables/t.sql").find("is\t\t'a\\b ''q'' \n second line ü';"), std::string::npos)
      << live_tree.at("lit/tables/t.sql");

  ProcessResult reloaded = run_extraction(server(), loaded.name(), dir.path() / "loaded", {"--no-globals"});
  ASSERT_EQ(reloaded.status, 0) << reloaded.out << reloaded.err;
  EXPECT_EQ(describe_tree_differences("live", live_tree, "loaded", read_tree(dir.path() / "loaded")), "");

  ProcessResult from_dump = run_extraction(server(), db.name(), dir.path() / "dump",
                                           {"--no-globals", "--from-dump", dump.string()});
  ASSERT_EQ(from_dump.status, 0) << from_dump.out << from_dump.err;
  EXPECT_EQ(from_dump.err, "");
  EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", read_tree(dir.path() / "dump")), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, FidelityLiterals, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
