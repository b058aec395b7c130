/*
 * Checks how a SQL script is laid out by statement. Blank lines outside quoted text and comments
 * are dropped, then one blank line goes between neighbouring statements whose keys differ and none
 * between those whose keys match; the statements keep their order. A key comes from the leading
 * bare words of a statement's first line, the kind of words collect_keyword_words returns, and
 * ignores letter case. The tests go from whole scripts to the word collector by itself and end
 * with lower-casing outside ASCII. The first two walk tables of independent cases, so a new rule
 * can be covered by a new row.
 */
#include "output/statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt {
namespace {

// Each expected text pins down two things at once: where a statement ends and which key it gets. A
// semicolon inside a dollar-quoted body, parentheses or a BEGIN ATOMIC body does not end the
// statement. If it did, the lines after it would be keyed as a new statement and a blank line
// could appear in the middle of a routine or rule.
TEST(GroupStatements, Layouts) {
  struct Case {
    const char* what;
    // Many quoting cases place a blank line just after the construct under test, because its fate
    // shows how the scanner read that construct. After "$1" the blank line goes, so no quote was
    // open; after "$b$;" inside a $fn$ body it stays, so the body was still open.
    std::string input;
    // Compared byte for byte, so tabs, trailing spaces and a lone CR all count. Text that is not
    // empty comes out with a final LF even where the input has none.
    std::string output;
  };
  // The grant rows show how keys decide the layout: "grant select on" has three bare words, "grant
  // select, insert" stops at "grant" because of the comma, and the third starts "grant update on",
  // so all three statements are set apart. Some words are folded away: "create unique index"
  // shares the key of "create index", "create constraint trigger" that of "create trigger", and
  // "create extension if not exists" that of "create extension". A statement that starts with a
  // quoted name has an empty key, which equals another empty key but differs from "create table".
  const Case cases[] = {
      {"empty text", "", ""},
      {"blank lines only", "\n  \n\t\r\n\xC2\xA0\n", ""},
      {"blank lines outside statements dropped, one between different keys",
       "create table \"s\".\"t\" (\n\n\t\"id\" int\n);\n\n\nalter table \"s\".\"t\" owner to \"x\";\n",
       "create table \"s\".\"t\" (\n\t\"id\" int\n);\n\nalter table \"s\".\"t\" owner to \"x\";\n"},
      {"like statements stay together", "comment on column t.a is 'a';\ncomment on column t.b is 'b';\n",
       "comment on column t.a is 'a';\ncomment on column t.b is 'b';\n"},
      {"table comment then column comment", "comment on table t is 'a';\ncomment on column t.b is 'b';\n",
       "comment on table t is 'a';\n\ncomment on column t.b is 'b';\n"},
      {"first statement gets no blank line", "\n\n\ngrant select on table t to x;\n",
       "grant select on table t to x;\n"},
      {"a grant of a list is keyed by its first word",
       "grant select on table t to x;\ngrant select, insert on table t to y;\ngrant update on table t to "
       "z;\n",
       "grant select on table t to x;\n\ngrant select, insert on table t to y;\n\ngrant update on table t to "
       "z;\n"},
      {"unique indexes group with indexes",
       "create index \"a\" on t (x);\ncreate unique index \"b\" on t (y);\nCREATE INDEX \"c\" on t (z);\n",
       "create index \"a\" on t (x);\ncreate unique index \"b\" on t (y);\nCREATE INDEX \"c\" on t (z);\n"},
      {"constraint triggers group with triggers",
       "create trigger \"a\" after insert on t execute function f();\n"
       "create constraint trigger \"b\" after insert on t execute function f();\n",
       "create trigger \"a\" after insert on t execute function f();\n"
       "create constraint trigger \"b\" after insert on t execute function f();\n"},
      {"an extension created if not exists groups with the others",
       "create extension\t\"a\"\n\twith\t\tschema \"s\";\ncreate extension\tif not exists "
       "\"b\"\n\twith\t\tschema "
       "\"s\";\n",
       "create extension\t\"a\"\n\twith\t\tschema \"s\";\ncreate extension\tif not exists "
       "\"b\"\n\twith\t\tschema "
       "\"s\";\n"},
      {"only the first line of a statement is keyed",
       "create table \"t\" (\n\tgrant int,\n\tcomment text\n);\ncreate table \"u\" ();\n",
       "create table \"t\" (\n\tgrant int,\n\tcomment text\n);\ncreate table \"u\" ();\n"},
      {"blank line in a single-quoted literal kept",
       "comment on table t is 'one\n\ntwo';\ncomment on table u is 'x';\n",
       "comment on table t is 'one\n\ntwo';\ncomment on table u is 'x';\n"},
      {"doubled quotes reopen and close the literal",
       "comment on table t is 'it''s';\n\ncomment on table u is 'x';\n",
       "comment on table t is 'it''s';\ncomment on table u is 'x';\n"},
      {"blank lines in a $$ body kept, blank lines after it dropped",
       "create function f() returns int as $$\n\nselect 1;\n\n$$ language sql;\n\n"
       "comment on function f() is 'x';\n",
       "create function f() returns int as $$\n\nselect 1;\n\n$$ language sql;\n\n"
       "comment on function f() is 'x';\n"},
      {"a named tag closes only on the same tag",
       "create function f() returns text as $fn$\nselect $b$;\n\n$$\n\n$fn$;\nalter function f() owner to "
       "x;\n",
       "create function f() returns text as $fn$\nselect $b$;\n\n$$\n\n$fn$;\n\nalter function f() owner to "
       "x;\n"},
      {"a parameter reference opens no dollar quote",
       "create rule \"r\" as on insert to t do select $1\n\nfrom t;\ncreate rule \"s\";\n",
       "create rule \"r\" as on insert to t do select $1\nfrom t;\ncreate rule \"s\";\n"},
      {"a tag may not start with a digit", "select $1$\n\nx;\n", "select $1$\nx;\n"},
      {"a quote inside a quoted name is part of the name", "create table \"it's\" (\n\n);\n\n'\n",
       "create table \"it's\" (\n);\n\n'\n"},
      {"semicolon followed by white space ends the statement",
       "grant select on table t to x; \t\ncreate table t ();\n",
       "grant select on table t to x; \t\n\ncreate table t ();\n"},
      {"CRLF line ends become LF", "create table t ();\r\n\r\nalter table t owner to x;\r\n",
       "create table t ();\n\nalter table t owner to x;\n"},
      {"a missing final newline is added", "create table t ();", "create table t ();\n"},
      {"a lone CR not before LF stays", "select 1;\r", "select 1;\r\n"},
      {"lines are kept untrimmed", "  create table t ();  \n", "  create table t ();  \n"},
      {"quoted names give the empty key, equal to itself", "\"x\";\n\"y\";\ncreate table t ();\n",
       "\"x\";\n\"y\";\n\ncreate table t ();\n"},
      // A routine body in standard SQL is one statement up to its END, CASE … END inside it too;
      // BEGIN and END in quotes, quoted names or parentheses count for nothing.
      {"a BEGIN ATOMIC body stays whole",
       "CREATE FUNCTION s.f(\"begin\" integer)\n RETURNS integer\n LANGUAGE sql\nBEGIN ATOMIC\n"
       " INSERT INTO s.t (a) VALUES ('begin');\n SELECT CASE WHEN (\"begin\" > 0) THEN 1 ELSE 0 END AS "
       "c;\nEND;\n"
       "alter function s.f (int4) owner to x;\n",
       "CREATE FUNCTION s.f(\"begin\" integer)\n RETURNS integer\n LANGUAGE sql\nBEGIN ATOMIC\n"
       " INSERT INTO s.t (a) VALUES ('begin');\n SELECT CASE WHEN (\"begin\" > 0) THEN 1 ELSE 0 END AS "
       "c;\nEND;\n\n"
       "alter function s.f (int4) owner to x;\n"},
      {"BEGIN outside a routine is a statement of its own", "begin;\nselect 1;\nend;\n",
       "begin;\n\nselect 1;\n\nend;\n"},
      // Only BEGIN ATOMIC opens a body: a schema, a function or a column named begin does not.
      {"begin names open no body",
       "CREATE OR REPLACE FUNCTION begin.begin()\n RETURNS integer\n LANGUAGE sql\nAS $function$select 1$function$\n;"
       "\nalter function begin.begin() owner to x;\n",
       "CREATE OR REPLACE FUNCTION begin.begin()\n RETURNS integer\n LANGUAGE sql\nAS $function$select 1$function$\n;"
       "\n\nalter function begin.begin() owner to x;\n"},
      {"a body reading a column named begin ends at its END",
       "CREATE OR REPLACE FUNCTION s.f()\n RETURNS integer\n LANGUAGE sql\nBEGIN ATOMIC\n SELECT t.begin\n\n"
       "    FROM s.t;\nEND;\ngrant execute on function s.f() to x;\n",
       "CREATE OR REPLACE FUNCTION s.f()\n RETURNS integer\n LANGUAGE sql\nBEGIN ATOMIC\n SELECT t.begin\n"
       "    FROM s.t;\nEND;\n\ngrant execute on function s.f() to x;\n"},
      // The ";" between the actions of a multi-action rule stands inside parentheses.
      {"a multi-action rule is one statement",
       "CREATE RULE r AS\n    ON INSERT TO s.t DO ( INSERT INTO s.a (x)\n  VALUES (1);\n\n INSERT INTO s.b (y)\n"
       "  VALUES (')');\n);\ncomment on rule \"r\" on s.t is 'x';\n",
       "CREATE RULE r AS\n    ON INSERT TO s.t DO ( INSERT INTO s.a (x)\n  VALUES (1);\n INSERT INTO s.b (y)\n"
       "  VALUES (')');\n);\n\ncomment on rule \"r\" on s.t is 'x';\n"},
      // Quoted text stands byte for byte: blank lines and CR bytes too.
      {"a quoted name keeps its blank lines", "create table \"x\n\n\ny\" (\n\n\ta int\n);\n",
       "create table \"x\n\n\ny\" (\n\ta int\n);\n"},
      {"CR bytes in quoted text stay, CR LF outside it becomes LF",
       "comment on table t is 'a\r\n\r\nb';\r\n\r\ncreate function f() as $$x\r\n\r\ny$$;\r\n",
       "comment on table t is 'a\r\n\r\nb';\n\ncreate function f() as $$x\r\n\r\ny$$;\n"},
      {"comments keep their blank lines and hide quotes",
       "create view v as select 1 /* it's\r\n\n */ as a; -- it's\n\ncomment on view v is 'x';\n",
       "create view v as select 1 /* it's\r\n\n */ as a; -- it's\n\ncomment on view v is 'x';\n"},
      {"an escape-string literal hides its escaped quote",
       "comment on table t is E'it\\'s\n\nx';\ncomment on table u is e 'y\\\\';\n\ncomment on table w is 'z';\n",
       "comment on table t is E'it\\'s\n\nx';\ncomment on table u is e 'y\\\\';\ncomment on table w is 'z';\n"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing case, named by
  // its description since the texts are long and hard to tell apart.
  for (const auto& c : cases) EXPECT_EQ(group_statements(c.input), c.output) << c.what;
}

// The collector reads bare words from the start of a line and stops at the first piece that is not
// wholly a word, or after three words. "comment on column t.c" therefore ends at "t.c", and
// "create or replace function f" never reaches "function".
TEST(CollectKeywordWords, Cases) {
  struct Case {
    std::string line;
    // Words come back in line order with their case unchanged, as "Alter", "TABLE" shows; folding
    // case is not the collector's job. A line whose first piece is no bare word gives an empty
    // list, even when a plain word follows, as in "caf\xC3\xA9 x".
    std::vector<std::string> words;
  };
  // An underscore belongs to a word and leading white space is skipped. The no-break space literal
  // is split before "create" because a hex escape takes in every hex digit that follows, so
  // "\xA0c" would be read as one escape too large for a char.
  const Case cases[] = {
      {"create table \"s\".\"t\" (", {"create", "table"}},
      {"create or replace function f", {"create", "or", "replace"}},
      {"grant select, insert on t", {"grant"}},
      {"comment on column t.c is 'x';", {"comment", "on", "column"}},
      {"  \tcreate_x  table", {"create_x", "table"}},
      {"\xC2\xA0"
       "create\xE2\x80\x83table",
       {"create", "table"}},  // Unicode white space separates
      {"alter table \"t\" owner to x;", {"alter", "table"}},
      {"alter table t owner to x;", {"alter", "table", "t"}},
      {"Alter TABLE t owner", {"Alter", "TABLE", "t"}},
      {"caf\xC3\xA9 x", {}},
      {"\"s\" x", {}},
      {"", {}},
  };
  // The line itself labels a failure, as these inputs are short enough to identify the case.
  for (const auto& c : cases) EXPECT_EQ(collect_keyword_words(c.line), c.words) << c.line;
}

// Lower-casing has to come before the words are picked out. The collector gives up on a word with
// a letter outside ASCII, so taking words first would leave the Kelvin-sign line without the key
// "checkpoint" and split the pair. Only the key is folded: the expected output still holds the
// original bytes.
TEST(GroupStatements, KeysAreLowerCasedBeyondAscii) {
  // The Kelvin sign lower-cases to "k", so these two statements share one key.
  EXPECT_EQ(group_statements("checkpoint a;\nchec\xE2\x84\xAApoint b;\n"),
            "checkpoint a;\nchec\xE2\x84\xAApoint b;\n");
  // A capital I with dot lower-cases to "i" and a combining mark: no keyword word.
  EXPECT_EQ(group_statements("\xC4\xB0nsert a;\ninsert b;\n"), "\xC4\xB0nsert a;\n\ninsert b;\n");
}

}  // namespace
}  // namespace kt
