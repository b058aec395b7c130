// Partitions that must reload as they were: one case per file of tests/fixtures/partition_cases/,
// on every test server the case can run on.
//
// The directory holds one SQL file per case, `<case>.sql`, which makes the case's objects in a
// fresh database (in a schema of its own; no roles). A case whose first line begins with
// `-- PostgreSQL NN` needs a server of major version NN or later and runs only there; every
// other case runs on PostgreSQL 16, 17 and 18. A new case is a new file: the program lists the
// directory as it starts, and the build relinks it when a file is added, so that ctest lists
// the new case.
//
// For each case and server: the live tree loads into a new database created from template0,
// which gives the same tree back and which pg_dump 18 describes as it describes the source; and
// every real pg_dump that can read the server gives the live tree through --from-dump. Then
// what the files of a few cases say of the indexes and keys a partition names its own way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// One case on one server.
struct PartitionCase {
  std::string name;    // the file stem
  std::string server;  // "PG16", "PG17", "PG18"
};

// As the test's parameter shows in its description.
[[maybe_unused]] void PrintTo(const PartitionCase& c, std::ostream* os) {
  *os << c.name << " on " << c.server;
}

std::filesystem::path cases_dir() {
  return fixture_path("partition_cases");
}

// The lowest server major version a case's text names on its first line (`-- PostgreSQL NN`);
// 0 when it names none.
int lowest_major(const std::string& text) {
  constexpr std::string_view kMark = "-- PostgreSQL ";
  if (!text.starts_with(kMark)) return 0;
  int major = 0;
  const char* begin = text.data() + kMark.size();
  std::from_chars(begin, text.data() + text.size(), major);
  return major;
}

// Every case of the directory on every server it can run on, by case name, then server.
std::vector<PartitionCase> partition_cases() {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(cases_dir()))
    if (entry.is_regular_file() && entry.path().extension() == ".sql")
      names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  std::vector<PartitionCase> cases;
  for (const std::string& name : names) {
    const int lowest = lowest_major(read_file(cases_dir() / (name + ".sql")));
    for (const char* server : kVersionServers)
      if (std::stoi(std::string(server).substr(2)) >= lowest) cases.push_back({name, server});
  }
  return cases;
}

// A fresh database holding the case.
class CaseDatabase {
 public:
  explicit CaseDatabase(const PartitionCase& c) : db_(server(c.server), "kt_pcase") {
    db_.exec(read_file(cases_dir() / (c.name + ".sql")));
  }
  const std::string& name() const { return db_.name(); }
  ServerInfo server_info() const { return db_.server(); }

 private:
  ScratchDatabase db_;
};

class PartitionCases : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(PartitionCases, EveryFileReloadsIntoADatabaseOfTheSameSchema) {
  const CaseDatabase db(GetParam());
  expect_round_trip(db.server_info(), db.name(), {}, false, "18");
}

TEST_P(PartitionCases, APgDumpGivesTheLiveTree) {
  const CaseDatabase db(GetParam());
  expect_pg_dump_gives_live_tree(db.server_info(), db.name());
}

INSTANTIATE_TEST_SUITE_P(Cases, PartitionCases, ::testing::ValuesIn(partition_cases()),
                         [](const ::testing::TestParamInfo<PartitionCase>& info) {
                           std::string name = info.param.name + "_" + info.param.server;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The live tree of a case file on PostgreSQL 17.
Tree case_tree(const std::string& name) {
  const CaseDatabase db(PartitionCase{name, "PG17"});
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
TEST(PartitionCaseFiles, APartitionsIndexOfItsOwnNameIsMadeApartAndTakenUpByItsParent) {
  const Tree tree = case_tree("index_own_names");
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
  const Tree taken = case_tree("index_names_taken");
  expect_files(taken, {
                          {"dock/indexes/ships_2024.sql",
                           "CREATE INDEX IF NOT EXISTS ships_2024_id_idx1 ON dock.ships_2024 USING btree (id);\n"},
                      });
  EXPECT_FALSE(taken.contains("dock/indexes/crane.sql"));
  EXPECT_TRUE(taken.contains("dock/indexes/crane_arm.sql"));
}

// A partition's own primary key and unique constraint that the parent's unique indexes took up
// are attached by the file of those indexes, which so loads only once the partition has them.
TEST(PartitionCaseFiles, APartitionsOwnKeyTakenByAParentsUniqueIndexIsAttachedByTheParentsFile) {
  expect_files(case_tree("key_taken_by_unique_index"),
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
TEST(PartitionCaseFiles, AKeyAPartitionTakesUnderANameOfItsOwnIsRenamed) {
  expect_files(case_tree("key_own_names"),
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

// A partition that takes its parent's exclusion constraint added ON ONLY the parent names it
// (renamed, or under the server's name), so that its file loads only once the parent's
// foreign-key file has added it; one made before the parent's was added names none.
TEST(PartitionCaseFiles, APartitionTakingAnExclusionAddedOnOnlyItsParentNamesIt) {
  expect_files(case_tree("exclusion_attached_to_on_only"),
               {
                   {"lanes/tables/lockers_1.sql",
                    "create table\t\t\"lanes\".\"lockers_1\"\n"
                    "\tpartition of\t\"lanes\".\"lockers\"\n"
                    "\tfor values\tin (1);\n\n"
                    "alter table \"lanes\".\"lockers_1\" owner to \"postgres\";\n"},
                   {"lanes/tables/lockers_2.sql",
                    "create table\t\t\"lanes\".\"lockers_2\"\n"
                    "\tpartition of\t\"lanes\".\"lockers\"\n"
                    "\tfor values\tin (2);\n\n"
                    "comment on constraint\t\"lockers_2_row_box_excl\" on \"lanes\".\"lockers_2\" is null;\n\n"
                    "alter table \"lanes\".\"lockers_2\" owner to \"postgres\";\n"},
                   {"lanes/tables/lockers_3.sql",
                    "create table\t\t\"lanes\".\"lockers_3\"\n"
                    "\tpartition of\t\"lanes\".\"lockers\"\n"
                    "\tfor values\tin (3);\n\n"
                    "alter table\t\t\"lanes\".\"lockers_3\"\n"
                    "\trename constraint\t\"lockers_3_row_box_excl\" to \"one_per_box\";\n"
                    "alter table \"lanes\".\"lockers_3\" owner to \"postgres\";\n"},
               });
}

}  // namespace
}  // namespace kt::test
