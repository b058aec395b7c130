// String constants read into values, through every statement of a dump that turns one into a
// value of a record: each case of one table of literals (every form and escape PostgreSQL
// reads, and the escapes it refuses) goes through the reader and the parser of each, and must
// give the same value there, or the same refusal.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dump/dispatch.h"
#include "dump/globals.h"
#include "dump/reader.h"
#include "dump/registry.h"
#include "dump/sql.h"

namespace kt {
namespace {

struct LiteralCase {
  std::string label;
  std::string literal;  // as a dump writes it
  std::string value;    // its value; empty when `error` is set
  std::string error;    // a message of the refusal's chain, or empty
};

const std::vector<LiteralCase>& literal_cases() {
  static const std::vector<LiteralCase> cases = {
      {"plain", "'it''s'", "it's", ""},
      {"a backslash in a plain literal is itself", R"('C:\data\n')", R"(C:\data\n)", ""},
      {"newline, tab and non-ASCII as written", "'line 1\n\tünï 😀'", "line 1\n\tünï 😀", ""},
      {"national", "N'x''y'", "x'y", ""},
      {"escape string, each control escape", R"(E'\b\f\n\r\t\v')", "\b\f\n\r\t\v", ""},
      {"escape string, lower-case prefix", R"(e'a\\b')", R"(a\b)", ""},
      {"escape string, quotes", R"(E'\'q\' it''s')", "'q' it's", ""},
      {"escape string, the issue's comment", R"(E'a\\b \'q\'')", R"(a\b 'q')", ""},
      {"escape string, octal", R"(E'\101\060\303\251')", "A0é", ""},
      {"escape string, hex of one and two digits", R"(E'\x41\x4\xc3\xA9')", "A\x04é", ""},
      {"escape string, any other character stands for itself", R"(E'\q\é\"')", "qé\"", ""},
      {"escape string, \\u", R"(E'caf\u00e9')", "café", ""},
      {"escape string, \\U", R"(E'\U0001F600')", "😀", ""},
      {"escape string, a surrogate pair", R"(E'\uD83D\uDE00')", "😀", ""},
      {"Unicode escapes", R"(U&'d\0061t\+000061 \\')", R"(data \)", ""},
      {"Unicode escapes, lower-case prefix", R"(u&'\00e9')", "é", ""},
      {"Unicode escapes with UESCAPE", "U&'d!0061t!+000061 !! \\' UESCAPE '!'", "data ! \\", ""},
      {"Unicode escapes with UESCAPE on the next line", "U&'#00e9'\n  uescape\t'#'", "é", ""},
      {"Unicode escapes, a surrogate pair", R"(U&'\D83D\DE00')", "😀", ""},
      {"dollar-quoted", R"($$it's \n$$)", R"(it's \n)", ""},
      {"dollar-quoted with a tag", "$q$a $$ b\n$q$", "a $$ b\n", ""},
      {"continued on the next line", "'a'\n'b'", "ab", ""},
      {"continued after blank lines and spaces", "'a''' \n\n  \t'b'", "a'b", ""},
      {"an escape string continued reads escapes", "E'a\\n'\n'\\tb\\'c'", "a\n\tb'c", ""},
      {"Unicode escapes continued", "U&'\\00'\n'e9'", "é", ""},
      {"a bad \\u escape", R"(E'\u12')", "",
       R"(invalid Unicode escape \u12 in a string literal: Unicode escapes are \uXXXX or \UXXXXXXXX)"},
      {"a \\U escape past Unicode", R"(E'\U00110000')", "", R"(invalid Unicode escape value \U00110000)"},
      {"a zero \\u escape", R"(E'\u0000')", "", R"(invalid Unicode escape value \u0000)"},
      {"a lone high surrogate", R"(E'\uD83Dx')", "",
       R"(invalid Unicode surrogate pair in a string literal: \uD83D has no other half)"},
      {"a high surrogate before another", R"(E'\uD83D\u0041')", "",
       R"(invalid Unicode surrogate pair in a string literal: \uD83D has no other half)"},
      {"a lone low surrogate", R"(E'\uDE00')", "",
       R"(invalid Unicode surrogate pair in a string literal: \uDE00 has no other half)"},
      {"a Unicode escape's lone high surrogate", R"(U&'\D83D')", "",
       R"(invalid Unicode surrogate pair in a string literal: \D83D has no other half)"},
      {"octal escapes that are not UTF-8", R"(E'\377')", "",
       "the escapes of a string literal make bytes that are not UTF-8 (byte 0xFF)"},
      {"a zero byte", R"(E'a\x00')", "", "the escapes of a string literal make a zero byte"},
      {"a bad Unicode escape", R"(U&'\12')", "",
       R"(invalid Unicode escape \12 in a string literal: Unicode escapes are \XXXX or \+XXXXXX)"},
      {"a hex digit as the UESCAPE character", "U&'x' UESCAPE 'a'", "",
       "invalid Unicode escape character 'a'"},
  };
  return cases;
}

// What a caller made of a literal: the value it holds, or the refusal's messages.
using Outcome = std::variant<std::string, std::vector<std::string>>;

// A statement that turns a literal into a value, with the statements it needs before it.
struct Caller {
  std::string label;
  std::string before;     // statements, each ending with ";\n"
  std::string statement;  // "{}" stands for the literal
  // The value the model holds; none when it holds none (a failure of the test).
  std::function<std::optional<std::string>(const DumpModel&)> value;
};

std::string with_literal(std::string statement, const std::string& literal) {
  return statement.replace(statement.find("{}"), 2, literal);
}

// The value of the only element of an option list "key=value" that starts with `key`.
std::optional<std::string> option_value(const std::vector<std::string>& options, std::string_view key) {
  for (const std::string& option : options)
    if (option.starts_with(std::string(key) + "=")) return option.substr(key.size() + 1);
  return std::nullopt;
}

const std::vector<Caller>& dump_callers() {
  static const std::vector<Caller> callers = {
      {"comment", "CREATE SCHEMA app;\nCREATE TABLE app.t (id integer);\n", "COMMENT ON TABLE app.t IS {};\n",
       [](const DumpModel& m) {
         return m.tables().at({"app", "t"}).comment;
       }},
      {"comment on a column", "CREATE SCHEMA app;\nCREATE TABLE app.t (id integer);\n",
       "COMMENT ON COLUMN app.t.id IS {};\n",
       [](const DumpModel& m) -> std::optional<std::string> {
         return m.tables().at({"app", "t"}).column_comments.at(0).second;
       }},
      {"enum label", "CREATE SCHEMA app;\n", "CREATE TYPE app.e AS ENUM (\n    'first',\n    {}\n);\n",
       [](const DumpModel& m) -> std::optional<std::string> {
         return std::get<EnumType>(m.types().at({"app", "e"}).body).labels.at(1);
       }},
      {"collation locale", "CREATE SCHEMA app;\n", "CREATE COLLATION app.c (provider = icu, locale = {});\n",
       [](const DumpModel& m) {
         return m.collations().at({"app", "c"}).locale;
       }},
      {"collation rules", "CREATE SCHEMA app;\n",
       "CREATE COLLATION app.c (provider = icu, locale = 'und', rules = {});\n",
       [](const DumpModel& m) {
         return m.collations().at({"app", "c"}).rules;
       }},
      {"aggregate initial state", "CREATE SCHEMA app;\n",
       "CREATE AGGREGATE app.a(text) (\n    SFUNC = textcat,\n    STYPE = text,\n    INITCOND = {}\n);\n",
       [](const DumpModel& m) {
         return m.aggregates().at({"app", "a"}).at(0).initcond;
       }},
      {"text search dictionary option", "CREATE SCHEMA app;\n",
       "CREATE TEXT SEARCH DICTIONARY app.d (\n    TEMPLATE = pg_catalog.simple,\n    stopwords = {} );\n",
       // The option as the server keeps it: one literal, read back here.
       [](const DumpModel& m) -> std::optional<std::string> {
         const std::string options = m.ts_dictionaries().at({"app", "d"}).options.value_or("");
         const Result<std::string> value = string_literal(options.substr(options.find('=') + 1));
         return value ? std::optional<std::string>(*value) : std::nullopt;
       }},
      {"storage parameter", "CREATE SCHEMA app;\n",
       "CREATE TABLE app.t (id integer)\nWITH (fillfactor={});\n",
       [](const DumpModel& m) {
         return option_value(m.tables().at({"app", "t"}).reloptions, "fillfactor");
       }},
      {"column option", "CREATE SCHEMA app;\nCREATE TABLE app.t (id integer);\n",
       "ALTER TABLE ONLY app.t ALTER COLUMN id SET (n_distinct={});\n",
       [](const DumpModel& m) {
         return option_value(m.tables().at({"app", "t"}).columns.at(0).options, "n_distinct");
       }},
      {"routine body", "CREATE SCHEMA app;\n",
       "CREATE FUNCTION app.f() RETURNS text\n    LANGUAGE sql\n    AS {};\n",
       [](const DumpModel& m) -> std::optional<std::string> {
         // The body as the server prints it: between its dollar tags.
         const std::string& definition = m.functions().at({"app", "f"}).at(0).definition;
         const size_t open = definition.find("AS $function");
         const size_t body = definition.find('$', open + 4) + 1;
         const std::string tag = definition.substr(open + 3, body - open - 3);
         if (!definition.ends_with(tag)) return std::nullopt;
         return definition.substr(body, definition.size() - tag.size() - body);
       }},
      {"link symbol of a C function", "CREATE SCHEMA app;\n",
       "CREATE FUNCTION app.f() RETURNS integer\n    LANGUAGE c\n    AS '$libdir/x', {};\n",
       [](const DumpModel& m) -> std::optional<std::string> {
         const std::string& definition = m.functions().at({"app", "f"}).at(0).definition;
         const std::string head = "AS '$libdir/x', $function";
         const size_t open = definition.find(head);
         if (open == std::string::npos) return std::nullopt;
         const size_t body = definition.find('$', open + head.size()) + 1;
         const std::string tag = definition.substr(open + head.size() - 9, body - open - head.size() + 9);
         return definition.substr(body, definition.size() - tag.size() - body);
       }},
      {"routine setting", "CREATE SCHEMA app;\n",
       "CREATE FUNCTION app.f() RETURNS integer\n    LANGUAGE sql\n"
       "    SET \"app.x\" TO {}\n    AS $$select 1$$;\n",
       [](const DumpModel& m) -> std::optional<std::string> {
         // The clause as the server prints it: the value as one literal, on a line of its own.
         const std::string& definition = m.functions().at({"app", "f"}).at(0).definition;
         const std::string head = " SET \"app.x\" TO ";
         const size_t start = definition.find(head) + head.size();
         const size_t end = definition.rfind("\nAS $function$");
         const Result<std::string> value = string_literal(definition.substr(start, end - start));
         return value ? std::optional<std::string>(*value) : std::nullopt;
       }},
      {"session authorization", "", "SET SESSION AUTHORIZATION {};\n",
       [](const DumpModel& m) { return m.session_role; }},
      {"search path", "", "SET search_path = {}, pg_catalog;\n",
       [](const DumpModel& m) { return m.search_path_schema; }},
  };
  return callers;
}

struct GlobalsCaller {
  std::string label;
  std::string statement;  // "{}" stands for the literal
  std::function<std::optional<std::string>(const GlobalsDump&)> value;
  // The whole refusal when it is the same for every refused literal (it does not quote them).
  std::vector<std::string> refusal;
};

const std::vector<GlobalsCaller>& globals_callers() {
  static const std::vector<GlobalsCaller> callers = {
      // A role setting holds the text the live extraction writes: the value as one literal.
      {"role setting", "CREATE ROLE r;\nALTER ROLE r SET \"app.x\" TO {};\n",
       [](const GlobalsDump& g) -> std::optional<std::string> {
         const std::string& setting = g.settings.at(0).setting;
         const Result<std::string> value = string_literal(setting.substr(setting.find(" to ") + 4));
         return value ? std::optional<std::string>(*value) : std::nullopt;
       }},
      {"valid until", "CREATE ROLE r;\nALTER ROLE r WITH NOLOGIN VALID UNTIL {};\n",
       [](const GlobalsDump& g) { return g.roles.at("r").rolvaliduntil; }},
      // A password is never kept, but read to its end; a refusal quotes nothing of it.
      {"password", "CREATE ROLE r;\nALTER ROLE r WITH LOGIN PASSWORD {} VALID UNTIL 'infinity';\n",
       [](const GlobalsDump& g) -> std::optional<std::string> {
         if (g.roles.at("r").rolvaliduntil != "infinity") return std::nullopt;
         return std::string("(not kept)");
       },
       {"dump line 2: cannot read the value of PASSWORD"}},
  };
  return callers;
}

Outcome outcome_of(const Result<void>& result) {
  if (result) return std::string();
  return result.error().chain();
}

Outcome read_through(const Caller& caller, const std::string& literal) {
  const std::string text = caller.before + with_literal(caller.statement, literal);
  Result<SplitDump> dump = split_dump(text, true);
  if (!dump) return dump.error().chain();
  Result<DumpModel> model = parse_dump_statements(dump->statements);
  if (!model) return model.error().chain();
  std::optional<std::string> value = caller.value(*model);
  return value ? *value : std::string("(no value)");
}

Outcome read_through(const GlobalsCaller& caller, const std::string& literal) {
  Result<GlobalsDump> globals = parse_globals_dump(with_literal(caller.statement, literal));
  if (!globals) return globals.error().chain();
  std::optional<std::string> value = caller.value(*globals);
  return value ? *value : std::string("(no value)");
}

// The outcome a case must have: its value, or a chain that holds its error.
void expect_outcome(const LiteralCase& c, const Outcome& outcome, bool value_kept = true) {
  if (c.error.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome))
        << testing::PrintToString(std::get<std::vector<std::string>>(outcome));
    if (value_kept) EXPECT_EQ(std::get<std::string>(outcome), c.value);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(outcome)) << std::get<std::string>(outcome);
  const std::vector<std::string>& chain = std::get<std::vector<std::string>>(outcome);
  bool found = false;
  for (const std::string& message : chain) found = found || message.find(c.error) != std::string::npos;
  EXPECT_TRUE(found) << testing::PrintToString(chain);
}

