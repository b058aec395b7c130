// The tables pass, its detail loader and its row decoders against the running servers. Each
// test builds its tables in a database of its own, on PostgreSQL 16, 17 and 18.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/indexes.h"
#include "catalog/indexes_live.h"
#include "catalog/tables.h"
#include "catalog/tables_live.h"
#include "catalog_live_support.h"
#include "output/tree.h"
#include "pg_exec.h"
#include "server/connection.h"
#include "test_support.h"

namespace kt {

// Readable failure messages for the records (found by argument-dependent lookup; local to this
// file).
static void PrintTo(const UniqueConstraintDef& c, std::ostream* os) {
  *os << "unique " << c.name << " (" << testing::PrintToString(c.columns) << ") key_cols "
      << c.key_cols.value_or("<none>") << (c.deferrable ? " deferrable" : "")
      << (c.deferred ? " deferred" : "");
}
static void PrintTo(const CheckConstraintDef& c, std::ostream* os) {
  *os << "check " << c.name << " [" << c.definition << "] key_cols " << c.key_cols.value_or("<none>")
      << (c.name_shared ? " name shared" : "");
}
static void PrintTo(const ExclusionConstraintDef& c, std::ostream* os) {
  *os << "exclusion " << c.name << " [" << c.definition << "]";
}
static void PrintTo(const ColumnDef& c, std::ostream* os) {
  *os << "column " << c.name << " " << c.data_type << (c.not_null ? " not null" : "") << " default "
      << c.default_expr.value_or("<none>") << " generation#" << c.generation.index() << " storage "
      << c.storage.value_or("<none>") << " compression " << c.compression.value_or("<none>") << " statistics "
      << (c.statistics ? std::to_string(*c.statistics) : "<none>") << " options "
      << testing::PrintToString(c.options);
}

namespace {

namespace fs = std::filesystem;

// Keys whose indexes carry INCLUDE columns, NULLS NOT DISTINCT and storage parameters, and
// partitions with checks and defaults of their own beside those of their parent: ev_1 made as a
// partition, ev_2 made on its own and attached (it lacks two of the parent's defaults and gets
// a check that is not valid), ev_3a one level further down. A primary key of a name of its own
// and checks added NOT VALID to an ordinary table. Partitions with column settings and
// exclusion constraints of their own beside the storage and compression that `partition of`
// gives them: rd_1 with a storage, statistics targets and options of its own, rd_2 back to the
// defaults and with a primary key of a name of its own, rd_3a taking the storage of its parent
// rd_3, whose own it is, rd_3b made on its own and attached; rd_3 with a NOT NULL of its own
// that its partitions take from it. Replica identities and clustering indexes: on the indexes
// of a primary key, of a unique and of an exclusion constraint; rp_1 on the key that
// `partition of` gives it, with a NOT NULL of its own; rp_2 made on its own with a NOT NULL of
// its own and attached, on the key index the attachment makes.
constexpr char kKeysAndPartitions[] =
    "create schema app;"
    "create table app.keys (id int, code text, region text, note text,"
    "  primary key (id) include (code) with (fillfactor = 70),"
    "  unique nulls not distinct (code, region) include (note),"
    "  unique (region) include (note) with (fillfactor = 60) deferrable,"
    "  constraint note_nnd unique nulls not distinct (note));"
    "create table app.ev (id int not null, at date not null, status text default 'new',"
    "  n int default 0, m int default 5, check (n >= 0)) partition by range (at);"
    "create table app.ev_1 partition of app.ev (constraint recent check (at >= '2024-06-01'),"
    "  status default 'old', check (id > 0), primary key (id, at) include (n),"
    "  unique nulls not distinct (m, at) include (status) with (fillfactor = 50))"
    "  for values from ('2024-01-01') to ('2025-01-01');"
    "create table app.ev_2 (id int not null, at date not null, status text, n int default 0, m int,"
    "  constraint ev_n_check check (n >= 0), constraint ev_2_m check (m > 1));"
    "alter table app.ev attach partition app.ev_2 for values from ('2025-01-01') to ('2026-01-01');"
    "alter table app.ev_2 add constraint ev_2_late check (id < 1000) not valid;"
    "create table app.ev_3 partition of app.ev for values from ('2026-01-01') to ('2027-01-01')"
    "  partition by range (at);"
    "create table app.ev_3a partition of app.ev_3 (check (n < 10), n default 3)"
    "  for values from ('2026-01-01') to ('2026-07-01');"
    "create table app.checked (id int, a int, b int, constraint checked_key primary key (id),"
    "  check (a > 0));"
    "alter table app.checked add constraint checked_b_late check (b > 0) not valid;"
    "alter table app.checked add check (b < 1000) not valid;"
    "create table app.rd (id int not null, at date not null, during tsrange,"
    "  body text storage external compression pglz, note text) partition by range (at);"
    "alter table app.rd alter column body set statistics 300;"
    "alter table app.rd alter column note set (n_distinct = 40);"
    "create table app.rd_1 partition of app.rd (constraint rd_1_no_overlap exclude using gist (during with "
    "&&))"
    "  for values from ('2024-01-01') to ('2025-01-01');"
    "alter table app.rd_1 alter column body set storage main;"
    "alter table app.rd_1 alter column id set statistics 50;"
    "alter table app.rd_1 alter column at set (n_distinct = 20);"
    "create table app.rd_2 partition of app.rd (constraint rd_2_key primary key (id, at))"
    "  for values from ('2025-01-01') to ('2026-01-01');"
    "alter table app.rd_2 alter column body set storage default;"
    "alter table app.rd_2 alter column body set compression default;"
    "alter table app.rd_2 alter column note set compression pglz;"
    "create table app.rd_3 partition of app.rd for values from ('2026-01-01') to ('2027-01-01')"
    "  partition by range (at);"
    "alter table app.rd_3 alter column body set storage main;"
    "create table app.rd_3a partition of app.rd_3 for values from ('2026-01-01') to ('2026-07-01');"
    "create table app.rd_3b (id int not null, at date not null, during tsrange, body text, note text);"
    "alter table app.rd_3 attach partition app.rd_3b for values from ('2026-07-01') to ('2027-01-01');"
    "alter table app.rd_3 alter column note set not null;"
    "create table app.ri (id int primary key, code text not null unique, note text);"
    "alter table app.ri replica identity using index ri_code_key;"
    "alter table app.ri cluster on ri_pkey;"
    "create table app.ri_full (a int, b int);"
    "alter table app.ri_full replica identity full;"
    "create table app.ri_none (a int, constraint ri_none_excl exclude using btree (a with =));"
    "alter table app.ri_none replica identity nothing;"
    "alter table app.ri_none cluster on ri_none_excl;"
    "create table app.rp (id int, at date not null, note text, primary key (id, at))"
    "  partition by range (at);"
    "alter table app.rp replica identity using index rp_pkey;"
    "create table app.rp_1 partition of app.rp for values from ('2024-01-01') to ('2025-01-01');"
    "alter table app.rp_1 alter column note set not null;"
    "alter table app.rp_1 replica identity full;"
    "alter table app.rp_1 cluster on rp_1_pkey;"
    "create table app.rp_2 (id int not null, at date not null, note text not null);"
    "alter table app.rp attach partition app.rp_2 for values from ('2025-01-01') to ('2026-01-01');"
    "alter table app.rp_2 replica identity using index rp_2_pkey;";

// The files of kKeysAndPartitions, each after the files of its parents.
constexpr const char* kKeysAndPartitionsFiles[] = {
    "keys", "ev",    "ev_1",  "ev_2", "ev_3",    "ev_3a",   "checked", "rd",   "rd_1", "rd_2",
    "rd_3", "rd_3a", "rd_3b", "ri",   "ri_full", "ri_none", "rp",      "rp_1", "rp_2"};

// PostgreSQL 17 and later: an exclusion constraint of a partitioned table, which its partitions
// take: xp_1 made as a partition, xp_2 and xp_3 made on their own and attached, xp_2 with one of
// its own equal to the parent's (attaching adds the parent's beside it), xp_3 with another.
constexpr char kInheritedExclusions[] =
    "create table app.xp (id int, at tsrange, exclude using btree (id with =)) partition by list (id);"
    "create table app.xp_1 partition of app.xp for values in (1);"
    "create table app.xp_2 (id int, at tsrange, constraint xp_2_own exclude using btree (id with =));"
    "alter table app.xp attach partition app.xp_2 for values in (2);"
    "create table app.xp_3 (id int, at tsrange, constraint xp_3_own exclude using gist (at with &&));"
    "alter table app.xp attach partition app.xp_3 for values in (3);";

// The tables of kKeysAndPartitions, and on PostgreSQL 17 and later those of
// kInheritedExclusions; returns the files of their tables, each after those of its parents.
std::vector<std::string> make_keys_and_partitions(const test::ScratchDatabase& db,
                                                  const std::string& server) {
  db.exec(kKeysAndPartitions);
  std::vector<std::string> files(std::begin(kKeysAndPartitionsFiles), std::end(kKeysAndPartitionsFiles));
  if (server != "PG16") {
    db.exec(kInheritedExclusions);
    files.insert(files.end(), {"xp", "xp_1", "xp_2", "xp_3"});
  }
  return files;
}

class TablesLive : public test::LivePassTest {
 protected:
  // Runs the tables pass on `db` with the settings that `adjust` leaves, into a fresh root.
  test::PassRun run(const test::ScratchDatabase& db, const test::Adjust& adjust = {}) {
    return LivePassTest::run(extract_tables, db, [&](Settings& settings, Discoveries& found) {
      settings.output_dir /= "tree";
      adjust(settings, found);
    });
  }

  int32_t oid_of(const test::ScratchDatabase& db, const std::string& regclass) {
    return std::stoi(*db.exec("select '" + regclass + "'::regclass::oid::int4")[0][0]);
  }

  // The records of every table of `db`, as the pass loads them.
  Result<TableRecords> load(const test::ScratchDatabase& db) {
    std::shared_ptr<Settings> settings = test::server_settings(server(), db.name());
    std::shared_ptr<Client> client = client_for(db);
    if (!client) return fail("no connection");
    return load_tables(*client, *settings, Discoveries{});
  }

  // The record of the table `regclass` ("app.keys"), or a test failure and an empty record.
  const TableDef& record(const TableRecords& records, const test::ScratchDatabase& db,
                         const std::string& regclass) {
    static const TableDef kMissing;
    const TableDef* table = records.find(oid_of(db, regclass));
    if (!table) ADD_FAILURE() << "no record of " << regclass;
    return table ? *table : kMissing;
  }

