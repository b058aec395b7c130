// Checks that call routines needing their own tables (tests/fixtures/fidelity_check_loops.sql,
// and on PostgreSQL 18 fidelity_check_loops_pg18.sql), on every supported server: the tree
// reloads whole into a new database that pg_dump describes as it describes the source, and gives
// the same tree back; a real pg_dump 17 and 18 of the database gives the live tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// A fresh database holding the fixture, with its PostgreSQL 18 part on that server.
class CheckLoopsDatabase {
 public:
  explicit CheckLoopsDatabase(const ServerInfo& server) : db_(server, "kt_floops") {
    db_.exec(read_file(fixture_path("fidelity_check_loops.sql")));
    if (server.name == "PG18") db_.exec(read_file(fixture_path("fidelity_check_loops_pg18.sql")));
  }
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

class FidelityCheckLoops : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }
};

TEST_P(FidelityCheckLoops, EveryFileReloadsIntoADatabaseOfTheSameSchema) {
  const CheckLoopsDatabase db(server());
  expect_round_trip(server(), db.name(), {}, false, "18");
}

TEST_P(FidelityCheckLoops, APgDumpGivesTheLiveTree) {
  const CheckLoopsDatabase db(server());
  expect_pg_dump_gives_live_tree(server(), db.name());
}

// The checks that need their tables through another table's check, or that are not valid or
// not enforced, are added by their tables' foreign-key files, those that need them through an
// operator too; the checks that need no table of their own stay with their tables, those added
// not valid too.
TEST_P(FidelityCheckLoops, ChecksInALoopAreAddedByTheForeignKeyFiles) {
  const CheckLoopsDatabase db(server());
  TempDir dir;
  ProcessResult live = run_extraction(server(), db.name(), dir.path(), {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree tree = read_tree(dir.path());
  struct Case {
    std::string path;
    std::string text;
  };
  std::vector<Case> cases = {
      {"loch/foreign_keys/eel.sql",
       "alter table\t\t\"loch\".\"eel\"\n"
       "\tadd\t\tconstraint\t\"eel_pike\" check (loch.pike_ok(ROW(id, len)::loch.pike));\n"},
      {"loch/foreign_keys/pike.sql",
       "alter table\t\t\"loch\".\"pike\"\n"
       "\tadd\t\tconstraint\t\"pike_eel\" check (loch.eel_ok(ROW(id, weight)::loch.eel));\n"},
      {"loch/foreign_keys/trout.sql",
       "alter table\t\t\"loch\".\"trout\"\n"
       "\tadd\t\tconstraint\t\"trout_spots\" check (loch.trout_ok(trout.*)) NOT VALID;\n\n"
       "comment on constraint\t\"trout_spots\"\n\ton\t\t\"loch\".\"trout\"\n\tis\t\t'added not valid';\n"},
      {"loch/tables/eel.sql",
       "create table\t\t\"loch\".\"eel\" (\n"
       "\t\t\t\t\"id\"\tint4\tnull,\n"
       "\t\t\t\t\"len\"\tint4\tnull\n"
       "\t\t\t);\n\n"
       "alter table \"loch\".\"eel\" owner to \"postgres\";\n"},
      {"loch/tables/perch.sql",
       "create table\t\t\"loch\".\"perch\" (\n"
       "\t\t\t\t\"id\"\tint4\tnull,\n"
       "\t\t\t\t\"fins\"\tint4\tnull,\n"
       "\t\t\t\tconstraint\t\t\"perch_fins\" check (loch.positive(fins))\n"
       "\t\t\t);\n\n"
       "alter table\t\t\"loch\".\"perch\"\n"
       "\tadd\t\tconstraint\t\"perch_id\" check (loch.eel_ok(ROW(id, fins)::loch.eel)) NOT VALID;\n"
       "alter table \"loch\".\"perch\" owner to \"postgres\";\n"},
      {"loch/foreign_keys/shad.sql",
       "alter table\t\t\"loch\".\"shad\"\n"
       "\tadd\t\tconstraint\t\"shad_weight\" check ((ROW(id, weight)::loch.shad OPERATOR(loch.>>>) 0)) NOT "
       "VALID;\n"},
      {"loch/foreign_keys/roach.sql",
       "alter table\t\t\"loch\".\"roach\"\n"
       "\tadd\t\tconstraint\t\"roach_len\" check (loch.roach_ok(id, len)) NOT VALID;\n"},
      {"loch/tables/roach.sql",
       "create table\t\t\"loch\".\"roach\" (\n"
       "\t\t\t\t\"id\"\tint4\tnull,\n"
       "\t\t\t\t\"len\"\tint4\tnull\n"
       "\t\t\t);\n\n"
       "alter table\t\t\"loch\".\"roach\"\n"
       "\tadd\t\tconstraint\t\"roach_shad\" check ((ROW(id, len)::loch.shad OPERATOR(loch.>>>) 0)) NOT "
       "VALID;\n"
       "alter table \"loch\".\"roach\" owner to \"postgres\";\n"},
  };
  if (std::string(GetParam()) == "PG18")
    cases.push_back({"loch/foreign_keys/char.sql",
                     "alter table\t\t\"loch\".\"char\"\n"
                     "\tadd\t\tconstraint\t\"char_depth\" check (loch.char_ok(\"char\".*)) NOT ENFORCED;\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(tree.contains(c.path));
    EXPECT_EQ(tree.at(c.path), c.text);
  }
  EXPECT_FALSE(tree.contains("loch/foreign_keys/perch.sql"));
}

INSTANTIATE_TEST_SUITE_P(Servers, FidelityCheckLoops, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
