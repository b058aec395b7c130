// How a live run ends when something outside it goes wrong: a lock another session holds, a
// server that goes away, a --schema that names nothing, input with terminal control bytes, a
// signal, a second run into the same directory; and what a failed run leaves of its tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "live_support.h"
#include "run/driver.h"
#include "run/lib.h"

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
  // `rewrite_first`: the session first rewrites the table with VACUUM FULL, as a catalog's is
  // rewritten, which takes the server's cached copy of the catalogs away from new sessions.
  HeldLock(const ServerInfo& server, const std::string& database, const std::string& table,
           bool rewrite_first = false) {
    std::string port = std::to_string(server.port);
    std::string host = server.socket.string();
    const char* keywords[] = {"host", "port", "dbname", "user", "passfile", "sslmode", nullptr};
    const char* values[] = {host.c_str(),     port.c_str(), database.c_str(), "postgres",
                            "/dev/null/none", "disable",    nullptr};
    conn_ = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    if (rewrite_first) {
      PGresult* rewritten = PQexec(conn_, ("vacuum full " + table).c_str());
      bool done = PQresultStatus(rewritten) == PGRES_COMMAND_OK;
      PQclear(rewritten);
      if (!done) throw std::runtime_error(PQerrorMessage(conn_));
    }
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

// The error of a session whose start the connect timeout ended.
constexpr char kSessionNotStarted[] = "couldn't start a session at ";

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
    CapturedRun run = capture_run([&] { return kt::run(cli); });
    expect_lock_wait_on(run, "\"public\".\"orders\"");
    EXPECT_EQ(run.err, "");
  }
}

// A system catalog locked by another session (as VACUUM FULL of a catalog locks it) holds up the
// sessions of a run from their start: the lock wait timeout bounds that wait too, and the error
// says it was a lock wait on a system catalog as the session started, never that the server could
// not be reached, nor the statement of the session's setup that waited, nor the aborted
// transaction that follows the wait. The server refuses a session whose start waited; a
// statement that waited (its function looked up in the catalogs) fails with the server's error.
TEST(RunFailures, ALockedSystemCatalogEndsTheRunAsALockWait) {
  const std::string waited =
      "Error: Failed to connect to database\n\nCaused by:\n    0: waited more than 1s for a lock on a system "
      "catalog that another session held while the session started; run again once it is released, or raise "
      "--lock-wait-timeout\n    1: ";
  for (const char* name : kVersionServers) {
    const ServerInfo srv = server(name);
    ScratchDatabase db(srv, "kt_lock");
    db.exec(kLockedSchema);
    TempDir dir;
    const std::map<std::string, std::string> causes = {
        {"pg_class", fmt::format("connection to server on socket \"{}/.s.PGSQL.{}\" failed: FATAL:  canceling "
                                 "statement due to lock timeout\n",
                                 srv.socket.string(), srv.port)},
        {"pg_proc", "ERROR: canceling statement due to lock timeout\n"},
        {"pg_namespace", "ERROR: canceling statement due to lock timeout\n"},
    };
    for (const auto& [catalog, cause] : causes) {
      HeldLock lock(db.server(), db.name(), "pg_catalog." + catalog);
      for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(fmt::format("{}, {} locked, --jobs {}", srv.name, catalog, jobs));
        ProcessResult run = run_extraction(
            db.server(), db.name(), dir.path() / "tree",
            {"--jobs", jobs, "--lock-wait-timeout", "1", "--connect-timeout", "30", "--no-globals"});
        EXPECT_EQ(run.status, 1) << run.out;
        for (const char* wrong : {"couldn't reach", "current transaction is aborted"})
          EXPECT_EQ(run.err.find(wrong), std::string::npos) << run.err;
        // Work on the catalogs elsewhere on the server can take its cached copy of them away
        // at any moment, and then a session waits before its lock wait timeout applies (the
        // case of the test below): the connect timeout ends that wait.
        if (run.err.find(kSessionNotStarted) != std::string::npos) continue;
        EXPECT_EQ(run.err, waited + cause);
      }
    }
  }
}

