// The snapshot statements and the version check against real servers.
#include "server/snapshot.h"

#include <gtest/gtest.h>

#include "pg_exec.h"
#include "server/connection.h"

namespace kt {
namespace {

std::shared_ptr<Client> must_connect(const Settings& settings) {
  auto client = connect(settings);
  if (!client) throw std::runtime_error(client.error().one_line());
  return *client;
}

int64_t count_rows(Client& client, const std::string& table) {
  auto row = client.query_one("select \"pg_catalog\".\"count\" (*) from \"public\".\"" + table + "\"");
  if (!row) throw std::runtime_error(row.error().one_line());
  return row->int8(0).value();
}

TEST(Snapshot, PoolConnectionsSeeTheLeadsSnapshot) {
  for (const test::ServerInfo& info : {test::pg16(), test::pg17()}) {
    SCOPED_TRACE(info.name);
    test::ScratchDatabase db(info);
    db.exec("create table \"public\".\"t\" (\"x\" int4); insert into \"public\".\"t\" values (1)");
    auto settings = test::server_settings(info, db.name());

    auto lead = must_connect(*settings);
    auto id = export_snapshot(*lead);
    ASSERT_TRUE(id) << id.error().one_line();
    EXPECT_FALSE(id->empty());

    db.exec("insert into \"public\".\"t\" values (2)");  // committed after the export

    auto worker = must_connect(*settings);
    auto adopted = adopt_snapshot(*worker, *id);
    ASSERT_TRUE(adopted) << adopted.error().one_line();
    EXPECT_EQ(count_rows(*lead, "t"), 1);
    EXPECT_EQ(count_rows(*worker, "t"), 1);

    for (Client* client : {worker.get(), lead.get()}) {
      auto mode = client->query_one(
          "select \"pg_catalog\".\"current_setting\" ('transaction_isolation'), "
          "\"pg_catalog\".\"current_setting\" ('transaction_read_only')");
      ASSERT_TRUE(mode);
      EXPECT_EQ(mode->text(0).value(), "repeatable read");
      EXPECT_EQ(mode->text(1).value(), "on");
    }
    ASSERT_TRUE(commit_snapshot(*worker));
    ASSERT_TRUE(commit_snapshot(*lead));
    EXPECT_EQ(count_rows(*lead, "t"), 2);  // outside the snapshot the new row shows

    auto single = must_connect(*settings);
    ASSERT_TRUE(begin_snapshot(*single));
    db.exec("insert into \"public\".\"t\" values (3)");
    EXPECT_EQ(count_rows(*single, "t"), 3);  // the snapshot is taken by the first read
    db.exec("insert into \"public\".\"t\" values (4)");
    EXPECT_EQ(count_rows(*single, "t"), 3);
    ASSERT_TRUE(commit_snapshot(*single));
  }
}

TEST(Snapshot, FailuresCarryTheirContext) {
  auto settings = test::server_settings(test::pg17());
  auto client = must_connect(*settings);

  // A quote in the identifier reaches the server inside the literal, not as SQL.
  auto adopted = adopt_snapshot(*client, "x'; select 1; --");
  ASSERT_FALSE(adopted);
  ASSERT_EQ(adopted.error().chain().size(), 2u);
  EXPECT_EQ(adopted.error().chain()[0],
            "Failed to adopt the shared extraction snapshot on a pool connection");
  EXPECT_EQ(adopted.error().chain()[1], "ERROR: invalid snapshot identifier: \"x'; select 1; --\"");

  // The failed adoption left an aborted transaction: every statement now fails.
  auto begun = begin_snapshot(*client);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().message(), "Failed to open the REPEATABLE READ snapshot for extraction");
  auto exported = export_snapshot(*client);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().message(), "Failed to open the REPEATABLE READ snapshot for extraction");
  auto version = check_server_version(*client);
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().message(), "reading server_version_num to check the supported PostgreSQL range");
  auto committed = commit_snapshot(*client);
  ASSERT_TRUE(committed) << committed.error().one_line();  // "commit" of an aborted transaction rolls back
}

TEST(Snapshot, ExportNeedsNoOpenTransaction) {
  auto settings = test::server_settings(test::pg16());
  auto client = must_connect(*settings);
  ASSERT_TRUE(begin_snapshot(*client));
  // A second begin inside the transaction only warns; the export then works.
  auto id = export_snapshot(*client);
  ASSERT_TRUE(id) << id.error().one_line();
  ASSERT_TRUE(commit_snapshot(*client));
}

// A cast from text to integer of the database's own changes what "::int4" does to a text in
// that database; the version read never goes through one.
TEST(ServerVersion, AUserCastCannotChangeTheVersionRead) {
  test::ScratchDatabase db(test::pg17());
  db.exec(
      "create function \"public\".\"zero\" (text) returns integer language sql immutable as 'select 0';"
      "create cast (text as integer) with function \"public\".\"zero\" (text);");
  // The cast is in force in the database.
  EXPECT_EQ(db.exec("select current_setting('server_version_num')::int4")[0][0], "0");
  auto client = must_connect(*test::server_settings(test::pg17(), db.name()));
  auto version = read_server_version(*client);
  ASSERT_TRUE(version) << version.error().one_line();
  EXPECT_EQ(*version, client->server_version());
  testing::internal::CaptureStderr();
  auto checked = check_server_version(*client);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(checked);
}

TEST(ServerVersion, SupportedServersGetNoWarning) {
  for (const test::ServerInfo& info : {test::pg16(), test::pg17()}) {
    SCOPED_TRACE(info.name);
    auto client = must_connect(*test::server_settings(info));
    testing::internal::CaptureStderr();
    auto checked = check_server_version(*client);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(checked) << checked.error().one_line();
    EXPECT_EQ(err, "");
    EXPECT_GE(client->server_version(), 160000);
  }
}

}  // namespace
}  // namespace kt
