// Text search dictionaries and configurations of a dump, and their token mappings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/text_search.h"
#include "config/settings.h"
#include "dump/kinds/text_search.h"
#include "dump/parse/parsers.h"

namespace kt {
namespace {

Result<void> dictionary(DumpModel& model, std::string text) {
  return parse_create_ts_dictionary(model, DumpStatement{std::move(text), 1});
}

Result<void> configuration(DumpModel& model, std::string text) {
  return parse_create_ts_configuration(model, DumpStatement{std::move(text), 1});
}

Result<void> mapping(DumpModel& model, std::string text) {
  return parse_ts_add_mapping(model, DumpStatement{std::move(text), 1});
}

// The template name is given as the parser stores it: bare for an object of pg_catalog, with both
// parts quoted for one of another schema. Leaving out the options means that the statement
// declared none besides TEMPLATE.
TsDictionaryDef dictionary_def(std::string schema, std::string name, std::string template_name,
                               std::optional<std::string> options = std::nullopt) {
  TsDictionaryDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.template_name = std::move(template_name);
  def.options = std::move(options);
  return def;
}

// The mappings are stored in the order given and are not sorted here, so an expected list has to
// be written in the parser's own order.
TsConfigurationDef configuration_def(std::string schema, std::string name, std::string parser,
                                     std::vector<TsMappingDef> mappings = {}) {
  TsConfigurationDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.parser = std::move(parser);
  def.mappings = std::move(mappings);
  return def;
}

// Another test file defines a struct of the same name in namespace kt. The unnamed namespace keeps
// the two types apart, so it must stay around this one.
struct ErrorCase {
  std::string statement;
  std::string message;
};

TEST(CreateTsDictionary, ReadsTemplateAndOptions) {
  struct Case {
    std::string statement;
    TsDictionaryDef expected;
  };
  // Options are joined as key=value with a comma and a space between them, the keys in lower case
  // and the values as written, quotes included. An entry without a value is dropped, so (template
  // = simple, StopWords = english, Accept, MaxLen=10) gives "stopwords=english, maxlen=10". A
  // comma inside a literal does not end an option. When TEMPLATE is given twice, the first one
  // counts, so the last case stays simple.
  const std::vector<Case> cases = {
      {"CREATE TEXT SEARCH DICTIONARY app.english_snow (\n    TEMPLATE = pg_catalog.snowball,\n"
       "    language = 'english', stopwords = 'english' )",
       dictionary_def("app", "english_snow", "snowball", "language='english', stopwords='english'")},
      {"CREATE TEXT SEARCH DICTIONARY app.phrases (\n    TEMPLATE = pg_catalog.thesaurus,\n"
       "    dictfile = 'thesaurus_sample', dictionary = 'app.\"it''s, odd\"' )",
       dictionary_def("app", "phrases", "thesaurus",
                      "dictfile='thesaurus_sample', dictionary='app.\"it''s, odd\"'")},
      {"CREATE TEXT SEARCH DICTIONARY app.\"it's, odd\" (\n    TEMPLATE = pg_catalog.simple )",
       dictionary_def("app", "it's, odd", "simple")},
      {"CREATE TEXT SEARCH DICTIONARY \"données\".\"résumé dict\" (\n    TEMPLATE = \"données\".\"modèle\" )",
       dictionary_def("données", "résumé dict", "\"données\".\"modèle\"")},
      {"CREATE TEXT SEARCH DICTIONARY s.d (template = simple, StopWords = english, Accept, MaxLen=10)",
       dictionary_def("s", "d", "simple", "stopwords=english, maxlen=10")},
      {"CREATE TEXT SEARCH DICTIONARY s.d (TEMPLATE = pg_catalog.\"simple\", template = other.x)",
       dictionary_def("s", "d", "simple")},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = dictionary(model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    ASSERT_EQ(model.ts_dictionaries().size(), 1u) << c.statement;
    // The key holds the names without their quotes, so later statements find the object whichever
    // way they write it.
    EXPECT_EQ(model.ts_dictionaries().begin()->first, (DumpKey{c.expected.schema, c.expected.name}));
    EXPECT_EQ(model.ts_dictionaries().begin()->second, c.expected) << c.statement;
  }
}

TEST(CreateTsDictionary, OptionsRenderAsTheLiveOnes) {
  DumpModel model;
  ASSERT_TRUE(dictionary(model,
                         "CREATE TEXT SEARCH DICTIONARY app.phrases (\n    TEMPLATE = pg_catalog.thesaurus,\n"
                         "    dictfile = 'thesaurus_sample', dictionary = 'app.\"it''s, odd\"' )")
                  .has_value());
  // The live side has spaces around the equals sign and the parsed side has none.
  TsDictionaryDef live = dictionary_def("app", "phrases", "thesaurus",
                                        "dictfile = 'thesaurus_sample', dictionary = 'app.\"it''s, odd\"'");
  Settings settings;
  // The definitions would not compare equal because of that spacing, so the rendered texts are
  // compared. Without equal texts, an unchanged dictionary would look changed.
  EXPECT_EQ(render_ts_dictionary(settings.render_options(), model.ts_dictionaries().begin()->second),
            render_ts_dictionary(settings.render_options(), live));
}

TEST(CreateTsDictionary, RefusesMalformedStatementsAndLeavesTheModelAlone) {
  // The last case shows that the first TEMPLATE entry decides even when it has no value: the later
  // `template = simple` does not make up for it.
  const std::vector<ErrorCase> cases = {
      {"CREATE TEXT SEARCH DICTIONARY d (TEMPLATE = simple)",
       "expected a schema-qualified name, got the bare `d` (a pg_dump stream qualifies every reference)"},
      {"CREATE TEXT SEARCH DICTIONARY s.d", "expected a parenthesized dictionary option list"},
      {"CREATE TEXT SEARCH DICTIONARY s.d (TEMPLATE = simple", "unbalanced parentheses"},
      {"CREATE TEXT SEARCH DICTIONARY s.d (language = 'english')",
       "a text search dictionary must declare a TEMPLATE"},
      {"CREATE TEXT SEARCH DICTIONARY s.d (TEMPLATE, template = simple)",
       "a text search dictionary must declare a TEMPLATE"},
  };
  for (const ErrorCase& c : cases) {
    DumpModel model;
    // The model already holds s.d, which most of the cases name. An overwrite would therefore be
    // visible, and the expected messages show that a malformed statement is reported as malformed
    // rather than as a second definition.
    model.ts_dictionaries()[{"s", "d"}] = dictionary_def("s", "d", "kept");
    auto result = dictionary(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    ASSERT_EQ(model.ts_dictionaries().size(), 1u);
    EXPECT_EQ(model.ts_dictionaries().begin()->second, dictionary_def("s", "d", "kept"));
  }
}

TEST(CreateTsConfiguration, ReadsTheParser) {
  struct Case {
    std::string statement;
    TsConfigurationDef expected;
  };
  // The parser name follows the rule for templates: pg_catalog."default" is stored as default,
  // while a parser of another schema keeps both parts in quotes. A COPY entry beside PARSER is
  // passed over.
  const std::vector<Case> cases = {
      {"CREATE TEXT SEARCH CONFIGURATION app.custom (\n    PARSER = pg_catalog.\"default\" )",
       configuration_def("app", "custom", "default")},
      {"CREATE TEXT SEARCH CONFIGURATION \"Sales/EU\".\"Config EU\" (\n    PARSER = \"Sales/EU\".\"Parser\" "
       ")",
       configuration_def("Sales/EU", "Config EU", "\"Sales/EU\".\"Parser\"")},
      {"CREATE TEXT SEARCH CONFIGURATION s.c (parser = mine, copy = other)",
       configuration_def("s", "c", "mine")},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = configuration(model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    ASSERT_EQ(model.ts_configurations().size(), 1u) << c.statement;
    EXPECT_EQ(model.ts_configurations().begin()->first, (DumpKey{c.expected.schema, c.expected.name}));
    EXPECT_EQ(model.ts_configurations().begin()->second, c.expected) << c.statement;
  }
}

TEST(CreateTsConfiguration, RefusesMalformedStatements) {
  // COPY cannot stand in for PARSER, although the server accepts either, because the model needs a
  // parser name to record.
  const std::vector<ErrorCase> cases = {
      {"CREATE TEXT SEARCH CONFIGURATION c (PARSER = x)",
       "expected a schema-qualified name, got the bare `c` (a pg_dump stream qualifies every reference)"},
      {"CREATE TEXT SEARCH CONFIGURATION s.c COPY = x", "expected a parenthesized configuration option list"},
      {"CREATE TEXT SEARCH CONFIGURATION s.c (PARSER = x", "unbalanced parentheses"},
      {"CREATE TEXT SEARCH CONFIGURATION s.c (COPY = english)",
       "a text search configuration must declare a PARSER"},
  };
  for (const ErrorCase& c : cases) {
    DumpModel model;
    auto result = configuration(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    EXPECT_TRUE(model.ts_configurations().empty());
  }
}

TEST(TsAddMapping, AppendsMappingsSortedByTokenType) {
  DumpModel model;
  ASSERT_TRUE(
      configuration(model,
                    "CREATE TEXT SEARCH CONFIGURATION app.custom (\n    PARSER = pg_catalog.\"default\" )")
          .has_value());
  // The statements come in an order that is not the sorted one, so the parser has to place each
  // mapping. `FOR host, email` becomes two mappings, each with the full dictionary list. ALTER
  // MAPPING is read like ADD MAPPING: it appends, which is why word appears twice in the result.
  for (std::string text : {
           "ALTER TEXT SEARCH CONFIGURATION app.custom\n"
           "    ADD MAPPING FOR word WITH app.english_simple",
           "ALTER TEXT SEARCH CONFIGURATION app.custom\n"
           "    ADD MAPPING FOR asciiword WITH app.synonyms, app.english_snow, simple",
           "ALTER TEXT SEARCH CONFIGURATION app.custom\n    ADD MAPPING FOR \"float\" WITH "
           "app.english_simple",
           "ALTER TEXT SEARCH CONFIGURATION app.custom\n"
           "    ADD MAPPING FOR host, email WITH pg_catalog.simple, \"Sales/EU\".\"Dict, Été\"",
           "alter text search configuration app.custom alter mapping for word with english_stem",
       }) {
    auto result = mapping(model, text);
    ASSERT_TRUE(result.has_value()) << text << ": " << result.error().one_line();
  }
  // Token types lose their quotes ("float" gives float). Dictionary names are stored in display
  // form: a pg_catalog name drops its schema, a bare name stays bare, and any other gets quotes
  // around both parts. The order of dictionaries within a mapping is kept as written, since the
  // server tries them in that order.
  const std::vector<TsMappingDef> expected = {
      {"asciiword", {"\"app\".\"synonyms\"", "\"app\".\"english_snow\"", "simple"}},
      {"email", {"simple", "\"Sales/EU\".\"Dict, Été\""}},
      {"float", {"\"app\".\"english_simple\""}},
      {"host", {"simple", "\"Sales/EU\".\"Dict, Été\""}},
      {"word", {"\"app\".\"english_simple\""}},
      {"word", {"english_stem"}},
  };
  EXPECT_EQ(model.ts_configurations().begin()->second, configuration_def("app", "custom", "default", expected));

  // A second CREATE is refused and changes nothing.
  const DumpModel before = model;
  // The parser named here differs from the stored one and the model already has mappings, so both
  // a replaced parser and a cleared mapping list would show in the comparison of the whole models.
  auto second = configuration(model, "CREATE TEXT SEARCH CONFIGURATION app.custom (PARSER = x)");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(),
            "the dump defines the text search configuration \"app\".\"custom\" twice: at line 1 and at line 1");
  EXPECT_EQ(model, before);
}

// The lists are cut at every comma (outside quotes): n commas give n + 1 trimmed pieces, so
// even an empty list holds one, empty, piece.
TEST(TsAddMapping, EveryCommaCutsTheListsEvenAroundNothing) {
  DumpModel model;
  // The configuration is put in directly, so this test depends on the mapping parser alone.
  model.ts_configurations()[{"s", "c"}] = configuration_def("s", "c", "default");
  // The token list `b, ,a` is cut into b, an empty piece and a, and `simple,` into simple and an
  // empty piece. That makes three mappings, each with two dictionaries.
  ASSERT_TRUE(
      mapping(model, "ALTER TEXT SEARCH CONFIGURATION s.c ADD MAPPING FOR b, ,a WITH simple,").has_value());
  // Both lists are empty, yet WITH must still be found between them. The result is one mapping
  // with one dictionary, both empty.
  ASSERT_TRUE(mapping(model, "ALTER TEXT SEARCH CONFIGURATION s.c ADD MAPPING FOR  WITH ").has_value());
  // The two mappings with an empty token type stay in order of arrival. Sorting by the
  // dictionaries as well would put the second one first, so only the token type takes part in the
  // order.
  const std::vector<TsMappingDef> expected = {
      {"", {"simple", ""}},
      {"", {""}},
      {"a", {"simple", ""}},
      {"b", {"simple", ""}},
  };
  EXPECT_EQ(model.ts_configurations().begin()->second.mappings, expected);
}

TEST(TsAddMapping, RefusesMalformedMappingsAndLeavesTheModelAlone) {
  // An unknown ALTER action such as DROP MAPPING ends in the owner parser's message, because only
  // ADD and ALTER MAPPING are read here. The case for s.other has a well-formed mapping, so what
  // it lacks is the configuration itself.
  const std::vector<ErrorCase> cases = {
      {"ALTER TEXT SEARCH CONFIGURATION c ADD MAPPING FOR word WITH simple",
       "expected a schema-qualified name, got the bare `c` (a pg_dump stream qualifies every reference)"},
      {"ALTER TEXT SEARCH CONFIGURATION s.c ADD MAPPING word WITH simple",
       "expected `ADD MAPPING FOR <token>`"},
      {"ALTER TEXT SEARCH CONFIGURATION s.c ADD MAPPING FOR word",
       "expected `WITH <dictionaries>` on an ADD MAPPING"},
      {"ALTER TEXT SEARCH CONFIGURATION s.c DROP MAPPING FOR word",
       "kelpie has no parser for this ALTER action"},
      {"ALTER TEXT SEARCH CONFIGURATION s.other ADD MAPPING FOR word WITH simple",
       "ADD MAPPING for a configuration the dump never created"},
      // A configuration named mapping is a name: this is an owner change.
      {"ALTER TEXT SEARCH CONFIGURATION s.mapping OWNER TO alice",
       "ALTER TEXT SEARCH CONFIGURATION \u2026 OWNER TO for an unknown object"},
  };
  // The kept configuration already has a mapping for word, the token type most cases name, so a
  // mapping appended before the refusal would change the list.
  const TsConfigurationDef kept = configuration_def("s", "c", "default", {{"word", {"simple"}}});
  for (const ErrorCase& c : cases) {
    DumpModel model;
    model.ts_configurations()[{"s", "c"}] = kept;
    auto result = mapping(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    // The size matters for the case with s.other: looking up the unknown configuration must not
    // create an entry for it.
    ASSERT_EQ(model.ts_configurations().size(), 1u);
    EXPECT_EQ(model.ts_configurations().begin()->second, kept);
  }
}

TEST(TsAddMapping, HandsStatementsWithoutMappingToTheOwnerParser) {
  // The new owner's name contains the word Mapping inside quotes. It must not be mistaken for the
  // keyword, or the statement would be refused as a malformed mapping.
  const std::string text = "ALTER TEXT SEARCH CONFIGURATION s.c OWNER TO \"Mapping Owner\"";
  DumpModel through_mapping;
  DumpModel through_owner;
  // Both models start from the same content, so a difference at the end can come only from the
  // path the statement took.
  for (DumpModel* model : {&through_mapping, &through_owner})
    model->ts_configurations()[{"s", "c"}] = configuration_def("s", "c", "default", {{"word", {"simple"}}});
  auto mapped = mapping(through_mapping, text);
  auto owned = apply_owner(through_owner, DumpStatement{text, 1});
  // The test does not fix whether the owner change succeeds. It asks that both paths agree, and on
  // failure that their error chains are the same, so a change to the owner parser needs no change
  // here.
  ASSERT_EQ(mapped.has_value(), owned.has_value());
  if (!mapped) {
    EXPECT_EQ(mapped.error().chain(), owned.error().chain());
  }
  EXPECT_EQ(through_mapping.ts_configurations(), through_owner.ts_configurations());
}

TEST(TsAddMapping, MappingsRenderAsTheLiveOnes) {
  DumpModel model;
  ASSERT_TRUE(configuration(model, "CREATE TEXT SEARCH CONFIGURATION app.c (PARSER = pg_catalog.\"default\")")
                  .has_value());
  // The mapping for int is added before the one for asciiword, while the live list is in token
  // type order. The rendered texts can match only if the parser sorts.
  for (std::string text :
       {"ALTER TEXT SEARCH CONFIGURATION app.c\n    ADD MAPPING FOR \"int\" WITH simple",
        "ALTER TEXT SEARCH CONFIGURATION app.c\n    ADD MAPPING FOR asciiword WITH app.d"}) {
    ASSERT_TRUE(mapping(model, text).has_value()) << text;
  }
  // What the live pass reads for the same configuration: aliases, display names.
  const TsConfigurationDef live =
      configuration_def("app", "c", "default", {{"asciiword", {"\"app\".\"d\""}}, {"int", {"simple"}}});
  Settings settings;
  EXPECT_EQ(render_ts_configuration(settings.render_options(), model.ts_configurations().begin()->second),
            render_ts_configuration(settings.render_options(), live));
}

}  // namespace
}  // namespace kt
