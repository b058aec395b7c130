// The dump road reads what real pg_dump writes beyond `pg_dump -s`: the database's creation and
// own properties with --create, the DROP preamble of --clean --if-exists, the rows of a full
// dump (INSERT in every form, COPY, sequence values, large objects, REFRESH MATERIALIZED VIEW),
// the statements of kinds the tree does not hold (skipped with one warning per kind), the owners
// pg_dump 15 changes through ALTER TABLE, and names that are key words of the statements around
// them. Each dump gives the tree of the database it was taken from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cluster.h"
#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "kt-forms-secret";

// The warnings on the kinds of tests/fixtures/dump_forms.sql that the tree does not hold.
const std::vector<std::string> kSkippedKinds = {
    "warning: 1 event trigger left out: the tree does not hold them",
    "warning: 2 publications left out: the tree does not hold them",
    "warning: 1 subscription left out: the tree does not hold them",
    "warning: 1 foreign-data wrapper left out: the tree does not hold them",
    "warning: 1 foreign server left out: the tree does not hold them",
    "warning: 1 user mapping left out: the tree does not hold them"};

// The lines of standard error of a dump run.
std::vector<std::string> warned_kinds(const std::string& err) {
  return lines_of(err);
}

// A subscription outlives nothing: the database that holds one cannot be dropped, so it goes
// first (it has no replication slot, so dropping it connects nowhere).
class Subscription {
 public:
  Subscription(ServerInfo server, std::string database)
      : server_(std::move(server)), database_(std::move(database)) {}
  ~Subscription() {
    try {
      exec_sql(server_, database_, "drop subscription if exists kt_forms_sub");
    } catch (...) {
    }
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  ServerInfo server_;
  std::string database_;
};

// Dumps `database` with real pg_dump of `major` and `options` into `file`.
void pg_dump(const std::string& major, const ServerInfo& server, const std::string& database,
             const fs::path& file, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {(tests_dir() / "tools" / "pg-dump").string(),
                                   major,
                                   server.socket.string(),
                                   std::to_string(server.port),
                                   database,
                                   file.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  ProcessResult run = run_process(argv);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Reads `file` on the dump road into `out`: the run succeeds, warns about the fixture's kinds
// without ever printing their statements, and the tree is returned.
Tree dump_tree(const ServerInfo& server, const std::string& database, const fs::path& file,
               const fs::path& out) {
  ProcessResult run = run_extraction(server, database, out, {"--no-globals", "--from-dump", file.string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(warned_kinds(run.err), kSkippedKinds);
  EXPECT_EQ((run.out + run.err).find(kSecret), std::string::npos);
  return read_tree(out);
}

TEST(DumpForms, CleanAndFullDumpsGiveTheLiveTree) {
  for (const auto& [server, major] : {std::pair{pg17(), "17"}, std::pair{pg18(), "18"}}) {
    SCOPED_TRACE(server.name);
    ScratchDatabase db(server, "kt_forms");
    Subscription subscription(server, db.name());
    db.exec(read_file(fixture_path("dump_forms.sql")));
    TempDir dir;
    ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", {"--no-globals"});
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    const Tree live_tree = read_tree(dir.path() / "live");
    ASSERT_TRUE(live_tree.contains("owner/tables/attach.sql"));

    const std::vector<std::vector<std::string>> forms = {
        {"--clean", "--if-exists"},
        {"--column-inserts", "--rows-per-insert=2"},
    };
    for (size_t i = 0; i < forms.size(); ++i) {
      SCOPED_TRACE(forms[i].front());
      const fs::path file = dir.path() / ("dump" + std::to_string(i) + ".sql");
      pg_dump(major, server, db.name(), file, forms[i]);
      const Tree tree = dump_tree(server, db.name(), file, dir.path() / ("dump" + std::to_string(i)));
      EXPECT_EQ(tree_difference(live_tree, tree), std::nullopt);
    }
  }
}

// pg_dump --create writes the database's own statements (its creation, owner, settings, its
// roles' settings in it, comment and privileges) and connects to the database it creates: by its
// name, or, for a name that is no plain identifier, by a connection string after an \encoding
// line, and once more after the database's settings. With --clean it drops the database first.
// Each gives the live tree, with one warning that the database's own properties are left out.
TEST(DumpForms, ADumpThatCreatesItsDatabaseGivesTheLiveTree) {
  for (const auto& [server, major] : {std::pair{pg17(), "17"}, std::pair{pg18(), "18"}}) {
    SCOPED_TRACE(server.name);
    const ScratchRole role(server, "kt_created");
    for (const std::string prefix : {"kt_created", "kt Created's"}) {
      SCOPED_TRACE(prefix);
      const ScratchDatabase db(server, prefix);
      db.exec(
          "create schema app; create table app.t (id int primary key, note text default 'it''s');"
          "comment on table app.t is E'a\\\\b';");
      const std::string quoted = "\"" + db.name() + "\"";
      for (const std::string& statement :
           {"alter database " + quoted + " set work_mem = '8MB'",
            "alter database " + quoted + " connection limit 20",
            "comment on database " + quoted + " is 'the database'",
            "grant connect on database " + quoted + " to " + role.sql(),
            "revoke temporary on database " + quoted + " from public",
            "alter role " + role.sql() + " in database " + quoted + " set work_mem = '9MB'"})
        exec_sql(server, "postgres", statement);
      TempDir dir;
      ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", {"--no-globals"});
      ASSERT_EQ(live.status, 0) << live.out << live.err;
      const Tree live_tree = read_tree(dir.path() / "live");
      ASSERT_TRUE(live_tree.contains("app/tables/t.sql"));

      const std::string warning =
          "warning: the dump creates the database " + quoted +
          " (pg_dump --create): its own properties (owner, settings, its roles' settings "
          "in it, comment and privileges) left out: the tree does not hold them\n";
      for (const std::vector<std::string>& options :
           {std::vector<std::string>{"-s", "--create"},
            std::vector<std::string>{"-s", "--create", "--clean"}}) {
        SCOPED_TRACE(options.back());
        const fs::path file = dir.path() / (options.back() + ".sql");
        pg_dump(major, server, db.name(), file, options);
        const std::string text = read_file(file);
        ASSERT_NE(text.find("\nCREATE DATABASE "), std::string::npos);
        ASSERT_NE(text.find("\nCOMMENT ON DATABASE "), std::string::npos);
        ASSERT_NE(text.find(" IN DATABASE "), std::string::npos);
        ASSERT_NE(text.find(db.name().find(' ') == std::string::npos ? "\n\\connect " + db.name() + "\n"
                                                                     : "\n\\connect -reuse-previous=on "),
                  std::string::npos);
        const fs::path out = dir.path() / (options.back() + "-tree");
        ProcessResult run =
            run_extraction(server, db.name(), out, {"--no-globals", "--from-dump", file.string()});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, warning);
        EXPECT_EQ(tree_difference(live_tree, read_tree(out)), std::nullopt);
      }
    }
  }
}

// pg_dump 15 (the machine's own client) writes the data as COPY blocks, the large objects it
// holds, and the owners of sequences, views and materialized views through ALTER TABLE;
// pg_dump 17 dumps the same PostgreSQL 15 server in its own forms. All give one tree.
TEST(DumpForms, PgDump15AndPgDump17OfAPostgres15ServerGiveOneTree) {
  const std::optional<fs::path> pg_dump_15 = client_program(15, "pg_dump");
  if (!pg_dump_15) GTEST_SKIP() << "no pg_dump 15 below /usr/lib/postgresql";
  TempDir dir;
  // The server runs as another user when the tests run as root.
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  Cluster cluster(15, dir.path() / "pg15");
  ASSERT_EQ(cluster.start().status, 0) << cluster.start().out << cluster.start().err;
  const ServerInfo server = cluster.server();
  exec_sql(server, "postgres", "create database forms");
  Subscription subscription(server, "forms");
  exec_sql(server, "forms", read_file(fixture_path("dump_forms.sql")));
  exec_sql(server, "forms",
           "select pg_catalog.lo_from_bytea(4243, 'kt forms'); comment on large object 4243 is 'blob'");

  auto debian_dump = [&](const fs::path& file, std::vector<std::string> options) {
    ProcessResult run = run_client_pg_dump(*pg_dump_15, server, "forms", file, options);
    ASSERT_EQ(run.status, 0) << run.err;
  };
  const fs::path full = dir.path() / "full15.sql";
  debian_dump(full, {});
  const std::string full_text = read_file(full);
  ASSERT_NE(full_text.find("\nCOPY owner.attach "), std::string::npos);
  ASSERT_NE(full_text.find("\nALTER TABLE app.owned OWNER TO"), std::string::npos);
  ASSERT_NE(full_text.find("lo_open('4243'"), std::string::npos);
  const fs::path clean = dir.path() / "clean15.sql";
  debian_dump(clean, {"--clean", "--if-exists"});
  // The WebAssembly pg_dump reads no large object, so this one is schema only.
  const fs::path schema = dir.path() / "schema17.sql";
  pg_dump("17", server, "forms", schema, {"-s"});

  const Tree full_tree = dump_tree(server, "forms", full, dir.path() / "full15");
  ASSERT_TRUE(full_tree.contains("app/sequences/owned.sql"));
  EXPECT_EQ(tree_difference(full_tree, dump_tree(server, "forms", clean, dir.path() / "clean15")),
            std::nullopt);
  EXPECT_EQ(tree_difference(full_tree, dump_tree(server, "forms", schema, dir.path() / "schema17")),
            std::nullopt);
}

}  // namespace
}  // namespace kt::test