// A catalog rewritten (as VACUUM FULL of a catalog does, or CLUSTER) leaves the server without
// the cached copy of the catalogs that a session starts from: a new session reads them from
// their tables before its own settings, the lock wait timeout among them, apply. While another
// session holds such a catalog locked, the connect timeout ends the wait, and the error names
// the lock on a system catalog rather than saying the server could not be reached.
TEST(RunFailures, ASessionHeldUpAsItStartsIsToldAsACatalogLock) {
  for (const char* name : kVersionServers) {
    const ServerInfo srv = server(name);
    ScratchDatabase db(srv, "kt_lock");
    TempDir dir;
    HeldLock lock(db.server(), db.name(), "pg_catalog.pg_class", true);
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(fmt::format("{}, --jobs {}", srv.name, jobs));
      ProcessResult run = run_extraction(
          db.server(), db.name(), dir.path() / "tree",
          {"--jobs", jobs, "--lock-wait-timeout", "1", "--connect-timeout", "2", "--no-globals"});
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.err.find(kSessionNotStarted), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("waits for any lock that another session holds on a system catalog"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("couldn't reach"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(dir.path() / "tree"));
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
  CapturedRun run = capture_run([&] { return kt::run(cli); });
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

namespace kt::test {
namespace {

// --- The output directory of a run that fails ---------------------------------------------

// The built binary against `database`, in a process of its own, its output in files: for runs
// that a test interrupts or runs beside another. `extra_env` adds variables to its environment. It
// dumps no core, whatever signal ends it.
class BackgroundRun {
 public:
  BackgroundRun(const ServerInfo& server, const std::string& database, const fs::path& out,
                const std::vector<std::string>& args, const fs::path& logs,
                const std::map<std::string, std::string>& extra_env = {})
      : logs_(logs) {
    std::map<std::string, std::optional<std::string>> overrides = isolated_connection_env();
    overrides["PGHOST"] = server.socket.string();
    overrides["PGPORT"] = std::to_string(server.port);
    overrides["PGUSER"] = "postgres";
    overrides["PGDATABASE"] = database;
    for (const auto& [name, value] : extra_env) overrides[name] = value;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (!overrides.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [key, value] : overrides) {
      if (value) env.push_back(key + "=" + *value);
    }
    std::vector<std::string> argv = {binary_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    std::vector<char*> argv_c, env_c;
    for (auto& a : argv) argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    for (auto& e : env) env_c.push_back(e.data());
    env_c.push_back(nullptr);
    const std::string out_log = (logs_ / "out").string();
    const std::string err_log = (logs_ / "err").string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int o = ::open(out_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::execve(argv_c[0], argv_c.data(), env_c.data());
      ::_exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  void signal(int sig) const { ::kill(pid_, sig); }

  // Waits for the end: the exit status, or minus the signal that ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  }
  std::string err() const { return read_file(logs_ / "err"); }

 private:
  fs::path logs_;
  pid_t pid_ = -1;
};

// What the second version of the database changes, adds and removes. The schema's comment
// changes a file that a run stages before it reads the tables.
constexpr char kChangedSchema[] = R"(
comment on schema "public" is 'orders';
alter table "public"."orders" add column "placed" date;
create schema "added";
create table "added"."t" ("a" int4);
create table "public"."zz" ("b" text);
drop view "public"."recent";
)";

// Waits until a run has staged a file in the directory `dir`: a temporary of the run's name
// form lies there.
void await_staged(const fs::path& dir) {
  for (int i = 0; i < 1200; ++i) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".kt-")) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("no run staged a file in " + dir.string());
}

// Without --continue-on-error a run that fails, however it fails, leaves the output directory
// exactly as it was: every entry, byte and modification time, of files and directories (a
// leftover of a killed run included), though a signal comes once the run has staged files and
// made a schema's directory. The first run that succeeds brings the tree up to date.
TEST(RunFailures, AFailedRunLeavesTheOutputDirectoryAsItWas) {
  ScratchDatabase db(pg17(), "kt_failed");
  db.exec(kLockedSchema);
  TempDir dir;
  const fs::path out = dir.path() / "tree";
  ProcessResult first = run_extraction(db.server(), db.name(), out, {"--no-globals", "--prune"});
  ASSERT_EQ(first.status, 0) << first.err;
  write_file(out / "public/tables/.kt-1234-5.tmp", "left by a killed run\n");
  db.exec(kChangedSchema);
  const auto before = tree_snapshot(out);

  struct Case {
    std::string label;
    std::vector<std::string> args;
    // What ends the run once it waits for the lock: nothing (the lock wait times out), a
    // signal, or the server ending its sessions.
    int signal = 0;
    bool terminate = false;
  };
  const Case cases[] = {
      {"lock wait times out, one connection", {"--jobs", "1", "--lock-wait-timeout", "1"}},
      {"lock wait times out, four connections", {"--jobs", "4", "--lock-wait-timeout", "1"}},
      {"connection lost", {"--jobs", "4"}, 0, true},
      {"SIGINT", {"--jobs", "1"}, SIGINT},
      {"SIGTERM", {"--jobs", "4"}, SIGTERM},
      {"SIGQUIT", {"--jobs", "4"}, SIGQUIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HeldLock lock(db.server(), db.name(), "\"public\".\"orders\"");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-globals", "--prune"});
    TempDir logs;
    BackgroundRun run(db.server(), db.name(), out, args, logs.path());
    if (c.signal != 0 || c.terminate) {
      await_lock_wait(db);
      await_staged(out / "public");
      if (c.signal != 0) run.signal(c.signal);
      if (c.terminate) {
        exec_sql(db.server(), "postgres",
                 fmt::format("select pg_terminate_backend(pid) from pg_stat_activity where datname = '{}' and "
                             "pid <> {}",
                             db.name(), lock.pid()));
      }
    }
    const int status = run.wait();
    EXPECT_EQ(status, c.signal != 0 ? -c.signal : 1) << run.err();
    EXPECT_EQ(tree_snapshot(out), before);
  }

  // --continue-on-error writes what it can, as it always did.
  {
    HeldLock lock(db.server(), db.name(), "\"public\".\"orders\"");
    ProcessResult partial = run_extraction(db.server(), db.name(), out,
                                           {"--continue-on-error", "--lock-wait-timeout", "1", "--no-globals"});
    EXPECT_EQ(partial.status, 1) << partial.err;
    EXPECT_TRUE(fs::exists(out / "added/schema.sql"));
  }

  ProcessResult last = run_extraction(db.server(), db.name(), out, {"--no-globals", "--prune"});
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_NE(read_file(out / "public/tables/orders.sql").find("\"placed\""), std::string::npos);
  EXPECT_FALSE(fs::exists(out / "public/views/recent.sql"));
  EXPECT_FALSE(fs::exists(out / "public/tables/.kt-1234-5.tmp"));
}

// A run holds its output directory to the end: a second run into it fails at once, saying the
// directory is in use, while the first goes on undisturbed.
TEST(RunFailures, ASecondRunIntoTheSameDirectoryFailsAtOnce) {
  ScratchDatabase db(pg17(), "kt_twice");
  db.exec(kLockedSchema);
  TempDir dir;
  const fs::path out = dir.path() / "tree";
  write_file(dir.path() / "dump.sql", "CREATE SCHEMA other;\nCREATE TABLE other.t (a integer);\n");
  std::optional<HeldLock> lock(std::in_place, db.server(), db.name(), "\"public\".\"orders\"");
  TempDir logs;
  BackgroundRun first(db.server(), db.name(), out, {"--jobs", "2", "--no-globals", "--prune"}, logs.path());
  await_lock_wait(db);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--from-dump", (dir.path() / "dump.sql").string(), "--no-globals", "--prune"},
        {"--no-globals"}}) {
    ProcessResult second = run_extraction(db.server(), db.name(), out, args);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, fmt::format("Error: output directory {} is in use by another run, which holds its lock "
                                      "until it ends; run again once it has ended, or write to another directory\n",
                                      out.string()));
  }
  lock.reset();
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_TRUE(fs::exists(out / "public/tables/orders.sql"));
  EXPECT_FALSE(fs::exists(out / "other"));
}

}  // namespace
}  // namespace kt::test

namespace kt::test {
namespace {

// --- A signal while the files are put in place, and memory that runs out -------------------

// Two states of a schema of 300 tables, as SQL for a live database (the first state, then the
// change to the second) and as the text of a dump: the second renames the first hundred
// tables, adds a column to the next hundred and keeps the rest. Between the trees of the two
// states lie new files, changed files and stale ones, in each of the kind directories the
// tables fill.
constexpr int kStateTables = 300;

std::string first_state_sql() {
  std::string sql;
  for (int i = 0; i < kStateTables; ++i) {
    sql += fmt::format("create table \"public\".\"t{0:03}\" (\"id\" int4 primary key, \"note\" text);\n"
                       "comment on table \"public\".\"t{0:03}\" is 'table {0}';\n",
                       i);
  }
  return sql;
}

std::string second_state_change_sql() {
  std::string sql;
  for (int i = 0; i < 100; ++i) sql += fmt::format("alter table \"public\".\"t{0:03}\" rename to \"r{0:03}\";\n", i);
  for (int i = 100; i < 200; ++i) sql += fmt::format("alter table \"public\".\"t{:03}\" add column \"extra\" int4;\n", i);
  return sql;
}

std::string state_dump(bool second) {
  std::string dump;
  for (int i = 0; i < kStateTables; ++i) {
    const std::string name = fmt::format("{}{:03}", second && i < 100 ? "r" : "t", i);
    const std::string extra = second && i >= 100 && i < 200 ? ",\n    extra integer" : "";
    dump += fmt::format(
        "CREATE TABLE public.{0} (\n    id integer NOT NULL,\n    note text{1}\n);\n"
        "COMMENT ON TABLE public.{0} IS 'table {2}';\n"
        "ALTER TABLE ONLY public.{0}\n    ADD CONSTRAINT {0}_pkey PRIMARY KEY (id);\n",
        name, extra, i);
  }
  return dump;
}

// Everything the process wrote to `fd` until it closed it, the descriptor then closed here.
std::string read_to_end(int fd) {
  std::string text;
  char buffer[256];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Copies the tree `from` to `to`, which is removed first.
void reset_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// The trees of the two states on a road, and the run from the first to the second.
struct PlacingRoad {
  std::string name;
  std::vector<std::string> second_args;
  fs::path first, second;
};

// The live road (`db`, filled with the second state here) and the dump road, their trees written
// below `dir`.
std::vector<PlacingRoad> placing_roads(ScratchDatabase& db, const fs::path& dir) {
  db.exec(first_state_sql());
  const fs::path first_dump = dir / "first.sql";
  const fs::path second_dump = dir / "second.sql";
  write_file(first_dump, state_dump(false));
  write_file(second_dump, state_dump(true));
  const std::vector<std::string> first_args[] = {{"--jobs", "4"}, {"--from-dump", first_dump.string()}};
  std::vector<PlacingRoad> roads = {
      {"live", {"--jobs", "4"}, dir / "live1", dir / "live2"},
      {"dump", {"--from-dump", second_dump.string()}, dir / "dump1", dir / "dump2"},
  };
  for (size_t i = 0; i < roads.size(); ++i) {
    std::vector<std::string> args = first_args[i];
    args.insert(args.end(), {"--no-globals", "--prune"});
    roads[i].second_args.insert(roads[i].second_args.end(), {"--no-globals", "--prune"});
    ProcessResult first = run_extraction(db.server(), db.name(), roads[i].first, args);
    if (first.status != 0) throw std::runtime_error(first.err);
  }
  db.exec(second_state_change_sql());
  for (PlacingRoad& road : roads) {
    ProcessResult second = run_extraction(db.server(), db.name(), road.second, road.second_args);
    if (second.status != 0) throw std::runtime_error(second.err);
    if (files_below(road.first) == files_below(road.second)) throw std::runtime_error(road.name + ": no change");
  }
  return roads;
}

// The run of `road` into `out` with the commit's pause: once this returns true, the run has
// renamed a first file into place and waits for a signal.
bool start_paused(std::optional<BackgroundRun>& run, const ScratchDatabase& db, const PlacingRoad& road,
                  const fs::path& out, const fs::path& logs) {
  int pause[2];
  if (::pipe(pause) != 0) throw std::runtime_error("pipe failed");
  run.emplace(db.server(), db.name(), out, road.second_args, logs,
              std::map<std::string, std::string>{{"KT_TEST_COMMIT_PAUSE_FD", std::to_string(pause[1])}});
  ::close(pause[1]);
  return read_to_end(pause[0]) == "renamed\n";
}

std::string signal_name(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGQUIT";
}

// A signal that comes while the run puts its files in place, after its first rename, is put
// off: the renames and the prune go to their end, the run says so on standard error and then
// ends by the signal. The tree is the new one, byte for byte, with no temporary left beside it
// and no stale file, on both roads and for each signal that ends a run.
TEST(RunFailures, ASignalWhileTheFilesArePutInPlaceLeavesTheNewTree) {
  ScratchDatabase db(pg17(), "kt_placing");
  TempDir dir;
  const std::vector<PlacingRoad> roads = placing_roads(db, dir.path());
  const fs::path out = dir.path() / "tree";
  for (const PlacingRoad& road : roads) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      const std::string name = signal_name(sig);
      SCOPED_TRACE(road.name + ", " + name);
      reset_tree(road.first, out);
      TempDir logs;
      std::optional<BackgroundRun> run;
      // The run has renamed a first file and waits for the signal.
      ASSERT_TRUE(start_paused(run, db, road, out, logs.path())) << run->err();
      run->signal(sig);
      EXPECT_EQ(run->wait(), -sig) << run->err();
      EXPECT_EQ(run->err(), "Interrupted by " + name +
                                " while the files were being put in place: they were all put in place first, and "
                                "the output directory holds the new tree\n");
      EXPECT_EQ(files_below(out), files_below(road.second));
    }
  }
}

// A signal that comes while the run puts its files in place, when putting the new files in place
// then fails (a directory stands where one is to go), is put off too: the new files put in place
// are removed again, the run says that the step failed and was undone, gives the error, and ends
// by the signal, as a put-off signal does. The output directory is as it was: every entry, byte
// and modification time, with no temporary left beside them.
TEST(RunFailures, ASignalWhileTheFilesArePutInPlaceThatFailsLeavesTheTreeAsItWas) {
  ScratchDatabase db(pg17(), "kt_undone");
  TempDir dir;
  const std::vector<PlacingRoad> roads = placing_roads(db, dir.path());
  const fs::path out = dir.path() / "tree";
  for (size_t i = 0; i < roads.size(); ++i) {
    const PlacingRoad& road = roads[i];
    const int sig = i == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE(road.name + ", " + signal_name(sig));
    reset_tree(road.first, out);
    const auto before = tree_snapshot(out);
    TempDir logs;
    std::optional<BackgroundRun> run;
    ASSERT_TRUE(start_paused(run, db, road, out, logs.path())) << run->err();
    // Every new file that is not in place yet finds a directory in its way.
    const auto old_files = files_below(road.first);
    std::vector<fs::path> in_the_way;
    for (const auto& [path, text] : files_below(road.second)) {
      if (!old_files.contains(path) && ::mkdir((out / path).c_str(), 0755) == 0) in_the_way.push_back(out / path);
    }
    ASSERT_FALSE(in_the_way.empty());
    run->signal(sig);
    EXPECT_EQ(run->wait(), -sig) << run->err();
    const std::string err = run->err();
    EXPECT_TRUE(err.starts_with("Interrupted by " + signal_name(sig) +
                                " while the files were being put in place, which failed and was undone: the "
                                "output directory is as it was\nError: "))
        << err;
    EXPECT_NE(err.find("Failed to write: " + (out / "public/tables/r").string()), std::string::npos) << err;
    EXPECT_NE(err.find("File exists"), std::string::npos) << err;
    // The directories in the way go, and the modification times of those that held them are
    // set back to what the run left.
    std::map<fs::path, struct timespec> left;
    for (const fs::path& path : in_the_way) {
      struct stat st {};
      if (!left.contains(path.parent_path()) && ::stat(path.parent_path().c_str(), &st) == 0) {
        left[path.parent_path()] = st.st_mtim;
      }
    }
    for (const fs::path& path : in_the_way) fs::remove(path);
    for (const auto& [parent, modified] : left) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
      ASSERT_EQ(::utimensat(AT_FDCWD, parent.c_str(), times, 0), 0) << parent;
    }
    EXPECT_EQ(tree_snapshot(out), before);
  }
}

// A limit on the address space of half a gibibyte, common on shared hosts, takes a run with
// eight connections at a realistic size, and a run of the dump road, which write the trees they
// write without one.
TEST(RunFailures, ARunFitsInHalfAGibibyteOfAddressSpace) {
  constexpr unsigned long kLimit = 512ul << 20;
  ScratchDatabase db(pg17(), "kt_memory");
  std::string sql;
  for (int i = 0; i < 2000; ++i) {
    // In transactions of a hundred tables: one of thousands would hold more locks than a
    // server shared with other tests has room for.
    if (i % 100 == 0 && !sql.empty()) {
      db.exec(sql);
      sql.clear();
    }
    sql += fmt::format(
        "create table \"public\".\"t{0:04}\" (\"id\" int4 primary key, \"up\" int4 references \"public\".\"t{1:04}\", "
        "\"note\" text check (\"note\" <> ''));\n"
        "create index \"t{0:04}_note\" on \"public\".\"t{0:04}\" (\"note\");\n"
        "comment on table \"public\".\"t{0:04}\" is 'table {0}';\n",
        i, i == 0 ? 0 : i - 1);
    if (i % 4 == 0) sql += fmt::format("create view \"public\".\"v{0:04}\" as select \"id\" from \"public\".\"t{0:04}\";\n", i);
  }
  db.exec(sql);
  TempDir dir;
  ProcessResult unlimited = run_extraction(db.server(), db.name(), dir.path() / "unlimited", {"--jobs", "8"});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const fs::path dump = dir.path() / "dump.sql";
  ProcessResult dumped = run_pg_dump(db.server(), "17", db.name(), dump);
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  ProcessResult from_dump = run_tool({"--from-dump", dump.string(), "--no-globals", (dir.path() / "dump").string()});
  ASSERT_EQ(from_dump.status, 0) << from_dump.err;

  ProcessOptions options = extraction_options(db.server(), db.name());
  options.address_space_limit = kLimit;
  ProcessResult live = run_tool({"--jobs", "8", (dir.path() / "live").string()}, options);
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_EQ(files_below(dir.path() / "live"), files_below(dir.path() / "unlimited"));
  ProcessResult limited_dump =
      run_tool({"--from-dump", dump.string(), "--no-globals", (dir.path() / "limited_dump").string()}, options);
  EXPECT_EQ(limited_dump.status, 0) << limited_dump.err;
  EXPECT_EQ(files_below(dir.path() / "limited_dump"), files_below(dir.path() / "dump"));
}

// Memory that runs out on a thread beside the main one (a writing thread, a worker of the pool),
// in the rendering ahead of the writer or in the record of the run's paths that every writer
// shares ends the run as a failure does: status 1, an error
// that says so, and the output directory as it was: an existing tree untouched, with no
// temporary left, and a new directory not made.
TEST(RunFailures, MemoryThatRunsOutOnAThreadEndsTheRunAsAFailure) {
  constexpr unsigned long kLimit = 512ul << 20;
  ScratchDatabase db(pg17(), "kt_starved");
  db.exec(first_state_sql());
  TempDir dir;
  const fs::path dump = dir.path() / "second.sql";
  write_file(dump, state_dump(true));
  const fs::path out = dir.path() / "tree";
  ProcessResult first = run_extraction(db.server(), db.name(), out, {"--no-globals", "--prune"});
  ASSERT_EQ(first.status, 0) << first.err;
  db.exec(second_state_change_sql());
  const auto before = tree_snapshot(out);

  struct Case {
    std::string place;  // where the hook has the allocation fail
    std::vector<std::string> args;
    // Whether the run goes into a new directory too: there every file is written at once, and
    // nothing is left for the commit to put in place.
    bool into_new = true;
  };
  const Case cases[] = {
      {"pass", {"--jobs", "4"}},
      {"writer", {"--jobs", "4"}},
      {"writer", {"--from-dump", dump.string()}},
      {"render", {"--from-dump", dump.string()}},
      {"commit", {"--jobs", "4"}, false},
      {"commit", {"--from-dump", dump.string()}, false},
      // the run's record of its paths, shared by every writer, as it takes a block for more
      {"table", {"--jobs", "23"}},
      {"table", {"--from-dump", dump.string()}},
  };
  for (const Case& c : cases) {
    for (const fs::path& target : {out, dir.path() / "new"}) {
      if (target != out && !c.into_new) continue;
      SCOPED_TRACE(fmt::format("{} {}, into {}", c.place, fmt::join(c.args, " "), target.string()));
      ProcessOptions options = extraction_options(db.server(), db.name());
      options.address_space_limit = kLimit;
      options.env["KT_TEST_ALLOCATION_FAILS_ON"] = c.place;
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--no-globals", "--prune", target.string()});
      ProcessResult run = run_tool(args, options);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
      EXPECT_NE(run.err.find(" ran out of memory (an allocation failed"), std::string::npos) << run.err;
      EXPECT_EQ(tree_snapshot(out), before);
      EXPECT_FALSE(fs::exists(dir.path() / "new"));
    }
  }
}

}  // namespace
}  // namespace kt::test

