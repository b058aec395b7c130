// The default-privileges pass against the running servers: which schemas get a file, and a
// failing write.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "connection.h"
#include "pg_exec.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

class DefaultPrivilegesLive : public ::testing::TestWithParam<const char*> {
 protected:
  test::ServerInfo server() const { return test::server(GetParam()); }

  // Runs the pass against `database` into `out`; the paths of the files it leaves, and its
  // result.
  Result<void> run(const test::ScratchDatabase& database, const fs::path& out,
                   std::vector<std::string>& paths) {
    std::shared_ptr<Settings> settings = test::server_settings(server(), database.name());
    settings->output_dir = out;
    auto client = connect(*settings);
    if (!client) return std::unexpected(client.error());
    ::testing::internal::CaptureStdout();
    Result<void> result = extract_default_privileges(**client, *settings);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Extracting default privileges...\n");
    if (fs::exists(out))
      for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) paths.push_back(entry.path().lexically_relative(out).string());
    return result;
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
  std::vector<std::string> paths;
  Result<void> result = run(db, out.path(), paths);
  ASSERT_TRUE(result) << result.error().one_line();
  EXPECT_EQ(paths, (std::vector<std::string>{"shared/default_privileges.sql"}));
}

TEST_P(DefaultPrivilegesLive, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_defacl_writefail");
  db.exec(
      "create schema app;"
      "alter default privileges for role postgres in schema app grant select on tables to public;");
  test::TempDir out;
  test::write_file(out.path() / "app", "a file where the schema directory belongs");
  std::vector<std::string> paths;
  Result<void> result = run(db, out.path(), paths);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().one_line().find("app"), std::string::npos) << result.error().one_line();
  EXPECT_EQ(paths, (std::vector<std::string>{"app"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, DefaultPrivilegesLive, ::testing::ValuesIn(test::kVersionServers),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kt
