// The tree follows the schema alone: what a role or a database sets for its sessions (how
// dates, intervals, byte strings, time stamps and floats print, whether names are all quoted,
// whether backslashes escape, time limits) changes nothing of it, on either road.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// Values whose text depends on the session: in defaults, a check and a view.
constexpr char kSchema[] = R"(
create table "public"."t" (
  "id" int4 primary key,
  "d" date default '2020-01-31',
  "i" interval default '1 day 02:03:04',
  "b" bytea default '\x00ff'::bytea,
  "ts" timestamptz default '2020-01-01 00:00:00+00',
  "f" float8 default 0.1,
  "s" text default E'a\\b' check ("s" <> E'x\\y'),
  "Mixed" text
);
create view "public"."v" as
  select "id", "d" = '2020-01-31'::date as "dd", "i" > '1 day 02:03:04'::interval as "ii",
         "b" = '\x00ff'::bytea as "bb", "ts" > '2020-01-01 00:00:00+00'::timestamptz as "tt",
         "f" * 0.1::float8 as "ff", "s" || E'a\\b' as "ss", "Mixed"
    from "public"."t";
)";

// How values print, as a database upgraded over the years or a role of another country may
// have them.
const std::vector<std::string> kPrintSettings = {
    "datestyle = 'SQL, DMY'",        "intervalstyle = 'sql_standard'",  "bytea_output = 'escape'",
    "timezone = 'Asia/Kolkata'",     "quote_all_identifiers = on",      "standard_conforming_strings = off",
    "extra_float_digits = 0",        "search_path = 'pg_catalog, public'",
};

// Time limits that would end a run's sessions: its statements, its open snapshot and its whole
// transaction take longer than these.
std::vector<std::string> limit_settings(const ServerInfo& server) {
  std::vector<std::string> limits = {"statement_timeout = '5ms'", "idle_in_transaction_session_timeout = '20ms'"};
  if (server.name != "PG16") limits.push_back("transaction_timeout = '200ms'");
  return limits;
}

// Runs the binary on `database` into `out` with `args`; the tree, after a successful run.
Tree extract(const ServerInfo& server, const std::string& database, const fs::path& out,
             std::vector<std::string> args) {
  args.push_back("--no-globals");
  ProcessResult run = run_extraction(server, database, out, args);
  EXPECT_EQ(run.status, 0) << run.err;
  return read_tree(out);
}

// Runs `test` on every server, with a database of its own that holds kSchema and a directory.
void on_every_server(const std::function<void(const ServerInfo&, const ScratchDatabase&, const fs::path&)>& test) {
  for (const char* name : kVersionServers) {
    const ServerInfo srv = server(name);
    SCOPED_TRACE(srv.name);
    TempDir dir;
    ScratchDatabase db(srv, "kt_sess");
    db.exec(kSchema);
    test(srv, db, dir.path());
  }
}

TEST(SessionSettings, WhatARoleOrADatabaseSetsChangesNothingOfTheTree) {
  on_every_server([](const ServerInfo& srv, const ScratchDatabase& plain, const fs::path& dir) {
    const Tree expected = extract(srv, plain.name(), dir / "plain", {});
    ASSERT_TRUE(expected.contains("public/tables/t.sql"));
    // The tree of a session that keeps the server's defaults.
    EXPECT_NE(expected.at("public/tables/t.sql").find("default '2020-01-31'"), std::string::npos);

    struct Case {
      std::string what;
      std::string alter;  // the statement that sets one setting for the database's sessions
    };
    const Case cases[] = {
        {"the database sets", "alter database \"{db}\" set "},
        {"the role sets in the database", "alter role \"postgres\" in database \"{db}\" set "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ScratchDatabase db(srv, "kt_sess");
      db.exec(kSchema);
      std::vector<std::string> settings = kPrintSettings;
      for (const std::string& limit : limit_settings(srv)) settings.push_back(limit);
      std::string alter = c.alter;
      alter.replace(alter.find("{db}"), 4, db.name());
      for (const std::string& setting : settings) exec_sql(srv, "postgres", alter + setting);
      for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const Tree tree = extract(srv, db.name(), dir / (db.name() + jobs), {"--jobs", jobs});
        EXPECT_EQ(tree_difference(expected, tree), std::nullopt);
      }
    }
  });
}

// pg_dump writes its literals as the session it reads with takes them: a dump taken where
// backslashes escape is refused with the way to take it again, and that one gives the tree of
// the live road.
TEST(SessionSettings, ADumpWithoutStandardStringsIsRefused) {
  on_every_server([](const ServerInfo& srv, const ScratchDatabase& db, const fs::path& dir) {
    const std::string alter = "alter database \"" + db.name() + "\" ";
    exec_sql(srv, "postgres", alter + "set standard_conforming_strings = off");
    const Tree live = extract(srv, db.name(), dir / "live", {});
    ASSERT_TRUE(live.contains("public/tables/t.sql"));
    EXPECT_NE(live.at("public/tables/t.sql").find("default 'a\\b',"), std::string::npos);

    const std::string pg_dump = pg_dump_majors(srv.name).back();
    ProcessResult run =
        extract_through_pg_dump(srv, pg_dump, db.name(), dir / "off", dir / "off/tree", {});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the dump turns standard_conforming_strings off"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PGOPTIONS='-c standard_conforming_strings=on' pg_dump"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "off/tree/public"));

    // Taken again with standard strings, as PGOPTIONS sets them for pg_dump's session.
    exec_sql(srv, "postgres", alter + "reset standard_conforming_strings");
    run = extract_through_pg_dump(srv, pg_dump, db.name(), dir / "on", dir / "on/tree",
                                  {"--no-globals"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(tree_difference(live, read_tree(dir / "on/tree")), std::nullopt);
  });
}

// A dump taken where backslashes escape, of a schema whose literals hold none (as an old Rails
// application's database gives), is read: each of its literals means the same either way.
TEST(SessionSettings, ADumpWithoutStandardStringsIsReadWhenNoLiteralHoldsABackslash) {
  for (const char* name : kVersionServers) {
    const ServerInfo srv = server(name);
    SCOPED_TRACE(srv.name);
    TempDir dir;
    ScratchDatabase db(srv, "kt_sess");
    db.exec(
        "create table \"public\".\"t\" (\"id\" int4 primary key,"
        " \"s\" text default 'it''s' check (\"s\" <> 'x'));"
        "comment on table \"public\".\"t\" is 'no backslash, a ''quote''';"
        "create function \"public\".\"f\"() returns text language sql as $$select '\\'$$;");
    exec_sql(srv, "postgres", "alter database \"" + db.name() + "\" set standard_conforming_strings = off");
    const Tree live = extract(srv, db.name(), dir.path() / "live", {});
    ASSERT_TRUE(live.contains("public/tables/t.sql"));

    const std::string pg_dump = pg_dump_majors(srv.name).back();
    ProcessResult run = extract_through_pg_dump(srv, pg_dump, db.name(), dir.path() / "off",
                                                dir.path() / "off/tree", {"--no-globals"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(read_file(dir.path() / "off/schema.sql").find("SET standard_conforming_strings = off;"),
              std::string::npos);
    EXPECT_EQ(tree_difference(live, read_tree(dir.path() / "off/tree")), std::nullopt);
  }
}

}  // namespace
}  // namespace kt::test
