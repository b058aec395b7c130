// The text search dictionaries and configurations passes, and the decoder of a configuration's
// mapping rows, against the running servers. Each test builds its objects in a database of its
// own, runs one pass into a fresh directory and reads the files back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalog/text_search.h"
#include "catalog/text_search_live.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "server/connection.h"
#include "test_support.h"

namespace kt {
namespace {

// Runs the text search extraction passes against real servers and compares the written files with
// expected texts. A test creates a scratch database, fills it with SQL, and passes an extraction
// function to run(), whose result holds the progress text and the file contents keyed by relative
// path. Small builders put together the expected statements, so layout is spelled out in one place
// per statement kind. The decoder and query tests go around the passes: they open a client and
// feed rows straight to decode_ts_mapping_rows. The suite is parameterized by server, so an
// expectation has to hold on each version listed in kVersionServers.
class TextSearchLive : public test::LivePassTest {};

// ---- Dictionaries ---------------------------------------------------------------------------

std::string dictionary_file(
    const std::string& name, const std::string& template_name,
    const std::vector<std::pair<std::string, std::string>>& options,
    const std::string& tail = "\nalter text search dictionary {name} owner to \"postgres\";\n") {
  // Name and template go in as finished SQL text, so callers pass them already quoted and
  // qualified. The template line ends without a comma or newline, because what follows depends on
  // whether there are options.
  std::string text =
      "create text search dictionary\t" + name + "\t(\n\t\t\t\t\t\ttemplate\t= " + template_name;
  // The comma leads the option line instead of ending the one before, so an empty list leaves no
  // dangling comma. For maxlen with '4' this appends a comma, a newline, the tabs and then the key
  // and value.
  for (const auto& [key, value] : options) text += ",\n\t\t\t\t\t\t" + key + "\t\t= " + value;
  text += "\n\t\t\t\t\t);\n";
  // Only the tail has its {name} replaced. A caller that passes its own tail replaces the default
  // owner statement as well, so it must repeat that statement if the file should have one.
  return text + test::substitute(tail, {{"{name}", name}});
}

// Covers how names are written as well as the options: built-in templates appear bare, while
// templates from other schemas are quoted and qualified. In paths the slash of Sales/EU becomes
// %2F, since it would otherwise split the directory, but accents, blanks, commas and single quotes
// stay as they are.
TEST_P(TextSearchLive, DictionariesOfEveryShippedTemplate) {
  // An owner whose name needs quoting: it holds a blank and a double quote.
  test::ScratchRole owner(server(), "ts_owner", "", " \"Q\"");
  // Declared after the role, so it is destroyed before it. PostgreSQL refuses to drop a role that
  // still owns objects, and this database holds a dictionary owned by that role.
  test::ScratchDatabase db(server(), "kt_tsdict");
  // Creating a dictionary runs its template's init function, so the synonym, ispell, hunspell and
  // thesaurus sample files must be installed on the server, and dict_int must be available as an
  // extension. Order matters too: the thesaurus names app."it's, odd" as its subdictionary, which
  // therefore has to exist first. The custom template borrows the C functions of the built-in
  // simple template, so it needs no library of its own.
  db.exec(test::substitute(
      "create schema app;"
      "create schema \"Sales/EU\";"
      "create schema tmpl;"
      "create schema skipme;"
      "create text search template tmpl.\"My Template\" (init = dsimple_init, lexize = dsimple_lexize);"
      "create text search dictionary app.simp (template = simple, stopwords = english, accept = false);"
      "comment on text search dictionary app.simp is 'Stop words; it''s simple';"
      "alter text search dictionary app.simp owner to OWNER;"
      "create text search dictionary app.snow (template = pg_catalog.snowball, language = english,"
      "  stopwords = english);"
      "create text search dictionary app.syn (template = synonym, synonyms = synonym_sample);"
      "create text search dictionary app.isp (template = ispell, dictfile = ispell_sample,"
      "  afffile = ispell_sample, stopwords = english);"
      "create text search dictionary app.hun (template = ispell, dictfile = ispell_sample,"
      "  afffile = hunspell_sample);"
      "create text search dictionary app.\"it's, odd\" (template = simple);"
      "create text search dictionary app.thes (template = thesaurus, dictfile = thesaurus_sample,"
      "  dictionary = 'app.\"it''s, odd\"');"
      "comment on text search dictionary app.thes is 'Phrases';"
      "create text search dictionary \"Sales/EU\".\"Été\" (template = tmpl.\"My Template\");"
      "create extension dict_int schema app;"
      "create text search dictionary app.myint (template = app.intdict_template, maxlen = 4);"
      "create text search dictionary app.member (template = simple);"
      "alter extension dict_int add text search dictionary app.member;"
      "create text search dictionary skipme.hidden (template = simple);"
      "comment on text search dictionary skipme.hidden is 'hidden';",
      {{"OWNER", owner.sql()}}));

  // The this-> is required: the variable run is already in scope inside its own initializer and
  // hides the member function of the same name. The same holds for the later call in this test.
  test::PassRun run =
      this->run(extract_text_search_dicts, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting text search dictionaries...\n");
  // The extension's own dictionary (app.intdict) and the one added to it are members.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"Sales%2FEU/text_search_dicts/Été.sql", "app/text_search_dicts/hun.sql",
                                      "app/text_search_dicts/isp.sql", "app/text_search_dicts/it's, odd.sql",
                                      "app/text_search_dicts/myint.sql", "app/text_search_dicts/simp.sql",
                                      "app/text_search_dicts/snow.sql", "app/text_search_dicts/syn.sql",
                                      "app/text_search_dicts/thes.sql"}));

