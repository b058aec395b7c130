#include "error.h"

#include <gtest/gtest.h>

#include "text.h"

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
