// The cast file text: its context clause, and files that the server takes back.
#include "catalog/casts.h"
#include "catalog/casts_live.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "catalog_live_support.h"
#include "pg_exec.h"

namespace kt {
namespace {

// An explicit cast has no context clause (the statement has none for it): the method line, or
// the head when there is none, carries the semicolon.
TEST(CastText, ExplicitCastsEndWithoutAContextClause) {
  struct Case {
    const char* label;
    std::string method, context;
    std::optional<std::string> function;
    std::string expected;  // what follows the head "create cast\t\t(\"app\".\"a\" as text)"
  };
  const Case cases[] = {
      {"explicit, without function", "b", "e", std::nullopt, "\n\twithout function;\n"},
      {"explicit, inout", "i", "e", std::nullopt, "\n\twith inout;\n"},
      {"explicit, function", "f", "e", "app.f(app.a)", "\n\twith function\tapp.f(app.a);\n"},
      {"an unknown context is explicit", "i", "x", std::nullopt, "\n\twith inout;\n"},
      {"implicit", "i", "i", std::nullopt, "\n\twith inout\n\tas implicit;\n"},
      {"assignment", "b", "a", std::nullopt, "\n\twithout function\n\tas assignment;\n"},
      {"no method line: the head ends the statement", "f", "e", std::nullopt, ";\n"},
      {"no method line, implicit", "z", "i", "app.f(app.a)", "\n\tas implicit;\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_cast(CastDef{"app", "a", "pg_catalog", "text", c.method, c.context, c.function}),
              "create cast\t\t(\"app\".\"a\" as text)" + c.expected)
        << c.label;
}

class CastsLive : public test::LivePassTest {
 protected:
  // The files of the casts pass run against `database`.
  std::map<std::string, std::string> run(const test::ScratchDatabase& database) {
    return LivePassTest::run(extract_casts, database).files;
  }
};

// Cast files of every method and context, run as SQL after their casts were dropped, make the
// casts again as they were: the pass then writes the same files.
TEST_P(CastsLive, CastFilesRecreateTheirCasts) {
  test::ScratchDatabase db(server(), "kt_cast_replay");
  db.exec(
      "create schema app;"
      "create type app.mood as enum ('happy', 'sad');"
      "create type app.code;"
      "create function app.code_in(cstring) returns app.code language internal immutable strict"
      "  as 'textin';"
      "create function app.code_out(app.code) returns cstring language internal immutable strict"
      "  as 'textout';"
      "create type app.code (input = app.code_in, output = app.code_out, like = text);"
      "create function app.int_to_mood(int) returns app.mood language sql immutable"
      "  as $$select 'happy'::app.mood$$;"
      "create cast (int as app.mood) with function app.int_to_mood(int);"
      "create cast (app.mood as text) with inout;"
      "create cast (app.mood as varchar) with inout as assignment;"
      "create cast (app.code as text) without function;"
      "create cast (text as app.code) without function as implicit;");
  const std::map<std::string, std::string> first = run(db);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first.at("app/casts/int4_to_mood.sql"),
            "create cast\t\t(int4 as \"app\".\"mood\")\n\twith function\tapp.int_to_mood(integer);\n");
  EXPECT_EQ(first.at("app/casts/code_to_text.sql"),
            "create cast\t\t(\"app\".\"code\" as text)\n\twithout function;\n");

  db.exec(
      "drop cast (int as app.mood); drop cast (app.mood as text); drop cast (app.mood as varchar);"
      "drop cast (app.code as text); drop cast (text as app.code);");
  test::exec_files(db, first);
  EXPECT_EQ(run(db), first);
}

INSTANTIATE_TEST_SUITE_P(Servers, CastsLive, ::testing::ValuesIn(test::kVersionServers), test::server_name);

}  // namespace
}  // namespace kt