  // One entry for each of the nine paths checked above. Entries without a tail of their own expect
  // the default owner, postgres, and no comment statement. The option value false was given bare
  // in the SQL and is expected as a quoted literal.
  const std::map<std::string, std::string> expected = {
      {"app/text_search_dicts/simp.sql",
       dictionary_file("\"app\".\"simp\"", "simple", {{"stopwords", "'english'"}, {"accept", "'false'"}},
                       "\nalter text search dictionary {name} owner to " + owner.sql() +
                           ";\n\ncomment on text search dictionary\n\t\t\t{name}\n\tis\t\t'Stop words; it''s "
                           "simple';\n")},
      {"app/text_search_dicts/snow.sql",
       dictionary_file("\"app\".\"snow\"", "snowball",
                       {{"language", "'english'"}, {"stopwords", "'english'"}})},
      {"app/text_search_dicts/syn.sql",
       dictionary_file("\"app\".\"syn\"", "synonym", {{"synonyms", "'synonym_sample'"}})},
      {"app/text_search_dicts/isp.sql",
       dictionary_file(
           "\"app\".\"isp\"", "ispell",
           {{"dictfile", "'ispell_sample'"}, {"afffile", "'ispell_sample'"}, {"stopwords", "'english'"}})},
      {"app/text_search_dicts/hun.sql",
       dictionary_file("\"app\".\"hun\"", "ispell",
                       {{"dictfile", "'ispell_sample'"}, {"afffile", "'hunspell_sample'"}})},
      {"app/text_search_dicts/it's, odd.sql", dictionary_file("\"app\".\"it's, odd\"", "simple", {})},
      // The subdictionary's name holds a comma and a quote: it stays one option.
      {"app/text_search_dicts/thes.sql",
       dictionary_file("\"app\".\"thes\"", "thesaurus",
                       {{"dictfile", "'thesaurus_sample'"}, {"dictionary", "'app.\"it''s, odd\"'"}},
                       "\nalter text search dictionary {name} owner to \"postgres\";\n"
                       "\ncomment on text search dictionary\n\t\t\t{name}\n\tis\t\t'Phrases';\n")},
      {"Sales%2FEU/text_search_dicts/Été.sql",
       dictionary_file("\"Sales/EU\".\"Été\"", "\"tmpl\".\"My Template\"", {})},
      // The server keeps the number bare; the file quotes it.
      {"app/text_search_dicts/myint.sql",
       dictionary_file("\"app\".\"myint\"", "\"app\".\"intdict_template\"", {{"maxlen", "'4'"}})},
  };
  // The path is streamed so that a mismatch names its file. Missing or extra files are caught by
  // the key comparison above, not here.
  for (const auto& [path, text] : expected) EXPECT_EQ(run.files[path], text) << path;

  // Same database, other settings: an include list instead of an exclude list, and no owner
  // statements. skipme.hidden stays out this time because its schema is not on the include list.
  test::PassRun bare = this->run(extract_text_search_dicts, db, [](Settings& s) {
    s.include_schemas = {"app"};
    s.no_owner = true;
  });
  // The nine files of the first run less the one in Sales/EU.
  EXPECT_EQ(bare.files.size(), 8u);
  // With the owner statement gone, the comment statement follows the create statement directly,
  // still after one blank line. The dictionary has a foreign owner in the catalog, so the missing
  // statement is the work of no_owner.
  EXPECT_EQ(bare.files["app/text_search_dicts/simp.sql"],
            dictionary_file("\"app\".\"simp\"", "simple", {{"stopwords", "'english'"}, {"accept", "'false'"}},
                            "\ncomment on text search dictionary\n\t\t\t{name}\n\tis\t\t'Stop words; it''s "
                            "simple';\n"));
}

