/*
 * Checks the functions that turn catalog text into SQL and file names: type names, operator
 * symbols, quoted identifiers, storage options, partition bounds, casts and lower-casing. They are
 * called as plain string functions, with no server and no state kept between calls, so the tests
 * can run in any order. Most tests walk a table of inputs and expected outputs and print the input
 * of a row that fails. The rules for what counts as quoted, tested directly on
 * sql_quoted_part_end, show again in the expected results of replace_in_code and
 * strip_redundant_cast, so a change to them can break several tables.
 */
#include "base/lexis.h"
#include "sql/format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kt {
namespace {

// Serves the functions that take one string; tests with more arguments declare a Case of their
// own.
struct TextCase {
  std::string input;
  std::string expected;
};

TEST(CanonicalTypeName, Table) {
  // The base name is matched exactly and in lower case, so "Integer" stays as it is. Array
  // brackets and a modifier at the end are set aside and put back: "character varying(20)[]"
  // becomes "varchar(20)[]". With the modifier in the middle, as in "timestamp(3) with time zone",
  // nothing matches. A name is split and quoted only when it has exactly one dot outside quotes,
  // so "a.b.c" is left alone.
  const TextCase cases[] = {
      // SQL-standard spellings to internal names.
      {"int", "int4"},
      {"integer", "int4"},
      {"smallint", "int2"},
      {"bigint", "int8"},
      {"real", "float4"},
      {"double precision", "float8"},
      {"boolean", "bool"},
      {"character", "char"},
      {"character varying", "varchar"},
      {"bit varying", "varbit"},
      {"time with time zone", "timetz"},
      {"time without time zone", "time"},
      {"timestamp with time zone", "timestamptz"},
      {"timestamp without time zone", "timestamp"},
      // Arrays, every level.
      {"integer[]", "int4[]"},
      {"double precision[][]", "float8[][]"},
      {"character varying(20)[]", "varchar(20)[]"},
      // Modifiers stay behind the converted base.
      {"bit varying(8)", "varbit(8)"},
      {"character varying(20)", "varchar(20)"},
      {"numeric (10,2)", "numeric(10,2)"},
      {"numeric(10,2)", "numeric(10,2)"},
      {"(3)", "(3)"},
      {" (3)", " (3)"},
      {"timestamp(3) with time zone", "timestamp(3) with time zone"},
      // Qualified names.
      {"public.mytype", "\"public\".\"mytype\""},
      {"public.mytype[]", "\"public\".\"mytype\"[]"},
      {"a.b.c", "a.b.c"},
      {"My Schema.t", "\"My Schema\".\"t\""},
      // Parts that the server's formatter already quoted stay as written.
      {"public.\"Role\"", "\"public\".\"Role\""},
      {"\"Sch\".\"Role\"", "\"Sch\".\"Role\""},
      {"\"Sch\".role[]", "\"Sch\".\"role\"[]"},
      {"\"my.schema\".t", "\"my.schema\".\"t\""},
      {"public.\"a.b\"", "\"public\".\"a.b\""},
      {"\"a.b\"", "\"a.b\""},
      {"\"x\"\"y\".t", "\"x\"\"y\".\"t\""},
      // Unchanged.
      {"Integer", "Integer"},
      {"INTEGER", "INTEGER"},
      {"char", "char"},
      {"text", "text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_type_name(c.input), c.expected) << c.input;
}

// 200000 levels make a suffix of 400000 characters. Code that called itself once for each level
// could run out of stack here, so the brackets have to be handled in a loop or in one piece.
TEST(CanonicalTypeName, DeepArrayOfAnyLength) {
  std::string levels;
  for (int i = 0; i < 200000; ++i) levels += "[]";
  EXPECT_EQ(canonical_type_name("integer" + levels), "int4" + levels);
  // With nothing in front of the brackets there is no base to convert, and the text comes back
  // unchanged.
  EXPECT_EQ(canonical_type_name(levels), levels);
}

// Takes the schema and the name as raw, separate parts: quotes inside them are doubled and a dot
// stays inside its part. Only the exact lower-case "pg_catalog" is left off.
TEST(DisplayTypeName, QualifiesOutsidePgCatalog) {
  EXPECT_EQ(display_type_name("pg_catalog", "int4"), "int4");
  EXPECT_EQ(display_type_name("public", "mytype"), "\"public\".\"mytype\"");
  EXPECT_EQ(display_type_name("PG_CATALOG", "int4"), "\"PG_CATALOG\".\"int4\"");
  EXPECT_EQ(display_type_name("s\"q", "t\"x"), "\"s\"\"q\".\"t\"\"x\"");
  EXPECT_EQ(display_type_name("a.b", "c"), "\"a.b\".\"c\"");
}

// Quotes vanish, each [] becomes _array, and dots and blanks become underscores. A comma with its
// blank gives a single underscore, so "numeric(10, 2)" becomes "numeric(10_2)"; the parentheses
// stay.
TEST(TypeFileStem, Table) {
  const TextCase cases[] = {
      {"character varying[]", "character_varying_array"},
      {"numeric(10, 2)", "numeric(10_2)"},
      {"\"s\".\"t\"", "s_t"},
      {"\"public\".\"Role\"[]", "public_Role_array"},
      {"int4[][]", "int4_array_array"},
      {"a.b", "a_b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(type_file_stem(c.input), c.expected) << c.input;
}

// Symbols of up to three characters that have a name of their own. The names in this table all
// differ, even for <> and !=, which mean the same in SQL, so two such operators don't end up with
// one stem.
TEST(OperatorSymbolStem, WholeSymbols) {
  const TextCase cases[] = {
      {"!", "not"},
      {"#", "hash"},
      {"%", "modulo"},
      {"&", "and"},
      {"*", "times"},
      {"+", "plus"},
      {"-", "minus"},
      {"/", "divide"},
      {"<", "lt"},
      {"=", "eq"},
      {">", "gt"},
      {"?", "exists"},
      {"@", "at"},
      {"^", "power"},
      {"|", "or"},
      {"~", "match"},
      {"<>", "neq"},
      {"!=", "bang_eq"},
      {"<=", "lte"},
      {">=", "gte"},
      {"&&", "overlaps"},
      {"@>", "contains"},
      {"<@", "contained_by"},
      {"||", "concat"},
      {"!~", "not_match"},
      {"~*", "match_ci"},
      {"->", "arrow"},
      {"#>", "path"},
      {"?|", "exists_any"},
      {"?&", "exists_all"},
      {"<<", "shift_left"},
      {">>", "shift_right"},
      {"!~*", "not_match_ci"},
      {"->>", "arrow_text"},
      {"#>>", "path_text"},
  };
  for (const auto& c : cases) EXPECT_EQ(operator_symbol_stem(c.input), c.expected) << c.input;
}

// A symbol without a name of its own is spelled out by character, each wrapped in underscores:
// "<->" is _lt_, _minus_ and _gt_ joined, hence the doubled underscores. The words can differ from
// the whole-symbol ones: "~" alone is match, but here it is tilde.
TEST(OperatorSymbolStem, PerCharacterReplacements) {
  const TextCase cases[] = {
      {"<->", "_lt__minus__gt_"},
      {"@@", "_at__at_"},
      {"~~", "_tilde__tilde_"},
      {"$", "$"},  // not in any table: kept
      {"||/", "_pipe__pipe__slash_"},
      {"<<->>", "_lt__lt__minus__gt__gt_"},  // four or more characters never match whole
      {"+-*/<>=!@#&|~^%?",
       "_plus__minus__star__slash__lt__gt__eq__bang__at__hash__amp__pipe__tilde__caret_"
       "_pct__q_"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(operator_symbol_stem(c.input), c.expected) << c.input;
}

// The kind and the object name go in as given, so the caller must have quoted the name already;
// the owner is quoted here. The blank line in front comes from the leading newline.
TEST(OwnerLine, QuotesOwnerOnly) {
  EXPECT_EQ(owner_line("view", "\"s\".\"v\"", "admin"), "\nalter view \"s\".\"v\" owner to \"admin\";\n");
  EXPECT_EQ(owner_line("table", "\"s\".\"t\"", "we\"ird"),
            "\nalter table \"s\".\"t\" owner to \"we\"\"ird\";\n");
  EXPECT_EQ(owner_line("materialized view", "x", "o"), "\nalter materialized view x owner to \"o\";\n");
  // Without an owner there is no statement at all, not one with an empty name.
  EXPECT_EQ(owner_line("view", "\"s\".\"v\"", ""), "");
}

TEST(Quoting, Helpers) {
  EXPECT_EQ(quote_ident("ta\"ble"), "\"ta\"\"ble\"");
  // Two quotes are doubled to four and then wrapped in two more, which makes six.
  EXPECT_EQ(quote_ident("\"\""), "\"\"\"\"\"\"");
  EXPECT_EQ(quote_ident("Mixed Case"), "\"Mixed Case\"");
  EXPECT_EQ(qualified_name("s", "t"), "\"s\".\"t\"");
  EXPECT_EQ(qualified_name("s\"", "t"), "\"s\"\"\".\"t\"");
  // A dot inside a part is an ordinary character, so the result still has two parts.
  EXPECT_EQ(qualified_name("par.ent", "x.y"), "\"par.ent\".\"x.y\"");
  EXPECT_EQ(quote_role("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_role(""), "\"\"");
  EXPECT_EQ(quote_literal("it's"), "'it''s'");
  EXPECT_EQ(quote_literal(""), "''");
}

TEST(StripStatementEnd, Table) {
  // Blanks at the end go first, then one run of semicolons, then the blanks before it, and there
  // it stops. "x; ;" loses the last semicolon and the blank, and the earlier semicolon stays.
  // Blanks at the start are never touched.
  const TextCase cases[] = {
      {"select 1 ;;   ", "select 1"},
      {"x; ;", "x;"},
      {" select 1;\n\n", " select 1"},
      {"select 1", "select 1"},
      {"select 1;\n ;\t\n", "select 1;"},
      {"select 1\u3000;", "select 1"},  // Unicode white space counts
      {";;;", ""},
      {"  ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_statement_end(c.input), c.expected) << c.input;
}

// Only the first equals sign separates, so "a=b=c" has the value "b=c". Blanks around it are kept
// and add to those of the " = " put in, which gives " a  =  b". An option without the sign is
// returned as a name alone, still with its prefix.
TEST(FormatOption, SplitsAtFirstEquals) {
  EXPECT_EQ(format_option("fillfactor=70", ""), "fillfactor = 70");
  EXPECT_EQ(format_option("a=b=c", "toast."), "toast.a = b=c");
  EXPECT_EQ(format_option(" a = b", ""), " a  =  b");
  EXPECT_EQ(format_option("flag", "toast."), "toast.flag");
  EXPECT_EQ(format_option("=x", ""), " = x");
}

TEST(StorageParameters, SortedItems) {
  // The items keep the order they were given in, table options first and the toast ones after
  // them.
  EXPECT_EQ(storage_option_items({"fillfactor=70", "autovacuum_enabled=false"}, {"autovacuum_enabled=true"}),
            (std::vector<std::string>{"fillfactor = 70", "autovacuum_enabled = false",
                                      "toast.autovacuum_enabled = true"}));
  // The same options joined into one text are sorted, so here autovacuum_enabled moves ahead of
  // fillfactor. The result doesn't depend on the order in which the options arrive.
  EXPECT_EQ(
      format_storage_parameters({"fillfactor=70", "autovacuum_enabled=false"}, {"autovacuum_enabled=true"}),
      std::optional<std::string>(
          "autovacuum_enabled = false, fillfactor = 70, toast.autovacuum_enabled = true"));
  EXPECT_EQ(format_storage_parameters({}, {"vacuum_truncate=off"}),
            std::optional<std::string>("toast.vacuum_truncate = off"));
  // Byte order: upper case before lower case.
  EXPECT_EQ(format_storage_parameters({"b=1", "B=2", "a=3"}, {}),
            std::optional<std::string>("B = 2, a = 3, b = 1"));
  // No options give nullopt instead of an empty string, so a caller can tell that there is nothing
  // to write.
  EXPECT_EQ(format_storage_parameters({}, {}), std::nullopt);
}

TEST(LowerHeadBeforeParen, Table) {
  // The part before the first parenthesis is trimmed and lowered, then follow one blank and the
  // rest with its case kept, because names in there may be case-sensitive. An empty head still
  // gets the blank, so "(A)" becomes " (A)".
  const TextCase cases[] = {
      {"RANGE (c)", "range (c)"},
      {"LIST(Region)", "list (Region)"},
      {"  HASH  ( Id , Name )  ", "hash ( Id , Name )"},
      {"RANGE", "range"},
      {"ÉTÉ", "été"},
      {"(A)", " (A)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_head_before_paren(c.input), c.expected) << c.input;
}

TEST(FormatPartitionBound, Table) {
  // Key words are lowered outside the parentheses only, so MODULUS keeps its case while FROM and
  // TO don't. The single blank after "for values" turns into a tab: with two blanks the second
  // stays, and with nothing after the words no tab is added.
  const TextCase cases[] = {
      {"FOR VALUES FROM ('A') TO ('Z')", "for values\tfrom ('A') to ('Z')"},
      {"FOR VALUES IN ('Ab', 'Cd')", "for values\tin ('Ab', 'Cd')"},
      {"FOR VALUES WITH (MODULUS 4, REMAINDER 1)", "for values\twith (MODULUS 4, REMAINDER 1)"},
      {"DEFAULT", "default"},
      // Parentheses nest; a ")" or a key word inside quotes is text.
      {"FOR VALUES FROM ((A)) TO (B)", "for values\tfrom ((A)) to (B)"},
      {"FOR VALUES FROM ((A) TO B) TO (C)", "for values\tfrom ((A) TO B) to (C)"},
      {"FOR VALUES IN ('a)B', 'C')", "for values\tin ('a)B', 'C')"},
      {"FOR VALUES IN (\"x)Y\")", "for values\tin (\"x)Y\")"},
      // An unclosed "(" leaves the rest unchanged.
      {"FOR VALUES IN ('X'", "for values\tin ('X'"},
      {"FOR VALUES", "for values"},
      {"for values  x", "for values\t x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_partition_bound(c.input), c.expected) << c.input;
}

TEST(SqlQuotedPartEnd, Table) {
  // The search begins at offset at, and end is the offset just past the closing quote. An end
  // equal to at means that no quoted part begins there.
  struct Case {
    std::string text;
    size_t at;
    size_t end;
  };
  // In "'it''s' x" the doubled quote doesn't close the string, so it ends at 7. In "$q$ a $ $q$ x"
  // the lone dollar is content and the closing tag ends at 11. The character before the offset
  // counts too: the E at 3 in "typE'a'" belongs to a word and opens nothing. A part that is never
  // closed runs to the end of the text.
  const Case cases[] = {
      {"'it''s' x", 0, 7},
      // Backslash escapes in E'…' only; in a standard string the backslash is plain.
      {"E'a\\'b' x", 0, 7},
      {"'a\\' x", 0, 4},
      {"e'a' x", 0, 4},
      // An E or a dollar inside a word opens nothing; "$1" is a parameter.
      {"typE'a'", 3, 3},
      {"x$y$ z", 1, 1},
      {"$1 + 2", 0, 0},
      {"\"ta\"\"ble\".x", 0, 9},
      {"$q$ a $ $q$ x", 0, 11},
      {"$$a$$", 0, 5},
      // Not closed: to the end.
      {"'open", 0, 5},
      {"\"open", 0, 5},
      {"$a$open", 0, 7},
      {"abc", 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(sql_quoted_part_end(c.text, c.at), c.end) << c.text << " @ " << c.at;
}

TEST(ReplaceInCode, LeavesQuotedPartsAlone) {
  struct Case {
    std::string text, from, to;
    // Stops after the first match in code; matches inside quotes are passed over and don't use it
    // up, as the index named "i ON ONLY x" shows.
    bool first_only;
    std::string expected;
  };
  // Matches are taken from left to right without overlap, so replacing "aa" in "aaa" gives "ba".
  // An empty search text matches nothing and leaves the input as it is.
  const Case cases[] = {
      {"CREATE RULE r AS ON INSERT TO t WHERE x = ' WHERE ' DO  NOTHING", " WHERE ", " where ", false,
       "CREATE RULE r AS ON INSERT TO t where x = ' WHERE ' DO  NOTHING"},
      {"a  b 'c  d' \"e  f\" $$g  h$$ i  j", "  ", " ", false, "a b 'c  d' \"e  f\" $$g  h$$ i j"},
      {"CREATE INDEX \"i ON ONLY x\" ON ONLY s.t USING btree (a)", " ON ONLY ", " ON ", true,
       "CREATE INDEX \"i ON ONLY x\" ON s.t USING btree (a)"},
      {"x ON ONLY y ON ONLY z", " ON ONLY ", " ON ", true, "x ON y ON ONLY z"},
      {"EXCLUDE USING btree (a WITH =) WHERE ((b <> 'USING x'::text))", "USING ", "using ", false,
       "EXCLUDE using btree (a WITH =) WHERE ((b <> 'USING x'::text))"},
      // A match that runs into a quoted part is not replaced.
      {"a'b'", "a'", "x", false, "a'b'"},
      {"aaa", "aa", "b", false, "ba"},
      {"abc", "", "x", false, "abc"},
      {"no match here", " WHERE ", " where ", false, "no match here"},
      // Escape strings, tagged dollar quotes and quoted names hide a match too.
      {"x = E'a\\' WHERE ' WHERE y", " WHERE ", " where ", false, "x = E'a\\' WHERE ' where y"},
      {"$f$ WHERE $f$ WHERE \" WHERE \" WHERE z", " WHERE ", " where ", false,
       "$f$ WHERE $f$ where \" WHERE \" where z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replace_in_code(c.text, c.from, c.to, c.first_only), c.expected) << c.text;
}

// A cast is dropped when the whole expression is one string literal followed by a cast to the
// given type. Elsewhere the cast may decide the type of the expression, so it has to stay.
TEST(StripRedundantCast, Table) {
  struct Case {
    std::string expression;
    std::string type;
    std::string expected;
  };
  // The types are compared as written, so "character varying" is not "varchar" and "TEXT" is not
  // "text"; quotes around the names make no difference, as "Mood" shows. Blanks around the type
  // are ignored, but the one before the :: remains in the result. A :: inside quotes, dollar
  // quotes or brackets is not a cast of the whole expression.
  const Case cases[] = {
      {"'x'::text", "text", "'x'"},
      {"'x'::character varying", "varchar", "'x'::character varying"},
      {"'x'::character varying", "character varying", "'x'"},
      {"nextval('s'::regclass)", "regclass", "nextval('s'::regclass)"},
      // Only a string literal loses its cast: any other expression takes its type from it.
      {"0::bigint::int8", "int8", "0::bigint::int8"},
      {"ARRAY[]::uuid[]", "uuid[]", "ARRAY[]::uuid[]"},
      {"('now'::text)::date", "date", "('now'::text)::date"},
      {"(json_build_object('a', 1))::jsonb", "jsonb", "(json_build_object('a', 1))::jsonb"},
      {"'a'::text || 'b'::text", "text", "'a'::text || 'b'::text"},
      {"E'a\\\\b'::text", "text", "E'a\\\\b'"},
      {"E'it\\'s'::text", "text", "E'it\\'s'"},
      {"'1'::\"char\"", "\"char\"", "'1'"},
      {"0::bigint::int8", "bigint", "0::bigint::int8"},
      {"'a::b'", "b", "'a::b'"},
      {"\"a::b\"", "b", "\"a::b\""},
      {"$x$::$x$::text", "text", "$x$::$x$"},
      {"$$a::text$$", "text", "$$a::text$$"},
      {"$x$a::text", "text", "$x$a::text"},  // unterminated dollar quote: scan ends
      {"$1::text", "text", "$1::text"},      // "$1" opens no dollar quote, and is no literal
      {"ARRAY[1::int4]", "int4", "ARRAY[1::int4]"},
      {"'{}'::int4[]", "int4[]", "'{}'"},
      {"'a'::\"Mood\"", "Mood", "'a'"},
      {"'a'::public.\"Mood\"", "\"public\".\"Mood\"", "'a'"},
      {"'a'::\"public\".\"Mood\"", "public.Mood", "'a'"},
      {"'x' ::  text  ", "text", "'x' "},
      {"'x'::TEXT", "text", "'x'::TEXT"},
      {"now()", "timestamptz", "now()"},
      {"1 ::", "", "1 ::"},
      {"'' ::", "", "'' "},
      {"", "text", ""},
      {"'it''s'::text", "text", "'it''s'"},
      {"(a))::text", "text", "(a))::text"},  // unbalanced: depth below zero
  };
  // Both arguments are printed, because some expressions appear twice with different types and
  // different results.
  for (const auto& c : cases)
    EXPECT_EQ(strip_redundant_cast(c.expression, c.type), c.expected) << c.expression << " / " << c.type;
}

TEST(LowerUnicode, FullMapping) {
  // A capital sigma becomes the final form when a letter comes before it and none after it,
  // looking past characters such as an apostrophe; alone or at the start of a word it takes the
  // normal form. The byte length can change either way: U+0130 grows from two bytes to three, and
  // U+1E9E shrinks from three to two. Bytes that are not valid UTF-8 are copied while the letters
  // between them are still lowered. That literal is split because a hex escape would otherwise
  // swallow the A and B after it.
  const TextCase cases[] = {
      {"ABC xyz 123", "abc xyz 123"},
      {"ÄÖÜ ÀÉ", "äöü àé"},
      {"ДОМ", "дом"},
      {"\u0130", "i\u0307"},                                     // one character becomes two
      {"\u03a3", "\u03c3"},                                      // lone capital sigma
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // word-final sigma
      {"\u03a3\u0391", "\u03c3\u03b1"},                          // word-initial sigma
      {"\u0391\u03a3 \u0392", "\u03b1\u03c2 \u03b2"},
      {"\u0391\u03a3'", "\u03b1\u03c2'"},  // case-ignorable after the sigma
      {"\u0391'\u03a3\u0392", "\u03b1'\u03c3\u03b2"},
      {"\u1E9E", "\u00df"},          // capital sharp s
      {"\U00010400", "\U00010428"},  // outside the BMP
      {"\xff\xfe"
       "AB\xc3",
       "\xff\xfe"
       "ab\xc3"},  // ill-formed bytes kept
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_unicode(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace kt
