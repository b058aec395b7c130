// The default-privileges pass against the running servers: which schemas get a file, that
// the files give the default ACLs back when run, and a failing write.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "catalog/default_privileges_live.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "round_trip.h"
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

// A schema's default ACL only adds to the role-wide one, so everything it holds is written,
// the role's own entry too; a schema without entries gets no file.
TEST_P(DefaultPrivilegesLive, SchemasWithEntriesGetAFileTheRolesOwnEntryIncluded) {
  test::ScratchDatabase db(server(), "kt_defacl_empty");
  db.exec(
      "create schema own_only; create schema shared; create schema bare;"
      "alter default privileges for role postgres in schema own_only grant select on tables to postgres;"
      "alter default privileges for role postgres in schema shared grant select on tables to public;");
  ASSERT_EQ(db.exec("select count(*) from pg_catalog.pg_default_acl")[0][0], "2");
  test::TempDir out;
  test::PassRun run = this->run(db, out.path());
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(
      run.files,
      (std::map<std::string, std::string>{
          {"own_only/default_privileges.sql",
           "alter default privileges for role \"postgres\" in schema \"own_only\" grant select on tables "
           "to \"postgres\";\n"},
          {"shared/default_privileges.sql",
           "alter default privileges for role \"postgres\" in schema \"shared\" grant select on tables to "
           "public;\n"}}));
}

// Privileges with and without grant option, of one grantee and of several, as a part of the
// set and as all of it: the files say so, and run in a database with the same schemas they
// give the same default ACLs back.
TEST_P(DefaultPrivilegesLive, GrantOptionsAreWrittenAndGiveTheDefaultAclsBack) {
  test::ScratchRole owner(server(), "kt_dpl_owner");
  test::ScratchRole reader(server(), "kt_dpl_reader");
  test::ScratchDatabase source(server(), "kt_defacl_grantable");
  const std::string schemas = "create schema app; create schema other;";
  source.exec(
      schemas +
      test::with_roles(
          "alter default privileges for role OWNER in schema app"
          "  grant select on tables to READER with grant option;"
          "alter default privileges for role OWNER in schema app grant insert, update on tables to READER;"
          "alter default privileges for role OWNER in schema app grant all on tables to postgres"
          "  with grant option;"
          "alter default privileges for role OWNER in schema app grant all on sequences to READER"
          "  with grant option;"
          "alter default privileges for role OWNER in schema app grant usage on sequences to public;"
          "alter default privileges for role OWNER in schema other grant execute on functions to READER"
          "  with grant option;"
          "alter default privileges for role OWNER in schema other grant usage on types to READER"
          "  with grant option;"
          "alter default privileges for role OWNER in schema other grant usage on types to postgres;",
          owner, reader));
  test::TempDir out;
  test::PassRun run = this->run(source, out.path());
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(
      run.files,
      (std::map<std::string, std::string>{
          {"app/default_privileges.sql",
           test::with_roles(
               "alter default privileges for role \"OWNER\" in schema \"app\" grant insert, update on tables "
               "to \"READER\";\n\n"
               "alter default privileges for role \"OWNER\" in schema \"app\" grant select on tables to "
               "\"READER\" with grant option;\n\n"
               "alter default privileges for role \"OWNER\" in schema \"app\" grant all on tables to "
               "\"postgres\" with grant option;\n\n"
               "alter default privileges for role \"OWNER\" in schema \"app\" grant usage on sequences to "
               "public;\n\n"
               "alter default privileges for role \"OWNER\" in schema \"app\" grant all on sequences to "
               "\"READER\" with grant option;\n",
               owner, reader)},
          {"other/default_privileges.sql",
           test::with_roles(
               "alter default privileges for role \"OWNER\" in schema \"other\" grant all on functions to "
               "\"READER\" with grant option;\n\n"
               "alter default privileges for role \"OWNER\" in schema \"other\" grant all on types to "
               "\"READER\" with grant option;\n\n"
               "alter default privileges for role \"OWNER\" in schema \"other\" grant all on types to "
               "\"postgres\";\n",
               owner, reader)},
      }));

  test::ScratchDatabase copy(server(), "kt_defacl_grantable_copy");
  copy.exec(schemas);
  test::exec_files(copy, run.files);
  const test::SqlRows expected = source.exec(test::kDefaultAclRows);
  EXPECT_EQ(copy.exec(test::kDefaultAclRows), expected);
  // 16 has seven table privileges, 17 eight.
  std::shared_ptr<Client> client = client_for(source);
  ASSERT_TRUE(client);
  EXPECT_EQ(expected.size(), client->server_version() >= 170000 ? 18u : 17u);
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