// ---- Configurations -------------------------------------------------------------------------

std::string mapping(const std::string& name, const std::string& token, const std::string& dictionaries) {
  // The dictionaries come as one finished list, already quoted and joined with a comma and a
  // blank. The text starts without a newline because mappings stand directly below one another in
  // a written file; the blank line after the create statement is added by the caller.
  return "alter text search configuration\t" + name + "\n\tadd mapping for\t\t\t" + token +
         "\n\twith\t\t\t\t" + dictionaries + ";\n";
}

// Ends right after the closing line, without a blank line, so that the same text also serves for a
// file that holds nothing else. Name and parser are taken as finished SQL text.
std::string create_configuration(const std::string& name, const std::string& parser) {
  return "create text search configuration\t" + name + "\t(\n\t\t\t\t\t\t\tparser\t= " + parser +
         "\n\t\t\t\t\t\t);\n";
}

// Follows mappings from the catalog into the file: token types are ordered by alias, while the
// dictionaries within one token type keep the order in which they are tried.
TEST_P(TextSearchLive, ConfigurationsWithTheirMappings) {
  test::ScratchRole owner(server(), "ts_owner", "", " \"Q\"");
  test::ScratchDatabase db(server(), "kt_tscfg");
  // The custom parser reuses the C functions of the default parser but is an object of its own in
  // another schema, so its name has to come out qualified. app.empty is left without mappings on
  // purpose, and app.member becomes part of an extension, which keeps it out of the files.
  db.exec(test::substitute(
      "create schema app;"
      "create schema prs;"
      "create schema \"données\";"
      "create schema skipme;"
      "create text search parser prs.\"My Parser\" (start = prsd_start, gettoken = prsd_nexttoken,"
      "  end = prsd_end, lextypes = prsd_lextype);"
      "create text search dictionary app.syn (template = synonym, synonyms = synonym_sample);"
      // A copy of a built-in configuration with two token types dropped and one remapped to
      // several dictionaries.
      "create text search configuration app.copied (copy = pg_catalog.english);"
      "alter text search configuration app.copied drop mapping for email, url;"
      "alter text search configuration app.copied alter mapping for asciiword with app.syn, english_stem;"
      "comment on text search configuration app.copied is 'English, it''s copied';"
      "alter text search configuration app.copied owner to OWNER;"
      // Token ids word 2, numword 3, email 10, asciiword 1, host 13, float 17: the file goes by
      // alias instead.
      "create text search configuration app.custom (parser = pg_catalog.default);"
      "alter text search configuration app.custom add mapping for word, numword with simple;"
      "alter text search configuration app.custom add mapping for email with english_stem;"
      "alter text search configuration app.custom add mapping for asciiword with app.syn, english_stem, "
      "simple;"
      "alter text search configuration app.custom add mapping for host with app.syn;"
      "alter text search configuration app.custom add mapping for float with simple;"
      "create text search configuration app.empty (parser = prs.\"My Parser\");"
      "create text search configuration \"données\".\"été cfg\" (parser = default);"
      "alter text search configuration \"données\".\"été cfg\" add mapping for word with simple;"
      "create text search configuration app.member (parser = default);"
      "create extension dict_int schema app;"
      "alter extension dict_int add text search configuration app.member;"
      "create text search configuration skipme.hidden (parser = default);"
      "alter text search configuration skipme.hidden add mapping for word with simple;",
      {{"OWNER", owner.sql()}}));

  test::PassRun run =
      this->run(extract_text_search_configs, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting text search configurations...\n");
  // app.member is missing as an extension member and skipme.hidden through the exclude list. The
  // accented schema and the blank in the last name go into the path unchanged.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{
                "app/text_search_configs/copied.sql", "app/text_search_configs/custom.sql",
                "app/text_search_configs/empty.sql", "données/text_search_configs/été cfg.sql"}));

  const std::string copied = "\"app\".\"copied\"";
  // The extra newline is the blank line between the create statement and the first mapping, which
  // begin with different words.
  std::string copied_text = create_configuration(copied, "default") + "\n";
  // Seventeen token types in alias order. The built-in english configuration maps nineteen, and
  // the setup dropped email and url. Only asciiword differs from the copied mappings: it lists
  // app.syn before english_stem, as the alter statement gave them.
  for (const auto& [token, dictionaries] :
       std::vector<std::pair<std::string, std::string>>{{"asciihword", "english_stem"},
                                                        {"asciiword", "\"app\".\"syn\", english_stem"},
                                                        {"file", "simple"},
                                                        {"float", "simple"},
                                                        {"host", "simple"},
                                                        {"hword", "english_stem"},
                                                        {"hword_asciipart", "english_stem"},
                                                        {"hword_numpart", "simple"},
                                                        {"hword_part", "english_stem"},
                                                        {"int", "simple"},
                                                        {"numhword", "simple"},
                                                        {"numword", "simple"},
                                                        {"sfloat", "simple"},
                                                        {"uint", "simple"},
                                                        {"url_path", "simple"},
                                                        {"version", "simple"},
                                                        {"word", "english_stem"}})
    copied_text += mapping(copied, token, dictionaries);
  // The owner statement leads with the same words as the mappings, so no blank line between.
  copied_text += "alter text search configuration " + copied + " owner to " + owner.sql() +
                 ";\n\ncomment on text search configuration\n\t\t\t" + copied +
                 "\n\tis\t\t'English, it''s copied';\n";
  EXPECT_EQ(run.files["app/text_search_configs/copied.sql"], copied_text);

  const std::string custom = "\"app\".\"custom\"";
  // The mappings were added as word, numword, email, asciiword, host and float, and are expected
  // sorted by alias. The single statement for word and numword comes back as two, one per token
  // type. Within asciiword the three dictionaries keep their given order, and only app.syn is
  // qualified because the other two live in pg_catalog.
  EXPECT_EQ(run.files["app/text_search_configs/custom.sql"],
            create_configuration(custom, "default") + "\n" +
                mapping(custom, "asciiword", "\"app\".\"syn\", english_stem, simple") +
                mapping(custom, "email", "english_stem") + mapping(custom, "float", "simple") +
                mapping(custom, "host", "\"app\".\"syn\"") + mapping(custom, "numword", "simple") +
                mapping(custom, "word", "simple") + "alter text search configuration " + custom +
                " owner to \"postgres\";\n");
  // With no mapping in between, the owner statement follows the create statement and takes the
  // blank line itself.
  EXPECT_EQ(run.files["app/text_search_configs/empty.sql"],
            create_configuration("\"app\".\"empty\"", "\"prs\".\"My Parser\"") +
                "\nalter text search configuration \"app\".\"empty\" owner to \"postgres\";\n");
  const std::string ete = "\"données\".\"été cfg\"";
  // The same name appears in two forms: double-quoted in the SQL text, and without quotes in the
  // path.
  EXPECT_EQ(run.files["données/text_search_configs/été cfg.sql"],
            create_configuration(ete, "default") + "\n" + mapping(ete, "word", "simple") +
                "alter text search configuration " + ete + " owner to \"postgres\";\n");

  test::PassRun bare = this->run(extract_text_search_configs, db, [](Settings& s) {
    s.include_schemas = {"app"};
    s.no_owner = true;
  });
  EXPECT_EQ(test::keys(bare.files), (std::vector<std::string>{"app/text_search_configs/copied.sql",
                                                              "app/text_search_configs/custom.sql",
                                                              "app/text_search_configs/empty.sql"}));
  // No mappings, no comment and no owner wanted leave the create statement alone, with no blank
  // line at the end.
  EXPECT_EQ(bare.files["app/text_search_configs/empty.sql"],
            create_configuration("\"app\".\"empty\"", "\"prs\".\"My Parser\""));
}

