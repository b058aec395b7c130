// Attributes of triggers, rules, views, policies, domains, ranges, routines and casts
// (tests/fixtures/attributes_objects_fixture.sql) on every supported server: the live tree
// writes each of them, every real pg_dump that can read the server gives the same tree, and the
// tree reloads into a new database that extracts the same and dumps the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "round_trip.h"

namespace kt::test {
namespace {

// A fresh database holding the fixture, whose sessions print floating-point values with six
// digits only unless they ask for more.
class AttributesDatabase {
 public:
  explicit AttributesDatabase(const ServerInfo& server) : db_(server, "kt_attr_objects") {
    // The whole fixture goes to the server in one call, before any test looks at the database, so
    // the three tests share the same content and differ only in what they do with it.
    db_.exec(read_file(fixture_path("attributes_objects_fixture.sql")));
    // A setting made with ALTER DATABASE reaches sessions that begin afterwards, so a later
    // extraction starts with it. At six digits a function's cost of 12345.678 would print as
    // 12345.7 and 0.012345679 as 0.0123457, and the expectations on costly.sql and cheap.sql would
    // then fail.
    db_.exec("alter database \"" + db_.name() + "\" set extra_float_digits = 0");
  }
  // Hands out a reference, so the object must outlive its use; each test keeps it as a local for
  // its whole body.
  const std::string& name() const { return db_.name(); }

