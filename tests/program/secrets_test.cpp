// No password, connection-string password or secret option of the input reaches standard
// output, standard error or the tree: dumps, globals dumps, a -d connection string, and a live
// database (and its real pg_dump) that holds a subscription, a foreign server, a user mapping
// and a role with a password.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// Every secret of the inputs below is "Sekr1t"; no piece of it, in any case, may show.
std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void expect_no_secret(const ProcessResult& run, const fs::path& out) {
  EXPECT_EQ(folded(run.out).find("sekr"), std::string::npos) << run.out;
  EXPECT_EQ(folded(run.err).find("sekr"), std::string::npos) << run.err;
  for (const auto& [path, text] : read_tree(out)) {
    EXPECT_EQ(folded(path + "\n" + text).find("sekr"), std::string::npos) << path << ":\n" << text;
  }
}

// A statement whose 120-character preview ends inside the secret: `head`, padding, then `tail`,
// where the secret of `tail` starts at `secret_at`, so that the preview shows its first letters
// unless it is redacted.
std::string cut_in_the_secret(const std::string& head, const std::string& tail, size_t secret_at) {
  const size_t pad = 117 - head.size() - secret_at;
  return head + std::string(pad, 'x') + tail;
}

TEST(Secrets, NeverShownFromADump) {
  struct Case {
    std::string label;
    std::string dump;
    std::optional<std::string> globals_dump;
    std::optional<int> status;  // when the input is one the run must read
  };
  const std::string owned = "CREATE SCHEMA s;\nALTER SCHEMA s OWNER TO app;\n";
  const std::vector<Case> cases = {
      {"subscription",
       "CREATE SCHEMA s;\nCREATE SUBSCRIPTION sub CONNECTION 'host=db.example port=5432 dbname=shop "
       "user=repl "
       "password=Sekr1t' PUBLICATION pub WITH (connect = false, slot_name = 'sub');\n"},
      {"subscription cut in its password",
       "CREATE SCHEMA s;\n" +
           cut_in_the_secret("CREATE SUBSCRIPTION sub CONNECTION 'host=h application_name=",
                             " password=Sekr1tSekr1t' PUBLICATION pub;\n", 10)},
      {"user with a password", "CREATE SCHEMA s;\nCREATE USER app PASSWORD 'Sekr1t';\n"},
      {"role cut in its password",
       "CREATE SCHEMA s;\n" + cut_in_the_secret("CREATE ROLE r", " PASSWORD 'Sekr1tSekr1t' LOGIN;\n", 11)},
      {"server options",
       "CREATE SCHEMA s;\nCREATE SERVER srv FOREIGN DATA WRAPPER w OPTIONS (host 'h', sslpassword 'Sekr1t', "
       "client_secret 'Sekr1t');\n"},
      {"user mapping",
       "CREATE SCHEMA s;\nCREATE USER MAPPING FOR app SERVER srv OPTIONS (\n    \"user\" 'app',\n    "
       "password "
       "'Sekr1t'\n);\n"},
      {"unterminated ALTER ROLE", "CREATE SCHEMA s;\nALTER ROLE app PASSWORD 'Sekr1t'"},
      {"user with a password and no blank before it",
       "CREATE SCHEMA s;\nCREATE USER app PASSWORD'Sekr1t';\n"},
      {"unterminated ALTER ROLE with no blank before the password",
       "CREATE SCHEMA s;\nALTER ROLE app PASSWORD'Sekr1t'"},
      {"globals: escape-string password", owned,
       "CREATE ROLE app;\nALTER ROLE app WITH LOGIN PASSWORD E'x\\'Sekr1t' VALID UNTIL 'infinity';\n", 0},
      {"globals: escape-string password then an unknown attribute", owned,
       "CREATE ROLE app;\nALTER ROLE app WITH PASSWORD E'a\\\\\\'Sekr1t' BOGUS;\n"},
      {"globals: unterminated ALTER ROLE", owned, "CREATE ROLE app;\nALTER ROLE app WITH PASSWORD 'Sekr1t'"},
      {"globals: a setting after the password", owned,
       "CREATE ROLE app;\nALTER ROLE app PASSWORD 'Sekr1t' SET bogus;\n"},
      {"globals: no blank before the password", owned,
       "CREATE ROLE app;\nALTER ROLE app WITH LOGIN PASSWORD'Sekr1t';\n"},
      {"globals: no blank before the password, then an unknown attribute", owned,
       "CREATE ROLE app;\nALTER ROLE app WITH PASSWORD'Sekr1t' BOGUS;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir.path() / "schema.sql", c.dump);
    std::vector<std::string> args = {"--from-dump", (dir.path() / "schema.sql").string()};
    if (c.globals_dump) {
      write_file(dir.path() / "globals.sql", *c.globals_dump);
      args.insert(args.end(), {"--from-globals-dump", (dir.path() / "globals.sql").string()});
    } else {
      args.push_back("--no-globals");
    }
    args.push_back((dir.path() / "tree").string());
    ProcessResult run = run_tool(args);
    if (c.status) EXPECT_EQ(run.status, *c.status) << run.err;
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
    expect_no_secret(run, dir.path() / "tree");
  }
}

TEST(Secrets, NeverShownFromAConnectionString) {
  ScratchDatabase db(pg17(), "kt_secret");
  auto uri = [&](std::string_view password) {
    return fmt::format("postgresql://postgres:{}@localhost:{}/{}", password, db.server().port, db.name());
  };
  // A password that is not percent-encoded may hold any character; a connection string's
  // backslash keeps a blank in the value.
  const std::string databases[] = {
      "dbname=" + db.name() + " password=Sekr1t",
      "dbname=" + db.name() + " password=x\\ Sekr1t",
      uri("Sekr1t"),
      uri("x/Sekr1t"),
      uri("x#Sekr1t"),
      uri("x?Sekr1t"),
      uri("x Sekr1t"),
      uri("x@Sekr1t"),
  };
  for (const std::string& database : databases) {
    SCOPED_TRACE(database);
    TempDir dir;
    ProcessResult run = run_extraction(db.server(), db.name(), dir.path() / "tree", {"-d", database});
    // Refused as a database's name, quoted in the usage error.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("Error: -d takes a database name, not a connection ")) << run.err;
    EXPECT_EQ(run.out, "");
    expect_no_secret(run, dir.path() / "tree");
  }
}

// A subscription defined without connecting, dropped before its database (which a
// subscription would keep from being dropped).
class Subscription {
 public:
  Subscription(const ScratchDatabase& db) : db_(db) {
    db_.exec(
        "create subscription \"sub\" connection 'host=127.0.0.1 port=1 dbname=shop password=Sekr1t' "
        "publication \"pub\" with (connect = false, slot_name = none)");
  }
  ~Subscription() {
    try {
      db_.exec("drop subscription \"sub\"");
    } catch (...) {
    }
  }

 private:
  const ScratchDatabase& db_;
};

TEST(Secrets, NeverShownFromALiveDatabaseOrItsPgDump) {
  ScratchRole owner(pg17(), "kt_secret", "password 'Sekr1t'");  // a group role: it reaches globals/
  ScratchDatabase db(pg17(), "kt_secret");
  db.exec(
      fmt::format("create schema \"app\" authorization {0};"
                  "create table \"app\".\"t\" (\"id\" int4);"
                  "alter table \"app\".\"t\" owner to {0};"
                  "create foreign data wrapper \"w\";"
                  "create server \"srv\" foreign data wrapper \"w\" options (host 'h', password 'Sekr1t');"
                  "create user mapping for {0} server \"srv\" options (\"user\" 'app', password 'Sekr1t');",
                  owner.sql()));
  Subscription subscription(db);
  TempDir dir;

  ProcessResult live = run_extraction(db.server(), db.name(), dir.path() / "live", {});
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_TRUE(fs::exists(dir.path() / "live" / "globals")) << live.out;
  expect_no_secret(live, dir.path() / "live");

  fs::path dump = dir.path() / "schema.sql";
  ProcessResult pg_dump =
      run_process({(tests_dir() / "tools" / "pg-dump").string(), "17", db.server().socket.string(),
                   std::to_string(db.server().port), db.name(), dump.string(), "-s"});
  ASSERT_EQ(pg_dump.status, 0) << pg_dump.err;
  // The dump does carry the secrets the run must not show.
  ASSERT_NE(read_file(dump).find("password=Sekr1t"), std::string::npos);
  ProcessResult from_dump =
      run_tool({"--from-dump", dump.string(), "--no-globals", (dir.path() / "dump").string()});
  expect_no_secret(from_dump, dir.path() / "dump");
}

}  // namespace
}  // namespace kt::test