// A mapping for a token type that the parser does not know (left behind in the catalog) has no
// alias and gives no line.
TEST_P(TextSearchLive, MappingOfAnUnknownTokenTypeIsDropped) {
  test::ScratchDatabase db(server(), "kt_tslost");
  // The row goes straight into the catalog because alter text search configuration rejects a token
  // type its parser does not list. That takes superuser rights. The row's dictionary does exist,
  // so the missing alias is the only thing wrong with it.
  db.exec(
      "create schema app;"
      "create text search configuration app.lost (parser = default);"
      "alter text search configuration app.lost add mapping for word with simple;"
      "insert into pg_catalog.pg_ts_config_map (mapcfg, maptokentype, mapseqno, mapdict)"
      "  values ('app.lost'::regconfig, 999, 1, 'simple'::regdictionary);");
  test::PassRun run = this->run(extract_text_search_configs, db);
  const std::string name = "\"app\".\"lost\"";
  // The stray row costs only its own line: the file is still written, with the valid mapping and
  // the owner statement intact.
  EXPECT_EQ(run.files["app/text_search_configs/lost.sql"],
            create_configuration(name, "default") + "\n" + mapping(name, "word", "simple") +
                "alter text search configuration " + name + " owner to \"postgres\";\n");
}

// Uses literal rows instead of catalog content, so that cases such as a null alias or an empty
// dictionary list can be set up directly.
TEST_P(TextSearchLive, DecodesMappingRowsInOrder) {
  test::ScratchDatabase db(server(), "kt_tsdecode");
  auto client = client_for(db);
  // An assertion rather than an expectation, because the client is dereferenced next. The checks
  // on rows and mappings below stop the test for the same reason.
  ASSERT_TRUE(client);

  // Four rows go in and three mappings come out: the row with the null alias is skipped, and the
  // one with an empty array stays, with an empty list. word remains ahead of asciiword, so the
  // decoder keeps row order and any sorting has to happen in the query.
  auto rows = client->query(
      "select * from (values ('word', array['simple']), (null, array['lost']),"
      " ('asciiword', array['\"app\".\"syn\"', 'english_stem']), ('empty', '{}'::text[])) v");
  ASSERT_TRUE(rows) << rows.error().one_line();
  auto mappings = decode_ts_mapping_rows(*rows);
  ASSERT_TRUE(mappings) << mappings.error().one_line();
  EXPECT_EQ(*mappings,
            (std::vector<TsMappingDef>{
                {"word", {"simple"}}, {"asciiword", {"\"app\".\"syn\"", "english_stem"}}, {"empty", {}}}));

  // The first column is a valid token alias, but the second is an integer where an array of names
  // is expected.
  auto wrong = client->query("select 'word'::text, 42");
  ASSERT_TRUE(wrong) << wrong.error().one_line();
  auto failed = decode_ts_mapping_rows(*wrong);
  ASSERT_FALSE(failed);
  // Columns are counted from zero, so column 1 is the second one, the integer. Only the start of
  // the message is compared.
  EXPECT_TRUE(failed.error().one_line().starts_with("error retrieving column 1: "))
      << failed.error().one_line();
}

