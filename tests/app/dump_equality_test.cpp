// The product promise of the dump path: a real `pg_dump -s` of the fixture database, read
// with --from-dump, gives the same tree, byte for byte, as a live extraction of that database.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The fixture holds a few objects whose pg_dump statements the dump import refuses by design
// (table inheritance, an operator class and family, a base type, a text
// search parser and template). They are turned into forms it reads, or dropped, before either
// side extracts, so both sides see the same database.
constexpr char kDumpReadable[] = R"(
alter table "app"."tbl_derived" no inherit "app"."tbl_base";
drop type "app"."ty_int_alt_range";
-- A base type (with its input and output functions and its casts) has no CREATE TYPE … AS.
drop type "app"."misc_code" cascade;
-- Text search parsers and templates have no parser of the dump import: the configuration and
-- the dictionary that use the fixture's own are made again on built-in ones.
drop text search configuration "Sales/EU"."Config EU";
create text search configuration "Sales/EU"."Config EU" (parser = default);
alter text search configuration "Sales/EU"."Config EU" add mapping for asciiword, word with "Sales/EU"."Dict/Été";
comment on text search configuration "Sales/EU"."Config EU" is 'EU texts';
drop text search parser "Sales/EU"."Parser";
drop text search dictionary "données"."résumé dict";
create text search dictionary "données"."résumé dict" (template = simple);
comment on text search dictionary "données"."résumé dict" is 'Modèle « maison »';
drop text search template "données"."modèle";
drop operator family "app"."ty_int4_alt_ops" using btree;
)";

// One line per differing file, then the first few differences in full.
std::string describe_differences(const Tree& live, const Tree& dump) {
  std::set<std::string> paths;
  for (const auto& [path, _] : live) paths.insert(path);
  for (const auto& [path, _] : dump) paths.insert(path);
  std::vector<std::string> differing;
  for (const auto& path : paths) {
    auto l = live.find(path);
    auto d = dump.find(path);
    if (l == live.end())
      differing.push_back("only from the dump: " + path);
    else if (d == dump.end())
      differing.push_back("only live: " + path);
    else if (l->second != d->second)
      differing.push_back("differs: " + path);
  }
  if (differing.empty()) return "";
  std::string text = std::to_string(differing.size()) + " file(s) differ:\n";
  for (const auto& line : differing) text += "  " + line + "\n";
  size_t shown = 0;
  for (const auto& path : paths) {
    if (shown == 5) break;
    auto l = live.find(path);
    auto d = dump.find(path);
    if (l != live.end() && d != dump.end() && l->second == d->second) continue;
    Tree one_live, one_dump;
    if (l != live.end()) one_live.insert(*l);
    if (d != dump.end()) one_dump.insert(*d);
    if (auto difference = tree_difference(one_live, one_dump)) text += "\n" + *difference + "\n";
    ++shown;
  }
  return text;
}

TEST(DumpEquality, APgDumpOfTheFixtureGivesTheLiveTree) {
  for (const auto& [server, golden, pg_dump_major] : golden_servers()) {
    SCOPED_TRACE(golden);
    FixtureDatabase db(server);
    exec_sql(server, db.name(), kDumpReadable);
    TempDir dir;

    std::vector<std::string> options = golden_options();
    options.insert(options.end(), {"--no-globals", "--jobs", "1"});
    ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", options);
    ASSERT_EQ(live.status, 0) << live.out << live.err;

    fs::path dump = dir.path() / "schema.sql";
    ProcessResult pg_dump =
        run_process({(tests_dir() / "tools" / "pg-dump").string(), pg_dump_major, server.socket.string(),
                     std::to_string(server.port), db.name(), dump.string(), "-s"});
    ASSERT_EQ(pg_dump.status, 0) << pg_dump.out << pg_dump.err;

    std::vector<std::string> dump_options = golden_options();
    dump_options.insert(dump_options.end(), {"--no-globals", "--from-dump", dump.string()});
    ProcessResult from_dump = run_extraction(server, db.name(), dir.path() / "dump", dump_options);
    ASSERT_EQ(from_dump.status, 0) << from_dump.out << from_dump.err;
    EXPECT_EQ(from_dump.err, "");

    // A pg_dump file carries no cluster globals; the live side was run without them too.
    Tree live_tree = without(read_tree(dir.path() / "live"), {"globals/"});
    Tree dump_tree = without(read_tree(dir.path() / "dump"), {"globals/"});
    ASSERT_FALSE(live_tree.empty());
    EXPECT_EQ(describe_differences(live_tree, dump_tree), "");
  }
}

}  // namespace
}  // namespace kt::test