namespace kt::test {
namespace {

// The first CPU this process may run on, as `taskset -c` takes it.
std::string first_usable_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
    }
  }
  return "0";
}

// However low the limit on the address space, a run with many connections ends by itself:
// with status 0 and the whole tree, or with status 1 and the output directory as it was (a
// new one not made), never by a signal. Between a limit that refuses the client library and one
// that fits the run, allocations fail wherever the run happens to be: in a pass, a batch, the
// writer, the shared records of the tree.
TEST(RunFailures, AnyLimitOnTheAddressSpaceEndsTheRunByItself) {
  ScratchDatabase db(pg17(), "kt_squeezed");
  std::string sql;
  for (int i = 0; i < 1500; ++i) {
    // In transactions of a hundred tables, as above.
    if (i % 100 == 0 && !sql.empty()) {
      db.exec(sql);
      sql.clear();
    }
    sql += fmt::format(
        "create table \"public\".\"t{0:04}\" (\"id\" int4 primary key, \"note\" text check (\"note\" <> ''));\n"
        "create index \"t{0:04}_note\" on \"public\".\"t{0:04}\" (\"note\");\n"
        "comment on table \"public\".\"t{0:04}\" is 'table {0}';\n",
        i);
  }
  db.exec(sql);
  TempDir dir;
  const fs::path expected = dir.path() / "expected";
  ProcessResult unlimited = run_extraction(db.server(), db.name(), expected, {"--jobs", "23", "--no-globals"});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const auto complete = files_below(expected);

  // An existing tree, a file of which the run changes, and a new directory.
  const fs::path existing = dir.path() / "existing";
  fs::copy(expected, existing, fs::copy_options::recursive);
  write_file(existing / "public/tables/t0000.sql", "changed\n");
  const auto before = tree_snapshot(existing);
  bool succeeded = false;
  for (unsigned long mib = 48; mib <= 160 && !succeeded; mib += 2) {
    for (const fs::path& target : {dir.path() / "new", existing}) {
      SCOPED_TRACE(fmt::format("{} MiB, into {}", mib, target.filename().string()));
      ProcessOptions options = extraction_options(db.server(), db.name());
      options.address_space_limit = mib << 20;
      ProcessResult run = run_tool({"--jobs", "23", "--no-globals", target.string()}, options);
      ASSERT_TRUE(run.status == 0 || run.status == 1)
          << "status " << run.status << ", signal " << run.signal << "\n" << run.err;
      if (run.status == 0) {
        // The first limit that fits ends the sweep once both targets have had it.
        succeeded = true;
        EXPECT_EQ(files_below(target), complete);
        fs::remove_all(dir.path() / "new");
      } else {
        EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
        EXPECT_FALSE(fs::exists(dir.path() / "new"));
        EXPECT_EQ(tree_snapshot(existing), before);
      }
    }
  }
  EXPECT_TRUE(succeeded) << "no limit up to 160 MiB let the run through";
}