 private:
  ScratchDatabase db_;
};

// The parameter is the name of a server. It selects the connection, the list of pg_dump versions
// to compare with, and the suffix of the test's name.
class ObjectAttributes : public ::testing::TestWithParam<const char*> {
 protected:
  // The qualifier is needed: inside the class a plain call would find this member, which takes no
  // argument, instead of the namespace's function.
  ServerInfo server() const { return test::server(GetParam()); }
};

TEST_P(ObjectAttributes, TheLiveTreeWritesEveryAttribute) {
  AttributesDatabase db(server());
  TempDir dir;
  ProcessResult live = run_extraction(server(), db.name(), dir.path(), {"--no-globals"});
  // Stops the test here, because every later check reads the tree this run should have written.
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree tree = read_tree(dir.path());

  // Each file with a piece of text it must hold.
  struct Holds {
    // Relative to the root of the tree. Names stand in it with their quotes undoubled, as in log_R
    // "always".sql, while the SQL inside doubles them.
    std::string path;
    // Compared byte for byte, tabs included. A leading newline requires the statement to start on
    // a fresh line.
    std::string text;
  };
  // Statements joined in one text must follow each other directly in that order, as with the three
  // columns of event_view; separate entries for one file say nothing about their order. For
  // domains, the server names unnamed checks itself: the second one of bounded becomes
  // bounded_check1, which its comment relies on. The check of lonely stands alone under the name
  // lonely_check1, so it has to be written with its name, or a reload would call it lonely_check.
  const Holds holds[] = {
      {"ka/triggers/events.sql", "alter table\t\t\"ka\".\"events\"\n\tdisable trigger\t\"t_disabled\";\n"},
      {"ka/triggers/events.sql", "\tenable replica trigger\t\"t_replica\";\n"},
      {"ka/triggers/events.sql", "\tenable always trigger\t\"t_always\";\n"},
      {"ka/triggers/events.sql", "\tdisable trigger\t\"T \"\"off\"\"\";\n"},
      {"ka/triggers/measures.sql", "\tdisable trigger\t\"m_update\";\n"},
      {"ka/rules/log_r_disabled.sql", "\nalter table\t\t\"ka\".\"log\"\n\tdisable rule\t\"r_disabled\";\n"},
      {"ka/rules/log_r_replica.sql", "\tenable replica rule\t\"r_replica\";\n"},
      {"ka/rules/log_R \"always\".sql", "\tenable always rule\t\"R \"\"always\"\"\";\n"},
      {"ka/views/event_view.sql",
       "alter view\t\t\"ka\".\"event_view\"\n\talter column\t\"zeta\" set default 0;\n"
       "alter view\t\t\"ka\".\"event_view\"\n\talter column\t\"alpha\" set default 'none'::text;\n"
       "alter view\t\t\"ka\".\"event_view\"\n\talter column\t\"Mid \"\"Col\"\"\" set default "
       "'-1'::integer;\n"},
      {"ka/views/ratio_view.sql",
       "alter view\t\t\"ka\".\"ratio_view\"\n\talter column\t\"ratio\" set default 1.2345678;\n"},
      {"ka/policies/events_p_read.sql",
       "\ncomment on policy\t\"p_read\"\n\ton\t\t\"ka\".\"events\"\n\tis\t\t'everyone reads; it''s "
       "\"open\"';\n"},
      {"ka/policies/events_P \"write\".sql", "\tis\t\t'positive ids';\n"},
      {"ka/domains/amount.sql",
       "\tconstraint\t\"amount_positive\"\n\t\t\t\tcheck ((VALUE > (0)::numeric))\n"
       "\tconstraint\t\"amount_small\"\n\t\t\t\tcheck ((VALUE < (1000)::numeric));\n"},
      {"ka/domains/amount.sql",
       "\ncomment on constraint\t\"amount_small\"\n\ton domain\t\"ka\".\"amount\"\n\tis\t\t'under a "
       "thousand';\n"},
      {"ka/domains/mixed.sql",
       "\ncomment on constraint\t\"Mixed \"\"Q\"\"\"\n\ton domain\t\"ka\".\"mixed\"\n"
       "\tis\t\t'it''s \"mixed\"';\n"},
      {"ka/domains/bounded.sql", "\tcheck ((VALUE > 0)) CHECK ((VALUE < 100));\n"},
      {"ka/domains/bounded.sql",
       "\ncomment on constraint\t\"bounded_check1\"\n\ton domain\t\"ka\".\"bounded\"\n"},
      {"ka/domains/lonely.sql",
       "\ncomment on constraint\t\"lonely_late\"\n\ton domain\t\"ka\".\"lonely\"\n\tis\t\t'not yet "
       "valid';\n"},
      {"ka/domains/lonely.sql", "\tconstraint\t\"lonely_check1\"\n\t\t\t\tcheck ((VALUE <> 0));\n"},
      {"ka/domains/mixed.sql",
       "\tconstraint\t\"Mixed \"\"Q\"\"\"\n\t\t\t\tcheck ((VALUE > 1))\n"
       "\tconstraint\t\"mixed_check\"\n\t\t\t\tcheck ((VALUE < 50));\n"},
      {"ka/domains/a_domain_name_that_is_long_enough_for_the_server_to_cut_it_xx.sql",
       "\tcheck ((VALUE > 0)) CHECK ((VALUE < 9));\n"},
      {"ka/types/pattern_range.sql", "\tsubtype_opclass\t= \"pg_catalog\".\"text_pattern_ops\"\n"},
      {"ka/types/floats.sql", ",\n\t\t\t\t\tmultirange_type_name\t= \"ka\".\"many_floats\"\n"},
      {"ka/types/spans.sql", "\tmultirange_type_name\t= \"Ka \"\"Other\"\"\".\"Span Set\"\n"},
      {"ka/functions/rank_of.sql", " WINDOW IMMUTABLE\n"},
      {"ka/functions/rank_of.sql", "revoke all on function \"ka\".\"rank_of\" () from public;"},
      {"ka/functions/costly.sql", " COST 12345.678 ROWS 1.234567e+06\n"},
      {"ka/functions/cheap.sql", " IMMUTABLE COST 0.012345679 ROWS 2.5\n"},
      {"ka/functions/rounded.sql", " COST 7\n"},
      {"pg_catalog/casts/varchar_to_json.sql",
       "create cast\t\t(varchar as json)\n\twith inout\n\tas implicit;\n"},
      {"pg_catalog/casts/_int4_to_text.sql", "\twith inout;\n"},
      {"ka/casts/text_to_int8.sql",
       "create cast\t\t(text as int8)\n\twith function\tka.text_length(text);\n"},
  };
  for (const Holds& expected : holds) {
    auto file = tree.find(expected.path);
    // A missing file is reported and skipped, so the iterator is not dereferenced at the end and
    // one run still lists every other mismatch.
    if (file == tree.end()) {
      ADD_FAILURE() << "no file " << expected.path;
      continue;
    }
    EXPECT_NE(file->second.find(expected.text), std::string::npos) << expected.path << " lacks:\n"
                                                                   << expected.text << "\nit holds:\n"
                                                                   << file->second;
  }

  // Whole files: a partition's clones whose state differs from their parent's, and files whose
  // objects hold none of the attributes.
  const std::pair<std::string, std::string> files[] = {
      {"ka/triggers/measures_a.sql",
       "alter table\t\t\"ka\".\"measures_a\"\n\tdisable trigger\t\"m_insert\";\n"},
      {"ka/triggers/measures_b.sql",
       "alter table\t\t\"ka\".\"measures_b\"\n\tenable trigger\t\"m_update\";\n"},
      {"ka/triggers/plain_events.sql",
       "CREATE TRIGGER t_plain AFTER INSERT ON ka.plain_events FOR EACH ROW EXECUTE FUNCTION ka.touch();\n"},
      {"ka/policies/events_p_delete.sql",
       "create policy\t\t\"p_delete\" on \"ka\".\"events\"\n\tfor\t\tdelete\n\tusing\t\t(false);\n"},
      {"ka/types/daterange_x.sql",
       "create type\t\t\"ka\".\"daterange_x\"\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= date\n\t\t\t\t);\n\n"
       "alter type \"ka\".\"daterange_x\" owner to \"postgres\";\n"},
  };
  // Equality also catches surplus text, which the search above lets through. For example, measures
  // disables m_update, so measures_b, whose clone is enabled, needs exactly one statement, and
  // plain_events must have nothing after its CREATE TRIGGER.
  for (const auto& [path, text] : files) {
    auto file = tree.find(path);
    if (file == tree.end()) {
      ADD_FAILURE() << "no file " << path;
      continue;
    }
    EXPECT_EQ(file->second, text) << path;
  }
  // Absence needs its own check, since both loops look only at files that must exist.
  EXPECT_FALSE(tree.contains("ka/triggers/measures_c.sql"));
}

TEST_P(ObjectAttributes, EveryPgDumpGivesTheLiveTree) {
  AttributesDatabase db(server());
  TempDir dir;
  // The tree gets its own subdirectory, beside work and dump directories named by version such as
  // work15 and dump15, so that reading one tree does not pick up another's files.
  ProcessResult live = run_extraction(server(), db.name(), dir.path() / "live", {"--no-globals"});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  const Tree live_tree = read_tree(dir.path() / "live");
  for (const std::string& major : pg_dump_majors(GetParam())) {
    ProcessResult dump = extract_through_pg_dump(server(), major, db.name(), dir.path() / ("work" + major),
                                                 dir.path() / ("dump" + major), {"--no-globals"});
    // A failed run ends the test, leaving later versions untried, whereas the two checks below let
    // the loop go on.
    ASSERT_EQ(dump.status, 0) << "pg_dump " << major << ":\n" << dump.out << dump.err;
    // Even a successful run must print nothing to standard error, so a mere warning fails the
    // test.
    EXPECT_EQ(dump.err, "") << "pg_dump " << major;
    // The helper returns an empty text for equal trees; otherwise the failure message shows the
    // differences under the two labels.
    EXPECT_EQ(describe_tree_differences("live", live_tree, "pg_dump " + major,
                                        read_tree(dir.path() / ("dump" + major))),
              "");
  }
}

// One pg_dump is enough here, the last of the server's list, which must therefore not be empty.
TEST_P(ObjectAttributes, TheTreeReloadsIntoTheSameSchema) {
  AttributesDatabase db(server());
  // What the tree lost shows in pg_dump even where both extractions lose it alike.
  expect_round_trip(server(), db.name(), {}, false, pg_dump_majors(GetParam()).back());
}

INSTANTIATE_TEST_SUITE_P(Servers, ObjectAttributes, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Without this function the tests would be numbered by index. Names
                           // must be unique and made of letters, digits and underscores, which
                           // limits what a server can be called in the list.
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
