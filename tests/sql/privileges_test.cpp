/*
 * Checks how the difference between two access lists becomes SQL grant and revoke statements.
 * AclItem rows, one per grantee and privilege, go through diff_acl or diff_acl_from, which yield
 * AclEntry groups; render_grant and append_privileges turn those groups into text. The rank, order
 * and normalize tests fix how keywords are sorted, lower-cased and folded into "all" inside a
 * group. Results are compared whole, so a change in order, letter case or newlines fails a test
 * just as a wrong privilege does.
 */
#include "sql/privileges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kt {
namespace {

using Names = std::vector<std::string>;

// INSERT stands before SELECT here although SELECT has the lower rank, so an expected list in rank
// order cannot come from merely keeping the input order.
const Names kTableSet = {"INSERT", "SELECT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"};

// The owner's default table privileges, all without grant option.
std::vector<AclItem> owner_table_defaults(const std::string& owner) {
  std::vector<AclItem> items;
  for (const auto& p : kTableSet) items.push_back({owner, p, false});
  return items;
}

// The match is exact: lower-case "select", the short form "TEMP" and the empty string all get the
// largest uint64_t, which sorts unknown words behind the known ones.
TEST(PrivilegeRank, KnownAndUnknownKeywords) {
  const std::pair<std::string, uint64_t> cases[] = {
      {"SELECT", 0},
      {"INSERT", 1},
      {"UPDATE", 2},
      {"DELETE", 3},
      {"TRUNCATE", 4},
      {"REFERENCES", 5},
      {"TRIGGER", 6},
      {"MAINTAIN", 7},
      {"USAGE", 8},
      {"CREATE", 9},
      {"EXECUTE", 10},
      {"CONNECT", 11},
      {"TEMPORARY", 12},
      {"SET", 13},
      {"ALTER SYSTEM", 14},
      {"select", std::numeric_limits<uint64_t>::max()},
      {"TEMP", std::numeric_limits<uint64_t>::max()},
      {"", std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& [keyword, rank] : cases) EXPECT_EQ(privilege_rank(keyword), rank) << keyword;
}

// Two unknown words share one rank, so their bytes decide: "ZZZ" precedes "aaa" because 'Z' is
// 0x5A and 'a' is 0x61. Equal words must give false, as a strict ordering for sorting requires.
TEST(PrivilegeOrder, RankThenBytes) {
  EXPECT_TRUE(privilege_order("SELECT", "INSERT"));
  EXPECT_FALSE(privilege_order("INSERT", "SELECT"));
  EXPECT_TRUE(privilege_order("ALTER SYSTEM", "BOGUS"));
  EXPECT_TRUE(privilege_order("AAA", "BBB"));  // both unknown: by bytes
  EXPECT_TRUE(privilege_order("ZZZ", "aaa"));
  EXPECT_FALSE(privilege_order("SELECT", "SELECT"));
}

// The result is "all" only when the list covers the full set, in whatever order either is written;
// otherwise the words come out lower-cased in rank order. With an empty full set nothing folds:
// SET (13) and ALTER SYSTEM (14) stay two words, while a literal "ALL" simply becomes "all".
TEST(NormalizePrivileges, Table) {
  struct Case {
    Names privileges;
    Names full_set;
    Names expected;
  };
  const Case cases[] = {
      {{"UPDATE", "SELECT"}, kTableSet, {"select", "update"}},
      {{"TRIGGER", "REFERENCES", "TRUNCATE", "DELETE", "UPDATE", "SELECT", "INSERT"}, kTableSet, {"all"}},
      {{"EXECUTE"}, {"EXECUTE"}, {"all"}},
      {{"ALTER SYSTEM", "SET"}, {}, {"set", "alter system"}},
      {{"zeta", "ALPHA", "SELECT"}, {}, {"select", "alpha", "zeta"}},
      {{"ALL"}, {}, {"all"}},
      {{"SELECT", "SELECT"}, {}, {"select", "select"}},  // duplicates kept
      // A repeated name never stands in for a missing one of the full set.
      {{"SELECT", "SELECT"}, {"SELECT", "UPDATE"}, {"select", "select"}},
      // An empty list never becomes "all".
      {{}, {}, {}},
      {{"USAGE", "CREATE"}, {"CREATE", "USAGE"}, {"all"}},
      {{"USAGE"}, {"CREATE", "USAGE"}, {"usage"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_privileges(c.privileges, c.full_set), c.expected)
        << ::testing::PrintToString(c.privileges);
  }
}

// An expected entry reads: grantee ("" is PUBLIC), privileges, true for a grant or false for a
// revoke, then whether the grant carries the grant option.
struct DiffCase {
  std::string name;
  std::vector<AclItem> actual;
  std::vector<AclItem> defaults;
  std::vector<AclEntry> expected;
};

class DiffAcl : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffAcl, Entries) {
  const auto& c = GetParam();
  EXPECT_EQ(diff_acl(c.actual, c.defaults), c.expected);
}

// Each case goes through the two-argument diff_acl, where the set that counts as "all" comes from
// the defaults themselves. Items present on both sides cancel out, so the owner appears in a
// result only when it lost something.
std::vector<DiffCase> diff_cases() {
  std::vector<DiffCase> cases;
  cases.push_back({"EqualToDefaults", owner_table_defaults("o"), owner_table_defaults("o"), {}});
  cases.push_back({"BothEmpty", {}, {}, {}});
  cases.push_back({"EverythingRevoked", {}, owner_table_defaults("o"), {{"o", {"all"}, false, false}}});
  cases.push_back({"FunctionWithoutPublic",
                   {{"o", "EXECUTE", false}},
                   {{"", "EXECUTE", false}, {"o", "EXECUTE", false}},
                   {{"", {"all"}, false, false}}});
  {
    // One grantee yields two entries here, since a single statement cannot grant some privileges
    // with the grant option and others without it. The entry without the option comes first.
    auto actual = owner_table_defaults("o");
    actual.push_back({"r", "SELECT", false});
    actual.push_back({"r", "UPDATE", false});
    actual.push_back({"r", "DELETE", true});
    cases.push_back({"GrantsWithoutThenWithGrantOption",
                     actual,
                     owner_table_defaults("o"),
                     {{"r", {"select", "update"}, true, false}, {"r", {"delete"}, true, true}}});
  }
  {
    auto actual = owner_table_defaults("o");
    // r receives the same seven keywords the defaults hold for o, so the set is matched by keyword
    // and not by grantee.
    for (const auto& p : kTableSet) actual.push_back({"r", p, false});
    cases.push_back({"GrantAll", actual, owner_table_defaults("o"), {{"r", {"all"}, true, false}}});
  }
  {
    auto actual = owner_table_defaults("o");
    // Item 0 is the owner's INSERT. It matches the default by grantee and privilege alone, so the
    // added grant option produces no entry.
    actual[0].is_grantable = true;
    cases.push_back({"GrantOptionDifferenceIgnored", actual, owner_table_defaults("o"), {}});
  }
  {
    // Owner lost DELETE and TRUNCATE; grantees in byte order, PUBLIC first, "B" before "a".
    std::vector<AclItem> actual = {
        {"o", "SELECT", false},  {"o", "INSERT", false}, {"o", "UPDATE", false}, {"o", "REFERENCES", false},
        {"o", "TRIGGER", false}, {"a", "SELECT", false}, {"B", "INSERT", false}, {"", "SELECT", false}};
    // The entry for "o" leads because it is a revoke. Among the grants the empty name sorts first,
    // then "B" (0x42), then "a" (0x61).
    cases.push_back({"ByteOrderOfGrantees",
                     actual,
                     owner_table_defaults("o"),
                     {{"o", {"delete", "truncate"}, false, false},
                      {"", {"select"}, true, false},
                      {"B", {"insert"}, true, false},
                      {"a", {"select"}, true, false}}});
  }
  {
    // Revokes come before grants whatever the grantee names.
    std::vector<AclItem> actual = {{"a", "USAGE", false}};
    // Sorting by grantee alone would give "", "a", "z"; the expected order puts "z" ahead of "a"
    // because its entry is a revoke.
    std::vector<AclItem> defaults = {{"z", "USAGE", false}, {"", "USAGE", false}};
    cases.push_back(
        {"RevokesFirst",
         actual,
         defaults,
         {{"", {"all"}, false, false}, {"z", {"all"}, false, false}, {"a", {"all"}, true, false}}});
  }
  {
    // The last item of a repeated (grantee, privilege) decides its grant option.
    std::vector<AclItem> actual = {
        {"r", "USAGE", true}, {"r", "USAGE", false}, {"s", "USAGE", false}, {"s", "USAGE", true}};
    // CREATE is in the defaults so that the full set has two members: r and s hold only USAGE and
    // get "usage", while o lost both and gets "all".
    std::vector<AclItem> defaults = {{"o", "USAGE", false}, {"o", "CREATE", false}};
    cases.push_back(
        {"LastItemWins",
         actual,
         defaults,
         {{"o", {"all"}, false, false}, {"r", {"usage"}, true, false}, {"s", {"usage"}, true, true}}});
  }
  {
    // Privileges beyond the full set, unknown keywords after known ones.
    std::vector<AclItem> actual = {
        {"o", "USAGE", false}, {"r", "WIBBLE", false}, {"r", "CREATE", false}, {"r", "USAGE", false}};
    // The full set is USAGE alone. r holds it and two more, so the list is spelled out rather than
    // folded to "all", which would hide the extra ones: usage (8), create (9), then the unknown
    // word.
    std::vector<AclItem> defaults = {{"o", "USAGE", false}};
    cases.push_back(
        {"UnknownKeywordLast", actual, defaults, {{"r", {"usage", "create", "wibble"}, true, false}}});
  }
  {
    // Grantee without defaults: all its privileges are grants; the quoted name keeps bytes.
    std::vector<AclItem> actual = {{"o", "CONNECT", false},
                                   {"o", "TEMPORARY", false},
                                   {"o", "CREATE", false},
                                   {"we\"ird", "CONNECT", true}};
    // The full set is CONNECT, TEMPORARY and CREATE, gathered over both grantees. PUBLIC lost
    // everything it had, yet that is two of three, so its revoke names the two instead of saying
    // "all".
    std::vector<AclItem> defaults = {{"", "CONNECT", false},
                                     {"", "TEMPORARY", false},
                                     {"o", "CREATE", false},
                                     {"o", "CONNECT", false},
                                     {"o", "TEMPORARY", false}};
    cases.push_back({"DatabaseDefaults",
                     actual,
                     defaults,
                     {{"", {"connect", "temporary"}, false, false}, {"we\"ird", {"connect"}, true, true}}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffAcl, ::testing::ValuesIn(diff_cases()),
                         [](const auto& info) { return info.param.name; });

// diff_acl_from: the base and the set that makes "all" apart, and the grant option counted.
TEST(DiffAclFrom, Entries) {
  // Takes the list by value, so the caller's items keep their own flags.
  auto with_option = [](std::vector<AclItem> items) {
    for (AclItem& item : items) item.is_grantable = true;
    return items;
  };
  // Unlike diff_acl, a privilege held on both sides is granted again when only the actual side has
  // the grant option. In LostAndGainedAtOnce o keeps UPDATE unchanged, regains SELECT with the
  // option and loses the other five.
  struct Case {
    const char* name;
    std::vector<AclItem> actual;
    std::vector<AclItem> base;
    std::vector<AclEntry> expected;
  } cases[] = {
      {"EqualToBase", owner_table_defaults("o"), owner_table_defaults("o"), {}},
      {"EmptyBaseStillKnowsAll", owner_table_defaults("o"), {}, {{"o", {"all"}, true, false}}},
      {"GrantOptionBeyondTheBase",
       with_option(owner_table_defaults("o")),
       owner_table_defaults("o"),
       {{"o", {"all"}, true, true}}},
      {"LostAndGainedAtOnce",
       {{"o", "SELECT", true}, {"o", "UPDATE", false}, {"r", "INSERT", false}},
       owner_table_defaults("o"),
       {{"o", {"insert", "delete", "truncate", "references", "trigger"}, false, false},
        {"o", {"select"}, true, true},
        {"r", {"insert"}, true, false}}},
      // A base holding the grant option is never one this serves: nothing is revoked for it.
      {"GrantOptionOnlyInTheBase", owner_table_defaults("o"), with_option(owner_table_defaults("o")), {}},
  };
  // kTableSet is passed apart from the base, which is why an empty base can still yield "all".
  for (const Case& c : cases) EXPECT_EQ(diff_acl_from(c.actual, c.base, kTableSet), c.expected) << c.name;
}

TEST(RenderGrant, Statements) {
  struct Case {
    AclEntry entry;
    std::string expected;
  };
  // The object name arrives already quoted and is inserted as it stands, while the grantee is
  // quoted here with inner quotes doubled. An empty grantee becomes the bare keyword public; a
  // role really named "public" stays in quotes. A revoke ignores the grant option flag.
  const Case cases[] = {
      {{"r", {"select", "update"}, true, false}, "\ngrant select, update on table \"s\".\"t\" to \"r\";\n"},
      {{"r", {"delete"}, true, true}, "\ngrant delete on table \"s\".\"t\" to \"r\" with grant option;\n"},
      {{"", {"all"}, false, false}, "\nrevoke all on table \"s\".\"t\" from public;\n"},
      {{"o", {"all"}, false, true}, "\nrevoke all on table \"s\".\"t\" from \"o\";\n"},
      {{"we\"ird", {"select"}, true, false}, "\ngrant select on table \"s\".\"t\" to \"we\"\"ird\";\n"},
      {{"public", {"select"}, true, false}, "\ngrant select on table \"s\".\"t\" to \"public\";\n"},
      {{"", {"alter system"}, true, false}, "\ngrant alter system on table \"s\".\"t\" to public;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_grant("table", "\"s\".\"t\"", c.entry), c.expected);
}

TEST(RenderGrant, EndToEndFromAccessLists) {
  // A function whose access list lacks PUBLIC and grants EXECUTE to app with grant option.
  std::vector<AclItem> actual = {{"o", "EXECUTE", false}, {"app", "EXECUTE", true}};
  // The full set is EXECUTE alone, so both statements say "all". The owner's item is on both sides
  // and leaves no text.
  std::vector<AclItem> defaults = {{"", "EXECUTE", false}, {"o", "EXECUTE", false}};
  auto entries = diff_acl(actual, defaults);
  std::string text;
  append_privileges(entries, "function", "\"s\".\"f\"(integer)", text);
  EXPECT_EQ(text,
            "\nrevoke all on function \"s\".\"f\"(integer) from public;\n"
            "\ngrant all on function \"s\".\"f\"(integer) to \"app\" with grant option;\n");
}

TEST(AppendPrivileges, SameAsRenderingEachInTurn) {
  std::vector<AclEntry> entries = {
      {"", {"all"}, false, false}, {"a", {"usage"}, true, false}, {"b", {"usage"}, true, true}};
  std::string expected;
  for (const auto& e : entries) expected += render_grant("type", "\"s\".\"t\"", e);

  // Starts from text that already holds the first entry, so the test also shows that appending
  // keeps what is there and adds no separator of its own.
  std::string text = render_grant("type", "\"s\".\"t\"", entries.front());
  append_privileges(std::span(entries).subspan(1), "type", "\"s\".\"t\"", text);
  EXPECT_EQ(text, expected);

  std::string prefix = "create type x;\n";
  append_privileges({}, "type", "x", prefix);
  EXPECT_EQ(prefix, "create type x;\n");
}

}  // namespace
}  // namespace kt