TEST(Literals, TheTableOfCasesReadsAlikeThroughEveryCaller) {
  for (const LiteralCase& c : literal_cases()) {
    SCOPED_TRACE(c.label);
    {
      SCOPED_TRACE("string_literal");
      Result<std::string> value = string_literal(c.literal);
      expect_outcome(c, value ? Outcome(*value) : Outcome(value.error().chain()));
    }
    for (const Caller& caller : dump_callers()) {
      SCOPED_TRACE(caller.label);
      expect_outcome(c, read_through(caller, c.literal));
    }
    for (const GlobalsCaller& caller : globals_callers()) {
      SCOPED_TRACE(caller.label);
      const Outcome outcome = read_through(caller, c.literal);
      if (c.error.empty() || caller.refusal.empty())
        expect_outcome(c, outcome, caller.refusal.empty());
      else
        EXPECT_EQ(outcome, Outcome(caller.refusal));
    }
  }
}

// A failure names the line of the statement whose literal it could not read.
TEST(Literals, ARefusedEscapeNamesTheStatementsLine) {
  const std::string text = "CREATE SCHEMA app;\nCREATE TABLE app.t (id integer);\n\nCOMMENT ON TABLE app.t IS\n  E'\\u12';\n";
  Result<SplitDump> dump = split_dump(text, true, "schema.sql");
  ASSERT_TRUE(dump) << dump.error().one_line();
  Result<DumpModel> model = parse_dump_statements(dump->statements, std::nullopt, "schema.sql");
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().chain(),
            (std::vector<std::string>{
                "schema.sql line 4: cannot read this statement: COMMENT ON TABLE app.t IS E'\\u12'",
                "invalid Unicode escape \\u12 in a string literal: Unicode escapes are \\uXXXX or \\UXXXXXXXX"}));

  Result<GlobalsDump> globals =
      parse_globals_dump("CREATE ROLE r;\nALTER ROLE r SET work_mem TO E'\\x00';\n", "globals.sql");
  ASSERT_FALSE(globals);
  EXPECT_EQ(globals.error().chain(),
            (std::vector<std::string>{"globals.sql line 2: cannot read the value of this setting",
                                      "the escapes of a string literal make a zero byte, which no text holds"}));
}

// An escape string continued on the next line reads its escapes there too, so the ";" of an
// escaped quote there does not end the statement.
TEST(Literals, AnEscapeStringContinuedOnTheNextLineIsOneToken) {
  Result<std::vector<DumpStatement>> statements =
      split_dump_statements("COMMENT ON SCHEMA s IS E'a'\n'b\\';c';\nCREATE SCHEMA t;\n");
  ASSERT_TRUE(statements) << statements.error().one_line();
  EXPECT_EQ(*statements, (std::vector<DumpStatement>{{"COMMENT ON SCHEMA s IS E'a'\n'b\\';c'", 1},
                                                     {"CREATE SCHEMA t", 3}}));
  const std::string_view text = (*statements)[0].text;
  const StatementScan scan = scan_statement(text);
  // Nothing inside the literal is code: no keyword or parenthesis is found there.
  for (size_t i = text.find("E'") + 2; i < text.size(); ++i) EXPECT_FALSE(scan.code[i]) << i;
}

}  // namespace
}  // namespace kt
