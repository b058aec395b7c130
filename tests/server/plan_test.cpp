// Pure parts of connecting and of the snapshot statements: the transport plan, the timeout
// message, the version judgement and the adoption statement.
#include <gtest/gtest.h>

#include "server/connection.h"
#include "server/snapshot.h"

namespace kt {
namespace {

// The flag tells a plain attempt from a TLS one. Plans are compared whole with these three values,
// so both the flag and the mode of an attempt have to match.
const TransportAttempt kPlain{false, SslMode::disable};
const TransportAttempt kTlsRequire{true, SslMode::require};
const TransportAttempt kTlsPrefer{true, SslMode::prefer};

// The order inside a plan matters, because the vectors are compared element by element: allow
// expects the plain attempt first and TLS second. verify-ca and verify-full expect the same plan
// as require, so the plan alone doesn't tell how strictly a certificate is checked.
TEST(TransportPlan, FollowsTheSslMode) {
  struct Case {
    std::string sslmode;
    std::vector<TransportAttempt> plan;
  };
  const Case cases[] = {
      {"disable", {kPlain}},
      {"allow", {kPlain, kTlsRequire}},
      {"prefer", {kTlsPrefer}},
      {"require", {kTlsRequire}},
      {"verify-ca", {kTlsRequire}},
      {"verify-full", {kTlsRequire}},
      // Unknown text, also differing only in case or blanks, is prefer.
      {"", {kTlsPrefer}},
      {"Require", {kTlsPrefer}},
      {"VERIFY-FULL", {kTlsPrefer}},
      {"disable ", {kTlsPrefer}},
      {"nonsense", {kTlsPrefer}},
  };
  for (const Case& c : cases) EXPECT_EQ(transport_plan(c.sslmode), c.plan) << "sslmode '" << c.sslmode << "'";
}

TEST(ConnectTimeoutError, NamesHostPortAndSeconds) {
  Error error = connect_timeout_error("db.example", 6543, std::chrono::seconds(10));
  EXPECT_EQ(error.chain(),
            std::vector<std::string>{
                "couldn't reach db.example:6543 within 10s \u2014 check the host/port (or socket "
                "directory) and that the server is accepting connections"});
}

// An option missing from the list is one that libpq fills from its environment variables, service
// file or defaults, so the test checks which keys are present as well as their values.
TEST(BuildPgConfig, KeepsLibpqAwayFromItsOwnSources) {
  Settings settings;
  settings.host = "/tmp";
  settings.port = 5433;
  settings.database = "db";
  settings.user = "me";
  auto params = build_pg_config(settings);
  // Returns nullopt for an absent key, which keeps "not passed" apart from "passed as empty". It
  // captures params by reference, so after the list is rebuilt below the same lambda reads the new
  // one.
  auto value = [&](const std::string& key) -> std::optional<std::string> {
    for (const auto& [k, v] : params) {
      if (k == key) return v;
    }
    return std::nullopt;
  };
  EXPECT_EQ(value("host"), "/tmp");
  EXPECT_EQ(value("port"), "5433");
  EXPECT_EQ(value("dbname"), "db");
  EXPECT_EQ(value("user"), "me");
  EXPECT_EQ(value("password"), std::nullopt);
  // libpq falls back to the user's password file when none is named. Naming a path that doesn't
  // exist leaves it nothing to read.
  EXPECT_FALSE(std::filesystem::exists(*value("passfile")));
  EXPECT_EQ(value("gssencmode"), "disable");
  EXPECT_EQ(value("keepalives_idle"), "7200");
  EXPECT_EQ(value("connect_timeout"), std::nullopt);  // the attempt's deadline is our own
  EXPECT_EQ(value("options"), session_options(settings));

  // An empty password is still a password that was set: the key must now appear with an empty
  // value, where the unset one above left it out.
  settings.password = "";
  params = build_pg_config(settings);
  EXPECT_EQ(value("password"), "");
}

// The settings every session starts with; the lock wait timeout in milliseconds, at most what
// the server takes.
TEST(SessionOptions, FixTheSessionAndBoundLockWaits) {
  // The text stops right after "lock_timeout=", so the number of a case and then the planning
  // options are joined on without a separator.
  const std::string fixed =
      "-c search_path= -c DateStyle=ISO,MDY -c IntervalStyle=postgres -c extra_float_digits=3 -c bytea_output=hex "
      "-c standard_conforming_strings=on -c quote_all_identifiers=off -c TimeZone=UTC -c statement_timeout=0 "
      "-c idle_in_transaction_session_timeout=0 -c lock_timeout=";
  const std::string planning = " -c work_mem=64MB -c max_parallel_workers_per_gather=0";
  struct Case {
    std::optional<std::chrono::seconds> timeout;
    std::string lock_timeout;
  };
  // Seconds become milliseconds: 1 gives 1000, and 2147482 gives 2147482000. From 2147483 seconds
  // on the result is held at 2147483647, the largest int4; for seconds::max() a plain
  // multiplication by 1000 would overflow. No timeout gives 0, which the server takes as waiting
  // without limit.
  const Case cases[] = {{kDefaultLockWaitTimeout, "60000"},
                        {std::chrono::seconds(1), "1000"},
                        {std::nullopt, "0"},
                        {std::chrono::seconds(2147482), "2147482000"},
                        {std::chrono::seconds(2147483), "2147483647"},
                        {std::chrono::seconds::max(), "2147483647"}};
  for (const Case& c : cases) {
    Settings settings;
    settings.lock_wait_timeout = c.timeout;
    EXPECT_EQ(session_options(settings), fixed + c.lock_timeout + planning) << c.lock_timeout;
  }
}

// With a duration the message names it; without one it says "gave up waiting" instead. The second
// argument replaces the words about the lock, here with the name of the table.
TEST(LockWaitMessage, SaysHowLongAndWhatToDo) {
  EXPECT_EQ(lock_wait_message(std::chrono::seconds(5)),
            "waited more than 5s for a lock that another session held; run again once it is released, or raise "
            "--lock-wait-timeout");
  EXPECT_EQ(lock_wait_message(std::nullopt, "for a lock on \"s\".\"t\""),
            "gave up waiting for a lock on \"s\".\"t\"; run again once it is released, or raise --lock-wait-timeout");
}

// The major version is the number divided by 10000, so 150004 is 15 and 90624 is 9. The warning
// stops exactly at 160000.
TEST(VersionFloorWarning, WarnsAtAndBelow159999) {
  const std::string v15 =
      "PostgreSQL 15 is below kelpie's supported floor of 16; extraction will proceed, but a query reading a "
      "16+ "
      "catalog column (e.g. the ICU collation `rules`) may fail. Re-run against PostgreSQL 16 or newer if it "
      "does.";
  struct Case {
    int32_t version;
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {159999, v15},
      {150004, v15},
      {160000, std::nullopt},
      {170002, std::nullopt},
      {90624,
       "PostgreSQL 9 is below kelpie's supported floor of 16; extraction will proceed, but a query reading a "
       "16+ "
       "catalog column (e.g. the ICU collation `rules`) may fail. Re-run against PostgreSQL 16 or newer if "
       "it does."},
  };
  for (const Case& c : cases) EXPECT_EQ(version_floor_warning(c.version), c.warning) << c.version;
}

// The server accepts an imported snapshot only in a transaction of repeatable read or stricter
// that has not run a query yet, so the begin and the import go out together.
TEST(AdoptSnapshotSql, QuotesTheIdentifier) {
  EXPECT_EQ(
      adopt_snapshot_sql("00000003-0000001B-1"),
      "begin isolation level repeatable read read only;\nset transaction snapshot '00000003-0000001B-1'");
  // Each single quote is doubled on its own: the one after a becomes two, and the pair after b
  // becomes four.
  EXPECT_EQ(adopt_snapshot_sql("a'b''c"),
            "begin isolation level repeatable read read only;\nset transaction snapshot 'a''b''''c'");
}

}  // namespace
}  // namespace kt
