// Attributes of tables, columns, sequences, indexes and foreign keys
// (tests/fixtures/attributes_tables*.sql) on every supported server: the tree reloads into a new
// database that pg_dump describes as it describes the source, and gives the same tree back; a
// real pg_dump 17 and 18 of the database gives the live tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// A fresh database holding the fixture, with its PostgreSQL 18 part on that server.
class AttributesDatabase {
 public:
  explicit AttributesDatabase(const ServerInfo& server) : db_(server, "kt_attr") {
    db_.exec(read_file(fixture_path("attributes_tables.sql")));
    if (server.name == "PG18") db_.exec(read_file(fixture_path("attributes_tables_pg18.sql")));
  }
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

class TableAttributes : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }
};

TEST_P(TableAttributes, EveryFileReloadsIntoADatabaseOfTheSameSchema) {
  const AttributesDatabase db(server());
  expect_round_trip(server(), db.name(), {}, false, "18");
}

TEST_P(TableAttributes, APgDumpGivesTheLiveTree) {
  const AttributesDatabase db(server());
  expect_pg_dump_gives_live_tree(server(), db.name());
}

INSTANTIATE_TEST_SUITE_P(Servers, TableAttributes, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
