// The product promise of the dump path: a real `pg_dump -s` of the fixture database, read
// with --from-dump, gives the same tree, byte for byte, as a live extraction of that database,
// in each of the forms pg_dump can write the same objects in.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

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

    // A pg_dump file carries no cluster globals; the live side was run without them too.
    Tree live_tree = without(read_tree(dir.path() / "live"), {"globals/"});
    ASSERT_FALSE(live_tree.empty());

    // The same objects, whichever way pg_dump writes them: DROP statements ahead of them
    // (--clean, with IF EXISTS or without), or owners given by SET SESSION AUTHORIZATION rather
    // than ALTER … OWNER TO.
    const std::vector<std::vector<std::string>> pg_dump_forms = {
        {}, {"--clean"}, {"--clean", "--if-exists"}, {"--use-set-session-authorization"}};
    for (size_t form = 0; form < pg_dump_forms.size(); ++form) {
      SCOPED_TRACE(fmt::format("pg_dump -s {}", fmt::join(pg_dump_forms[form], " ")));
      const fs::path work = dir.path() / fmt::format("form{}", form);
      std::vector<std::string> dump_options = golden_options();
      dump_options.push_back("--no-globals");
      ProcessResult from_dump = extract_through_pg_dump(server, pg_dump_major, db.name(), work, work / "dump",
                                                        dump_options, pg_dump_forms[form]);
      ASSERT_EQ(from_dump.status, 0) << from_dump.out << from_dump.err;
      EXPECT_EQ(from_dump.err, "");
      Tree dump_tree = without(read_tree(work / "dump"), {"globals/"});
      EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", dump_tree), "");
    }
  }
}

}  // namespace
}  // namespace kt::test
