/*
 * Checks the functions that pg_dump SQL text is read with, from single UTF-8 characters up to
 * qualified names, literals and parenthesized lists. The middle layer is a scan that gives each
 * byte of a statement a code flag and a nesting depth; the keyword, parenthesis and comma searches
 * take that scan and answer with byte offsets or slices, so quoted text cannot mislead them. The
 * name readers work on plain text and hand back the unread rest, which lets a caller continue
 * where they stopped. Larger groups are parameterized tests whose case structs hold input and
 * expected result; failing calls are checked by their exact error chain.
 */
#include "dump/sql.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kt {
namespace {

using Pieces = std::vector<std::string_view>;

// ---------------------------------------------------------------------------------------------
// Characters

TEST(Characters, AlphanumericFollowsUnicodeProperties) {
  // The property is wider than letters and decimal digits: it takes in a superscript (²), a
  // fraction (½), a Roman numeral (Ⅻ), a titlecase digraph (ǅ) and even combining marks that
  // Unicode counts as alphabetic, U+0345 and U+0BBE.
  for (char32_t cp : {U'a', U'Z', U'0', U'é', U'ß', U'Ω', U'中', U'ǅ', U'ʰ', U'²', U'½', U'٣', U'Ⅻ',
                      U'\u0345', U'\u0BBE', U'\U0001D7CE', U'\U00020000'}) {
    EXPECT_TRUE(is_unicode_alphanumeric(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  // U+0300 is a combining mark too, but without the alphabetic property, so a test for marks as a
  // group would get one of the two lists wrong. `_` and `$` are refused here although both may
  // stand inside an SQL name; code that reads names has to allow them separately.
  for (char32_t cp : {U'_', U'$', U' ', U'-', U'\u00A0', U'€', U'–', U'“', U'\u0300', U'\u200B', U'\u3000',
                      U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    EXPECT_FALSE(is_unicode_alphanumeric(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(Characters, WhiteSpaceFollowsTheUnicodeProperty) {
  for (char32_t cp : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                      U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  // U+200B, U+180E and U+FEFF are invisible yet lack the White_Space property, so they do not
  // separate words.
  for (char32_t cp : {U'a', U'\0', U'\u200B', U'\u180E', U'\uFEFF'}) {
    EXPECT_FALSE(is_unicode_white_space(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(Characters, DecodesUtf8AndStepsOverIllFormedBytes) {
  // Byte offsets used below: `a` at 0, é at 1-2, the dash at 3-5, the emoji at 6-9, the stray 0xFF
  // at 10 and a lead byte with nothing after it at 11.
  std::string_view text = "a\xC3\xA9\xE2\x80\x93\xF0\x9F\x98\x80\xFF\xC3";
  EXPECT_EQ(utf8_char_at(text, 0).cp, U'a');
  EXPECT_EQ(utf8_char_at(text, 1).cp, U'é');
  EXPECT_EQ(utf8_char_at(text, 1).len, 2u);
  EXPECT_EQ(utf8_char_at(text, 3).cp, U'–');
  EXPECT_EQ(utf8_char_at(text, 6).cp, U'\U0001F600');
  EXPECT_EQ(utf8_char_at(text, 6).len, 4u);
  // An ill-formed byte reads as U+FFFD with length 1, so a loop that advances by `len` still moves
  // forward and meets the next byte on its own.
  EXPECT_EQ(utf8_char_at(text, 10).cp, U'\uFFFD');  // 0xFF
  EXPECT_EQ(utf8_char_at(text, 10).len, 1u);
  EXPECT_EQ(utf8_char_at(text, 11).len, 1u);  // truncated sequence
  EXPECT_EQ(utf8_char_at(text, 2).len, 1u);   // continuation byte
  // Reading backwards has to find the start of the sequence: the byte before offset 3 is a
  // continuation byte, and the character begins at 1.
  EXPECT_EQ(utf8_char_before(text, 3).cp, U'é');
  EXPECT_EQ(utf8_char_before(text, 10).cp, U'\U0001F600');
  EXPECT_EQ(utf8_char_before(text, 1).cp, U'a');
  EXPECT_EQ(utf8_char_before(text, 9).cp, U'\uFFFD');  // ends inside a sequence
}

TEST(Characters, DollarTags) {
  // The result includes both dollar signs, so the shortest tag is `$$` and an empty result can
  // stand for "no tag here" without ambiguity.
  EXPECT_EQ(dollar_tag_at("$$ x", 0), "$$");
  EXPECT_EQ(dollar_tag_at("x $body$ y", 2), "$body$");
  EXPECT_EQ(dollar_tag_at("$_1$", 0), "$_1$");
  EXPECT_EQ(dollar_tag_at("$1$", 0), "");    // starts with a digit
  EXPECT_EQ(dollar_tag_at("$a b$", 0), "");  // blank in the name
  EXPECT_EQ(dollar_tag_at("$ä$", 0), "$ä$");  // letters beyond ASCII too, as in PostgreSQL
  EXPECT_EQ(dollar_tag_at("$abc", 0), "");   // no closing $
  EXPECT_EQ(dollar_tag_at("$", 0), "");
  // The tag must begin exactly at the given offset; the function does not search ahead for the
  // `$$` at 1.
  EXPECT_EQ(dollar_tag_at("a$$", 0), "");
}

TEST(Characters, Words) {
  EXPECT_EQ(split_words("  CREATE\n\tTABLE\u00A0x  "), (Pieces{"CREATE", "TABLE", "x"}));
  EXPECT_EQ(split_words(" \u3000 "), Pieces{});
  EXPECT_EQ(trim_start_unicode("\u2028 \tx y "), "x y ");
  EXPECT_EQ(trim_end_unicode(" x y\u3000\n\u00A0"), " x y");
  EXPECT_EQ(trim_end_unicode("\u2029"), "");
  // The last byte of é must survive: trimming goes by whole characters, not by single bytes.
  EXPECT_EQ(trim_end_unicode("caf\xC3\xA9"), "caf\xC3\xA9");
}

// Only the 26 ASCII letters fold; every other byte, those of non-ASCII letters included,
// compares as it is.
TEST(Characters, AsciiCaseFolding) {
  EXPECT_TRUE(equal_ascii_fold("Select", "SELECT"));
  EXPECT_TRUE(equal_ascii_fold("a_1$", "A_1$"));
  // In UTF-8 the two letters are C3 89 and C3 A9, which differ by just the 0x20 bit. Folding by
  // setting that bit on every byte would make these texts equal.
  EXPECT_FALSE(equal_ascii_fold("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ, été
  EXPECT_FALSE(equal_ascii_fold("TABLE", "TABLES"));
  EXPECT_FALSE(equal_ascii_fold("[", "{"));  // 0x5B and 0x7B differ by the case bit
  EXPECT_TRUE(starts_with_ascii_fold("tablespace x", "TABLE"));
  EXPECT_FALSE(starts_with_ascii_fold("TAB", "TABLE"));
  EXPECT_TRUE(starts_with_ascii_fold("x", ""));
  // The literals are split before `e` because a hex escape takes every hex digit that follows;
  // written together, `\x9Fe` would be a single escape.
  EXPECT_EQ(ascii_upper_text("stra\xC3\x9F"
                             "e \xC3\xA4_z"),
            "STRA\xC3\x9F"
            "E \xC3\xA4_Z");
  // `@` and `[` are the neighbours of `A` and `Z` in ASCII, so this catches a letter range that is
  // off by one at either end.
  EXPECT_EQ(ascii_lower_text("NA\xC3\x8FVE @[Z]"), "na\xC3\x8Fve @[z]");
  EXPECT_TRUE(is_ascii_word_byte('_'));
  EXPECT_TRUE(is_ascii_word_byte('7'));
  // `$` is not a word byte although it can continue a name, so a word boundary test needs more
  // than this function; the `a$AS` case of FindKeyword depends on that.
  EXPECT_FALSE(is_ascii_word_byte('$'));
  // Where `char` is signed this byte is negative, so it also covers a lookup or comparison that
  // forgets the sign.
  EXPECT_FALSE(is_ascii_word_byte('\xC3'));
}

// ---------------------------------------------------------------------------------------------
// The statement scan

// The scan as two strings: "1"/"0" per byte for code, the depth digit per byte.
std::pair<std::string, std::string> render(const StatementScan& scan) {
  std::string code, depth;
  // Stops at the text's length and so leaves out the extra last entry of both arrays, which the
  // test checks by itself.
  for (size_t i = 0; i < scan.text.size(); ++i) {
    code += scan.code[i] ? '1' : '0';
    // One digit per byte works up to depth 9; a deeper case would need another rendering.
    depth += static_cast<char>('0' + scan.depth[i]);
  }
  return {code, depth};
}

struct ScanCase {
  std::string text;
  std::string code;
  std::string depth;
  // The depth after the last byte, above 0 when a parenthesis or bracket stays open.
  int final_depth;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its SQL
// text instead of dumping the struct's bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ScanStatement : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanStatement, MarksQuotedBytesAndDepth) {
  const ScanCase& c = GetParam();
  StatementScan scan = scan_statement(c.text);
  // Both arrays have one entry more than the text, so the position just past the end can be looked
  // up like any other. The sizes are asserted first because the checks below index up to that
  // entry.
  ASSERT_EQ(scan.code.size(), c.text.size() + 1);
  ASSERT_EQ(scan.depth.size(), c.text.size() + 1);
  EXPECT_EQ(render(scan), std::make_pair(c.code, c.depth)) << c.text;
  // The end position counts as code even when a quote is still open there: in `'a\'b'` the
  // backslash does not escape, the second quote closes the literal and the last one opens another
  // that never ends.
  EXPECT_TRUE(scan.code[c.text.size()]);
  EXPECT_EQ(scan.depth[c.text.size()], c.final_depth);
}

// Both parentheses of a pair carry the depth outside them. In `a('b')` the `(` at 1 has depth 0,
// the three bytes of the literal have 1, and the `)` at 5 has 0 again. Square brackets count the
// same way, so the `2` in `a[1][(2)]` is at depth 2. A dollar tag differs from a quote in that its
// first byte is already not code. `$1` opens no tag, because a tag cannot start with a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanStatement,
    testing::Values(
        // The opening quote is code, the closing quote is not.
        ScanCase{"a('b')", "111001", "001110", 0},
        // A doubled quote closes one part and opens the next.
        ScanCase{"'it''s'", "1000100", "0000000", 0}, ScanCase{"\"a(\"(", "10001", "00000", 1},
        // Dollar tags and their bodies are quoted, parentheses inside them do not count.
        ScanCase{"$a$x)$a$)", "000000001", "000000000", 0}, ScanCase{"($$)$$)", "1000001", "0111110", 0},
        ScanCase{"$1 + ($2)", "111111111", "000000110", 0},
        // A stray closing bracket never takes the depth below 0.
        ScanCase{")(", "11", "00", 1}, ScanCase{"a[1][(2)]", "111111111", "001001210", 0},
        // Backslash escapes in E'…' only.
        ScanCase{"E'a\\'b'", "1100000", "0000000", 0}, ScanCase{"'a\\'b'", "100011", "000000", 0}, ScanCase{"", "", "", 0}));

TEST(ScanStatement, DepthSaturatesInsteadOfWrapping) {
  // 70000 open parentheses exceed 65535, the largest value of 16 bits. Wrapping would end at 70000
  // - 65536 = 4464, and deep enough nesting could then come back to 0 and pass for top level.
  std::string text(70000, '(');
  StatementScan scan = scan_statement(text);
  EXPECT_EQ(scan.depth.back(), 65535);
}

struct KeywordCase {
  std::string text;
  std::string keyword;
  // Byte offset where the search begins; a keyword starting exactly there is found, as the case
  // with start 5 shows.
  size_t start;
  // Offset of the keyword's first byte, or nullopt when it does not occur as a whole word at depth
  // 0.
  std::optional<size_t> found;
};

void PrintTo(const KeywordCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class FindKeyword : public testing::TestWithParam<KeywordCase> {};

TEST_P(FindKeyword, FindsWholeWordsAtTopLevel) {
  const KeywordCase& c = GetParam();
  StatementScan scan = scan_statement(c.text);
  EXPECT_EQ(find_keyword(scan, c.keyword, c.start), c.found) << c.text << " / " << c.keyword;
}

// In `$$ AS $$ AS` the first AS, at 3, is quoted, so the answer is 9; in `(a AS b) AS c` the one
// at 3 is nested, and the answer is again 9. The blank inside `NOT NULL` is compared as a plain
// byte, so two blanks or a newline there do not match, unlike in StartsWithWords and SkipPhrase.
// An empty keyword finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindKeyword,
    testing::Values(
        KeywordCase{"SELECT a AS b", "AS", 0, 9}, KeywordCase{"select a as b", "AS", 0, 9},
        KeywordCase{"x ASC", "AS", 0, std::nullopt}, KeywordCase{"HAS AS", "AS", 0, 4},
        KeywordCase{"x AS", "AS", 0, 2}, KeywordCase{"AS", "as", 0, 0}, KeywordCase{"'AS' AS", "AS", 0, 5},
        KeywordCase{"\"AS\" AS", "AS", 0, 5}, KeywordCase{"$$ AS $$ AS", "AS", 0, 9},
        KeywordCase{"$t$ AS $t$", "AS", 0, std::nullopt}, KeywordCase{"(a AS b) AS c", "AS", 0, 9},
        KeywordCase{"[AS] AS", "AS", 0, 5}, KeywordCase{"a_AS AS", "AS", 0, 5},
        KeywordCase{"AS1 AS", "AS", 0, 4}, KeywordCase{"AS x AS", "AS", 1, 5},
        KeywordCase{"AS x AS", "AS", 5, 5}, KeywordCase{"A", "AS", 0, std::nullopt},
        KeywordCase{"NOT  NULL", "NOT NULL", 0, std::nullopt}, KeywordCase{"x not null", "NOT NULL", 0, 2},
        KeywordCase{"NOT\nNULL", "NOT NULL", 0, std::nullopt},
        // The parts of a name are never keywords: a keyword joined to a name by "."
        // or continuing it ("$" and Unicode letters belong to names too).
        KeywordCase{"a.AS(x)", "AS", 0, std::nullopt}, KeywordCase{"owner.t OWNER TO x", "OWNER", 0, 8},
        KeywordCase{"public.storage STORAGE", "STORAGE", 0, 15},
        KeywordCase{"\xC3\xA9"
                    "AS",
                    "AS", 0, std::nullopt},
        KeywordCase{"a$AS", "AS", 0, std::nullopt},
        KeywordCase{"x\xC2\xA0"
                    "AS",
                    "AS", 0, 3},
        // A dollar-quoted body may follow a keyword directly.
        KeywordCase{"AS$$x$$", "AS", 0, 0}, KeywordCase{"x", "", 0, std::nullopt}));

TEST(FindOpenParen, FirstTopLevelParenthesis) {
  // The scan may be a temporary here because the result is an offset, not a view into the scan.
  auto find = [](std::string_view text) { return find_open_paren(scan_statement(text)); };
  // The parentheses at 4, 9 and 14 sit inside a literal, a quoted name and a dollar-quoted body;
  // the first that counts is at 18.
  EXPECT_EQ(find("f 'a(' \"b(\" $$($$ (x)"), 18u);
  // The `(` at 2 is code, but the square bracket puts it at depth 1, so the search goes on to 7.
  EXPECT_EQ(find("a[(1)] (b)"), 7u);
  EXPECT_EQ(find("abc"), std::nullopt);
  EXPECT_EQ(find(""), std::nullopt);
}

TEST(MatchingParen, FindsTheParenthesisAtTheSameDepth) {
  std::string_view text = "(a (b) ')' \")\" c) d";
  StatementScan scan = scan_statement(text);
  // The `)` at 5 closes the inner pair and those at 8 and 12 are quoted, which leaves 16 as the
  // partner of 0. The second argument is the offset of an open parenthesis.
  EXPECT_EQ(matching_paren(scan, 0), 16u);
  EXPECT_EQ(matching_paren(scan, 3), 5u);
}

TEST(MatchingParen, UnbalancedParentheses) {
  // The last text does contain a `)`, but inside a dollar-quoted body, so the parenthesis at 0 has
  // no partner.
  for (std::string_view text : {"(a (b)", "(a ')'", "(", "(a $$)$$"}) {
    auto found = matching_paren(scan_statement(text), 0);
    ASSERT_FALSE(found.has_value()) << text;
    EXPECT_EQ(found.error().chain(), std::vector<std::string>{"unbalanced parentheses"});
  }
}

struct SplitCase {
  std::string text;  // the list is between the first "(" and the last ")"
  std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class SplitTopLevel : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTopLevel, CutsAtTheCommasOfTheRange) {
  const SplitCase& c = GetParam();
  StatementScan scan = scan_statement(c.text);
  // These searches ignore quoting, so a new case must not have a quoted `(` before its list or a
  // quoted `)` after it.
  size_t open = c.text.find('(');
  size_t close = c.text.rfind(')');
  std::vector<std::string> pieces;
  // The pieces come back as views; they are copied into strings because vectors of the two types
  // do not compare.
  for (std::string_view piece : split_top_level(scan, open + 1, close)) pieces.emplace_back(piece);
  EXPECT_EQ(pieces, c.pieces) << c.text;
}

// A blank range gives no pieces at all, but each comma separates two, even empty ones: `(a,)`
// gives `a` and an empty piece. Pieces are trimmed of Unicode white space. In `x, ((a, b), c), y`
// the range begins at 4 with depth 1, so the comma at 6, depth 2, is kept and the one at 10, depth
// 1, cuts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTopLevel,
    testing::Values(SplitCase{"(a, b)", {"a", "b"}}, SplitCase{"()", {}}, SplitCase{"(  )", {}},
                    SplitCase{"( a )", {"a"}}, SplitCase{"(a,)", {"a", ""}}, SplitCase{"(,)", {"", ""}},
                    SplitCase{"(a,,b)", {"a", "", "b"}},
                    SplitCase{"(f(a, b), 'x,y', \"c,d\", $$e,f$$, g[1,2], 'it''s, ok')",
                              {"f(a, b)", "'x,y'", "\"c,d\"", "$$e,f$$", "g[1,2]", "'it''s, ok'"}},
                    SplitCase{"(\u00A0a\u3000,\n\tb )", {"a", "b"}},
                    // Inside a nested list the depth of the range's start decides.
                    SplitCase{"x, ((a, b), c), y", {"(a, b)", "c"}}));

TEST(SplitTopLevel, RangeAtDepthZero) {
  std::string_view text = "a, (b, c), d";
  StatementScan scan = scan_statement(text);
  EXPECT_EQ(split_top_level(scan, 0, text.size()), (Pieces{"a", "(b, c)", "d"}));
  // An empty range yields no pieces, like an empty pair of parentheses.
  EXPECT_EQ(split_top_level(scan, 3, 3), Pieces{});
}

// ---------------------------------------------------------------------------------------------
// Names and literals

struct IdentCase {
  std::string text;
  std::string ident;
  // What is left after the name; blanks before the name are gone from it, blanks after the name
  // stay.
  std::string rest;
};

void PrintTo(const IdentCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ReadIdent : public testing::TestWithParam<IdentCase> {};

TEST_P(ReadIdent, ReadsOneIdentifier) {
  const IdentCase& c = GetParam();
  IdentRead read = read_ident(c.text);
  EXPECT_EQ(read.ident, c.ident) << c.text;
  EXPECT_EQ(read.rest, c.rest) << c.text;
}

// Unquoted names keep their case, and one that starts with a digit is accepted. An unclosed quoted
// name runs to the end of the text, with its doubled quotes still halved. An empty `ident` can
// mean either that no name was there or that `""` was read; in the first case `rest` still begins
// with the byte that stopped the read, as in `(x`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIdent,
    testing::Values(IdentCase{"\"a\"\"b\".c", "a\"b", ".c"},
                    IdentCase{"MixedCase other", "MixedCase", " other"}, IdentCase{"(x", "", "(x"},
                    IdentCase{"  \n name.", "name", "."}, IdentCase{"", "", ""}, IdentCase{" \t ", "", ""},
                    IdentCase{"  ;x", "", ";x"}, IdentCase{"\"unclosed\"\"x", "unclosed\"x", ""},
                    IdentCase{"\"\"", "", ""}, IdentCase{"\"\"\"\"", "\"", ""},
                    IdentCase{"\"a b\" c", "a b", " c"}, IdentCase{"a$b_1 x", "a$b_1", " x"},
                    IdentCase{"1abc+2", "1abc", "+2"}, IdentCase{"données.t", "données", ".t"},
                    IdentCase{"x\u00A0y", "x", "\u00A0y"}, IdentCase{"\u3000\"Größe\"(", "Größe", "("},
                    IdentCase{"naïve–x", "naïve", "–x"}));

TEST(ReadIdent, RestIsASliceOfTheInput) {
  std::string_view text = "public.t (a)";
  IdentRead read = read_ident(text);
  // Comparing addresses, not contents, pins down that `rest` points into the input, so a caller
  // can compute how far it has read. `public` is 6 bytes; the quoted name below takes 3 with its
  // quotes.
  EXPECT_EQ(read.rest.data(), text.data() + 6);
  std::string_view quoted = "\"x\"";
  EXPECT_EQ(read_ident(quoted).rest.data(), quoted.data() + 3);
}

TEST(ReadQualified, SchemaOnlyWhenADotFollowsDirectly) {
  auto check = [](std::string_view text, std::optional<std::string> schema, std::string name,
                  std::string_view rest) {
    QualifiedRead read = read_qualified(text);
    EXPECT_EQ(read.schema, schema) << text;
    EXPECT_EQ(read.name, name) << text;
    EXPECT_EQ(read.rest, rest) << text;
  };
  check("public.t rest", "public", "t", " rest");
  check("\"S\".\"n\"(x)", "S", "n", "(x)");
  // A blank before the dot ends the name, so `public` counts as bare and the dot stays in the
  // rest.
  check("public .t", std::nullopt, "public", " .t");
  // After the dot a blank does no harm, since reading an identifier skips leading white space.
  check("public. t", "public", "t", "");
  check("t", std::nullopt, "t", "");
  // At most two parts are read, from the left, and the rest keeps `.c`. SplitQualified cuts the
  // same text at its last dot instead, into `a.b` and `c`.
  check("a.b.c", "a", "b", ".c");
  // The schema is set although the name is empty; the caller has to check for this, as the `s.`
  // case of ReadObjectName does.
  check("s.(x)", "s", "", "(x)");
}

TEST(UnquoteIdent, RemovesQuotesOnlyAroundTheWholeText) {
  EXPECT_EQ(unquote_ident(" \"a\"\"b\" "), "a\"b");
  EXPECT_EQ(unquote_ident("abc"), "abc");
  EXPECT_EQ(unquote_ident("  MiXed \n"), "MiXed");
  // A single quote character cannot be both the opening and the closing one, so it stays.
  EXPECT_EQ(unquote_ident("\""), "\"");
  EXPECT_EQ(unquote_ident("\"\""), "");
  // An unclosed quote is kept here, whereas `read_ident` drops it and reads to the end.
  EXPECT_EQ(unquote_ident("\"a"), "\"a");
  // The first and last quotes go without a look at what lies between, so a qualified name has to
  // be split before its parts are unquoted.
  EXPECT_EQ(unquote_ident("\"a\".\"b\""), "a\".\"b");
}

TEST(SplitQualified, SplitsAtTheLastDotOutsideQuotes) {
  auto check = [](std::string_view text, std::optional<std::string> schema, std::string name) {
    EXPECT_EQ(split_qualified(text), (QualifiedName{std::move(schema), std::move(name)})) << text;
  };
  check("\"pg_catalog\".\"default\"", "pg_catalog", "default");
  check("\"a.b\".c", "a.b", "c");
  check("\"s\".\"x.y\"", "s", "x.y");
  check("a.b.c", "a.b", "c");
  check("plain", std::nullopt, "plain");
  check("  public.t  ", "public", "t");
  // Single quotes protect a dot just as double quotes do.
  check("'a.b'", std::nullopt, "'a.b'");
  check(" \"Odd \"\"Name\"\".x\".\"Tab;le\" ", "Odd \"Name\".x", "Tab;le");
  // The doubled quote does not end the name, so the dot after it is still quoted and the whole
  // text is one name.
  check("\"a\"\".b\"", std::nullopt, "a\".b");
}

TEST(StringLiteral, ValueOfAQuotedLiteral) {
  auto value = [](std::string_view text) {
    auto result = string_literal(text);
    EXPECT_TRUE(result.has_value()) << text;
    // The fallback text turns an unexpected error into an ordinary mismatch, so the checks after
    // it still run.
    return result.value_or("<error>");
  };
  EXPECT_EQ(value("'abc'"), "abc");
  EXPECT_EQ(value("'it''s'"), "it's");
  EXPECT_EQ(value("''''"), "'");
  // With the E prefix, backslash and `n` become a newline; the same body without the prefix, on
  // the next line, keeps both characters.
  EXPECT_EQ(value("E'a\\nb'"), "a\nb");
  EXPECT_EQ(value("'a\\nb'"), "a\\nb");
  EXPECT_EQ(value("N'x'"), "x");
  EXPECT_EQ(value("e'x'"), "x");
  EXPECT_EQ(value("  'x'\n"), "x");
  EXPECT_EQ(value("''"), "");
  EXPECT_EQ(value("'naïve – “q”'"), "naïve – “q”");
  EXPECT_EQ(value("'multi\nline'"), "multi\nline");
}

TEST(StringLiteral, OtherShapesFail) {
  // `shown` is the text as the message quotes it, trimmed of outer blanks. `'a' 'b'` begins and
  // ends with a quote yet is refused, so looking at the first and last byte is not enough: the
  // literal must close at the end of the text. In `E'` the one quote cannot serve as both ends,
  // and bit and hex strings (B, X) are not accepted as text.
  for (auto [text, shown] : std::vector<std::pair<std::string_view, std::string_view>>{{"abc", "abc"},
                                                                                       {" 'abc ", "'abc"},
                                                                                       {"'", "'"},
                                                                                       {"E'", "E'"},
                                                                                       {"E", "E"},
                                                                                       {"", ""},
                                                                                       {"\"x\"", "\"x\""},
                                                                                       {"B'101'", "B'101'"},
                                                                                       {"X'1F'", "X'1F'"},
                                                                                       {"'a' 'b'", "'a' 'b'"},
                                                                                       {"'a' x", "'a' x"}}) {
    auto result = string_literal(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().chain(),
              std::vector<std::string>{"expected a quoted string literal, got: " + std::string(shown)});
  }
}

struct WordsCase {
  std::string statement;
  std::string phrase;
  bool matches;
};

void PrintTo(const WordsCase& c, std::ostream* os) {
  *os << '"' << c.statement << '"';
}

class StartsWithWords : public testing::TestWithParam<WordsCase> {};

TEST_P(StartsWithWords, ComparesWholeWords) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(starts_with_words(c.statement, c.phrase), c.matches) << c.statement << " / " << c.phrase;
}

// Words are divided by white space alone, so in `CREATE TABLE(a int)` the second word is `TABLE(a`
// and does not match. `ſ` has `S` as its Unicode uppercase, but letters fold in ASCII only. An
// empty phrase matches any statement.
INSTANTIATE_TEST_SUITE_P(Cases, StartsWithWords,
                         testing::Values(WordsCase{"CREATE TABLE public.t", "CREATE TABLE", true},
                                         WordsCase{"create\n\ttable x", "CREATE TABLE", true},
                                         WordsCase{"CREATE TABLES x", "CREATE TABLE", false},
                                         WordsCase{"CREATE UNLOGGED TABLE x", "CREATE TABLE", false},
                                         WordsCase{"COPYALL x", "COPY", false},
                                         WordsCase{"copy x", "COPY", true},
                                         WordsCase{"CREATE", "CREATE TABLE", false},
                                         WordsCase{"CREATE TABLE", "CREATE TABLE", true},
                                         WordsCase{"  ALTER\u00A0ROLE x", "ALTER ROLE", true},
                                         WordsCase{"CREATE TABLE(a int)", "CREATE TABLE", false},
                                         WordsCase{"ſet x", "SET", false}, WordsCase{"", "SET", false},
                                         WordsCase{"anything", "", true}));

TEST(ReadObjectName, BothPartsMustBeThere) {
  auto read = read_object_name("  \"Sales\".\"Q1\" (a int)");
  ASSERT_TRUE(read.has_value()) << read.error().one_line();
  EXPECT_EQ(read->schema, "Sales");
  EXPECT_EQ(read->name, "Q1");
  EXPECT_EQ(read->rest, " (a int)");

  // Two different messages: a name with no dot directly after it is reported as bare, while a dot
  // with an empty part on either side gives the shorter text. Empty input counts as bare, with
  // nothing between the backticks.
  for (auto [text, message] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"t (a int)",
            "expected a schema-qualified name, got the bare `t` (a pg_dump stream qualifies every "
            "reference)"},
           {"s .t",
            "expected a schema-qualified name, got the bare `s` (a pg_dump stream qualifies every "
            "reference)"},
           {"s.", "expected a schema-qualified name, got `s.`"},
           {"\"\".t", "expected a schema-qualified name, got `.t`"},
           {"",
            "expected a schema-qualified name, got the bare `` (a pg_dump stream qualifies every "
            "reference)"}}) {
    auto failed = read_object_name(text);
    ASSERT_FALSE(failed.has_value()) << text;
    EXPECT_EQ(failed.error().chain(), std::vector<std::string>{std::string(message)}) << text;
  }
}

TEST(ParenList, FirstTopLevelListAndItsEnd) {
  auto list = paren_list("f '(' \"(\" (a, (b)) c", "thing");
  ASSERT_TRUE(list.has_value()) << list.error().one_line();
  // The `(` at 3 and at 7 are quoted, so the list opens at 10; the `)` at 16 belongs to `(b)`, and
  // the list closes at 17.
  EXPECT_EQ(list->open, 10u);
  EXPECT_EQ(list->close, 17u);
  // The scan is returned with the offsets, so the list can be cut into its items without a second
  // scan, from `open + 1` to `close`.
  EXPECT_EQ(list->scan.text, "f '(' \"(\" (a, (b)) c");

  // The second argument serves to word this error; an unclosed list, below, gives the plain
  // message of `matching_paren` without it.
  auto none = paren_list("abc '('", "thing");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().chain(), std::vector<std::string>{"expected a parenthesized thing list"});
  auto open = paren_list("x (a, (b)", "thing");
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().chain(), std::vector<std::string>{"unbalanced parentheses"});
}

// The parsers step over a statement's leading words word by word: any case, any white space
// between them; a statement that does not begin with them is refused, never cut inside a word.
TEST(SkipPhrase, StepsOverTheLeadingWords) {
  struct Case {
    std::string_view text;
    std::string_view phrase;
    // nullopt means the statement is refused; an empty view means the words matched and nothing
    // follows them.
    std::optional<std::string_view> rest;
  };
  const Case cases[] = {
      {"CREATE SCHEMA s AUTHORIZATION r", "CREATE SCHEMA", "s AUTHORIZATION r"},
      {"create schema\n\u00A0s", "CREATE SCHEMA", "s"},
      {"CREATE  \tSCHEMA s", "CREATE SCHEMA", "s"},
      {"CREATE SCHEMA", "CREATE SCHEMA", ""},
      {"CREATE SCHEMA \xC3\xA9", "CREATE SCHEMA", "\xC3\xA9"},
      {"ONLY s.t", "ONLY", "s.t"},
      {"IF NOT\nEXISTS s.t", "IF NOT EXISTS", "s.t"},
      // A name that merely begins like the words is not them.
      {"ONLYx.t", "ONLY", std::nullopt},
      {"if.t", "IF NOT EXISTS", std::nullopt},
      {"if not", "IF NOT EXISTS", std::nullopt},
      {"CREATE", "CREATE SCHEMA", std::nullopt},
      {"CREATE SCHEM\xC3\xA9 x", "CREATE SCHEMA", std::nullopt},
      {"CREATE\xC2\xA0SCHEMAx", "CREATE SCHEMA", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both functions must agree on each case: `after_words` reports a mismatch as nullopt,
    // `skip_phrase` turns the same mismatch into an error that quotes the phrase.
    EXPECT_EQ(after_words(c.text, c.phrase), c.rest);
    auto skipped = skip_phrase(c.text, c.phrase);
    if (c.rest) {
      ASSERT_TRUE(skipped.has_value()) << skipped.error().one_line();
      EXPECT_EQ(*skipped, *c.rest);
    } else {
      ASSERT_FALSE(skipped.has_value());
      EXPECT_EQ(skipped.error().chain(),
                std::vector<std::string>{fmt::format("expected the leading words `{}`", c.phrase)});
    }
  }
}

TEST(RequireQualified, BareNameFails) {
  // Called in three forms in this test: with a schema and a name, with the result of
  // `split_qualified`, and with that of `read_qualified`. Each gives a schema and name pair on
  // success.
  auto ok = require_qualified(std::optional<std::string>("public"), "t");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, std::make_pair(std::string("public"), std::string("t")));

  auto bare = require_qualified(split_qualified("t"));
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(
      bare.error().chain(),
      std::vector<std::string>{
          "expected a schema-qualified name, got the bare `t` (a pg_dump stream qualifies every reference)"});

  // The unread ` x` is not part of the result, so a caller that needs the rest must take it from
  // the `read_qualified` result itself.
  auto read = require_qualified(read_qualified("\"Sch\".\"T\" x"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, std::make_pair(std::string("Sch"), std::string("T")));
}

}  // namespace
}  // namespace kt
