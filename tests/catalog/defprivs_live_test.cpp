// The default-privileges pass against the running servers: which schemas get a file, and a
// failing write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

class DefaultPrivilegesLive : public test::LivePassTest {
 protected:
  // Runs the pass against `database` into `out`, whatever its result; it announces itself.
  test::PassRun run(const test::ScratchDatabase& database, const fs::path& out) {
    test::PassRun run = run_into(extract_default_privileges, database, out);
    EXPECT_EQ(run.progress, "Extracting default privileges...\n");
    return run;
  }
};

// A schema whose default ACL entries give no statement (the role's own entry is never
// written) gets no file, while its neighbour does.
TEST_P(DefaultPrivilegesLive, SchemaWithNothingToWriteGetsNoFile) {
  test::ScratchDatabase db(server(), "kt_defacl_empty");
  db.exec(
      "create schema own_only; create schema shared;"
      "alter default privileges for role postgres in schema own_only grant select on tables to postgres;"
      "alter default privileges for role postgres in schema shared grant select on tables to public;");
  ASSERT_EQ(db.exec("select count(*) from pg_catalog.pg_default_acl")[0][0], "2");
  test::TempDir out;
  test::PassRun run = this->run(db, out.path());
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(test::keys(run.files), (std::vector<std::string>{"shared/default_privileges.sql"}));
}

TEST_P(DefaultPrivilegesLive, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_defacl_writefail");
  db.exec(
      "create schema app;"
      "alter default privileges for role postgres in schema app grant select on tables to public;");
  test::TempDir out;
  test::write_file(out.path() / "app", "a file where the schema directory belongs");
  test::PassRun run = this->run(db, out.path());
  ASSERT_FALSE(run.ok);
  EXPECT_NE(run.error.find("app"), std::string::npos) << run.error;
  EXPECT_EQ(test::keys(run.files), (std::vector<std::string>{"app"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, DefaultPrivilegesLive, ::testing::ValuesIn(test::kVersionServers),
                         test::server_name);

}  // namespace
}  // namespace kt