  // Dumps the schema of `db` with the pg_dump of `major` and reads the dump back with the built
  // binary; `files` gets the files it writes of each kind of `kinds` (the table files unless
  // told), by their path below the output root.
  void read_pg_dump(const test::ScratchDatabase& db, const std::string& major,
                    std::map<std::string, std::string>& files,
                    const std::vector<std::string>& kinds = {"tables"}) {
    test::TempDir dir;
    const fs::path dump = dir.path() / "schema.sql";
    test::ProcessResult dumped = test::run_process({(test::tests_dir() / "tools" / "pg-dump").string(), major,
                                                    server().socket.string(), std::to_string(server().port),
                                                    db.name(), dump.string(), "-s"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const fs::path out = dir.path() / "tree";
    test::ProcessResult read = test::run_tool({"--from-dump", dump.string(), "--no-globals", out.string()});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    for (const std::string& kind : kinds)
      for (const auto& entry : fs::recursive_directory_iterator(out / "app" / kind))
        files[entry.path().lexically_relative(out).string()] = test::read_file(entry.path());
  }
};

// ---- Row decoders ---------------------------------------------------------------------------

TEST_P(TablesLive, ColumnRowsBecomeColumnRecords) {
  test::ScratchDatabase db(server(), "kt_tb_rows");
  auto client = client_for(db);
  ASSERT_TRUE(client);

  // The columns of the column query, in its order, from literal values.
  auto query = [&](const std::string& values) {
    return client->query(
        "select attname, type, attnotnull, default_expr, attidentity, attgenerated, attstorage, typstorage,"
        " attcompression, attstattarget::int4, attoptions::text[], 1::int4 relid from (values " +
        values +
        ") v (attname, type, attnotnull, default_expr, attidentity, attgenerated, attstorage, typstorage,"
        " attcompression, attstattarget, attoptions)");
  };
  struct Case {
    std::string label;
    std::string values;
    ColumnDef expected;
  };
  auto def = [](ColumnGeneration generation, std::optional<std::string> default_expr = std::nullopt) {
    ColumnDef column;
    column.name = "c";
    column.data_type = "integer";
    column.not_null = true;
    column.generation = std::move(generation);
    column.default_expr = std::move(default_expr);
    return column;
  };
  std::vector<Case> cases = {
      {"plain column with default", "('c', 'integer', true, '0', '', '', 'p', 'p', '', null, null)",
       def(generation::None{}, "0")},
      {"identity always drops the default", "('c', 'integer', true, 'x', 'a', '', 'p', 'p', '', null, null)",
       def(generation::Identity{true})},
      {"identity by default", "('c', 'integer', true, null, 'd', '', 'p', 'p', '', null, null)",
       def(generation::Identity{false})},
      {"stored generated", "('c', 'integer', true, '(a + 1)', '', 's', 'p', 'p', '', null, null)",
       def(generation::Generated{"(a + 1)"})},
      {"generated without an expression", "('c', 'integer', true, null, '', 's', 'p', 'p', '', null, null)",
       def(generation::None{})},
      {"no default", "('c', 'integer', true, null, '', '', 'p', 'p', '', -1, null)", def(generation::None{})},
  };
  struct Extra {
    std::string label;
    std::string values;
    std::function<void(ColumnDef&)> set;
  };
  const Extra extras[] = {
      {"main storage on an extended type", "('c', 'integer', true, null, '', '', 'm', 'x', '', null, null)",
       [](ColumnDef& c) { c.storage = "main"; }},
      {"plain", "('c', 'integer', true, null, '', '', 'p', 'x', '', null, null)",
       [](ColumnDef& c) { c.storage = "plain"; }},
      {"external", "('c', 'integer', true, null, '', '', 'e', 'x', '', null, null)",
       [](ColumnDef& c) { c.storage = "external"; }},
      {"extended", "('c', 'integer', true, null, '', '', 'x', 'm', '', null, null)",
       [](ColumnDef& c) { c.storage = "extended"; }},
      {"unknown storage code", "('c', 'integer', true, null, '', '', 'q', 'x', '', null, null)",
       [](ColumnDef&) {}},
      {"pglz", "('c', 'integer', true, null, '', '', 'x', 'x', 'p', null, null)",
       [](ColumnDef& c) { c.compression = "pglz"; }},
      {"lz4", "('c', 'integer', true, null, '', '', 'x', 'x', 'l', null, null)",
       [](ColumnDef& c) { c.compression = "lz4"; }},
      {"unknown compression", "('c', 'integer', true, null, '', '', 'x', 'x', 'z', null, null)",
       [](ColumnDef&) {}},
      {"statistics 0", "('c', 'integer', true, null, '', '', 'x', 'x', '', 0, null)",
       [](ColumnDef& c) { c.statistics = 0; }},
      {"statistics 1000", "('c', 'integer', true, null, '', '', 'x', 'x', '', 1000, null)",
       [](ColumnDef& c) { c.statistics = 1000; }},
      {"options", "('c', 'integer', true, null, '', '', 'x', 'x', '', null, '{n_distinct=5,x=y}')",
       [](ColumnDef& c) {
         c.options = {"n_distinct=5", "x=y"};
       }},
  };
  for (const Extra& extra : extras) {
    ColumnDef expected = def(generation::None{});
    extra.set(expected);
    cases.push_back({extra.label, extra.values, expected});
  }
  for (const Case& c : cases) {
    auto rows = query(c.values);
    ASSERT_TRUE(rows) << c.label << ": " << rows.error().one_line();
    ASSERT_EQ(rows->size(), 1u);
    Result<ColumnDef> column = column_from_row((*rows)[0]);
    ASSERT_TRUE(column) << c.label << ": " << column.error().one_line();
    EXPECT_EQ(*column, c.expected) << c.label;
  }

  // A NULL where a value belongs names the column.
  auto bad = query("(null, 'integer', true, null, '', '', 'p', 'p', '', null, null)");
  ASSERT_TRUE(bad);
  Result<ColumnDef> failed = column_from_row((*bad)[0]);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().one_line().starts_with("error retrieving column attname: "))
      << failed.error().one_line();

  // Deferrability: a later row for the same table replaces the earlier one.
  auto flags = client->query(
      "select * from (values (7, true, false, 1), (8, false, false, 2), (7, true, true, 3)) "
      "v (relid, condeferrable, condeferred, n) order by n");
  ASSERT_TRUE(flags);
  PkDeferrabilityMap map;
  ASSERT_TRUE(decode_pk_deferrability_rows(*flags, map));
  EXPECT_EQ(map, (PkDeferrabilityMap{{7, {true, true}}, {8, {false, false}}}));
  auto wrong = client->query("select 1 relid, null::bool condeferrable, false condeferred");
  ASSERT_TRUE(wrong);
  Result<void> decoded = decode_pk_deferrability_rows(*wrong, map);
  ASSERT_FALSE(decoded);
  EXPECT_TRUE(decoded.error().one_line().starts_with("error retrieving column condeferrable: "))
      << decoded.error().one_line();
}

// ---- The detail loader ----------------------------------------------------------------------

TEST_P(TablesLive, DetailsOfEveryTable) {
  test::ScratchDatabase db(server(), "kt_tb_details");
  db.exec(
      "create schema app;"
      "create table app.keys (a int, b int, c int, dropped int, primary key (c, a),"
      "  unique (b, a), constraint k_deferred unique (c) deferrable initially deferred,"
      "  constraint nothing check (false), constraint order_check check (b > a and c > 0),"
      "  constraint twice check (a > 0 and a < 10),"
      "  exclude using btree (b with =), constraint a_excl exclude using btree (a with =));"
      "alter table app.keys drop column dropped;"
      "create table app.heir () inherits (app.keys);"
      "create table app.nocols ();"
      "create table app.parent (id int, at date, region text, primary key (id, at) deferrable,"
      "  unique (id, at, region), check (id > 0))"
      "  partition by range (at);"
      "create table app.part partition of app.parent for values from ('2024-01-01') to ('2025-01-01');"
      "create table app.loose (id int not null) partition by list (id);"
      "create table app.loose_1 partition of app.loose (primary key (id)) for values in (1);"
      "create domain app.positive as int check (value > 0);"
      "create table app.member (a int primary key check (a > 0));"
      "create extension pg_buffercache schema app;"
      "alter extension pg_buffercache add table app.member;");
  Result<TableRecords> loaded = load(db);
  ASSERT_TRUE(loaded) << loaded.error().one_line();
  auto table = [&](const std::string& regclass) -> const TableDef& { return record(*loaded, db, regclass); };
  const TableDef& keys = table("app.keys");
  const TableDef& parent = table("app.parent");
  const TableDef& part = table("app.part");
  const TableDef& loose = table("app.loose");

  // Columns: no dropped or system columns, column-number order; none for a table without.
  std::vector<std::string> names;
  for (const ColumnDef& column : keys.columns) names.push_back(column.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(table("app.nocols").columns.empty());
  EXPECT_EQ(loaded->find(oid_of(db, "app.member")), nullptr) << "extension members have no records";

  // Primary keys in key order; an inherited one is not local.
  EXPECT_EQ(keys.primary_key, (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(part.primary_key, (std::vector<std::string>{"id", "at"}));
  auto flags = [](const TableDef& t) { return KeyDeferrability{t.pk_deferrable, t.pk_deferred}; };
  EXPECT_EQ(flags(parent), (KeyDeferrability{true, false}));
  EXPECT_EQ(flags(part), (KeyDeferrability{true, false}));
  EXPECT_EQ(flags(keys), (KeyDeferrability{false, false}));
  EXPECT_TRUE(keys.has_local_primary_key);
  EXPECT_TRUE(parent.has_local_primary_key);
  EXPECT_FALSE(part.has_local_primary_key);
  EXPECT_TRUE(table("app.loose_1").has_local_primary_key);
  EXPECT_TRUE(loose.primary_key.empty());
  EXPECT_EQ(flags(loose), (KeyDeferrability{false, false}));
  EXPECT_FALSE(loose.has_local_primary_key);

  // Unique constraints by name, columns in key order; a partition's inherited one is left out.
  EXPECT_EQ(
      keys.unique_constraints,
      (std::vector<UniqueConstraintDef>{{"k_deferred", {"c"}, "c", true, true, {}, false, {}},
                                        {"keys_b_a_key", {"b", "a"}, "b_a", false, false, {}, false, {}}}));
  EXPECT_EQ(
      parent.unique_constraints,
      (std::vector<UniqueConstraintDef>{
          {"parent_id_at_region_key", {"id", "at", "region"}, "id_at_region", false, false, {}, false, {}}}));
  EXPECT_TRUE(part.unique_constraints.empty());

  // Checks by name, inherited ones included for a child of plain inheritance (written without
  // its parent) but not for a partition (`partition of` gives them); the column a check is
  // named after by default is the one it uses, none for a check of none or of several.
  // Each name is shared: the parent and its child hold constraints of the same names.
  const std::vector<CheckConstraintDef> keys_checks = {
      {"nothing", "CHECK (false)", std::nullopt, std::nullopt, true},
      {"order_check", "CHECK (((b > a) AND (c > 0)))", std::nullopt, std::nullopt, true},
      {"twice", "CHECK (((a > 0) AND (a < 10)))", "a", std::nullopt, true}};
  EXPECT_EQ(keys.check_constraints, keys_checks);
  EXPECT_EQ(table("app.heir").check_constraints, keys_checks);
  EXPECT_EQ(parent.check_constraints,
            (std::vector<CheckConstraintDef>{{"parent_id_check", "CHECK ((id > 0))", "id"}}));
  EXPECT_TRUE(part.check_constraints.empty());
  EXPECT_EQ(keys.exclusion_constraints,
            (std::vector<ExclusionConstraintDef>{{"a_excl", "EXCLUDE USING btree (a WITH =)"},
                                                 {"keys_b_excl", "EXCLUDE USING btree (b WITH =)"}}));
  EXPECT_TRUE(parent.exclusion_constraints.empty());
  EXPECT_TRUE(table("app.heir").exclusion_constraints.empty());
}

TEST_P(TablesLive, DetailsOfKeyIndexesAndInheritedChecks) {
  test::ScratchDatabase db(server(), "kt_tb_keyidx");
  make_keys_and_partitions(db, GetParam());
  Result<TableRecords> loaded = load(db);
  ASSERT_TRUE(loaded) << loaded.error().one_line();
  auto table = [&](const std::string& regclass) -> const TableDef& { return record(*loaded, db, regclass); };
  const TableDef& keys = table("app.keys");
  const TableDef& ev = table("app.ev");
  const TableDef& ev_1 = table("app.ev_1");

  // The INCLUDE columns of a primary key are not key columns.
  EXPECT_EQ(keys.primary_key, (std::vector<std::string>{"id"}));
  EXPECT_EQ(keys.pk_include, (std::vector<std::string>{"code"}));
  EXPECT_EQ(keys.pk_options, (std::vector<std::string>{"fillfactor=70"}));
  EXPECT_EQ(ev_1.primary_key, (std::vector<std::string>{"id", "at"}));
  EXPECT_EQ(ev_1.pk_include, (std::vector<std::string>{"n"}));
  EXPECT_TRUE(ev_1.pk_options.empty());
  EXPECT_TRUE(ev.pk_include.empty());

  // The server names a unique constraint after its index, INCLUDE columns and all.
  EXPECT_EQ(
      keys.unique_constraints,
      (std::vector<UniqueConstraintDef>{
          {"keys_code_region_note_key", {"code", "region"}, "code_region", false, false, {"note"}, true, {}},
          {"keys_region_note_key", {"region"}, "region", true, false, {"note"}, false, {"fillfactor=60"}},
          {"note_nnd", {"note"}, "note", false, false, {}, true, {}}}));
  EXPECT_EQ(
      ev_1.unique_constraints,
      (std::vector<UniqueConstraintDef>{
          {"ev_1_m_at_status_key", {"m", "at"}, "m_at", false, false, {"status"}, true, {"fillfactor=50"}}}));

  // A partition's record keeps only the checks of its own: not the inherited ones, and a check
  // that a partition had before it was attached is inherited once attached.
  using Names = std::vector<std::string>;
  auto check_names = [&](const std::string& regclass) {
    Names found;
    for (const CheckConstraintDef& check : table(regclass).check_constraints) found.push_back(check.name);
    return found;
  };
  // On PostgreSQL 18 ev_1 and ev_2 are attached apart (their NOT NULL constraints have names of
  // their own) and keep the checks they must have to be attached, their parent's too.
  const bool pg18 = std::string(GetParam()) == "PG18";
  EXPECT_EQ(check_names("app.ev"), Names{"ev_n_check"});
  EXPECT_EQ(check_names("app.keys"), Names{});
  EXPECT_EQ(check_names("app.ev_1"),
            pg18 ? (Names{"ev_1_id_check", "ev_n_check", "recent"}) : (Names{"ev_1_id_check", "recent"}));
  EXPECT_EQ(check_names("app.ev_2"),
            pg18 ? (Names{"ev_2_late", "ev_2_m", "ev_n_check"}) : (Names{"ev_2_late", "ev_2_m"}));
  EXPECT_EQ(check_names("app.ev_3"), Names{});
  EXPECT_EQ(check_names("app.ev_3a"), Names{"ev_3a_n_check"});

  // The name of every primary key, the ones a partition takes from its parent too.
  EXPECT_EQ(keys.pk_name, "keys_pkey");
  EXPECT_EQ(ev_1.pk_name, "ev_1_pkey");
  EXPECT_EQ(table("app.checked").pk_name, "checked_key");
  EXPECT_EQ(table("app.rd_2").pk_name, "rd_2_key");
  EXPECT_EQ(ev.pk_name, "");

  // A partition's column keeps the storage and compression in which it differs from its
  // parent's ("default" where only the parent has one).
  auto settings_of = [&](const std::string& regclass) {
    std::vector<std::string> found;
    for (const ColumnDef& column : table(regclass).columns)
      found.push_back(column.name + ":" + column.storage.value_or("-") + "/" + column.compression.value_or("-"));
    return found;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(settings_of("app.rd"), (Texts{"id:-/-", "at:-/-", "during:-/-", "body:external/pglz", "note:-/-"}));
  EXPECT_EQ(settings_of("app.rd_1"), (Texts{"id:-/-", "at:-/-", "during:-/-", "body:main/-", "note:-/-"}));
  // rd_3b, attached apart on PostgreSQL 18, keeps its settings as they are.
  EXPECT_EQ(settings_of("app.rd_3b"),
            pg18 ? (Texts{"id:-/-", "at:-/-", "during:-/-", "body:-/-", "note:-/-"})
                 : (Texts{"id:-/-", "at:-/-", "during:-/-", "body:default/default", "note:-/-"}));

  // Only a table's own exclusion constraints, not those a partition takes from its parent.
  EXPECT_EQ(
      table("app.rd_1").exclusion_constraints,
      (std::vector<ExclusionConstraintDef>{{"rd_1_no_overlap", "EXCLUDE USING gist (during WITH &&)"}}));
  if (std::string(GetParam()) != "PG16") {
    EXPECT_TRUE(table("app.xp_1").exclusion_constraints.empty());
    EXPECT_EQ(table("app.xp_2").exclusion_constraints,
              (std::vector<ExclusionConstraintDef>{{"xp_2_own", "EXCLUDE USING btree (id WITH =)"}}));
    EXPECT_EQ(table("app.xp").exclusion_constraints,
              (std::vector<ExclusionConstraintDef>{{"xp_id_excl", "EXCLUDE USING btree (id WITH =)"}}));
  }

  // Before PostgreSQL 18 a NOT NULL is no constraint of its own.
  if (std::string(GetParam()) != "PG18") {
    for (const TableDef& each : loaded->tables())
      for (const ColumnDef& column : each.columns) {
        EXPECT_FALSE(column.not_null_name) << each.name << "." << column.name;
        EXPECT_TRUE(column.not_null_valid) << each.name << "." << column.name;
      }
  }
}

// ---- The pass -------------------------------------------------------------------------------

TEST_P(TablesLive, WritesEveryKindOfTable) {
  test::ScratchRole owner(server(), "tbowner");
  test::ScratchRole reader(server(), "tbreader");
  test::ScratchDatabase db(server(), "kt_tb_pass");
  db.exec(test::substitute(
      "create schema app;"
      "create schema skipme;"
      "create table app.plain ("
      "  id int generated always as identity primary key,"
      "  code text not null default 'none',"
      "  qty integer default 0 check (qty >= 0),"
      "  price numeric(10,2) constraint price_positive check (price > 0),"
      "  total numeric generated always as (qty * price) stored,"
      "  n2 bigint generated by default as identity,"
      "  body text storage external compression pglz,"
      "  tags text[] default '{}'::text[],"
      "  dropped int,"
      "  unique (code),"
      "  constraint code_qty unique (qty, code) deferrable initially deferred"
      ") with (fillfactor = 70, toast.autovacuum_enabled = false);"
      "alter table app.plain drop column dropped;"
      "alter table app.plain alter column code set statistics 250;"
      "alter table app.plain alter column qty set (n_distinct = 100);"
      "alter table app.plain enable row level security;"
      "alter table app.plain force row level security;"
      "comment on table app.plain is 'it''s plain';"
      "comment on column app.plain.qty is 'how many';"
      "comment on column app.plain.id is 'key';"
      "alter table app.plain owner to ROLE1;"
      "grant select on app.plain to ROLE2;"
      "grant insert on app.plain to ROLE2 with grant option;"
      "revoke truncate on app.plain from ROLE1;"
      "create table app.booking (room int, during tsrange,"
      "  exclude using gist (during with &&),"
      "  constraint one_room exclude using btree (room with =) deferrable);"
      "alter table app.booking enable row level security;"
      "create table app.measure (id int not null, logdate date not null, region text,"
      "  primary key (id, logdate)) partition by range (logdate);"
      "create table app.measure_2024 partition of app.measure"
      "  for values from ('2024-01-01') to ('2025-01-01') with (fillfactor = 80);"
      "create table app.measure_2025 partition of app.measure"
      "  for values from ('2025-01-01') to ('2026-01-01') partition by hash (id);"
      "create table app.measure_2025_h0 partition of app.measure_2025 for values with (modulus 2, remainder "
      "0);"
      "create table app.measure_default partition of app.measure default;"
      "comment on table app.measure_default is 'the rest';"
      "create table app.by_region (region text, n int, unique (region)) partition by list (region);"
      "create table app.by_region_eu partition of app.by_region for values in ('eu', 'uk');"
      "create table app.loose (id int not null, code text) partition by list (id);"
      "create table app.loose_1 partition of app.loose (primary key (id), unique (code))"
      "  for values in (1);"
      "create table app.base_t (a int check (a > 0), b text);"
      "create table app.child_t (c int) inherits (app.base_t);"
      "create unlogged table app.unlogged_t (a int);"
      "create table app.nocols ();"
      "create table app.\"Odd/Name\" (\"Mixed Case\" int);"
      "create table app.\"Case\" (a int);"
      "create table app.\"case\" (a int);"
      "comment on table app.\"Case\" is 'upper';"
      "create table app.tmp_1 (a int);"
      "create table app.tmp_2 (a int);"
      "create table app.managed (a int);"
      "create table app.member (a int);"
      "create extension pg_buffercache schema app;"
      "alter extension pg_buffercache add table app.member;"
      "create extension file_fdw;"
      "create server files foreign data wrapper file_fdw;"
      "create foreign table app.ft (a int) server files options (filename '/dev/null');"
      "create view app.v as select 1 as one;"
      "create materialized view app.mv as select 1 as one;"
      "create table skipme.hidden (a int);",
      {{"ROLE1", owner.name()}, {"ROLE2", reader.name()}}));

  test::PassRun run = this->run(db, [](Settings& s, Discoveries& found) {
    s.exclude_schemas = {"skipme"};
    s.exclusions.pattern = {{"app", "tmp_*"}, {"other", "*"}};
    found.runtime_managed_objects = {"app.managed"};
  });
  EXPECT_EQ(run.progress, "Extracting tables...\n");
  EXPECT_EQ(
      test::keys(run.files),
      (std::vector<std::string>{
          "app/tables/Case.sql", "app/tables/Odd%2FName.sql", "app/tables/base_t.sql",
          "app/tables/booking.sql", "app/tables/by_region.sql", "app/tables/by_region_eu.sql",
          "app/tables/case.sql", "app/tables/child_t.sql", "app/tables/loose.sql", "app/tables/loose_1.sql",
          "app/tables/measure.sql", "app/tables/measure_2024.sql", "app/tables/measure_2025.sql",
          "app/tables/measure_2025_h0.sql", "app/tables/measure_default.sql", "app/tables/nocols.sql",
          "app/tables/plain.sql", "app/tables/unlogged_t.sql"}));

  std::map<std::string, std::string> expected = {
      {"plain",
       "create table\t\t\"app\".\"plain\" (\n"
       "\t\t\t\t\"id\"\t\tint4\t\tnot null\tgenerated always as identity,\n"
       "\t\t\t\t\"code\"\t\ttext\t\tnot null\tdefault 'none',\n"
       "\t\t\t\t\"qty\"\t\tint4\t\tnull\t\tdefault 0,\n"
       "\t\t\t\t\"price\"\t\tnumeric(10,2)\tnull,\n"
       "\t\t\t\t\"total\"\t\tnumeric\t\tnull\t\tgenerated always as (((qty)::numeric * price)) stored,\n"
       "\t\t\t\t\"n2\"\t\tint8\t\tnot null\tgenerated by default as identity,\n"
       "\t\t\t\t\"body\"\t\ttext\t\tnull,\n"
       "\t\t\t\t\"tags\"\t\ttext[]\t\tnull\t\tdefault '{}',\n"
       "\t\t\t\tprimary key\t\t(\"id\"),\n"
       "\t\t\t\tconstraint\t\t\"code_qty\" unique (\n"
       "\t\t\t\t\t\t\t\t\"qty\",\n"
       "\t\t\t\t\t\t\t\t\"code\"\n"
       "\t\t\t\t\t\t\t) deferrable initially deferred,\n"
       "\t\t\t\tunique\t\t\t(\"code\"),\n"
       "\t\t\t\tcheck\t\t\t((qty >= 0)),\n"
       "\t\t\t\tconstraint\t\t\"price_positive\" check ((price > (0)::numeric))\n"
       "\t\t\t)\n"
       "\twith\t\t(fillfactor = 70, toast.autovacuum_enabled = false);\n"
       "\nalter table\t\t\"app\".\"plain\"\n\talter column\t\"code\" set statistics 250;\n"
       "alter table\t\t\"app\".\"plain\"\n\talter column\t\"qty\" set (n_distinct = 100);\n"
       "alter table\t\t\"app\".\"plain\"\n\talter column\t\"body\" set storage external;\n"
       "alter table\t\t\"app\".\"plain\"\n\talter column\t\"body\" set compression pglz;\n"
       "alter table \"app\".\"plain\" owner to \"OWNER\";\n"
       "\nrevoke truncate on table \"app\".\"plain\" from \"OWNER\";\n"
       "\ngrant select on table \"app\".\"plain\" to \"READER\";\n"
       "\ngrant insert on table \"app\".\"plain\" to \"READER\" with grant option;\n"
       "\ncomment on table\t\"app\".\"plain\"\n\tis\t\t'it''s plain';\n"
       "\ncomment on column\t\"app\".\"plain\".\"id\"\n\tis\t\t'key';\n"
       "comment on column\t\"app\".\"plain\".\"qty\"\n\tis\t\t'how many';\n"
       "\nalter table\t\t\"app\".\"plain\"\n\tenable\t\trow level security;\n"
       "alter table\t\t\"app\".\"plain\"\n\tforce\t\trow level security;\n"},
      {"booking",
       "create table\t\t\"app\".\"booking\" (\n"
       "\t\t\t\t\"room\"\t\tint4\t\tnull,\n"
       "\t\t\t\t\"during\"\ttsrange\t\tnull,\n"
       "\t\t\t\tconstraint\t\t\"booking_during_excl\" exclude using gist (during WITH &&),\n"
       "\t\t\t\tconstraint\t\t\"one_room\" exclude using btree (room WITH =) DEFERRABLE\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"booking\" owner to \"postgres\";\n"
       "alter table\t\t\"app\".\"booking\"\n\tenable\t\trow level security;\n"},
      {"measure",
       "create table\t\t\"app\".\"measure\" (\n"
       "\t\t\t\t\"id\"\t\tint4\tnot null,\n"
       "\t\t\t\t\"logdate\"\tdate\tnot null,\n"
       "\t\t\t\t\"region\"\ttext\tnull,\n"
       "\t\t\t\tprimary key\t\t(\n"
       "\t\t\t\t\t\t\t\t\"id\",\n"
       "\t\t\t\t\t\t\t\t\"logdate\"\n"
       "\t\t\t\t\t\t\t)\n"
       "\t\t\t)\n"
       "\tpartition by\trange (logdate);\n"
       "\nalter table \"app\".\"measure\" owner to \"postgres\";\n"},
      {"measure_2024",
       "create table\t\t\"app\".\"measure_2024\"\n"
       "\tpartition of\t\"app\".\"measure\"\n"
       "\tfor values\tfrom ('2024-01-01') to ('2025-01-01')\n"
       "\twith\t\t(fillfactor = 80);\n"
       "\nalter table \"app\".\"measure_2024\" owner to \"postgres\";\n"},
      {"measure_2025",
       "create table\t\t\"app\".\"measure_2025\"\n"
       "\tpartition of\t\"app\".\"measure\"\n"
       "\tfor values\tfrom ('2025-01-01') to ('2026-01-01')\n"
       "\tpartition by\thash (id);\n"
       "\nalter table \"app\".\"measure_2025\" owner to \"postgres\";\n"},
      {"measure_2025_h0",
       "create table\t\t\"app\".\"measure_2025_h0\"\n"
       "\tpartition of\t\"app\".\"measure_2025\"\n"
       "\tfor values\twith (modulus 2, remainder 0);\n"
       "\nalter table \"app\".\"measure_2025_h0\" owner to \"postgres\";\n"},
      {"measure_default",
       "create table\t\t\"app\".\"measure_default\"\n"
       "\tpartition of\t\"app\".\"measure\"\n"
       "\tdefault;\n"
       "\nalter table \"app\".\"measure_default\" owner to \"postgres\";\n"
       "\ncomment on table\t\"app\".\"measure_default\"\n\tis\t\t'the rest';\n"},
      {"by_region",
       "create table\t\t\"app\".\"by_region\" (\n"
       "\t\t\t\t\"region\"\ttext\tnull,\n"
       "\t\t\t\t\"n\"\t\tint4\tnull,\n"
       "\t\t\t\tunique\t\t\t(\"region\")\n"
       "\t\t\t)\n"
       "\tpartition by\tlist (region);\n"
       "\nalter table \"app\".\"by_region\" owner to \"postgres\";\n"},
      {"by_region_eu",
       "create table\t\t\"app\".\"by_region_eu\"\n"
       "\tpartition of\t\"app\".\"by_region\"\n"
       "\tfor values\tin ('eu', 'uk');\n"
       "\nalter table \"app\".\"by_region_eu\" owner to \"postgres\";\n"},
      {"loose_1",
       "create table\t\t\"app\".\"loose_1\"\n"
       "\tpartition of\t\"app\".\"loose\"\n"
       "\tfor values\tin (1);\n"
       "\nalter table\t\t\"app\".\"loose_1\"\n\tadd\t\tprimary key (\"id\");\n"
       "alter table\t\t\"app\".\"loose_1\"\n\tadd\t\tunique (\"code\");\n"
       "alter table \"app\".\"loose_1\" owner to \"postgres\";\n"},
      // Its check is named: the table that inherits it holds a check of that name too.
      {"base_t",
       "create table\t\t\"app\".\"base_t\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull,\n"
       "\t\t\t\t\"b\"\ttext\tnull,\n"
       "\t\t\t\tconstraint\t\t\"base_t_a_check\" check ((a > 0))\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"base_t\" owner to \"postgres\";\n"},
      {"child_t",
       "create table\t\t\"app\".\"child_t\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull,\n"
       "\t\t\t\t\"b\"\ttext\tnull,\n"
       "\t\t\t\t\"c\"\tint4\tnull,\n"
       "\t\t\t\tconstraint\t\t\"base_t_a_check\" check ((a > 0))\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"child_t\" owner to \"postgres\";\n"},
      {"unlogged_t",
       "create unlogged table\t\"app\".\"unlogged_t\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"unlogged_t\" owner to \"postgres\";\n"},
      {"nocols",
       "create table\t\t\"app\".\"nocols\" (\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"nocols\" owner to \"postgres\";\n"},
      {"Odd%2FName",
       "create table\t\t\"app\".\"Odd/Name\" (\n"
       "\t\t\t\t\"Mixed Case\"\tint4\tnull\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"Odd/Name\" owner to \"postgres\";\n"},
      {"Case",
       "create table\t\t\"app\".\"Case\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"Case\" owner to \"postgres\";\n"
       "\ncomment on table\t\"app\".\"Case\"\n\tis\t\t'upper';\n"},
      {"case",
       "create table\t\t\"app\".\"case\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull\n"
       "\t\t\t);\n"
       "\nalter table \"app\".\"case\" owner to \"postgres\";\n"},
  };
  // PostgreSQL 18 names a NOT NULL constraint: a partition keeps the ones it had before it was
  // attached, and those its own primary key made, under its own names, where `partition of`
  // would give it its parent's; such a partition is made on its own and attached.
  if (std::string(GetParam()) == "PG18") {
    const std::map<std::string, std::string> named = {
        {"loose_1",
         "create table\t\t\"app\".\"loose_1\" (\n"
         "\t\t\t\t\"id\"\tint4\tnot null,\n"
         "\t\t\t\t\"code\"\ttext\tnull,\n"
         "\t\t\t\tprimary key\t\t(\"id\"),\n"
         "\t\t\t\tunique\t\t\t(\"code\")\n"
         "\t\t\t);\n"
         "\n"
         "alter table\t\t\"app\".\"loose\"\n"
         "\tattach partition\t\"app\".\"loose_1\"\n"
         "\tfor values\tin (1);\n"
         "alter table \"app\".\"loose_1\" owner to \"postgres\";\n"},
    };
    for (const auto& [name, text] : named) expected[name] = text;
  }
  for (const auto& [name, text] : expected)
    EXPECT_EQ(run.files["app/tables/" + name + ".sql"], test::with_roles(text, owner, reader)) << name;

  // Without owners and privileges the table statements, comments and row security remain.
  test::PassRun bare = this->run(db, [](Settings& s) {
    s.include_schemas = {"app"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  EXPECT_EQ(bare.files.size(), 21u) << "the tables of the exclusion rules are back";
  const std::string& plain = bare.files["app/tables/plain.sql"];
  EXPECT_EQ(plain.find("grant"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("revoke"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("owner to"), std::string::npos) << plain;
  EXPECT_NE(plain.find("comment on table\t\"app\".\"plain\""), std::string::npos) << plain;
  EXPECT_TRUE(plain.ends_with("\tforce\t\trow level security;\n")) << plain;
}

TEST_P(TablesLive, WritesKeyIndexesAndWhatPartitionsHaveOfTheirOwn) {
  test::ScratchDatabase db(server(), "kt_tb_own");
  db.exec(kKeysAndPartitions);
  test::PassRun run = this->run(db, [](Settings& s) { s.no_owner = true; });
  std::map<std::string, std::string> expected = {
      {"keys",
       "create table\t\t\"app\".\"keys\" (\n"
       "\t\t\t\t\"id\"\t\tint4\tnot null,\n"
       "\t\t\t\t\"code\"\t\ttext\tnull,\n"
       "\t\t\t\t\"region\"\ttext\tnull,\n"
       "\t\t\t\t\"note\"\t\ttext\tnull,\n"
       "\t\t\t\tprimary key\t\t(\"id\") include (\"code\") with (fillfactor = 70),\n"
       "\t\t\t\tunique\t\t\tnulls not distinct (\n"
       "\t\t\t\t\t\t\t\t\"code\",\n"
       "\t\t\t\t\t\t\t\t\"region\"\n"
       "\t\t\t\t\t\t\t) include (\"note\"),\n"
       "\t\t\t\tunique\t\t\t(\"region\") include (\"note\") with (fillfactor = 60) deferrable,\n"
       "\t\t\t\tconstraint\t\t\"note_nnd\" unique nulls not distinct (\"note\")\n"
       "\t\t\t);\n"},
      {"ev",
       "create table\t\t\"app\".\"ev\" (\n"
       "\t\t\t\t\"id\"\t\tint4\tnot null,\n"
       "\t\t\t\t\"at\"\t\tdate\tnot null,\n"
       "\t\t\t\t\"status\"\ttext\tnull\t\tdefault 'new',\n"
       "\t\t\t\t\"n\"\t\tint4\tnull\t\tdefault 0,\n"
       "\t\t\t\t\"m\"\t\tint4\tnull\t\tdefault 5,\n"
       "\t\t\t\tcheck\t\t\t((n >= 0))\n"
       "\t\t\t)\n"
       "\tpartition by\trange (at);\n"},
      {"ev_1",
       "create table\t\t\"app\".\"ev_1\"\n"
       "\tpartition of\t\"app\".\"ev\"\n"
       "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"
       "\nalter table\t\t\"app\".\"ev_1\"\n\tadd\t\tprimary key (\n\t\t\t\t\"id\",\n\t\t\t\t\"at\"\n\t\t\t) "
       "include "
       "(\"n\");\n"
       "alter table\t\t\"app\".\"ev_1\"\n\tadd\t\tunique nulls not distinct "
       "(\n\t\t\t\t\"m\",\n\t\t\t\t\"at\"\n"
       "\t\t\t) include (\"status\") with (fillfactor = 50);\n"
       "alter table\t\t\"app\".\"ev_1\"\n\tadd\t\tcheck ((id > 0));\n"
       "alter table\t\t\"app\".\"ev_1\"\n\tadd\t\tconstraint\t\"recent\" check ((at >= "
       "'2024-06-01'::date));\n"
       "alter table\t\t\"app\".\"ev_1\"\n\talter column\t\"status\" set default 'old';\n"},
      {"ev_2",
       "create table\t\t\"app\".\"ev_2\"\n"
       "\tpartition of\t\"app\".\"ev\"\n"
       "\tfor values\tfrom ('2025-01-01') to ('2026-01-01');\n"
       "\nalter table\t\t\"app\".\"ev_2\"\n\tadd\t\tconstraint\t\"ev_2_late\" check ((id < 1000)) NOT "
       "VALID;\n"
       "alter table\t\t\"app\".\"ev_2\"\n\tadd\t\tconstraint\t\"ev_2_m\" check ((m > 1));\n"
       "alter table\t\t\"app\".\"ev_2\"\n\talter column\t\"status\" drop default;\n"
       "alter table\t\t\"app\".\"ev_2\"\n\talter column\t\"m\" drop default;\n"},
      // Its checks and defaults all come from its parent: the partition-of form alone.
      {"ev_3",
       "create table\t\t\"app\".\"ev_3\"\n"
       "\tpartition of\t\"app\".\"ev\"\n"
       "\tfor values\tfrom ('2026-01-01') to ('2027-01-01')\n"
       "\tpartition by\trange (at);\n"},
      {"ev_3a",
       "create table\t\t\"app\".\"ev_3a\"\n"
       "\tpartition of\t\"app\".\"ev_3\"\n"
       "\tfor values\tfrom ('2026-01-01') to ('2026-07-01');\n"
       "\nalter table\t\t\"app\".\"ev_3a\"\n\tadd\t\tcheck ((n < 10));\n"
       "alter table\t\t\"app\".\"ev_3a\"\n\talter column\t\"n\" set default 3;\n"},
      // A primary key of a name of its own; the checks marked NOT VALID after the table.
      {"checked",
       "create table\t\t\"app\".\"checked\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"a\"\tint4\tnull,\n"
       "\t\t\t\t\"b\"\tint4\tnull,\n"
       "\t\t\t\tconstraint\t\t\"checked_key\" primary key (\"id\"),\n"
       "\t\t\t\tcheck\t\t\t((a > 0))\n"
       "\t\t\t);\n"
       "\n"
       "alter table\t\t\"app\".\"checked\"\n"
       "\tadd\t\tcheck ((b < 1000)) NOT VALID;\n"
       "alter table\t\t\"app\".\"checked\"\n"
       "\tadd\t\tconstraint\t\"checked_b_late\" check ((b > 0)) NOT VALID;\n"},
      // The parent's column settings, of which `partition of` gives the partitions the storage and
      // compression; the partitions' own settings and exclusion constraints.
      {"rd",
       "create table\t\t\"app\".\"rd\" (\n"
       "\t\t\t\t\"id\"\t\tint4\t\tnot null,\n"
       "\t\t\t\t\"at\"\t\tdate\t\tnot null,\n"
       "\t\t\t\t\"during\"\ttsrange\t\tnull,\n"
       "\t\t\t\t\"body\"\t\ttext\t\tnull,\n"
       "\t\t\t\t\"note\"\t\ttext\t\tnull\n"
       "\t\t\t)\n"
       "\tpartition by\trange (at);\n"
       "\n"
       "alter table\t\t\"app\".\"rd\"\n"
       "\talter column\t\"body\" set storage external;\n"
       "alter table\t\t\"app\".\"rd\"\n"
       "\talter column\t\"body\" set compression pglz;\n"
       "alter table\t\t\"app\".\"rd\"\n"
       "\talter column\t\"body\" set statistics 300;\n"
       "alter table\t\t\"app\".\"rd\"\n"
       "\talter column\t\"note\" set (n_distinct = 40);\n"},
      {"rd_1",
       "create table\t\t\"app\".\"rd_1\"\n"
       "\tpartition of\t\"app\".\"rd\"\n"
       "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"
       "\n"
       "alter table\t\t\"app\".\"rd_1\"\n"
       "\tadd\t\tconstraint\t\"rd_1_no_overlap\" exclude using gist (during WITH &&);\n"
       "alter table\t\t\"app\".\"rd_1\"\n"
       "\talter column\t\"id\" set statistics 50;\n"
       "alter table\t\t\"app\".\"rd_1\"\n"
       "\talter column\t\"at\" set (n_distinct = 20);\n"
       "alter table\t\t\"app\".\"rd_1\"\n"
       "\talter column\t\"body\" set storage main;\n"},
      {"rd_2",
       "create table\t\t\"app\".\"rd_2\"\n"
       "\tpartition of\t\"app\".\"rd\"\n"
       "\tfor values\tfrom ('2025-01-01') to ('2026-01-01');\n"
       "\n"
       "alter table\t\t\"app\".\"rd_2\"\n"
       "\tadd\t\tconstraint\t\"rd_2_key\" primary key (\n"
       "\t\t\t\t\"id\",\n"
       "\t\t\t\t\"at\"\n"
       "\t\t\t);\n"
       "alter table\t\t\"app\".\"rd_2\"\n"
       "\talter column\t\"body\" set storage default;\n"
       "alter table\t\t\"app\".\"rd_2\"\n"
       "\talter column\t\"body\" set compression default;\n"
       "alter table\t\t\"app\".\"rd_2\"\n"
       "\talter column\t\"note\" set compression pglz;\n"},
      // A NOT NULL of its own, which its partitions take from it.
      {"rd_3",
       "create table\t\t\"app\".\"rd_3\"\n"
       "\tpartition of\t\"app\".\"rd\"\n"
       "\tfor values\tfrom ('2026-01-01') to ('2027-01-01')\n"
       "\tpartition by\trange (at);\n"
       "\n"
       "alter table\t\t\"app\".\"rd_3\"\n"
       "\talter column\t\"note\" set not null;\n"
       "alter table\t\t\"app\".\"rd_3\"\n"
       "\talter column\t\"body\" set storage main;\n"},
      {"rd_3a",
       "create table\t\t\"app\".\"rd_3a\"\n"
       "\tpartition of\t\"app\".\"rd_3\"\n"
       "\tfor values\tfrom ('2026-01-01') to ('2026-07-01');\n"},
      {"rd_3b",
       "create table\t\t\"app\".\"rd_3b\"\n"
       "\tpartition of\t\"app\".\"rd_3\"\n"
       "\tfor values\tfrom ('2026-07-01') to ('2027-01-01');\n"
       "\n"
       "alter table\t\t\"app\".\"rd_3b\"\n"
       "\talter column\t\"body\" set storage default;\n"
       "alter table\t\t\"app\".\"rd_3b\"\n"
       "\talter column\t\"body\" set compression default;\n"},
      // Replica identities and clustering indexes after the table.
      {"ri",
       "create table\t\t\"app\".\"ri\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"code\"\ttext\tnot null,\n"
       "\t\t\t\t\"note\"\ttext\tnull,\n"
       "\t\t\t\tprimary key\t\t(\"id\"),\n"
       "\t\t\t\tunique\t\t\t(\"code\")\n"
       "\t\t\t);\n"
       "\n"
       "alter table\t\t\"app\".\"ri\"\n"
       "\treplica identity\tusing index \"ri_code_key\";\n"
       "alter table\t\t\"app\".\"ri\"\n"
       "\tcluster on\t\"ri_pkey\";\n"},
      {"ri_full",
       "create table\t\t\"app\".\"ri_full\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull,\n"
       "\t\t\t\t\"b\"\tint4\tnull\n"
       "\t\t\t);\n"
       "\n"
       "alter table\t\t\"app\".\"ri_full\"\n"
       "\treplica identity\tfull;\n"},
      {"ri_none",
       "create table\t\t\"app\".\"ri_none\" (\n"
       "\t\t\t\t\"a\"\tint4\tnull,\n"
       "\t\t\t\tconstraint\t\t\"ri_none_excl\" exclude using btree (a WITH =)\n"
       "\t\t\t);\n"
       "\n"
       "alter table\t\t\"app\".\"ri_none\"\n"
       "\treplica identity\tnothing;\n"
       "alter table\t\t\"app\".\"ri_none\"\n"
       "\tcluster on\t\"ri_none_excl\";\n"},
      {"rp",
       "create table\t\t\"app\".\"rp\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"at\"\tdate\tnot null,\n"
       "\t\t\t\t\"note\"\ttext\tnull,\n"
       "\t\t\t\tprimary key\t\t(\n"
       "\t\t\t\t\t\t\t\t\"id\",\n"
       "\t\t\t\t\t\t\t\t\"at\"\n"
       "\t\t\t\t\t\t\t)\n"
       "\t\t\t)\n"
       "\tpartition by\trange (at);\n"
       "\n"
       "alter table\t\t\"app\".\"rp\"\n"
       "\treplica identity\tusing index \"rp_pkey\";\n"},
      // Neither is taken from the parent; the key index is the one `partition of` makes.
      {"rp_1",
       "create table\t\t\"app\".\"rp_1\"\n"
       "\tpartition of\t\"app\".\"rp\"\n"
       "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"
       "\n"
       "alter table\t\t\"app\".\"rp_1\"\n"
       "\talter column\t\"note\" set not null;\n"
       "alter table\t\t\"app\".\"rp_1\"\n"
       "\treplica identity\tfull;\n"
       "alter table\t\t\"app\".\"rp_1\"\n"
       "\tcluster on\t\"rp_1_pkey\";\n"},
      {"rp_2",
       "create table\t\t\"app\".\"rp_2\"\n"
       "\tpartition of\t\"app\".\"rp\"\n"
       "\tfor values\tfrom ('2025-01-01') to ('2026-01-01');\n"
       "\n"
       "alter table\t\t\"app\".\"rp_2\"\n"
       "\talter column\t\"note\" set not null;\n"
       "alter table\t\t\"app\".\"rp_2\"\n"
       "\treplica identity\tusing index \"rp_2_pkey\";\n"},
  };
  // PostgreSQL 18 names a NOT NULL constraint: a partition keeps the ones it had before it was
  // attached, and those its own primary key made, under its own names, where `partition of`
  // would give it its parent's; such a partition is made on its own and attached.
  if (std::string(GetParam()) == "PG18") {
    const std::map<std::string, std::string> named = {
        {"ev_1",
         "create table\t\t\"app\".\"ev_1\" (\n"
         "\t\t\t\t\"id\"\t\tint4\tnot null,\n"
         "\t\t\t\t\"at\"\t\tdate\tnot null,\n"
         "\t\t\t\t\"status\"\ttext\tnull\t\tdefault 'old',\n"
         "\t\t\t\t\"n\"\t\tint4\tnull\t\tdefault 0,\n"
         "\t\t\t\t\"m\"\t\tint4\tnull\t\tdefault 5,\n"
         "\t\t\t\tprimary key\t\t(\n"
         "\t\t\t\t\t\t\t\t\"id\",\n"
         "\t\t\t\t\t\t\t\t\"at\"\n"
         "\t\t\t\t\t\t\t) include (\"n\"),\n"
         "\t\t\t\tunique\t\t\tnulls not distinct (\n"
         "\t\t\t\t\t\t\t\t\"m\",\n"
         "\t\t\t\t\t\t\t\t\"at\"\n"
         "\t\t\t\t\t\t\t) include (\"status\") with (fillfactor = 50),\n"
         "\t\t\t\tcheck\t\t\t((id > 0)),\n"
         "\t\t\t\tconstraint\t\t\"ev_n_check\" check ((n >= 0)),\n"
         "\t\t\t\tconstraint\t\t\"recent\" check ((at >= '2024-06-01'::date))\n"
         "\t\t\t);\n"
         "\n"
         "alter table\t\t\"app\".\"ev\"\n"
         "\tattach partition\t\"app\".\"ev_1\"\n"
         "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"},
        {"ev_2",
         "create table\t\t\"app\".\"ev_2\" (\n"
         "\t\t\t\t\"id\"\t\tint4\tnot null,\n"
         "\t\t\t\t\"at\"\t\tdate\tnot null,\n"
         "\t\t\t\t\"status\"\ttext\tnull,\n"
         "\t\t\t\t\"n\"\t\tint4\tnull\t\tdefault 0,\n"
         "\t\t\t\t\"m\"\t\tint4\tnull,\n"
         "\t\t\t\tconstraint\t\t\"ev_2_m\" check ((m > 1)),\n"
         "\t\t\t\tconstraint\t\t\"ev_n_check\" check ((n >= 0))\n"
         "\t\t\t);\n"
         "\n"
         "alter table\t\t\"app\".\"ev_2\"\n"
         "\tadd\t\tconstraint\t\"ev_2_late\" check ((id < 1000)) NOT VALID;\n"
         "alter table\t\t\"app\".\"ev\"\n"
         "\tattach partition\t\"app\".\"ev_2\"\n"
         "\tfor values\tfrom ('2025-01-01') to ('2026-01-01');\n"},
        {"rd_2",
         "create table\t\t\"app\".\"rd_2\" (\n"
         "\t\t\t\t\"id\"\t\tint4\t\tnot null,\n"
         "\t\t\t\t\"at\"\t\tdate\t\tnot null,\n"
         "\t\t\t\t\"during\"\ttsrange\t\tnull,\n"
         "\t\t\t\t\"body\"\t\ttext\t\tnull,\n"
         "\t\t\t\t\"note\"\t\ttext\t\tnull,\n"
         "\t\t\t\tconstraint\t\t\"rd_2_key\" primary key (\n"
         "\t\t\t\t\t\t\t\t\"id\",\n"
         "\t\t\t\t\t\t\t\t\"at\"\n"
         "\t\t\t\t\t\t\t)\n"
         "\t\t\t);\n"
         "\n"
         "alter table\t\t\"app\".\"rd_2\"\n"
         "\talter column\t\"note\" set compression pglz;\n"
         "alter table\t\t\"app\".\"rd\"\n"
         "\tattach partition\t\"app\".\"rd_2\"\n"
         "\tfor values\tfrom ('2025-01-01') to ('2026-01-01');\n"},
        {"rd_3b",
         "create table\t\t\"app\".\"rd_3b\" (\n"
         "\t\t\t\t\"id\"\t\tint4\t\tnot null,\n"
         "\t\t\t\t\"at\"\t\tdate\t\tnot null,\n"
         "\t\t\t\t\"during\"\ttsrange\t\tnull,\n"
         "\t\t\t\t\"body\"\t\ttext\t\tnull,\n"
         "\t\t\t\t\"note\"\t\ttext\t\tnot null,\n"
         "\t\t\t\tconstraint\t\t\"rd_3_note_not_null\" not null \"note\"\n"
         "\t\t\t);\n"
         "\n"
         "alter table\t\t\"app\".\"rd_3\"\n"
         "\tattach partition\t\"app\".\"rd_3b\"\n"
         "\tfor values\tfrom ('2026-07-01') to ('2027-01-01');\n"},
        {"rp_2",
         "create table\t\t\"app\".\"rp_2\" (\n"
         "\t\t\t\t\"id\"\tint4\tnot null,\n"
         "\t\t\t\t\"at\"\tdate\tnot null,\n"
         "\t\t\t\t\"note\"\ttext\tnot null,\n"
         "\t\t\t\tprimary key\t\t(\n"
         "\t\t\t\t\t\t\t\t\"id\",\n"
         "\t\t\t\t\t\t\t\t\"at\"\n"
         "\t\t\t\t\t\t\t)\n"
         "\t\t\t);\n"
         "\n"
         "alter table\t\t\"app\".\"rp_2\"\n"
         "\treplica identity\tusing index \"rp_2_pkey\";\n"
         "alter table\t\t\"app\".\"rp\"\n"
         "\tattach partition\t\"app\".\"rp_2\"\n"
         "\tfor values\tfrom ('2025-01-01') to ('2026-01-01');\n"},
    };
    for (const auto& [name, text] : named) expected[name] = text;
  }
  EXPECT_EQ(run.files.size(), expected.size());
  for (const auto& [name, text] : expected) EXPECT_EQ(run.files["app/tables/" + name + ".sql"], text) << name;
}

// What the catalog holds of the tables of the schema app: each column's default, nullability and
// settings, each constraint with its flags, each index's definition and whether the table is
// clustered on it or identified by it, each table's replica identity.
test::SqlRows table_catalog(const test::ScratchDatabase& db) {
  return db.exec(
      "select c.relname, 'default ' || a.attname || ': ' || coalesce(pg_get_expr(d.adbin, d.adrelid), '-')"
      "    || case when a.attnotnull then ' not null' else '' end"
      "    || format(' storage %s compression %s statistics %s options %s', a.attstorage,"
      "      nullif(a.attcompression, ''), nullif(a.attstattarget::int4, -1), a.attoptions)"
      "  from pg_class c join pg_namespace n on n.oid = c.relnamespace"
      "  join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped"
      "  left join pg_attrdef d on d.adrelid = c.oid and d.adnum = a.attnum"
      "  where n.nspname = 'app' and c.relkind in ('r', 'p')"
      " union all "
      "select c.relname, format('constraint %s %s local %s inherited %s valid %s deferrable %s deferred %s',"
      "    con.conname, pg_get_constraintdef(con.oid), con.conislocal, con.coninhcount, con.convalidated,"
      "    con.condeferrable, con.condeferred)"
      "  from pg_constraint con join pg_class c on c.oid = con.conrelid"
      "  join pg_namespace n on n.oid = c.relnamespace where n.nspname = 'app'"
      // PostgreSQL 18 keeps NOT NULL as named constraints too; the tree has it as the column's
      // nullability, compared above.
      "    and con.contype <> 'n'"
      " union all "
      "select c.relname, 'index ' || pg_get_indexdef(i.indexrelid)"
      "    || case when i.indisclustered then ' clustered' else '' end"
      "    || case when i.indisreplident then ' replica identity' else '' end"
      "  from pg_index i join pg_class c on c.oid = i.indrelid"
      "  join pg_namespace n on n.oid = c.relnamespace where n.nspname = 'app'"
      " union all "
      "select c.relname, 'replica identity ' || c.relreplident::text"
      "  from pg_class c join pg_namespace n on n.oid = c.relnamespace"
      "  where n.nspname = 'app' and c.relkind in ('r', 'p')"
      " order by 1, 2");
}

TEST_P(TablesLive, WrittenFilesRecreateTheTables) {
  test::ScratchDatabase original(server(), "kt_tb_orig");
  const std::vector<std::string> names = make_keys_and_partitions(original, GetParam());
  test::PassRun first = this->run(original);
  ASSERT_EQ(first.files.size(), names.size());

  // The files of a parent before those of its partitions.
  test::ScratchDatabase copy(server(), "kt_tb_copy");
  copy.exec("create schema app;");
  for (const std::string& name : names) {
    const std::string path = "app/tables/" + name + ".sql";
    ASSERT_TRUE(first.files.contains(path)) << path;
    ASSERT_NO_THROW(copy.exec(first.files.at(path))) << path;
  }
  EXPECT_EQ(table_catalog(copy), table_catalog(original));
  test::PassRun second = this->run(copy);
  EXPECT_EQ(second.files, first.files);
}

// pg_dump writes a partition as a table of its own, with its parent's checks and defaults
// repeated, and then attaches it; the keys follow in statements of their own. Read back, the
// dump must give the table files of the live extraction, from pg_dump 17 and 18 alike.
TEST_P(TablesLive, APgDumpOfTheTablesGivesTheLiveFiles) {
  test::ScratchDatabase db(server(), "kt_tb_dump");
  const std::vector<std::string> names = make_keys_and_partitions(db, GetParam());
  test::PassRun live = this->run(db);
  ASSERT_EQ(live.files.size(), names.size());

  for (const char* major : {"17", "18"}) {
    // pg_dump refuses a server newer than itself.
    if (std::string(GetParam()) == "PG18" && std::string(major) == "17") continue;
    SCOPED_TRACE(std::string("pg_dump ") + major);
    std::map<std::string, std::string> files;
    ASSERT_NO_FATAL_FAILURE(read_pg_dump(db, major, files));
    EXPECT_EQ(files, live.files);
  }
}

// PostgreSQL 18 keeps a column's NOT NULL as a constraint with a name, which may be one of its
// own, and which may be marked NOT VALID or NO INHERIT; a partition may have ones of its own on
// the columns its parent leaves nullable.
constexpr char kNotNullConstraints[] =
    "create schema app;"
    "create table app.nn (a int constraint nn_a_required not null, b int not null, c int, d int,"
    "  e int default 0, constraint nn_c_set not null c);"
    "alter table app.nn add constraint nn_d_late not null d not valid;"
    "alter table app.nn add not null e not valid;"
    "create table app.nn_pk (id int constraint nn_pk_id_required not null primary key, x int not null);"
    "create table app.nn_child (z int) inherits (app.nn);"
    "create table app.ni (a int not null no inherit default 1, b int constraint ni_b_own not null no inherit,"
    "  c int, d int);"
    "alter table app.ni add constraint ni_c_late not null c no inherit not valid;"
    "alter table app.ni add not null d no inherit not valid;"
    "create table app.np (id int, at date not null, x int, y int) partition by range (at);"
    "create table app.np_1 partition of app.np for values from ('2024-01-01') to ('2025-01-01');"
    "alter table app.np_1 alter column y set not null;"
    "alter table app.np_1 add constraint np_1_x_own not null x no inherit;"
    "alter table app.np_1 add constraint np_1_id_late not null id not valid;";

// The NOT NULL constraints of the tables of the schema app.
test::SqlRows not_null_catalog(const test::ScratchDatabase& db) {
  return db.exec(
      "select c.relname, a.attname, con.conname, con.convalidated, con.connoinherit, con.conislocal,"
      "    con.coninhcount"
      "  from pg_constraint con join pg_class c on c.oid = con.conrelid"
      "  join pg_namespace n on n.oid = c.relnamespace"
      "  join pg_attribute a on a.attrelid = c.oid and a.attnum = con.conkey[1]"
      "  where n.nspname = 'app' and con.contype = 'n' order by 1, 2");
}

TEST_P(TablesLive, NotNullConstraintsOfANameOfTheirOwnOrNotValid) {
  if (std::string(GetParam()) != "PG18") GTEST_SKIP() << "NOT NULL constraints have names from PostgreSQL 18";
  test::ScratchDatabase db(server(), "kt_tb_notnull");
  db.exec(kNotNullConstraints);

  Result<TableRecords> loaded = load(db);
  ASSERT_TRUE(loaded) << loaded.error().one_line();
  // Each column's NOT NULL: its name where it is not the server's, and its marks.
  auto not_nulls = [&](const std::string& regclass) {
    std::vector<std::string> found;
    for (const ColumnDef& column : record(*loaded, db, regclass).columns)
      if (column.not_null)
        found.push_back(column.name + ":" + column.not_null_name.value_or("-") +
                        (column.not_null_valid ? "" : " not valid") +
                        (column.not_null_no_inherit ? " no inherit" : ""));
    return found;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(not_nulls("app.nn"),
            (Texts{"a:nn_a_required", "b:-", "c:nn_c_set", "d:nn_d_late not valid", "e:- not valid"}));
  EXPECT_EQ(not_nulls("app.ni"), (Texts{"a:- no inherit", "b:ni_b_own no inherit",
                                        "c:ni_c_late not valid no inherit", "d:- not valid no inherit"}));

  test::PassRun live = this->run(db, [](Settings& s) { s.no_owner = true; });
  // The constraints of nn that nn_child takes are named where the server chose their names:
  // nn_child holds constraints of those names too.
  const std::map<std::string, std::string> expected = {
      {"nn",
       "create table\t\t\"app\".\"nn\" (\n"
       "\t\t\t\t\"a\"\tint4\tnot null,\n"
       "\t\t\t\t\"b\"\tint4\tnot null,\n"
       "\t\t\t\t\"c\"\tint4\tnot null,\n"
       "\t\t\t\t\"d\"\tint4\tnull,\n"
       "\t\t\t\t\"e\"\tint4\tnull\t\tdefault 0,\n"
       "\t\t\t\tconstraint\t\t\"nn_a_required\" not null \"a\",\n"
       "\t\t\t\tconstraint\t\t\"nn_b_not_null\" not null \"b\",\n"
       "\t\t\t\tconstraint\t\t\"nn_c_set\" not null \"c\"\n"
       "\t\t\t);\n"
       "\nalter table\t\t\"app\".\"nn\"\n\tadd\t\tconstraint\t\"nn_d_late\" not null \"d\" not valid;\n"
       "alter table\t\t\"app\".\"nn\"\n\tadd\t\tconstraint\t\"nn_e_not_null\" not null \"e\" not valid;\n"},
      {"nn_pk",
       "create table\t\t\"app\".\"nn_pk\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"x\"\tint4\tnot null,\n"
       "\t\t\t\tprimary key\t\t(\"id\"),\n"
       "\t\t\t\tconstraint\t\t\"nn_pk_id_required\" not null \"id\"\n"
       "\t\t\t);\n"},
      // Written without its parent, with the constraints it takes from it under their names;
      // made after the parent's were added NOT VALID, it has them valid.
      {"nn_child",
       "create table\t\t\"app\".\"nn_child\" (\n"
       "\t\t\t\t\"a\"\tint4\tnot null,\n"
       "\t\t\t\t\"b\"\tint4\tnot null,\n"
       "\t\t\t\t\"c\"\tint4\tnot null,\n"
       "\t\t\t\t\"d\"\tint4\tnot null,\n"
       "\t\t\t\t\"e\"\tint4\tnot null\tdefault 0,\n"
       "\t\t\t\t\"z\"\tint4\tnull,\n"
       "\t\t\t\tconstraint\t\t\"nn_a_required\" not null \"a\",\n"
       "\t\t\t\tconstraint\t\t\"nn_b_not_null\" not null \"b\",\n"
       "\t\t\t\tconstraint\t\t\"nn_c_set\" not null \"c\",\n"
       "\t\t\t\tconstraint\t\t\"nn_d_late\" not null \"d\",\n"
       "\t\t\t\tconstraint\t\t\"nn_e_not_null\" not null \"e\"\n"
       "\t\t\t);\n"},
      // The column says NO INHERIT where its named constraint does: the server refuses the two
      // to differ.
      {"ni",
       "create table\t\t\"app\".\"ni\" (\n"
       "\t\t\t\t\"a\"\tint4\tnot null no inherit\tdefault 1,\n"
       "\t\t\t\t\"b\"\tint4\tnot null no inherit,\n"
       "\t\t\t\t\"c\"\tint4\tnull,\n"
       "\t\t\t\t\"d\"\tint4\tnull,\n"
       "\t\t\t\tconstraint\t\t\"ni_b_own\" not null \"b\" no inherit\n"
       "\t\t\t);\n"
       "\nalter table\t\t\"app\".\"ni\"\n\tadd\t\tconstraint\t\"ni_c_late\" not null \"c\" no inherit not "
       "valid;\n"
       "alter table\t\t\"app\".\"ni\"\n\tadd\t\tnot null \"d\" no inherit not valid;\n"},
      {"np",
       "create table\t\t\"app\".\"np\" (\n"
       "\t\t\t\t\"id\"\tint4\tnull,\n"
       "\t\t\t\t\"at\"\tdate\tnot null,\n"
       "\t\t\t\t\"x\"\tint4\tnull,\n"
       "\t\t\t\t\"y\"\tint4\tnull\n"
       "\t\t\t)\n"
       "\tpartition by\trange (at);\n"},
      // Its own, after the partition-of form that gives it its parent's.
      {"np_1",
       "create table\t\t\"app\".\"np_1\"\n"
       "\tpartition of\t\"app\".\"np\"\n"
       "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"
       "\nalter table\t\t\"app\".\"np_1\"\n\tadd\t\tconstraint\t\"np_1_id_late\" not null \"id\" not valid;\n"
       "alter table\t\t\"app\".\"np_1\"\n\tadd\t\tconstraint\t\"np_1_x_own\" not null \"x\" no inherit;\n"
       "alter table\t\t\"app\".\"np_1\"\n\talter column\t\"y\" set not null;\n"},
  };
  EXPECT_EQ(live.files.size(), expected.size());
  for (const auto& [name, text] : expected)
    EXPECT_EQ(live.files["app/tables/" + name + ".sql"], text) << name;

  // The files recreate the constraints, names and validity alike.
  test::ScratchDatabase copy(server(), "kt_tb_notnull_copy");
  copy.exec("create schema app;");
  for (const char* name : {"nn", "nn_pk", "ni", "np", "np_1"})
    ASSERT_NO_THROW(copy.exec(live.files.at(std::string("app/tables/") + name + ".sql"))) << name;
  test::SqlRows original = not_null_catalog(db);
  std::erase_if(original, [](const auto& row) { return row[0] == "nn_child"; });
  EXPECT_EQ(not_null_catalog(copy), original);
  EXPECT_EQ(table_catalog(copy), [&] {
    test::SqlRows rows = table_catalog(db);
    std::erase_if(rows, [](const auto& row) { return row[0] == "nn_child"; });
    return rows;
  }());

  // pg_dump 18 names them where the server did not and adds the ones not valid after the
  // table; read back, the dump gives the same files. It writes a table of plain inheritance,
  // which the dump road refuses, so that one is dropped first.
  db.exec("drop table app.nn_child");
  test::PassRun without_child = this->run(db);
  std::map<std::string, std::string> files;
  ASSERT_NO_FATAL_FAILURE(read_pg_dump(db, "18", files));
  EXPECT_EQ(files, without_child.files);
}

// A stand-alone index has a file of its own, written after the table's: the table's file names
// it neither as the replica identity nor as the clustering index, the index file names it so,
// on either road, and the files recreate both. On the index that a partition takes from its
// parent's, which no file of the partition makes, neither file names them.
TEST_P(TablesLive, AStandAloneIndexIsNamedByTheIndexFile) {
  test::ScratchDatabase db(server(), "kt_tb_standalone");
  db.exec(
      "create schema app;"
      "create table app.sa (id int not null, code text);"
      "create unique index sa_id on app.sa (id);"
      "create index sa_code on app.sa (code);"
      "alter table app.sa replica identity using index sa_id;"
      "alter table app.sa cluster on sa_code;"
      "create table app.pt (id int not null, at date not null, v int) partition by range (at);"
      "create unique index pt_key on app.pt (id, at);"
      "alter table app.pt replica identity using index pt_key;"
      "create table app.pt_1 partition of app.pt for values from ('2024-01-01') to ('2025-01-01');"
      "create index pt_1_v on app.pt_1 (v);"
      "alter table app.pt_1 cluster on pt_1_v;"
      "alter table app.pt_1 replica identity using index pt_1_id_at_idx;"
      "create table app.kc (id int primary key, v int);"
      "create index kc_v on app.kc (v);"
      "alter table app.kc replica identity using index kc_pkey;"
      "alter table app.kc cluster on kc_v;");
  auto no_owner = [](Settings& s) { s.no_owner = true; };
  test::PassRun tables = this->run(db, no_owner);
  test::PassRun indexes = LivePassTest::run(extract_indexes, db, no_owner);
  const std::string alter = "\nalter table\t\t";
  const std::map<std::string, std::string> expected_tables = {
      {"app/tables/sa.sql",
       "create table\t\t\"app\".\"sa\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"code\"\ttext\tnull\n"
       "\t\t\t);\n"},
      {"app/tables/pt.sql",
       "create table\t\t\"app\".\"pt\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"at\"\tdate\tnot null,\n"
       "\t\t\t\t\"v\"\tint4\tnull\n"
       "\t\t\t)\n"
       "\tpartition by\trange (at);\n"},
      {"app/tables/pt_1.sql",
       "create table\t\t\"app\".\"pt_1\"\n"
       "\tpartition of\t\"app\".\"pt\"\n"
       "\tfor values\tfrom ('2024-01-01') to ('2025-01-01');\n"},
      // The key's index is the table's file's own.
      {"app/tables/kc.sql",
       "create table\t\t\"app\".\"kc\" (\n"
       "\t\t\t\t\"id\"\tint4\tnot null,\n"
       "\t\t\t\t\"v\"\tint4\tnull,\n"
       "\t\t\t\tprimary key\t\t(\"id\")\n"
       "\t\t\t);\n" +
           alter + "\"app\".\"kc\"\n\treplica identity\tusing index \"kc_pkey\";\n"},
  };
  const std::map<std::string, std::string> expected_indexes = {
      {"app/indexes/sa.sql",
       "CREATE INDEX sa_code ON app.sa USING btree (code);\n"
       "\n"
       "CREATE UNIQUE INDEX sa_id ON app.sa USING btree (id);\n" +
           alter + "\"app\".\"sa\"\n\treplica identity\tusing index \"sa_id\";\n" +
           "alter table\t\t\"app\".\"sa\"\n\tcluster on\t\"sa_code\";\n"},
      {"app/indexes/pt.sql", "CREATE UNIQUE INDEX pt_key ON app.pt USING btree (id, at);\n" + alter +
                                 "\"app\".\"pt\"\n\treplica identity\tusing index \"pt_key\";\n"},
      {"app/indexes/pt_1.sql", "CREATE INDEX pt_1_v ON app.pt_1 USING btree (v);\n" + alter +
                                   "\"app\".\"pt_1\"\n\tcluster on\t\"pt_1_v\";\n"},
      {"app/indexes/kc.sql", "CREATE INDEX kc_v ON app.kc USING btree (v);\n" + alter +
                                 "\"app\".\"kc\"\n\tcluster on\t\"kc_v\";\n"},
  };
  EXPECT_EQ(tables.files, expected_tables);
  EXPECT_EQ(indexes.files, expected_indexes);

  // Read back, pg_dump gives the same files (with the owners, which it always writes).
  std::map<std::string, std::string> live = this->run(db).files;
  for (const auto& [path, text] : LivePassTest::run(extract_indexes, db).files) live[path] = text;
  for (const char* major : {"17", "18"}) {
    if (std::string(GetParam()) == "PG18" && std::string(major) == "17") continue;
    SCOPED_TRACE(std::string("pg_dump ") + major);
    std::map<std::string, std::string> files;
    ASSERT_NO_FATAL_FAILURE(read_pg_dump(db, major, files, {"tables", "indexes"}));
    EXPECT_EQ(files, live);
  }

  // The table files, then the index files, recreate the tables but for the one setting that
  // neither carries.
  test::ScratchDatabase copy(server(), "kt_tb_standalone_copy");
  copy.exec("create schema app;");
  for (const char* kind : {"tables", "indexes"})
    for (const char* name : {"sa", "pt", "pt_1", "kc"}) {
      const std::string path = std::string("app/") + kind + "/" + name + ".sql";
      ASSERT_NO_THROW(copy.exec(live.at(path))) << path;
    }
  db.exec("alter table app.pt_1 replica identity default;");
  EXPECT_EQ(table_catalog(copy), table_catalog(db));
}

TEST_P(TablesLive, FailuresEndThePass) {
  test::ScratchDatabase db(server(), "kt_tb_fail");
  db.exec("create schema app; create table app.a (x int); create table app.b (x int);");
  test::TempDir dir;
  test::write_file(dir.path() / "app", "a file where the schema directory belongs");
  std::shared_ptr<Settings> settings = test::server_settings(server(), db.name());
  settings->output_dir = dir.path();
  auto client = connect(*settings);
  ASSERT_TRUE(client) << client.error().one_line();
  ::testing::internal::CaptureStdout();
  OutputTree tree(settings->output_dir, WriteMode::direct);
  Result<void> written = extract_tables(**client, *settings, Discoveries{}, tree);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(written);
}

INSTANTIATE_TEST_SUITE_P(Servers, TablesLive, ::testing::ValuesIn(test::kVersionServers), test::server_name);

}  // namespace
}  // namespace kt
