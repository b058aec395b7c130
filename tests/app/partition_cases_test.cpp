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
// every real pg_dump that can read the server gives the live tree through --from-dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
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

}  // namespace
}  // namespace kt::test
