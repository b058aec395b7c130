// Partitions and their indexes (tests/fixtures/fidelity_partitions.sql) on every supported
// server: the tree reloads into a new database that pg_dump describes as it describes the
// source, and gives the same tree back; a real pg_dump 17 and 18 of the database gives the live
// tree.
#include <gtest/gtest.h>

#include <string>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// A fresh database holding the fixture.
class PartitionsDatabase {
 public:
  explicit PartitionsDatabase(const ServerInfo& server) : db_(server, "kt_fpart") {
    db_.exec(read_file(fixture_path("fidelity_partitions.sql")));
  }
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

class FidelityPartitions : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }
};

TEST_P(FidelityPartitions, EveryFileReloadsIntoADatabaseOfTheSameSchema) {
  const PartitionsDatabase db(server());
  expect_round_trip(server(), db.name(), {}, false, "18");
}

TEST_P(FidelityPartitions, APgDumpGivesTheLiveTree) {
  const PartitionsDatabase db(server());
  expect_pg_dump_gives_live_tree(server(), db.name());
}

// What the files say: an index that not every partition has stays ON ONLY its table, and the
// partition index attached to it is made and attached with its own table's indexes; an index
// of the whole hierarchy is made on it at once; a partition whose columns stand in another
// order than its parent's is attached apart.
TEST_P(FidelityPartitions, TheFilesSayWhatTheServerWouldNotGiveBack) {
  const PartitionsDatabase db(server());
  TempDir dir;
  ProcessResult live = run_extraction(server(), db.name(), dir.path(), {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree tree = read_tree(dir.path());
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"tide/indexes/gauge.sql",
       "CREATE INDEX gauge_level_idx ON ONLY tide.gauge USING btree (level);\n\n"
       "CREATE INDEX gauge_site_idx ON tide.gauge USING btree (site);\n"},
      {"tide/indexes/gauge_north.sql",
       "CREATE INDEX gauge_north_level_idx ON tide.gauge_north USING btree (level);\n\n"
       "alter index\t\t\"tide\".\"gauge_level_idx\"\n"
       "\tattach partition\t\"tide\".\"gauge_north_level_idx\";\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(tree.contains(c.path));
    EXPECT_EQ(tree.at(c.path), c.text);
  }
  EXPECT_FALSE(tree.contains("tide/indexes/gauge_south.sql"));

  // A partition whose columns stand in another order than its parent's is made on its own, with
  // the checks it must have, and attached; one made as a partition keeps `partition of`.
  ASSERT_TRUE(tree.contains("tide/tables/catch_2024.sql"));
  EXPECT_TRUE(tree.at("tide/tables/catch_2024.sql")
                  .starts_with("create table\t\t\"tide\".\"catch_2024\" (\n"
                               "\t\t\t\t\"weight\"\tnumeric\t\tnull\t\tdefault 0,\n"
                               "\t\t\t\t\"boat\"\t\ttext\t\tnull\t\tdefault 'skiff',\n"
                               "\t\t\t\t\"day\"\t\tdate\t\tnot null,\n"
                               "\t\t\t\tconstraint\t\t\"catch_weight_check\" check ((weight >= (0)::numeric))\n"
                               "\t\t\t);\n\n"
                               "alter table\t\t\"tide\".\"catch\"\n"
                               "\tattach partition\t\"tide\".\"catch_2024\"\n"
                               "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"))
      << tree.at("tide/tables/catch_2024.sql");
  ASSERT_TRUE(tree.contains("tide/tables/catch_2025.sql"));
  EXPECT_NE(tree.at("tide/tables/catch_2025.sql").find("\tpartition of\t\"tide\".\"catch\"\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, FidelityPartitions, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
