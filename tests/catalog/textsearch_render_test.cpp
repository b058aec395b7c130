// The text search dictionary and configuration file texts, and the option splitting behind the
// dictionary's option lines, from records alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/text_search.h"

namespace kt {
namespace {

// Checks the option splitting and the rendering without a server: records are filled by hand,
// rendered, and compared with literal texts. The two record builders leave owner and comment
// unset, so each test adds only what it is about. The shared constants hold the fixed parts of a
// statement and match only the names those builders set. Render options come from a Settings
// object, and a test that changes a setting asks for them again before the next rendering.
TsDictionaryDef dictionary(std::optional<std::string> options) {
  TsDictionaryDef def;
  def.schema = "app";
  def.name = "Dict";
  def.template_name = "snowball";
  def.options = std::move(options);
  return def;
}

// Stops right after the template name, without a newline, so that either option lines or the
// closing line can follow.
const std::string kDictHead =
    "create text search dictionary\t\"app\".\"Dict\"\t(\n\t\t\t\t\t\ttemplate\t= snowball";
const std::string kDictClose = "\n\t\t\t\t\t);\n";

TEST(TextSearchOptions, SplitsKeysAndValues) {
  struct Case {
    std::string label;
    std::string options;
    std::vector<TsDictionaryOption> expected;
  };
  // A value that is already one complete literal, plain or with the E prefix, is kept as written.
  // Anything else loses the quotes at its ends, has inner quotes doubled and is then wrapped:
  // none'x' becomes none'x, then 'none''x'. In k = '''x'' the quotes never balance, so it is
  // treated the same way and gives 'x'. Commas and equals signs split only outside quotes, in keys
  // as well as in values.
  const std::vector<Case> cases = {
      {"server form",
       "language = 'english', stopwords = 'english'",
       {{"language", "'english'"}, {"stopwords", "'english'"}}},
      {"dump form",
       "language='english', stopwords='english'",
       {{"language", "'english'"}, {"stopwords", "'english'"}}},
      {"bare number and word are quoted",
       "maxlen = 4, accept=false",
       {{"maxlen", "'4'"}, {"accept", "'false'"}}},
      {"empty pieces and pieces without = are skipped",
       " , a = 'x' ,,  , lonely, b='y',",
       {{"a", "'x'"}, {"b", "'y'"}}},
      {"cut at the first =", "rules = 'a=b'", {{"rules", "'a=b'"}}},
      {"a comma inside quotes stays in the value",
       "dictfile = 'one,two', x = 'y'",
       {{"dictfile", "'one,two'"}, {"x", "'y'"}}},
      {"a doubled quote inside a literal is kept as it is",
       "stopwords = 'it''s', b = ''''",
       {{"stopwords", "'it''s'"}, {"b", "''''"}}},
      {"an escape string is kept with its backslashes",
       "path = E'a\\\\b,c\\'d', z = 'q'",
       {{"path", "E'a\\\\b,c\\'d'"}, {"z", "'q'"}}},
      {"an empty literal", "accept = ''", {{"accept", "''"}}},
      {"an empty value", "accept =", {{"accept", "''"}}},
      {"a quoted key is kept as written", "\"Odd, Key=\" = 'v'", {{"\"Odd, Key=\"", "'v'"}}},
      {"a word holding a quote is quoted with the quote doubled", "k = it's", {{"k", "'it''s'"}}},
      {"stray quotes at both ends are dropped", "k = '''x''", {{"k", "'x'"}}},
      {"an unclosed literal loses its quote", "k = 'open", {{"k", "'open'"}}},
      {"a word ending in e is not an escape prefix", "k = none'x'", {{"k", "'none''x'"}}},
      {"no options at all", "", {}},
      {"only blanks and commas", "  ,  ,", {}},
  };
  // The label is printed on a mismatch, and the loop goes on, so one run shows all failing cases.
  for (const Case& c : cases) EXPECT_EQ(dictionary_options(c.options), c.expected) << c.label;
}

TEST(RenderTsDictionary, WritesTemplateOptionsOwnerAndComment) {
  Settings settings;
  TsDictionaryDef def = dictionary("language = 'english', stopwords = 'english'");
  def.owner = "Kt \"Owner\"";
  def.comment = "English stems; it's fine";
  // The double quotes in the owner name and the single quote in the comment are both doubled. The
  // semicolon inside the comment text must not end the statement.
  EXPECT_EQ(render_ts_dictionary(settings.render_options(), def),
            kDictHead +
                ",\n\t\t\t\t\t\tlanguage\t\t= 'english'"
                ",\n\t\t\t\t\t\tstopwords\t\t= 'english'" +
                kDictClose +
                "\nalter text search dictionary \"app\".\"Dict\" owner to \"Kt \"\"Owner\"\"\";\n"
                "\ncomment on text search dictionary\n\t\t\t\"app\".\"Dict\"\n\tis\t\t'English stems; it''s "
                "fine';\n");

  // The owner is still set in the record, so its statement disappears because of the setting
  // alone. The comment goes because the record no longer has one.
  settings.no_owner = true;
  def.comment.reset();
  EXPECT_EQ(render_ts_dictionary(settings.render_options(), def),
            kDictHead + ",\n\t\t\t\t\t\tlanguage\t\t= 'english',\n\t\t\t\t\t\tstopwords\t\t= 'english'" +
                kDictClose);
}

TEST(RenderTsDictionary, WithoutOptionsTheTemplateLineCloses) {
  const Settings settings;
  // Null, empty and a lone comma all count as no options, and none of them may leave a comma after
  // the template.
  for (const std::optional<std::string>& options :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" , ")})
    EXPECT_EQ(render_ts_dictionary(settings.render_options(), dictionary(options)), kDictHead + kDictClose);
}

