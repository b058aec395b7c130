// How a live run ends when something outside it goes wrong: a lock another session holds, a
// server that goes away, a --schema that names nothing, input with terminal control bytes.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

size_t occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// A session of its own that takes an ACCESS EXCLUSIVE lock on a table and keeps it until the
// object goes.
class HeldLock {
 public:
  HeldLock(const ServerInfo& server, const std::string& database, const std::string& table) {
    std::string port = std::to_string(server.port);
    std::string host = server.socket.string();
    const char* keywords[] = {"host", "port", "dbname", "user", "passfile", "sslmode", nullptr};
    const char* values[] = {host.c_str(),     port.c_str(), database.c_str(), "postgres",
                            "/dev/null/none", "disable",    nullptr};
    conn_ = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    PGresult* result = PQexec(conn_, ("begin; lock table " + table + " in access exclusive mode").c_str());
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~HeldLock() { PQfinish(conn_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  int pid() const { return PQbackendPID(conn_); }

 private:
  PGconn* conn_ = nullptr;
};

// Waits until some session of the database waits for a lock.
void await_lock_wait(const ScratchDatabase& db) {
  for (int i = 0; i < 1200; ++i) {
    auto waiting = exec_scalar(db.server(), "postgres",
                               "select count(*) from pg_locks l join pg_database d on d.oid = l.database "
                               "where not l.granted and d.datname = '" +
                                   db.name() + "'");
    if (waiting != "0") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("no session of " + db.name() + " started waiting for a lock");
}

constexpr char kLockedSchema[] = R"(
create table "public"."orders" ("id" int4 primary key, "note" text default 'none');
create view "public"."recent" as select "id" from "public"."orders";
)";

// The error of a run that outwaited a lock of another session on `relation` (quoted).
void expect_lock_wait_on(const CapturedRun& run, const std::string& relation) {
  ASSERT_FALSE(run.result);
  const auto& chain = run.result.error().chain();
  ASSERT_EQ(chain.size(), 3u) << run.result.error().one_line();
  EXPECT_EQ(chain[0], "tables extraction failed");
  EXPECT_EQ(chain[1], "waited more than 1s for a lock on " + relation +
                          ", which another session holds in ACCESS EXCLUSIVE mode; run again once it is released, or "
                          "raise --lock-wait-timeout");
  EXPECT_EQ(chain[2], "ERROR: canceling statement due to lock timeout");
}

// A table locked by another session holds the run up for the lock wait timeout, no longer;
// the error names the pass and the relation.
TEST(RunFailures, ALockHeldByAnotherSessionEndsTheRunWithTheRelationNamed) {
  ScratchDatabase db(pg17(), "kt_lock");
  db.exec(kLockedSchema);
  HeldLock lock(db.server(), db.name(), "\"public\".\"orders\"");
  TempDir dir;
  for (size_t jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    Cli cli = live_cli(db.server(), db.name(), dir.path() / ("tree" + std::to_string(jobs)));
    cli.jobs = jobs;
    cli.lock_wait_timeout = 1;
    CapturedRun run = capture_run([&] { return extract_live(cli); });
    expect_lock_wait_on(run, "\"public\".\"orders\"");
    EXPECT_EQ(run.err, "");
  }
}

// A system catalog locked by another session (as VACUUM FULL of a catalog locks it) holds up the
// sessions of a run from their start: the lock wait timeout bounds that wait too, and the error
// says it was a lock wait, never that the server could not be reached, and never the aborted
// transaction that follows the wait.
TEST(RunFailures, ALockedSystemCatalogEndsTheRunAsALockWait) {
  for (const char* name : kVersionServers) {
    const ServerInfo srv = server(name);
    ScratchDatabase db(srv, "kt_lock");
    db.exec(kLockedSchema);
    TempDir dir;
    for (const char* catalog : {"pg_class", "pg_proc", "pg_namespace"}) {
      HeldLock lock(db.server(), db.name(), std::string("pg_catalog.") + catalog);
      for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(fmt::format("{}, {} locked, --jobs {}", srv.name, catalog, jobs));
        ProcessResult run = run_extraction(
            db.server(), db.name(), dir.path() / "tree",
            {"--jobs", jobs, "--lock-wait-timeout", "1", "--connect-timeout", "30", "--no-globals"});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find("waited more than 1s for a lock"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("raise --lock-wait-timeout"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("lock timeout"), std::string::npos) << run.err;
        for (const char* wrong : {"couldn't reach", "current transaction is aborted"})
          EXPECT_EQ(run.err.find(wrong), std::string::npos) << run.err;
      }
    }
  }
}

// With one connection, a pass's batches share it between two threads: when one batch outwaits
// the lock wait timeout, the error told is that wait, not the aborted transaction the other
// thread's batch then meets.
TEST(RunFailures, ALockWaitInOneBatchIsTheErrorTold) {
  ScratchDatabase db(pg17(), "kt_lock");
  std::string tables;
  for (int i = 0; i < 400; ++i) {
    tables += fmt::format("create table \"public\".\"t{:03}\" (\"id\" int4 primary key, \"note\" text default 'n');\n", i);
  }
  db.exec(tables);
  HeldLock lock(db.server(), db.name(), "\"public\".\"t200\"");
  TempDir dir;
  Cli cli = live_cli(db.server(), db.name(), dir.path() / "tree");
  cli.lock_wait_timeout = 1;
  CapturedRun run = capture_run([&] { return extract_live(cli); });
  expect_lock_wait_on(run, "\"public\".\"t200\"");
}

// The server ends the run's sessions while a pass waits: libpq's account of it is printed once,
// in the error report, whatever the number of connections that lost their server.
TEST(RunFailures, AServerThatGoesAwayIsReportedOnce) {
  ScratchDatabase db(pg17(), "kt_gone");
  db.exec(kLockedSchema);
  TempDir dir;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--jobs", "1"}, {"--jobs", "4"}, {"--jobs", "4", "--continue-on-error"}}) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(options, " ")));
    HeldLock lock(db.server(), db.name(), "\"public\".\"orders\"");
    std::vector<std::string> args = options;
    args.push_back("--no-globals");
    ProcessResult run;
    std::thread extraction([&] { run = run_extraction(db.server(), db.name(), dir.path() / "tree", args); });
    try {
      await_lock_wait(db);
      exec_sql(db.server(), "postgres",
               fmt::format("select pg_terminate_backend(pid) from pg_stat_activity where datname = '{}' and "
                           "pid <> {}",
                           db.name(), lock.pid()));
    } catch (...) {
      extraction.join();
      throw;
    }
    extraction.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    EXPECT_NE(run.err.find(" extraction failed\n"), std::string::npos) << run.err;
    EXPECT_EQ(occurrences(run.err, "Caused by:"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "Connection error"), 0u) << run.err;
    size_t told = 0;
    for (const char* text : {"server closed the connection unexpectedly", "terminating connection"}) {
      EXPECT_LE(occurrences(run.err, text), 1u) << run.err;
      told += occurrences(run.err, text);
    }
    EXPECT_GE(told, 1u) << run.err;
  }
}

// A --schema that names no schema of the database would extract nothing for it and, with
// --prune, delete its files: the run fails first, naming every such name, control bytes
// escaped.
TEST(RunFailures, ASchemaOptionNamingNoSchemaFailsBeforeWriting) {
  ScratchDatabase db(pg17(), "kt_schema");
  db.exec(kLockedSchema);
  TempDir dir;
  fs::path out = dir.path() / "tree";
  write_file(out / "public/tables/orders.sql", "kept\n");
  write_file(out / "gone/tables/old.sql", "kept\n");
  ProcessResult run = run_extraction(
      db.server(), db.name(), out,
      {"--schema", "nope", "--schema", "public", "--schema", "Public\x1b[2J", "--schema", "nope", "--prune"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: --schema names 2 schemas that database '" + db.name() +
                         "' does not have: nope, Public\\x1b[2J (schema names are case-sensitive)\n");
  EXPECT_EQ(run.out.find("Found "), std::string::npos) << run.out;
  EXPECT_EQ(read_tree(out),
            (Tree{{"gone/tables/old.sql", "kept\n"}, {"public/tables/orders.sql", "kept\n"}}));

  // One name that exists is enough.
  run = run_extraction(db.server(), db.name(), out, {"--schema", "public", "--no-globals"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Found 1 schemas to extract"), std::string::npos) << run.out;
}

// Bytes of the input that would steer a terminal are shown escaped, never raw.
TEST(RunFailures, ControlBytesInAnErrorAreEscaped) {
  TempDir dir;
  write_file(dir.path() / "dump.sql",
             "CREATE SCHEMA s;\nCREATE BOGUS \"x\x1b]0;owned\x07\x1b[2J\xc2\x9b\";\n");
  ProcessResult run = run_tool(
      {"--from-dump", (dir.path() / "dump.sql").string(), "--no-globals", (dir.path() / "tree").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("CREATE BOGUS \"x\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b\""), std::string::npos)
      << run.err;
  for (const std::string& stream : {run.out, run.err}) {
    EXPECT_EQ(stream.find("\xc2\x9b"), std::string::npos) << stream;
    for (char c : stream) {
      auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE((b >= 0x20 && b != 0x7f) || c == '\n' || c == '\t')
          << "raw byte " << int(b) << " in: " << stream;
    }
  }
}

}  // namespace
}  // namespace kt::test
