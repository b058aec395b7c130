#include "base/error.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace kt {
namespace {

Error chain(std::vector<std::string> messages) {
  Error e(messages.back());
  for (size_t i = messages.size() - 1; i-- > 0;) e.add_context(messages[i]);
  return e;
}

TEST(ErrorReport, Layouts) {
  struct Case {
    std::vector<std::string> chain;
    std::string report;
  };
  const Case cases[] = {
      {{"no causes"}, "Error: no causes\n"},
      {{"outer", "inner"}, "Error: outer\n\nCaused by:\n    inner\n"},
      {{"outer", "line one\nline two"}, "Error: outer\n\nCaused by:\n    line one\n    line two\n"},
      {{"outer", "a", "b"}, "Error: outer\n\nCaused by:\n    0: a\n    1: b\n"},
      {{"outer", "a\nmore", "b", "c"},
       "Error: outer\n\nCaused by:\n    0: a\n       more\n    1: b\n    2: c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(chain(c.chain).report(), c.report);
}

TEST(ErrorReport, OneLineJoinsWithColons) {
  EXPECT_EQ(chain({"a", "b", "c"}).one_line(), "a: b: c");
  EXPECT_EQ(chain({"a"}).one_line(), "a");
}

Result<int> failing() {
  return fail("inner");
}
Result<int> wrapped() {
  int v = KT_TRY_CTX(failing(), "outer");
  return v;
}

TEST(ErrorReport, TryAddsContext) {
  auto r = wrapped();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().one_line(), "outer: inner");
}

TEST(ErrorReport, EveryMessageIsBounded) {
  // A message that quotes a huge input whole is cut at a character boundary, with an ellipsis.
  struct Case {
    const char* what;
    std::string message;
    std::string kept;  // the message as kept, when it is short enough to write out
  };
  const std::string huge_word(4 * 1024 * 1024, 'x');
  const Case cases[] = {
      {"short", "cannot read `x`", "cannot read `x`"},
      {"exactly the bound", std::string(kMaxErrorMessageBytes, 'a'), std::string(kMaxErrorMessageBytes, 'a')},
      {"a 4 MB word", "unknown replica identity `" + huge_word + "`", ""},
      {"cut inside a character", std::string(kMaxErrorMessageBytes - 1, 'a') + "\u00e9\u00e9", ""},
  };
  for (const auto& c : cases) {
    for (bool as_context : {false, true}) {
      Error error = as_context ? Error("inner").add_context(c.message) : Error(c.message);
      const std::string& kept = error.message();
      if (!c.kept.empty()) {
        EXPECT_EQ(kept, c.kept) << c.what;
        continue;
      }
      EXPECT_LE(kept.size(), kMaxErrorMessageBytes + 3) << c.what;
      EXPECT_TRUE(kept.ends_with("\u2026")) << c.what;
      EXPECT_TRUE(is_valid_utf8(kept)) << c.what;
      EXPECT_TRUE(c.message.starts_with(kept.substr(0, kept.size() - 3))) << c.what;
    }
  }
}

TEST(Text, ExcerptCutsAtACharacterCount) {
  struct Case {
    std::string text;
    size_t max_chars;
    std::string shown;
  };
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9\u2026"},
      {"a\nb c", 3, "a\nb\u2026"},
      {std::string(kExcerptChars, 'w'), kExcerptChars, std::string(kExcerptChars, 'w')},
      {std::string(kExcerptChars + 1, 'w'), kExcerptChars, std::string(kExcerptChars, 'w') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.text, c.max_chars), c.shown) << c.text;
  EXPECT_EQ(excerpt(std::string(1000, 'w')), std::string(kExcerptChars, 'w') + "\u2026");
}

TEST(Text, TrimAndUtf8) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 a b\t\xC2\xA0"), "a b");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("caf\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace kt