TEST(RenderTsDictionary, ServerAndDumpOptionFormsRenderAlike) {
  const Settings settings;
  const std::string server = render_ts_dictionary(
      settings.render_options(),
      dictionary("dictfile = 'ispell_sample', afffile = 'ispell_sample', stopwords = 'it''s'"));
  const std::string dump = render_ts_dictionary(
      settings.render_options(),
      dictionary("dictfile='ispell_sample', afffile='ispell_sample', stopwords='it''s'"));
  EXPECT_EQ(server, dump);
  // Equality alone would also hold if both renderings lost their options, so one option line is
  // looked up as well.
  EXPECT_NE(server.find("\tstopwords\t\t= 'it''s'"), std::string::npos) << server;
}

TEST(RenderTsDictionary, QualifiedTemplateIsWrittenAsStored) {
  const Settings settings;
  TsDictionaryDef def = dictionary(std::nullopt);
  def.schema = "Sales/EU";
  def.name = "été";
  def.template_name = "\"tmpl\".\"My Template\"";
  // The renderer quotes schema and name itself but copies the template name, so whoever fills the
  // record must quote that one. The slash stays a slash in SQL text.
  EXPECT_EQ(render_ts_dictionary(settings.render_options(), def),
            "create text search dictionary\t\"Sales/EU\".\"été\"\t(\n\t\t\t\t\t\ttemplate\t= "
            "\"tmpl\".\"My Template\"" +
                kDictClose);
}

// The parser is SQL text, like a dictionary's template, and is written without added quotes.
TsConfigurationDef configuration(std::vector<TsMappingDef> mappings) {
  TsConfigurationDef def;
  def.schema = "app";
  def.name = "Cfg";
  def.parser = "default";
  def.mappings = std::move(mappings);
  return def;
}

const std::string kCfgCreate =
    "create text search configuration\t\"app\".\"Cfg\"\t(\n\t\t\t\t\t\t\tparser\t= default\n\t\t\t\t\t\t);\n";

// Begins with a newline, so in rendered text a blank line stands before each mapping. The files in
// the live tests have their mappings directly below one another.
std::string mapping_line(const std::string& token, const std::string& dictionaries) {
  return "\nalter text search configuration\t\"app\".\"Cfg\"\n\tadd mapping for\t\t\t" + token +
         "\n\twith\t\t\t\t" + dictionaries + ";\n";
}

TEST(RenderTsConfiguration, WritesMappingsInListOrderThenOwnerAndComment) {
  Settings settings;
  TsConfigurationDef def = configuration({
      {"word", {"simple"}},
      {"asciiword", {"\"app\".\"syn\"", "english_stem", "simple"}},
      {"email", {}},
  });
  def.owner = "kt_owner";
  def.comment = "Mixed 'dictionaries'";
  // word comes before asciiword, as in the record, so the renderer does no sorting. The comment
  // ends in three quotes: two for the quote in the text and one that closes the literal.
  EXPECT_EQ(render_ts_configuration(settings.render_options(), def),
            kCfgCreate + mapping_line("word", "simple") +
                mapping_line("asciiword", "\"app\".\"syn\", english_stem, simple") +
                mapping_line("email", "") +
                "\nalter text search configuration \"app\".\"Cfg\" owner to \"kt_owner\";\n"
                "\ncomment on text search configuration\n\t\t\t\"app\".\"Cfg\"\n\tis\t\t'Mixed "
                "''dictionaries''';\n");

  // Cutting the list to its first entry leaves word as the only mapping.
  settings.no_owner = true;
  def.comment.reset();
  def.mappings.resize(1);
  EXPECT_EQ(render_ts_configuration(settings.render_options(), def),
            kCfgCreate + mapping_line("word", "simple"));
}

TEST(RenderTsConfiguration, WithoutMappingsOnlyTheCreateStatement) {
  const Settings settings;
  TsConfigurationDef def = configuration({});
  EXPECT_EQ(render_ts_configuration(settings.render_options(), def), kCfgCreate);
  // An empty owner gives no owner statement even when owners are wanted.
  def.parser = "\"prs\".\"Parser\"";
  // A qualified parser name goes in exactly as stored, with its quotes.
  EXPECT_EQ(render_ts_configuration(settings.render_options(), def),
            "create text search configuration\t\"app\".\"Cfg\"\t(\n\t\t\t\t\t\t\tparser\t= "
            "\"prs\".\"Parser\"\n\t\t\t\t\t\t);\n");
}

}  // namespace
}  // namespace kt
