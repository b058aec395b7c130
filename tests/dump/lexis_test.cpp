// The SQL token cursor and every reader of SQL text built on it, fed the same quoted parts and
// comments: each must see a quoted part or comment end where PostgreSQL ends it.
#include "base/lexis.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "base/console.h"
#include "dump/expressions.h"
#include "dump/reader.h"
#include "dump/sql.h"
#include "output/statements.h"
#include "sql/format.h"

namespace kt {
namespace {

struct LexCase {
  const char* name;
  // Begins with the quoted part or comment under test, and is nothing else; every case holds
  // a ";", a "(", the word WHERE and the word password inside it, which a reader that ends it
  // too early would act on.
  std::string part;
  TokenKind kind;
  bool closed = true;
  // A string as secret redaction reads it, where a backslash always escapes: closed or not.
  std::optional<bool> closed_for_redaction = std::nullopt;
  // A quoted name: the name it gives.
  std::string quoted_name = "";
};

const LexCase kCases[] = {
    {"StandardStringWithDoubledQuote", "'it''s; WHERE (password '", TokenKind::kString},
    {"StandardStringBackslashIsPlain", "'a; WHERE (password \\'", TokenKind::kString, true, false},
    {"EscapeStringWithEscapedQuote", "E'it\\'s; WHERE (password '", TokenKind::kString},
    {"EscapeStringWithDoubledQuoteAndEscapedBackslash", "e'it''s; WHERE (password \\\\'", TokenKind::kString},
    {"EscapeStringEndingInAnEscapedQuote", "E'a; WHERE (password \\'", TokenKind::kString, false},
    {"UnicodeString", "U&'d\\0061t''s; WHERE (password '", TokenKind::kString},
    {"BitString", "B'1; WHERE (password '", TokenKind::kString},
    {"UnterminatedString", "'it''s; WHERE (password ", TokenKind::kString, false},
    {"DollarQuoteWithTag", "$fn$ $$ ' \" -- /* ; WHERE (password $fn$", TokenKind::kDollarString},
    {"DollarQuoteWithNestedTag", "$a$ $b$ ' $b$ ; WHERE (password $a$", TokenKind::kDollarString},
    {"DollarQuoteWithNonAsciiTag", "$\xC3\xA4$ ' ; WHERE (password $\xC3\xA4$", TokenKind::kDollarString},
    {"DollarQuoteClosedByTheSameTagOnly", "$a$ ' $A$ ; WHERE (password $a$", TokenKind::kDollarString},
    {"UnterminatedDollarQuote", "$q$ ' ; WHERE (password $Q$", TokenKind::kDollarString, false},
    {"NestedBlockComment", "/* a /* */ ' ; WHERE (password */", TokenKind::kBlockComment},
    {"UnterminatedNestedBlockComment", "/* a /* b */ ' ; WHERE (password ", TokenKind::kBlockComment, false},
    {"LineComment", "-- ' \" $$ /* ; WHERE (password ", TokenKind::kLineComment},
    {"QuotedNameWithDoubledQuote", "\"a\"\"; WHERE (password \"", TokenKind::kQuotedName, true, std::nullopt,
     "a\"; WHERE (password "},
    {"UnicodeQuotedName", "U&\"d\\0061t; WHERE (password \"", TokenKind::kQuotedName, true, std::nullopt,
     "d\\0061t; WHERE (password "},
    {"UnterminatedQuotedName", "\"a\"\" ' ; WHERE (password ", TokenKind::kQuotedName, false, std::nullopt,
     "a\" ' ; WHERE (password \n= zed)"},
};

enum class User { kCursor, kDumpReader, kStatementScan, kGrouping, kRuleLayout, kExpressionTokens, kRedaction };

const User kUsers[] = {User::kCursor,     User::kDumpReader,       User::kStatementScan, User::kGrouping,
                       User::kRuleLayout, User::kExpressionTokens, User::kRedaction};

std::string user_name(User user) {
  switch (user) {
    case User::kCursor:
      return "Cursor";
    case User::kDumpReader:
      return "DumpReader";
    case User::kStatementScan:
      return "StatementScan";
    case User::kGrouping:
      return "Grouping";
    case User::kRuleLayout:
      return "RuleLayout";
    case User::kExpressionTokens:
      return "ExpressionTokens";
    case User::kRedaction:
      return "Redaction";
  }
  return "";
}

void PrintTo(const LexCase& c, std::ostream* os) {
  *os << c.name;
}

class EveryReaderOfSql : public testing::TestWithParam<std::tuple<LexCase, User>> {};

TEST_P(EveryReaderOfSql, EndsQuotedPartsAndCommentsWherePostgresDoes) {
  const auto& [c, user] = GetParam();
  // Each reader sees the part followed by a line feed and more SQL, which it reads as SQL only
  // when the part is closed.
  switch (user) {
    case User::kCursor: {
      const std::string text = c.part + "\nWHERE x";
      SqlCursor cursor(text);
      const Token token = cursor.next();
      EXPECT_EQ(token.kind, c.kind);
      EXPECT_EQ(token.start, 0u);
      EXPECT_EQ(token.end, c.closed ? c.part.size() : text.size());
      EXPECT_EQ(token.closed, c.closed);
      EXPECT_EQ(cursor.pos(), token.end);
      break;
    }
    case User::kDumpReader: {
      const std::string input = "SELECT " + c.part + "\nWHERE x;\nSELECT 2;\n";
      Result<std::vector<DumpStatement>> statements = split_dump_statements(input);
      if (c.closed) {
        ASSERT_TRUE(statements.has_value()) << statements.error().chain().front();
        // A comment is left out, a line comment with its line feed.
        const std::string first = c.kind == TokenKind::kLineComment    ? "SELECT WHERE x"
                                  : c.kind == TokenKind::kBlockComment ? "SELECT \nWHERE x"
                                                                       : "SELECT " + c.part + "\nWHERE x";
        EXPECT_EQ(*statements, (std::vector<DumpStatement>{{first, 1}, {"SELECT 2", 3}}));
      } else {
        ASSERT_FALSE(statements.has_value());
        EXPECT_NE(statements.error().chain().front().find("dump line 1: unterminated"), std::string::npos)
            << statements.error().chain().front();
      }
      break;
    }
    case User::kStatementScan: {
      const std::string text = c.part + "\nWHERE x";
      const StatementScan scan = scan_statement(text);
      EXPECT_EQ(find_keyword(scan, "WHERE"), c.closed ? std::optional<size_t>(c.part.size() + 1) : std::nullopt);
      EXPECT_EQ(scan.depth.back(), 0);
      EXPECT_FALSE(scan.code[c.part.size() - 1]);
      break;
    }
    case User::kGrouping: {
      // Two statements of different keys get a blank line between them, once the first has ended.
      const std::string input = "alter " + c.part + "\n;\ncomment on x;\n";
      const std::string expected = c.closed ? "alter " + c.part + "\n;\n\ncomment on x;\n" : input;
      EXPECT_EQ(group_statements(input), expected);
      break;
    }
    case User::kRuleLayout: {
      const std::string text = c.part + "\nWHERE x";
      EXPECT_EQ(replace_in_code(text, "WHERE", "where"), c.closed ? c.part + "\nwhere x" : text);
      break;
    }
    case User::kExpressionTokens: {
      std::set<std::string> names;
      if (!c.quoted_name.empty()) names.insert(c.quoted_name);
      if (c.closed) names.insert("zed");
      EXPECT_EQ(expression_column_names("(" + c.part + "\n= zed)"), names);
      break;
    }
    case User::kRedaction: {
      if (c.kind == TokenKind::kString || c.kind == TokenKind::kDollarString) {
        // A literal not closed on its line is redacted to the line end.
        const bool closed = c.closed_for_redaction.value_or(c.closed);
        EXPECT_EQ(redact_secrets("ALTER ROLE r PASSWORD " + c.part + " LOGIN\nnext"),
                  closed ? "ALTER ROLE r PASSWORD <redacted> LOGIN\nnext" : "ALTER ROLE r PASSWORD <redacted>\nnext");
      } else {
        // A name or a comment is no secret, though it holds the word password.
        const std::string text = "note " + c.part + " LOGIN\nnext";
        EXPECT_EQ(redact_secrets(text), text);
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryReaderOfSql, testing::Combine(testing::ValuesIn(kCases), testing::ValuesIn(kUsers)),
                         [](const testing::TestParamInfo<EveryReaderOfSql::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  user_name(std::get<1>(info.param));
                         });

// What the cursor gives besides quoted parts and comments: words, numbers and the other bytes,
// in runs cut at the stops.
TEST(SqlCursor, WordsNumbersAndRuns) {
  const std::string_view text = "a$b$ 1.5e3 x$1, E 'q' typE'z' $1;";
  constexpr TokenStops stops(";,");
  SqlCursor cursor(text, 0, stops);
  std::vector<std::pair<TokenKind, std::string_view>> tokens;
  while (!cursor.done()) {
    const Token token = cursor.next();
    tokens.emplace_back(token.kind, token.text(text));
  }
  using K = TokenKind;
  const std::vector<std::pair<TokenKind, std::string_view>> expected = {
      {K::kWord, "a$b$"},  {K::kOther, " "},    {K::kNumber, "1.5e3"}, {K::kOther, " "},
      {K::kWord, "x$1"},   {K::kOther, ","},    {K::kOther, " "},      {K::kWord, "E"},
      {K::kOther, " "},    {K::kString, "'q'"}, {K::kOther, " "},      {K::kWord, "typE"},
      {K::kString, "'z'"}, {K::kOther, " $"},   {K::kNumber, "1"},     {K::kOther, ";"},
  };
  EXPECT_EQ(tokens, expected);
}

}  // namespace
}  // namespace kt