// The mapping query on its own: its parameter selects one configuration, and it lists the
// dictionaries of one token type in mapping order, a pg_catalog dictionary bare.
TEST_P(TextSearchLive, MappingQueryKeepsMappingOrder) {
  test::ScratchDatabase db(server(), "kt_tsmapq");
  // Both configurations map the same token type, so a query that ignored its parameter would bring
  // in the row of app.b as well.
  db.exec(
      "create schema app;"
      "create text search dictionary app.syn (template = synonym, synonyms = synonym_sample);"
      "create text search configuration app.a (parser = default);"
      "alter text search configuration app.a add mapping for word with english_stem, app.syn, simple;"
      "create text search configuration app.b (parser = default);"
      "alter text search configuration app.b add mapping for word with simple;");
  auto client = client_for(db);
  ASSERT_TRUE(client);
  // An oid is unsigned, but the cast to int4 keeps its bits, so a large value prints as a negative
  // number that std::stoi can still read into 32 bits.
  const int32_t oid = std::stoi(*db.exec("select 'app.a'::regconfig::oid::int4")[0][0]);
  auto rows = client->query(ts_mapping_query(), oid);
  ASSERT_TRUE(rows) << rows.error().one_line();
  auto mappings = decode_ts_mapping_rows(*rows);
  ASSERT_TRUE(mappings) << mappings.error().one_line();
  // english_stem before app.syn is not alphabetical, so this order can only come from the mapping
  // itself.
  EXPECT_EQ(*mappings, (std::vector<TsMappingDef>{{"word", {"english_stem", "\"app\".\"syn\"", "simple"}}}));
}

TEST_P(TextSearchLive, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_tswritefail");
  // One object for each pass. A pass that found nothing would have no file to write, and so no
  // write that could fail.
  db.exec(
      "create schema app;"
      "create text search dictionary app.d (template = simple);"
      "create text search configuration app.c (parser = default);");
  // Both passes are checked through their ok flag alone; the error text is left open.
  for (const test::PassRun& run : run_blocked({extract_text_search_dicts, extract_text_search_configs}, db))
    EXPECT_FALSE(run.ok);
}

// Runs every test above once per server, with server_name supplying the suffix that tells the runs
// apart. GoogleTest reports a parameterized suite that is never instantiated as a failure.
INSTANTIATE_TEST_SUITE_P(Servers, TextSearchLive, ::testing::ValuesIn(test::kVersionServers),
                         test::server_name);

}  // namespace
}  // namespace kt