// A writing job that has found no more files to write leaves while other threads hand out
// more: KT_TEST_PAUSE_ON=writer-leaves holds every leaving job back for 20 ms at that point,
// which on a machine with one CPU a preemption does as well. No file handed out then may be
// left without a writer: every run ends (a hung one is killed after five minutes) and writes
// the whole tree, on both roads, into a new directory and over the tree it wrote.
TEST(RunFailures, FilesHandedOutAsAWriterLeavesAreWritten) {
  ScratchDatabase db(pg17(), "kt_leaving");
  db.exec(first_state_sql());
  TempDir dir;
  const fs::path dump = dir.path() / "first.sql";
  write_file(dump, state_dump(false));
  const std::vector<std::string> roads[] = {{"--jobs", "1"}, {"--jobs", "6"}, {"--from-dump", dump.string()}};
  for (const auto& road : roads) {
    std::vector<std::string> args = road;
    args.push_back("--no-globals");
    const fs::path expected = dir.path() / "expected";
    const fs::path out = dir.path() / "tree";
    fs::remove_all(expected);
    fs::remove_all(out);
    ProcessOptions options = extraction_options(db.server(), db.name());
    std::vector<std::string> reference_args = args;
    reference_args.push_back(expected.string());
    ProcessResult reference = run_tool(reference_args, options);
    ASSERT_EQ(reference.status, 0) << reference.err;
    options.env["KT_TEST_PAUSE_ON"] = "writer-leaves";
    // On one CPU the tree has one writing job; on all of them, up to six.
    for (bool one_cpu : {true, false}) {
      fs::remove_all(out);
      for (const char* into : {"a new directory", "the tree it wrote"}) {
        SCOPED_TRACE(fmt::format("{}, {}, into {}", fmt::join(road, " "), one_cpu ? "one CPU" : "every CPU", into));
        std::vector<std::string> argv = {"timeout", "-s", "KILL", "300"};
        if (one_cpu) argv.insert(argv.end(), {"taskset", "-c", first_usable_cpu()});
        argv.push_back(binary_path().string());
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        ProcessResult run = run_process(argv, options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(files_below(out), files_below(expected));
      }
    }
  }
}

}  // namespace
}  // namespace kt::test
