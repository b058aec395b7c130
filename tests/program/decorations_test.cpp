// Comments, privileges and schemas that a tree must carry as they are, on every supported
// server: comments on a composite type's attributes, on an extension and on the indexes behind
// key and exclusion constraints (tests/fixtures/decorations_fixture.sql), a schema that belongs
// to an extension, and the schema public written against what a new database's public has. The
// live tree writes each, every real pg_dump that can read the server gives the same tree, and
// the tree reloads into a database made from template0 that extracts the same and dumps the
// same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

class Decorations : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }

  // The live tree of `database`, and the tree of every real pg_dump that can read the server
  // compared with it.
  Tree expect_roads_agree(const std::string& database) {
    TempDir dir;
    ProcessResult live = run_extraction(server(), database, dir.path() / "live", {"--no-globals"});
    EXPECT_EQ(live.status, 0) << live.out << live.err;
    const Tree live_tree = read_tree(dir.path() / "live");
    for (const std::string& major : pg_dump_majors(GetParam())) {
      ProcessResult dump = extract_through_pg_dump(server(), major, database, dir.path() / ("work" + major),
                                                   dir.path() / ("dump" + major), {"--no-globals"});
      EXPECT_EQ(dump.status, 0) << "pg_dump " << major << ":\n" << dump.out << dump.err;
      EXPECT_EQ(describe_tree_differences("live", live_tree, "pg_dump " + major,
                                          read_tree(dir.path() / ("dump" + major))),
                "");
    }
    return live_tree;
  }
};

TEST_P(Decorations, CommentsReachTheTreeOnBothRoadsAndReload) {
  ScratchDatabase db(server(), "kt_decorations", "template0");
  db.exec(read_file(fixture_path("decorations_fixture.sql")));
  const Tree tree = expect_roads_agree(db.name());

  const std::pair<std::string, std::string> holds[] = {
      {"kd/types/pair.sql",
       "\ncomment on type\t\t\"kd\".\"pair\"\n\tis\t\t'two values';\n"
       "\ncomment on column\t\"kd\".\"pair\".\"left\"\n\tis\t\t'the left one';\n"
       "comment on column\t\"kd\".\"pair\".\"Right Side\"\n\tis\t\t'it''s \"right\"';\n"},
      {"kd/tables/keyed.sql",
       "\ncomment on constraint\t\"keyed_pkey\"\n\ton\t\t\"kd\".\"keyed\"\n\tis\t\t'the key';\n"
       "\ncomment on index\t\"kd\".\"keyed_pkey\"\n\tis\t\t'the key''s index';\n"
       "comment on index\t\"kd\".\"keyed_code_key\"\n\tis\t\t'codes are unique';\n"
       "comment on index\t\"kd\".\"keyed_during_excl\"\n\tis\t\t'no overlaps';\n"},
      {"kd/casts/pair_to_text.sql",
       "create cast\t\t(\"kd\".\"pair\" as text)\n\twith inout;\n\n"
       "comment on cast\t\t(\"kd\".\"pair\" as text)\n\tis\t\t'a pair as text';\n"},
      {"kd/casts/_int4_to_pair.sql", "as assignment;\n\ncomment on cast\t\t(_int4 as \"kd\".\"pair\")\n\tis\t\t'from an array';\n"},
      {"kd/indexes/keyed.sql", "comment on index\t\"kd\".\"keyed_code_idx\"\n\tis\t\t'a plain index';\n"},
      {"extensions.sql",
       "create extension\tif not exists \"plpgsql\"\n\twith\t\tschema \"pg_catalog\";\n\n"
       "comment on extension\t\"citext\"\n\tis\t\t'case-insensitive text, it''s ours';\n"
       "comment on extension\t\"pg_trgm\"\n\tis\t\t'"},
  };
  for (const auto& [path, text] : holds) {
    auto file = tree.find(path);
    if (file == tree.end()) {
      ADD_FAILURE() << "no file " << path;
      continue;
    }
    EXPECT_NE(file->second.find(text), std::string::npos) << path << " lacks:\n"
                                                          << text << "\nit holds:\n"
                                                          << file->second;
  }
  // plpgsql's comment comes with every new database.
  EXPECT_EQ(tree.at("extensions.sql").find("comment on extension\t\"plpgsql\""), std::string::npos);
  // The schema the extension owns is made by CREATE EXTENSION, not by the tree.
  EXPECT_FALSE(tree.contains("kd_member/schema.sql"));

  expect_round_trip(server(), db.name(), {}, false, pg_dump_majors(GetParam()).back());
}

// The schema public of a database, made so by `sql` after the database was created from
// template0, and the file the tree writes for it.
struct PublicCase {
  std::string sql;
  std::string file;
};

TEST_P(Decorations, ThePublicSchemaIsWrittenAgainstANewDatabasesPublic) {
  const std::string head =
      "create schema\t\tif not exists \"public\";\n\nalter schema \"public\" owner to \"pg_database_owner\";\n";
  const PublicCase cases[] = {
      // As a new database has it: the file every tree has always had.
      {"select 1", head + "\ngrant usage on schema \"public\" to public;\n"
                          "\ncomment on schema\t\"public\"\n\tis\t\t'standard public schema';\n"},
      {"revoke all on schema public from public; comment on schema public is null",
       head + "\nrevoke usage on schema \"public\" from public;\n"
              "\ncomment on schema\t\"public\"\n\tis\t\tnull;\n"},
      {"grant create on schema public to public; comment on schema public is 'it''s ours'",
       head + "\ngrant all on schema \"public\" to public;\n"
              "\ncomment on schema\t\"public\"\n\tis\t\t'it''s ours';\n"},
      // Made again by its owner: no access list, no comment.
      {"drop schema public; create schema public",
       "create schema\t\tif not exists \"public\";\n\nalter schema \"public\" owner to \"postgres\";\n"
       "\nrevoke usage on schema \"public\" from public;\n"
       "\ncomment on schema\t\"public\"\n\tis\t\tnull;\n"},
  };
  for (const PublicCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ScratchDatabase db(server(), "kt_public", "template0");
    db.exec(c.sql);
    const Tree tree = expect_roads_agree(db.name());
    ASSERT_TRUE(tree.contains("public/schema.sql"));
    EXPECT_EQ(tree.at("public/schema.sql"), c.file);
    expect_round_trip(server(), db.name(), {}, false, pg_dump_majors(GetParam()).back());
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, Decorations, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
