// What the tree does not hold is reported alike on both roads: a live extraction and a real
// pg_dump of the same database read with --from-dump print the same warnings, one per kind with
// its count, and write the same tree; the tree loads back into a new database and gives itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The fixture's warnings, in kind order; `pg17` adds the access method of a partitioned table,
// and `not_null_comment` the comment on a domain's NOT NULL constraint (both PostgreSQL 17 and
// later).
std::vector<std::string> expected_warnings(bool pg17, bool not_null_comment) {
  std::vector<std::string> lines = {
      "warning: 1 event trigger left out: the tree does not hold them",
      "warning: 1 publication left out: the tree does not hold them",
      "warning: 1 foreign-data wrapper left out: the tree does not hold them",
      "warning: 1 foreign server left out: the tree does not hold them",
      "warning: 1 user mapping left out: the tree does not hold them",
      "warning: 2 procedural languages not made by an extension left out: the tree does not hold them",
      "warning: 1 transform left out: the tree does not hold them",
      "warning: 2 extension members with privileges changed since their extension made them left out: the tree "
      "does not hold them",
      "warning: 2 built-in objects with changed privileges left out: the tree does not hold them",
      "warning: 7 columns' privileges left out: the tree does not hold them",
      "warning: 1 dependency on an extension (DEPENDS ON EXTENSION) left out: the tree does not hold them",
      "warning: 3 access methods other than heap of tables or materialized views left out: the tree does not "
      "hold them",
  };
  if (pg17) lines.push_back("warning: 1 access method of a partitioned table left out: the tree does not hold them");
  if (not_null_comment)
    lines.push_back("warning: 1 comment on a domain's NOT NULL constraint left out: the tree does not hold them");
  lines.push_back("warning: 1 role-wide default privilege setting left out: only the globals/ tree holds them");
  return lines;
}

// A partitioned table with an access method (PostgreSQL 17 and later).
constexpr char kPartitionedAccessMethod[] = R"(
create table "lo"."parted" ("a" integer) partition by list ("a") using heap;
)";

// A domain whose NOT NULL constraint has a name and a comment (PostgreSQL 17 and later).
constexpr char kDomainNotNull[] = R"(
create domain "lo"."positive" as integer constraint "positive_nn" not null check (value > 0);
comment on constraint "positive_nn" on domain "lo"."positive" is 'never null';
)";

void load_fixture(const ScratchDatabase& db, bool pg17, bool not_null_comment) {
  db.exec(read_file(fixture_path("left_out_fixture.sql")));
  if (pg17) db.exec(kPartitionedAccessMethod);
  if (not_null_comment) db.exec(kDomainNotNull);
}

TEST(LeftOut, BothRoadsWarnAlikeAndWriteOneTree) {
  for (const auto& [server, golden, pg_dump_major] : golden_servers()) {
    SCOPED_TRACE(golden + " with pg_dump " + pg_dump_major);
    // pg_dump 17 writes no comment on a domain's NOT NULL constraint: it is left out on the live
    // road alone there, so the case is made where pg_dump 18 reads the server.
    const bool not_null_comment = pg_dump_major == "18";
    const bool pg17 = server.name != "PG16";
    ScratchDatabase db(server, "kt_left_out", "template0");
    load_fixture(db, pg17, not_null_comment);
    TempDir dir;
    ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", {"--no-globals"});
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    EXPECT_EQ(lines_of(live.err), expected_warnings(pg17, not_null_comment));
    // One connection counts before the passes, a pool beside them: the words and the tree are one.
    for (const std::string jobs : {"1", "2"}) {
      SCOPED_TRACE("-j " + jobs);
      ProcessResult run =
          run_extraction(server, db.name(), dir.path() / ("live-j" + jobs), {"--no-globals", "-j", jobs});
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.err, live.err);
      EXPECT_EQ(describe_tree_differences("live", read_tree(dir.path() / "live"), "-j " + jobs,
                                          read_tree(dir.path() / ("live-j" + jobs))),
                "");
    }

    ProcessResult dump = extract_through_pg_dump(server, pg_dump_major, db.name(), dir.path(),
                                                 dir.path() / "dump", {"--no-globals"});
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    EXPECT_EQ(dump.err, live.err);
    const Tree live_tree = read_tree(dir.path() / "live");
    EXPECT_TRUE(live_tree.contains("lo/functions/transformed.sql"));
    EXPECT_EQ(describe_tree_differences("live", live_tree, "dump", read_tree(dir.path() / "dump")), "");
  }
}

// The tree loads back and gives itself, but for the function that names a transform, which
// cannot load where the transform is not.
TEST(LeftOut, TheTreeLoadsBackIntoANewDatabase) {
  for (const ServerInfo& server : {pg16(), pg17(), pg18()}) {
    SCOPED_TRACE(server.name);
    ScratchDatabase db(server, "kt_left_out", "template0");
    load_fixture(db, server.name != "PG16", false);
    db.exec("drop function \"lo\".\"transformed\" (integer, text)");
    expect_round_trip(server, db.name());
  }
}

// A rule renamed "_RETURN" that is not a view's ON SELECT rule: the server lets a rule be
// renamed so but refuses to create one, so no tree could make it again. Both roads end the run
// with an error naming the rule and its table, and write nothing.
TEST(LeftOut, ARuleRenamedReturnEndsTheRunOnBothRoads) {
  const std::string refusal =
      "the rule \"_RETURN\" on \"lo\".\"t\" is not a view's ON SELECT rule, yet has the name the server keeps "
      "for those";
  for (const auto& [server, golden, pg_dump_major] : golden_servers()) {
    SCOPED_TRACE(golden + " with pg_dump " + pg_dump_major);
    ScratchDatabase db(server, "kt_left_out", "template0");
    db.exec(R"(
create schema "lo";
create table "lo"."t" ("a" integer);
create rule "r" as on insert to "lo"."t" do instead nothing;
alter rule "r" on "lo"."t" rename to "_RETURN";
create view "lo"."v" as select "a" from "lo"."t";
create rule "v_update" as on update to "lo"."v" do instead nothing;
)");
    TempDir dir;
    ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", {"--no-globals"});
    EXPECT_EQ(live.status, 1) << live.err;
    EXPECT_NE(live.err.find(refusal), std::string::npos) << live.err;
    EXPECT_TRUE(read_tree(dir.path() / "live").empty());

    ProcessResult dump = extract_through_pg_dump(server, pg_dump_major, db.name(), dir.path(),
                                                 dir.path() / "dump", {"--no-globals"});
    EXPECT_EQ(dump.status, 1) << dump.err;
    EXPECT_NE(dump.err.find("CREATE RULE \"_RETURN\""), std::string::npos) << dump.err;
    EXPECT_NE(dump.err.find(refusal), std::string::npos) << dump.err;
    EXPECT_TRUE(read_tree(dir.path() / "dump").empty());
  }
}

}  // namespace
}  // namespace kt::test
