// The partitions' indexes of tests/fixtures/partition_cases/, one small schema per file (a first
// line "-- needs PostgreSQL N" gives the oldest server the case needs), each on every server
// that can hold it: the tree reloads into a new database that pg_dump describes as it describes
// the source, and gives the same tree back; a real pg_dump 17 and 18 of the database gives the
// live tree. Then what the files say of the indexes a partition names its own way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// One case on one server.
struct PartitionCase {
  std::string server;  // "PG16", "PG17", "PG18"
  std::string file;    // the fixture's file name
};

// How a case shows in a test's messages: "PG17 index_own_names.sql".
void PrintTo(const PartitionCase& c, std::ostream* os) {
  *os << c.server << " " << c.file;
}

// The oldest major version a case's file needs: the number of its first line when that reads
// "-- needs PostgreSQL N", else 16.
int lowest_major(const std::string& text) {
  constexpr std::string_view kNeeds = "-- needs PostgreSQL ";
  int major = 16;
  if (text.starts_with(kNeeds)) std::from_chars(text.data() + kNeeds.size(), text.data() + text.size(), major);
  return major;
}

// Every case file on every server from the one it needs on, by file then server.
std::vector<PartitionCase> partition_cases() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fixture_path("partition_cases")))
    if (entry.path().extension() == ".sql") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<PartitionCase> cases;
  for (const std::string& file : files) {
    const int needed = lowest_major(read_file(fixture_path("partition_cases") / file));
    for (const char* server : kVersionServers)
      if (std::stoi(std::string(server).substr(2)) >= needed) cases.push_back({server, file});
  }
  return cases;
}

