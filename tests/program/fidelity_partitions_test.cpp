// Partitions and their indexes (tests/fixtures/fidelity_partitions.sql) on every supported
// server, and on PostgreSQL 18 their NOT NULL constraints (fidelity_partitions_pg18.sql and
// fidelity_partitions_pg18_own.sql): the tree reloads into a new database that pg_dump
// describes as it describes the source, and gives the same tree back; a real pg_dump 17 and 18
// of the database gives the live tree.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// A fresh database holding the fixture, with its PostgreSQL 18 parts on that server; with
// `lost`, also the partition whose NOT NULL a pg_dump leaves out, and not the partitions whose
// NOT NULL a pg_dump adds so that its script fails (a reload of that dump is compared).
class PartitionsDatabase {
 public:
  explicit PartitionsDatabase(const ServerInfo& server, bool lost = false) : db_(server, "kt_fpart") {
    db_.exec(read_file(fixture_path("fidelity_partitions.sql")));
    if (server.name == "PG18") db_.exec(read_file(fixture_path("fidelity_partitions_pg18.sql")));
    if (server.name == "PG18" && !lost) db_.exec(read_file(fixture_path("fidelity_partitions_pg18_own.sql")));
    if (lost) db_.exec(read_file(fixture_path("fidelity_partitions_pg18_lost.sql")));
  }
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

// A file of a tree and its text, or the text it begins with.
struct FileText {
  const char* path;
  const char* text;
};

// Expects every file of `cases` in the tree, with its text (with `prefix`, beginning with it).
void expect_files(const Tree& tree, std::initializer_list<FileText> cases, bool prefix) {
  for (const FileText& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(tree.contains(c.path));
    if (prefix)
      EXPECT_TRUE(tree.at(c.path).starts_with(c.text)) << tree.at(c.path);
    else
      EXPECT_EQ(tree.at(c.path), c.text);
  }
}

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
  expect_files(tree,
               {
                   {"tide/indexes/gauge.sql",
                    "CREATE INDEX gauge_level_idx ON ONLY tide.gauge USING btree (level);\n\n"
                    "CREATE INDEX gauge_site_idx ON tide.gauge USING btree (site);\n"},
                   {"tide/indexes/gauge_north.sql",
                    "CREATE INDEX gauge_north_level_idx ON tide.gauge_north USING btree (level);\n\n"
                    "alter index\t\t\"tide\".\"gauge_level_idx\"\n"
                    "\tattach partition\t\"tide\".\"gauge_north_level_idx\";\n"},
               },
               false);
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

// On PostgreSQL 18 a partition whose NOT NULL constraint has another name than its parent's,
// or is not valid, is made on its own and attached: `partition of` would give it the parent's,
// valid. One that `partition of` gives as it is keeps that form.
TEST(FidelityPartitionsPg18, APartitionsOwnNotNullIsWrittenWithItsTableAndAttached) {
  const PartitionsDatabase db(pg18());
  TempDir dir;
  ProcessResult live = run_extraction(pg18(), db.name(), dir.path(), {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  expect_files(read_tree(dir.path()),
               {
                   {"tide/tables/pool_a.sql",
                    "create table\t\t\"tide\".\"pool_a\" (\n"
                    "\t\t\t\t\"zone\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"depth\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"name\"\t\ttext\tnot null,\n"
                    "\t\t\t\tconstraint\t\t\"pool_name_required\" not null \"name\"\n"
                    "\t\t\t);\n\n"
                    "alter table\t\t\"tide\".\"pool_a\"\n"
                    "\tadd\t\tconstraint\t\"pool_depth_known\" not null \"depth\" not valid;\n"
                    "alter table\t\t\"tide\".\"pool\"\n"
                    "\tattach partition\t\"tide\".\"pool_a\"\n"
                    "\tfor values\tin (1);\n"},
                   {"tide/tables/pool_c.sql",
                    "create table\t\t\"tide\".\"pool_c\" (\n"
                    "\t\t\t\t\"zone\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"depth\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"name\"\t\ttext\tnot null,\n"
                    "\t\t\t\tconstraint\t\t\"pool_c_name_set\" not null \"name\"\n"
                    "\t\t\t);\n\n"
                    "alter table\t\t\"tide\".\"pool_c\"\n"
                    "\tadd\t\tconstraint\t\"pool_depth_known\" not null \"depth\" not valid;\n"
                    "alter table\t\t\"tide\".\"pool\"\n"
                    "\tattach partition\t\"tide\".\"pool_c\"\n"
                    "\tfor values\tin (3);\n"},
                   {"tide/tables/pool_d.sql",
                    "create table\t\t\"tide\".\"pool_d\"\n"
                    "\tpartition of\t\"tide\".\"pool\"\n"
                    "\tfor values\tin (4);\n"},
                   {"tide/tables/lagoon_deep.sql",
                    "create table\t\t\"tide\".\"lagoon_deep\"\n"
                    "\tpartition of\t\"tide\".\"lagoon_west\"\n"
                    "\tfor values\tin (2);\n"},
               },
               true);
}

// On PostgreSQL 18 a partition's NOT NULL not valid that is its own as well as its parent's is
// added again once the partition is attached, which makes it its own too: the attachment makes
// it its parent's only. One the partition only takes from its parent is not.
TEST(FidelityPartitionsPg18, APartitionsOwnNotNullAlsoItsParentsIsAddedAgainOnceAttached) {
  const PartitionsDatabase db(pg18());
  TempDir dir;
  ProcessResult live = run_extraction(pg18(), db.name(), dir.path(), {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  expect_files(read_tree(dir.path()),
               {
                   {"tide/tables/cove_a.sql",
                    "create table\t\t\"tide\".\"cove_a\" (\n"
                    "\t\t\t\t\"zone\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"depth\"\t\tint4\tnull\n"
                    "\t\t\t);\n\n"
                    "alter table\t\t\"tide\".\"cove_a\"\n"
                    "\tadd\t\tconstraint\t\"cove_a_depth_set\" not null \"depth\" not valid;\n"
                    "alter table\t\t\"tide\".\"cove\"\n"
                    "\tattach partition\t\"tide\".\"cove_a\"\n"
                    "\tfor values\tin (1);\n"
                    "alter table\t\t\"tide\".\"cove_a\"\n"
                    "\tadd\t\tconstraint\t\"cove_a_depth_set\" not null \"depth\" not valid;\n"
                    "alter table \"tide\".\"cove_a\" owner to \"postgres\";\n"},
                   {"tide/tables/cove_c.sql",
                    "create table\t\t\"tide\".\"cove_c\" (\n"
                    "\t\t\t\t\"zone\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"depth\"\t\tint4\tnull\n"
                    "\t\t\t);\n\n"
                    "alter table\t\t\"tide\".\"cove_c\"\n"
                    "\tadd\t\tnot null \"depth\" not valid;\n"
                    "alter table\t\t\"tide\".\"cove\"\n"
                    "\tattach partition\t\"tide\".\"cove_c\"\n"
                    "\tfor values\tin (3);\n"
                    "alter table\t\t\"tide\".\"cove_c\"\n"
                    "\tadd\t\tnot null \"depth\" not valid;\n"
                    "alter table \"tide\".\"cove_c\" owner to \"postgres\";\n"},
                   {"tide/tables/estuary_east_1.sql",
                    "create table\t\t\"tide\".\"estuary_east_1\" (\n"
                    "\t\t\t\t\"zone\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"basin\"\t\tint4\tnull,\n"
                    "\t\t\t\t\"depth\"\t\tint4\tnull\n"
                    "\t\t\t);\n\n"
                    "alter table\t\t\"tide\".\"estuary_east_1\"\n"
                    "\tadd\t\tconstraint\t\"estuary_east_depth_set\" not null \"depth\" not valid;\n"
                    "alter table\t\t\"tide\".\"estuary_east\"\n"
                    "\tattach partition\t\"tide\".\"estuary_east_1\"\n"
                    "\tfor values\tin (1);\n"
                    "alter table \"tide\".\"estuary_east_1\" owner to \"postgres\";\n"},
               },
               false);
}

// A pg_dump leaves out a not valid NOT NULL of a partition's own name that the partition took
// on when it was attached (attaching made it its parent's only): both roads write what a reload
// of that dump gives, the parent's, which the tree reloads.
TEST(FidelityPartitionsPg18, ANotNullAPgDumpLeavesOutIsWrittenOnBothRoadsAsTheDumpGivesIt) {
  const PartitionsDatabase db(pg18(), true);
  expect_round_trip(pg18(), db.name(), {}, false, "18");

  TempDir dir;
  ProcessResult live = run_extraction(pg18(), db.name(), dir.path() / "live", {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree live_tree = read_tree(dir.path() / "live");
  ASSERT_TRUE(live_tree.contains("tide/tables/shoal_reef.sql"));
  EXPECT_NE(live_tree.at("tide/tables/shoal_reef.sql").find("constraint\t\"shoal_depth_known\" not null"),
            std::string::npos)
      << live_tree.at("tide/tables/shoal_reef.sql");

  ProcessResult dump = extract_through_pg_dump(pg18(), "18", db.name(), dir.path() / "pg_dump",
                                               dir.path() / "dump", {"--no-globals"});
  ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
  EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", read_tree(dir.path() / "dump")), "");
  std::string script;
  for (const std::string& line : lines_of(read_file(dir.path() / "pg_dump" / "schema.sql")))
    if (!line.starts_with("\\")) script += line + "\n";
  const ScratchDatabase reloaded(pg18(), "kt_fpart_dump", "template0");
  reloaded.exec(script);
  ProcessResult again = run_extraction(pg18(), reloaded.name(), dir.path() / "reloaded", {"--no-globals"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(describe_tree_differences("dump", read_tree(dir.path() / "dump"), "reloaded dump",
                                      read_tree(dir.path() / "reloaded")),
            "");
}

INSTANTIATE_TEST_SUITE_P(Servers, FidelityPartitions, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
