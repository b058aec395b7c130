// Hostile names and texts (tests/fixtures/names_fixture*.sql) on every supported server: every
// file of the tree reloads into a new database and gives the same tree back, and a real
// pg_dump of the database gives the live tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// The pg_dump that reads a server: never older than the server.
std::string pg_dump_major(const std::string& server_name) {
  return server_name == "PG18" ? "18" : "17";
}

// A fresh database holding the fixture files `names`, in order.
class NamesDatabase {
 public:
  NamesDatabase(const ServerInfo& server, const std::vector<std::string>& names) : db_(server, "kt_names") {
    for (const std::string& name : names) db_.exec(read_file(fixture_path(name)));
  }
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

const std::vector<std::string> kNames = {"names_fixture.sql"};
const std::vector<std::string> kAllNames = {"names_fixture.sql", "names_fixture_keywords.sql"};

class HostileNames : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }

  // The live tree and the tree through pg_dump of a database with the fixture files `names`.
  void expect_dump_gives_live_tree(const std::vector<std::string>& names) {
    NamesDatabase db(server(), names);
    TempDir dir;
    ProcessResult live = run_extraction(server(), db.name(), dir.path() / "live", {"--no-globals"});
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    ProcessResult dump = extract_through_pg_dump(server(), pg_dump_major(GetParam()), db.name(), dir.path(),
                                                 dir.path() / "dump", {"--no-globals"});
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    EXPECT_EQ(dump.err, "");
    Tree live_tree = read_tree(dir.path() / "live");
    ASSERT_FALSE(live_tree.empty());
    EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", read_tree(dir.path() / "dump")), "");
  }
};

TEST_P(HostileNames, EveryFileReloadsIntoTheSameTree) {
  NamesDatabase db(server(), kAllNames);
  expect_round_trip(server(), db.name());
}

TEST_P(HostileNames, APgDumpGivesTheLiveTree) {
  expect_dump_gives_live_tree(kNames);
}

TEST_P(HostileNames, APgDumpOfKeywordNamesGivesTheLiveTree) {
  expect_dump_gives_live_tree(kAllNames);
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileNames, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