// A fresh database of `server` holding the case file `file`.
class CaseDatabase {
 public:
  CaseDatabase(const ServerInfo& server, const std::string& file) : db_(server, "kt_fpix") {
    db_.exec(read_file(fixture_path("partition_cases") / file));
  }
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

class FidelityPartitionIndexes : public ::testing::TestWithParam<PartitionCase> {
 protected:
  ServerInfo server() const { return test::server(GetParam().server); }
};

TEST_P(FidelityPartitionIndexes, EveryFileReloadsIntoADatabaseOfTheSameSchema) {
  const CaseDatabase db(server(), GetParam().file);
  expect_round_trip(server(), db.name(), {}, false, "18");
}

TEST_P(FidelityPartitionIndexes, APgDumpGivesTheLiveTree) {
  const CaseDatabase db(server(), GetParam().file);
  expect_pg_dump_gives_live_tree(server(), db.name());
}

INSTANTIATE_TEST_SUITE_P(Cases, FidelityPartitionIndexes, ::testing::ValuesIn(partition_cases()),
                         [](const ::testing::TestParamInfo<PartitionCase>& info) {
                           std::string name = info.param.server + "_" + info.param.file;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// The live tree of a case file on PostgreSQL 17.
Tree case_tree(const std::string& file) {
  const CaseDatabase db(pg17(), file);
  TempDir dir;
  ProcessResult live = run_extraction(pg17(), db.name(), dir.path(), {"--no-globals"});
  EXPECT_EQ(live.status, 0) << live.out << live.err;
  return read_tree(dir.path());
}

// A file of a tree and its whole text.
struct FileText {
  const char* path;
  const char* text;
};

void expect_files(const Tree& tree, std::initializer_list<FileText> files) {
  for (const FileText& file : files) {
    SCOPED_TRACE(file.path);
    ASSERT_TRUE(tree.contains(file.path));
    EXPECT_EQ(tree.at(file.path), file.text);
  }
}

// A partition's index of a name of its own is made with its table's indexes, whether or not
// the name was one the server gave it with a number added; the file that makes the parent's
// index takes it up by name. A partition whose indexes all have the names the server gives
// them has no index file.
TEST(FidelityPartitionIndexesFiles, APartitionsIndexOfItsOwnNameIsMadeApartAndTakenUpByItsParent) {
  const Tree tree = case_tree("index_own_names.sql");
  expect_files(tree, {
                         {"ledger/indexes/entries.sql",
                          "CREATE INDEX entries_booked_note_idx ON ledger.entries USING btree (booked, note);\n\n"
                          "CREATE INDEX entries_id_idx ON ledger.entries USING btree (id);\n\n"
                          "alter index\t\t\"ledger\".\"entries_booked_note_idx\"\n"
                          "\tattach partition\t\"ledger\".\"entries_2025_by_day\";\n"
                          "alter index\t\t\"ledger\".\"entries_id_idx\"\n"
                          "\tattach partition\t\"ledger\".\"archive_by_id\";\n"
                          "alter index\t\t\"ledger\".\"entries_id_idx\"\n"
                          "\tattach partition\t\"ledger\".\"e2024_custom_id_idx\";\n"},
                         {"ledger/indexes/entries_2024.sql",
                          "CREATE INDEX IF NOT EXISTS e2024_custom_id_idx ON ledger.entries_2024 USING btree (id);\n"},
                     });
  const Tree taken = case_tree("index_names_taken.sql");
  expect_files(taken, {
                          {"dock/indexes/ships_2024.sql",
                           "CREATE INDEX IF NOT EXISTS ships_2024_id_idx1 ON dock.ships_2024 USING btree (id);\n"},
                      });
  EXPECT_FALSE(taken.contains("dock/indexes/crane.sql"));
  EXPECT_TRUE(taken.contains("dock/indexes/crane_arm.sql"));
}

// A partition's own primary key and unique constraint that the parent's unique indexes took up
// are attached by the file of those indexes, which so loads only once the partition has them.
TEST(FidelityPartitionIndexesFiles, APartitionsOwnKeyTakenByAParentsUniqueIndexIsAttachedByTheParentsFile) {
  expect_files(case_tree("key_taken_by_unique_index.sql"),
               {
                   {"fares/indexes/rates.sql",
                    "CREATE UNIQUE INDEX rates_zone_code_idx ON fares.rates USING btree (zone, code);\n"
                    "CREATE UNIQUE INDEX rates_zone_idx ON fares.rates USING btree (zone);\n\n"
                    "alter index\t\t\"fares\".\"rates_zone_code_idx\"\n"
                    "\tattach partition\t\"fares\".\"early_rates_code\";\n"
                    "alter index\t\t\"fares\".\"rates_zone_idx\"\n"
                    "\tattach partition\t\"fares\".\"early_rates_pkey\";\n"},
               });
}

// The primary key and unique constraint a partition takes from its parent under names of their
// own are renamed once `partition of`, or the attachment, made them.
TEST(FidelityPartitionIndexesFiles, AKeyAPartitionTakesUnderANameOfItsOwnIsRenamed) {
  expect_files(case_tree("key_own_names.sql"),
               {
                   {"stock/tables/moves_q1.sql",
                    "create table\t\t\"stock\".\"moves_q1\"\n"
                    "\tpartition of\t\"stock\".\"moves\"\n"
                    "\tfor values\tfrom ('2024-01-01') to ('2024-04-01');\n\n"
                    "alter table\t\t\"stock\".\"moves_q1\"\n"
                    "\trename constraint\t\"moves_q1_pkey\" to \"moves_q1_pk\";\n"
                    "alter table\t\t\"stock\".\"moves_q1\"\n"
                    "\trename constraint\t\"moves_q1_sku_at_lot_key\" to \"moves_q1_sku_unique\";\n"
                    "alter table \"stock\".\"moves_q1\" owner to \"postgres\";\n\n"
                    "comment on index\t\"stock\".\"moves_q1_pk\"\n"
                    "\tis\t\t'the first quarter''s key';\n"},
                   {"stock/tables/moves_q2.sql",
                    "create table\t\t\"stock\".\"moves_q2\"\n"
                    "\tpartition of\t\"stock\".\"moves\"\n"
                    "\tfor values\tfrom ('2024-04-01') to ('2024-07-01');\n\n"
                    "alter table \"stock\".\"moves_q2\" owner to \"postgres\";\n"},
               });
}

}  // namespace
}  // namespace kt::test
