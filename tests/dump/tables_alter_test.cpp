// ALTER TABLE statements of a dump: partition attachment, row level security, the column
// settings, the replica identity and the clustering index, and the errors of the actions that
// are not read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dump/kinds/tables.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"
#include "dump_test_support.h"
#include "sequence_records.h"

namespace kt {
namespace {

// Hands one statement to parse_alter_table. The second member of the DumpStatement is a fixed 3,
// the same value the ownership test passes to apply_owner, so both parsers there get equal input
// and their error chains can be compared. The text is taken by value, so the caller's string stays
// whole for the failure messages.
Result<void> alter(DumpModel& model, std::string text) {
  return parse_alter_table(model, DumpStatement{std::move(text), 3});
}

// Sets the name and the type only. Every other member keeps its default, so a setting that a
// statement writes to a column stands out when whole models are compared.
ColumnDef column(std::string name, std::string type) {
  ColumnDef def;
  def.name = std::move(name);
  def.data_type = std::move(type);
  return def;
}

// A model with public.t (columns id, body, v, and a second "v" that no lookup may reach) and
// the partitioned public.measure with its future partition public.measure_2024.
DumpModel sample_model() {
  // Each call builds a new model and returns it by value. The tests rely on that: one copy is
  // altered by the parser, a second is edited by hand into the expected state, and the two are
  // compared whole.
  DumpModel model;
  TableDef t;
  t.schema = "public";
  t.name = "t";
  t.has_local_primary_key = true;
  // The cases below address these columns by position: 0 is id, 1 is body, 2 is the integer "v", 3
  // is the bigint "v" and 4 is "Odd Col". Put a new column at the end, or the indexes in the cases
  // point at the wrong one.
  t.columns = {column("id", "integer"), column("body", "text"), column("v", "integer"), column("v", "bigint"),
               column("Odd Col", "text")};
  // The id column starts with NOT NULL and a default so that the cases can tell what a statement
  // keeps from what it clears: the identity cases expect the default to go and NOT NULL to stay.
  t.columns[0].not_null = true;
  t.columns[0].default_expr = "0";
  model.tables()[{"public", "t"}] = t;

  TableDef measure;
  measure.schema = "public";
  measure.name = "measure";
  measure.is_partitioned = true;
  measure.partition_key = "RANGE (logdate)";
  model.tables()[{"public", "measure"}] = measure;
  // The future partition starts as a plain table, with no parent and no bound, so the attachment
  // test can see each of the three members that ATTACH PARTITION fills in.
  TableDef child;
  child.schema = "public";
  child.name = "measure_2024";
  model.tables()[{"public", "measure_2024"}] = child;
  return model;
}

// Gives a reference into the model, valid only while that model lives. Both lookups use at(), so a
// wrong key or index throws and fails the test instead of adding a table or reading past the
// columns.
ColumnDef& column_of(DumpModel& model, size_t index) {
  return model.tables().at({"public", "t"}).columns.at(index);
}

// The statement opens with the parent, but the record that changes is the partition's. Comparing
// whole models also proves that the record of public.measure stays as it was.
TEST(AlterTable, AttachesAPartition) {
  struct Case {
    std::string statement;
    // The parent as the partition's record stores it: schema and name each in double quotes, even
    // where the statement writes them bare, so public.measure becomes "public"."measure".
    std::string parent;
    // The text after the partition's name, in the case it was written in. Closing semicolons are
    // cut off, so `DEFAULT;;` leaves `DEFAULT`, while a lower-case `default` stays lower-case.
    std::string bound;
  };
  const std::vector<Case> cases = {
      {"ALTER TABLE ONLY public.measure ATTACH PARTITION public.measure_2024 FOR VALUES FROM ('2024-01-01') "
       "TO "
       "('2025-01-01')",
       "\"public\".\"measure\"", "FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')"},
      {"ALTER TABLE ONLY public.measure ATTACH PARTITION public.measure_2024 DEFAULT;;",
       "\"public\".\"measure\"", "DEFAULT"},
      {"ALTER TABLE public.measure\n    ATTACH PARTITION public.measure_2024 FOR VALUES WITH (modulus 2, "
       "remainder 0)",
       "\"public\".\"measure\"", "FOR VALUES WITH (modulus 2, remainder 0)"},
      // The parent is not looked up and is named as read, quoted.
      {"ALTER TABLE ONLY \"Other\".\"Par.ent\" ATTACH PARTITION public.measure_2024 FOR VALUES IN ('FR', "
       "'DE')",
       "\"Other\".\"Par.ent\"", "FOR VALUES IN ('FR', 'DE')"},
      // The words in any case, with any white space between them.
      {"alter table only public.measure attach\n\tpartition public.measure_2024 default",
       "\"public\".\"measure\"", "default"},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    // Only the parsed model gets this earlier parent. The expected one never had it, so the
    // comparison fails unless the attachment overwrites the old value.
    model.tables()[{"public", "measure_2024"}].parent_table = "old.parent";
    ASSERT_TRUE(alter(model, c.statement).has_value()) << c.statement;
    DumpModel expected = sample_model();
    TableDef& child = expected.tables()[{"public", "measure_2024"}];
    child.is_partition = true;
    child.parent_table = c.parent;
    child.partition_bound = c.bound;
    EXPECT_EQ(model, expected) << c.statement;
  }
}

// Row security and its forced form are two separate flags: FORCE alone gives false and true, and
// ENABLE alone gives true and false. Neither statement may switch the other flag.
TEST(AlterTable, SetsRowLevelSecurity) {
  struct Case {
    std::vector<std::string> statements;
    // Both flags are the state after the last statement of the case, not after each one.
    bool row_security;
    bool force;
  };
  const std::vector<Case> cases = {
      {{"ALTER TABLE public.t ENABLE ROW LEVEL SECURITY"}, true, false},
      {{"ALTER TABLE ONLY public.t FORCE ROW LEVEL SECURITY"}, false, true},
      {{"ALTER TABLE public.t ENABLE ROW LEVEL SECURITY",
        "ALTER TABLE ONLY public.t FORCE ROW LEVEL SECURITY"},
       true,
       true},
      {{"alter table public.t enable row level security"}, true, false},
      // The forms pg_dump never writes undo what the others set.
      {{"ALTER TABLE public.t ENABLE ROW LEVEL SECURITY", "ALTER TABLE public.t DISABLE ROW LEVEL SECURITY"},
       false,
       false},
      {{"ALTER TABLE public.t FORCE ROW LEVEL SECURITY", "ALTER TABLE public.t NO FORCE ROW LEVEL SECURITY"},
       false,
       false},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    // All statements of a case run on the same model, so their effects add up. ENABLE followed by
    // FORCE ends with both flags set, and ENABLE followed by DISABLE ends where the sample model
    // began.
    for (const std::string& statement : c.statements)
      ASSERT_TRUE(alter(model, statement).has_value()) << statement;
    DumpModel expected = sample_model();
    expected.tables()[{"public", "t"}].row_security = c.row_security;
    expected.tables()[{"public", "t"}].force_row_security = c.force;
    EXPECT_EQ(model, expected) << c.statements.back();
  }
}

// Each case names one column by position and gives its complete record after the statement. The
// record is placed in a fresh model, so a change to a neighbouring column or another table fails
// the case too.
TEST(AlterTable, AltersColumns) {
  using generation::Identity;
  struct Case {
    std::string statement;
    size_t column;
    ColumnDef expected;
  };
  // Builds an expected column from the sample's own column and applies only the difference, so id
  // keeps its NOT NULL without each case repeating it. The parameter is generic because every
  // lambda passed in has a type of its own.
  auto changed = [](size_t index, auto change) {
    // The copy is needed: the sample model is a temporary that is gone at the end of this
    // statement, and a reference to its column would dangle.
    ColumnDef def = sample_model().tables().at({"public", "t"}).columns.at(index);
    change(def);
    return def;
  };
  const std::vector<Case> cases = {
      {"ALTER TABLE ONLY public.t ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (\n    SEQUENCE NAME "
       "public.t_id_seq\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n    NO MAXVALUE\n    CACHE "
       "1\n)",
       0,
       changed(0,
               [](ColumnDef& c) {
                 // The first member is true for GENERATED ALWAYS and false for BY DEFAULT. After
                 // the type, sequence_def takes the start and the increment (equal in each case
                 // here), the lower and the upper limit, the cache and the cycle flag. An
                 // ascending integer sequence without limits runs from 1 to 2147483647.
                 c.generation = Identity{true, test::sequence_def("public", "t_id_seq", "integer", 1, 1, 1,
                                                                  2147483647, 1, false)};
                 // The sample gives id the default "0". PostgreSQL does not let a column have both
                 // a default and an identity, so the parser must drop the default when it sets the
                 // identity.
                 c.default_expr.reset();
               })},
      // The options keep their values; the limits left out are those of the column's type.
      {"ALTER TABLE public.t ALTER COLUMN id ADD GENERATED BY DEFAULT AS IDENTITY (SEQUENCE NAME "
       "\"Other\".\"Id Seq\" START WITH -5 INCREMENT BY -5 NO MINVALUE MAXVALUE -5 CACHE 20 CYCLE)",
       0,
       changed(0,
               [](ColumnDef& c) {
                 // The sequence runs downwards, so NO MINVALUE means the smallest integer,
                 // -2147483648, while the upper limit is the -5 that was written. The limit is
                 // spelled as a subtraction because 2147483648 alone does not fit a 32-bit int.
                 // The names are stored without their quotes.
                 c.generation = Identity{false, test::sequence_def("Other", "Id Seq", "integer", -5, -5,
                                                                   -2147483647 - 1, -5, 20, true)};
                 c.default_expr.reset();
               })},
      // Without a list: the sequence the server names.
      {"ALTER TABLE public.t ALTER COLUMN v ADD GENERATED BY DEFAULT AS IDENTITY", 2,
       changed(2,
               [](ColumnDef& c) {
                 // The name is made of the table, the column and `seq`, in the table's schema: t
                 // and v give public.t_v_seq. The integer type shows that the first "v" was used,
                 // since the second one is a bigint. This column had no default to clear.
                 c.generation = Identity{false, test::sequence_def("public", "t_v_seq", "integer", 1, 1, 1,
                                                                   2147483647, 1, false)};
               })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET STORAGE EXTERNAL", 1,
       changed(1, [](ColumnDef& c) { c.storage = "external"; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET STORAGE main;", 1,
       changed(1, [](ColumnDef& c) { c.storage = "main"; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET COMPRESSION pglz", 1,
       changed(1, [](ColumnDef& c) { c.compression = "pglz"; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET COMPRESSION LZ4", 1,
       changed(1, [](ColumnDef& c) { c.compression = "lz4"; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS 500", 2,
       changed(2, [](ColumnDef& c) { c.statistics = 500; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS -1", 2,
       changed(2, [](ColumnDef& c) { c.statistics = -1; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS +2147483647", 2,
       changed(2, [](ColumnDef& c) { c.statistics = 2147483647; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS -2147483648", 2,
       changed(2, [](ColumnDef& c) { c.statistics = -2147483647 - 1; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET (n_distinct=100)", 2,
       changed(2, [](ColumnDef& c) { c.options = {"n_distinct=100"}; })},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET (n_distinct='-0.5', n_distinct_inherited=7, toast.x=1)",
       2,
       changed(2,
               [](ColumnDef& c) {
                 // Quotes around a value are removed, so '-0.5' is stored as n_distinct=-0.5, and
                 // the options keep the order of the statement. The entry with the toast. prefix
                 // is left out of the column's list.
                 c.options = {"n_distinct=-0.5", "n_distinct_inherited=7"};
               })},
      // A serial column's default, which pg_dump sets once its sequence exists.
      {"ALTER TABLE ONLY public.t ALTER COLUMN id SET DEFAULT nextval('public.t_id_seq'::regclass);", 0,
       changed(0, [](ColumnDef& c) { c.default_expr = "nextval('public.t_id_seq'::regclass)"; })},
      // Without the word COLUMN, and with a quoted name.
      {"ALTER TABLE public.t ALTER v SET STATISTICS 5", 2,
       changed(2, [](ColumnDef& c) { c.statistics = 5; })},
      {"ALTER TABLE public.t ALTER COLUMN \"Odd Col\" SET STORAGE PLAIN", 4,
       changed(4, [](ColumnDef& c) { c.storage = "plain"; })},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    ASSERT_TRUE(alter(model, c.statement).has_value()) << c.statement;
    DumpModel expected = sample_model();
    // Replaces the whole record rather than single members, so a member that the parser changed
    // without being asked to shows up as a difference.
    column_of(expected, c.column) = c.expected;
    EXPECT_EQ(model, expected) << c.statement;
  }
}

// The new list takes the place of the old one and is not merged with it: after (n_distinct=100,
// a=1) and then (n_distinct=5), the entry a=1 is gone as well.
TEST(AlterTable, ALaterOptionListReplacesTheEarlierOne) {
  DumpModel model = sample_model();
  ASSERT_TRUE(alter(model, "ALTER TABLE ONLY public.t ALTER COLUMN v SET (n_distinct=100, a=1)").has_value());
  ASSERT_TRUE(alter(model, "ALTER TABLE ONLY public.t ALTER COLUMN v SET (n_distinct=5)").has_value());
  EXPECT_EQ(column_of(model, 2).options, std::vector<std::string>{"n_distinct=5"});
  // The first column of the name is the one changed.
  EXPECT_TRUE(column_of(model, 3).options.empty());
}

// Each statement must fail with exactly the given message and must leave the model as it was. The
// cases go from unqualified names and absent tables through the column actions to the table
// actions.
TEST(AlterTable, RefusesWhatItCannotRead) {
  struct Case {
    std::string statement;
    // Compared as a whole with message(), so a change of wording in the parser has to be repeated
    // here. The part in backquotes is the text as read, which is why it is empty where the
    // statement stops too early.
    std::string message;
  };
  // Some refusals sit right next to an accepted form. The target 2147483648 is one more than the
  // largest value AltersColumns accepts, and the quoted "V" keeps its case and so does not match
  // the column v.
  const std::vector<Case> cases = {
      {"ALTER TABLE t ENABLE ROW LEVEL SECURITY",
       "expected a schema-qualified name, got the bare `t` (a pg_dump stream qualifies every reference)"},
      {"ALTER TABLE ONLY public.measure ATTACH PARTITION measure_2024 DEFAULT",
       "expected a schema-qualified name, got the bare `measure_2024` (a pg_dump stream qualifies every "
       "reference)"},
      {"ALTER TABLE ONLY public.measure ATTACH PARTITION public.measure_2099 DEFAULT",
       "ATTACH PARTITION names \"public\".\"measure_2099\", which the dump never created"},
      {"ALTER TABLE public.nothing ENABLE ROW LEVEL SECURITY",
       "ALTER TABLE for \"public\".\"nothing\", which the dump never created"},
      {"ALTER TABLE ONLY public.nothing ALTER COLUMN v SET STATISTICS 5",
       "ALTER TABLE for \"public\".\"nothing\", which the dump never created"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN missing SET STATISTICS 5",
       "ALTER COLUMN names `missing`, which the table does not declare"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN \"V\" SET STATISTICS 5",
       "ALTER COLUMN names `V`, which the table does not declare"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS high",
       "expected a numeric statistics target, got `high`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS 2147483648",
       "expected a numeric statistics target, got `2147483648`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS",
       "expected a numeric statistics target, got ``"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET STATISTICS 1 2",
       "expected a numeric statistics target, got `1 2`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET STORAGE Wide", "unknown column storage mode `Wide`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET COMPRESSION zstd",
       "unknown column compression method `zstd`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN body SET COMPRESSION default",
       "unknown column compression method `default`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN v SET (n_distinct=1", "unbalanced parentheses"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN id SET DEFAULT", "expected an expression after SET DEFAULT"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN id set not null",
       "kelpie has no parser for `ALTER COLUMN \u2026 SET NOT`"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN id SET",
       "kelpie has no parser for `ALTER COLUMN \u2026 SET `"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN id DROP NOT NULL",
       "kelpie has no parser for this ALTER COLUMN action"},
      {"ALTER TABLE ONLY public.t ALTER COLUMN id ADD GENERATED ALWAYS (START WITH 1)",
       "expected `ADD GENERATED … AS IDENTITY`"},
      // A drop after the table was created would remove what the tree holds.
      {"ALTER TABLE ONLY public.t ALTER COLUMN id DROP DEFAULT", kDropAfterCreateMessage},
      {"ALTER TABLE IF EXISTS ONLY public.t DROP CONSTRAINT IF EXISTS t_pkey", kDropAfterCreateMessage},
      {"ALTER TABLE ONLY public.t REPLICA IDENTITY SOMETIMES", "unknown replica identity `SOMETIMES`"},
      {"ALTER TABLE ONLY public.t REPLICA IDENTITY;", "unknown replica identity ``"},
      {"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX",
       "expected an index name after USING INDEX, got ``"},
      {"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX a b",
       "expected an index name after USING INDEX, got `a b`"},
      {"ALTER TABLE ONLY public.nothing REPLICA IDENTITY FULL",
       "ALTER TABLE for \"public\".\"nothing\", which the dump never created"},
      {"ALTER TABLE public.t CLUSTER ON", "expected an index name after CLUSTER ON, got ``"},
      {"ALTER TABLE public.t CLUSTER ON t_pkey, x",
       "expected an index name after CLUSTER ON, got `t_pkey, x`"},
      {"ALTER TABLE public.nothing CLUSTER ON t_pkey",
       "ALTER TABLE for \"public\".\"nothing\", which the dump never created"},
      // Only as the whole first words of the action.
      {"ALTER TABLE public.t CLUSTERED ON t_pkey", "kelpie has no parser for this ALTER TABLE action"},
      {"ALTER TABLE public.t SET WITHOUT CLUSTER", "kelpie has no parser for this ALTER TABLE action"},
      {"ALTER TABLE ONLY public.t INHERIT public.base", "kelpie has no parser for this ALTER TABLE action"},
      {"ALTER TABLE public.t DISABLE TRIGGER trg", "kelpie has no parser for this ALTER TABLE action"},
      {"ALTER TABLE public.t", "kelpie has no parser for this ALTER TABLE action"},
      // Action words inside literals or parentheses are not action words.
      {"ALTER TABLE public.t SET ('ADD ALTER ROW')", "kelpie has no parser for this ALTER TABLE action"},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    // Taken before the parser runs, so the comparison at the end catches a statement that changed
    // something first and failed afterwards.
    const DumpModel before = model;
    auto result = alter(model, c.statement);
    // This has to stop the case at once, because the next line reads the error, which exists only
    // when the parser refused the statement.
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    EXPECT_EQ(model, before) << c.statement;
  }
}

// The replica identity and the clustering index are set by different statements and do not disturb
// each other. Each case lists the three members of the table's record after its last statement.
TEST(AlterTable, SetsTheReplicaIdentityAndTheClusteringIndex) {
  struct Case {
    std::vector<std::string> statements;
    ReplicaIdentity identity;
    // Empty unless the identity is Index. Moving on to FULL must clear it, so the case that sets
    // t_pkey first expects an empty name at the end. A quoted name is stored unquoted, with
    // doubled quotes made single: "Odd ""Key""" gives Odd "Key".
    std::string identity_index;
    std::string cluster_index;
  };
  const std::vector<Case> cases = {
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY FULL;"}, ReplicaIdentity::Full, "", ""},
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY NOTHING"}, ReplicaIdentity::Nothing, "", ""},
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_pkey;"},
       ReplicaIdentity::Index,
       "t_pkey",
       ""},
      {{"alter table public.t replica identity using index \"Odd \"\"Key\"\"\""},
       ReplicaIdentity::Index,
       "Odd \"Key\"",
       ""},
      // An index named like a word of the other actions is an index.
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX owner"}, ReplicaIdentity::Index, "owner", ""},
      {{"ALTER TABLE public.t CLUSTER ON t_pkey;"}, ReplicaIdentity::Default, "", "t_pkey"},
      {{"ALTER TABLE public.t CLUSTER ON add"}, ReplicaIdentity::Default, "", "add"},
      // A later statement replaces what an earlier one set; the forms pg_dump never writes too.
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_pkey",
        "ALTER TABLE ONLY public.t REPLICA IDENTITY FULL"},
       ReplicaIdentity::Full,
       "",
       ""},
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY NOTHING", "ALTER TABLE public.t REPLICA IDENTITY DEFAULT",
        "ALTER TABLE public.t CLUSTER ON a", "ALTER TABLE public.t CLUSTER ON b"},
       ReplicaIdentity::Default,
       "",
       "b"},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    for (const std::string& statement : c.statements) {
      auto result = alter(model, statement);
      // The error is read only when the assertion fails, since the streamed part of the macro is
      // not evaluated otherwise. That is what makes error() usable here on a result that normally
      // holds none.
      ASSERT_TRUE(result.has_value()) << statement << ": " << result.error().one_line();
    }
    DumpModel expected = sample_model();
    TableDef& t = expected.tables()[{"public", "t"}];
    t.replica_identity = c.identity;
    t.replica_identity_index = c.identity_index;
    t.cluster_index = c.cluster_index;
    EXPECT_EQ(model, expected) << c.statements.back();
  }

  // A partitioned table has a replica identity of its own.
  DumpModel model = sample_model();
  // The statement names the partitioned table alone. Its partition keeps the default identity, so
  // nothing is passed down to measure_2024.
  ASSERT_TRUE(alter(model, "ALTER TABLE ONLY public.measure REPLICA IDENTITY FULL").has_value());
  EXPECT_EQ(model.tables().at({"public", "measure"}).replica_identity, ReplicaIdentity::Full);
  EXPECT_EQ(model.tables().at({"public", "measure_2024"}).replica_identity, ReplicaIdentity::Default);
}

// pg_dump writes the replica identity and the clustering on a stand-alone index right after that
// index. The table's index group names them when it holds the index (the table's record keeps
// them as well, and its file leaves them out); on any other index, and after a later statement
// that names another one, the group names none.
TEST(AlterTable, NamesAStandAloneIndexInTheTablesIndexGroup) {
  struct Case {
    std::vector<std::string> statements;
    std::string identity_index;  // of the group
    std::string cluster_index;   // of the group
  };
  // Take CLUSTER ON t_code and then CLUSTER ON t_pkey: the group first names t_code, which it
  // holds, and then must forget it, because t_pkey is not one of its indexes. Leaving the old name
  // in place would cluster the table on the wrong index.
  const std::vector<Case> cases = {
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_code"}, "t_code", ""},
      {{"ALTER TABLE public.t CLUSTER ON \"T Note\";"}, "", "T Note"},
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_code",
        "ALTER TABLE public.t CLUSTER ON t_code"},
       "t_code",
       "t_code"},
      // An index the group does not hold: a key's index, which the table's file makes.
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_pkey",
        "ALTER TABLE public.t CLUSTER ON t_pkey"},
       "",
       ""},
      // A later statement replaces what an earlier one set.
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_code",
        "ALTER TABLE ONLY public.t REPLICA IDENTITY FULL"},
       "",
       ""},
      {{"ALTER TABLE public.t CLUSTER ON t_code", "ALTER TABLE public.t CLUSTER ON t_pkey"}, "", ""},
      {{"ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_pkey",
        "ALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX \"T Note\""},
       "T Note",
       ""},
  };
  // Gives public.t a group with the indexes t_code and "T Note" but without t_pkey, which the
  // cases use as the index the group does not hold. It is a function so that the untouched state
  // can be built again for the last comparison.
  auto with_group = [] {
    DumpModel model = sample_model();
    TableIndexes& group = model.indexes()[{"public", "t"}];
    group.schema = "public";
    group.table = "t";
    // The first member is the plain index name and the second the statement that creates it. A
    // name from CLUSTER ON or USING INDEX is matched against the plain form, so "T Note" is found
    // without its quotes.
    group.indexes = {{"t_code", "CREATE UNIQUE INDEX t_code ON public.t USING btree (body)", std::nullopt},
                     {"T Note", "CREATE INDEX \"T Note\" ON public.t USING btree (v)", std::nullopt}};
    // Another table's group with an index of the same name is not touched.
    TableIndexes& other = model.indexes()[{"public", "measure"}];
    other.schema = "public";
    other.table = "measure";
    other.indexes = {{"t_code", "CREATE INDEX t_code ON public.measure USING btree (x)", std::nullopt}};
    return model;
  };
  for (const Case& c : cases) {
    DumpModel model = with_group();
    for (const std::string& statement : c.statements) {
      auto result = alter(model, statement);
      ASSERT_TRUE(result.has_value()) << statement << ": " << result.error().one_line();
    }
    const TableIndexes& group = model.indexes().at({"public", "t"});
    EXPECT_EQ(group.replica_identity_index, c.identity_index) << c.statements.back();
    EXPECT_EQ(group.cluster_index, c.cluster_index) << c.statements.back();
    // The expected group comes from a new model. The index t_code exists under public.measure too,
    // so a search by index name that ignored the table would be caught here.
    EXPECT_EQ(model.indexes().at({"public", "measure"}), with_group().indexes().at({"public", "measure"}));
  }

  // Without a group (no stand-alone index yet), only the table's record changes.
  DumpModel model = sample_model();
  ASSERT_TRUE(alter(model, "ALTER TABLE public.t CLUSTER ON t_code").has_value());
  // The statement must not create an empty group as a side effect of looking for one.
  EXPECT_TRUE(model.indexes().empty());
  EXPECT_EQ(model.tables().at({"public", "t"}).cluster_index, "t_code");
}

// pg_dump writes both in the ALTER TABLE form for a materialized view too, whose record does not
// carry them.
TEST(AlterTable, RefusesTheReplicaIdentityAndClusteringOfAMaterializedView) {
  for (std::string statement :
       {"ALTER TABLE ONLY public.mv REPLICA IDENTITY FULL", "ALTER TABLE public.mv CLUSTER ON mv_idx"}) {
    DumpModel model = sample_model();
    // An empty record is enough, because the refusal depends only on the view being known under
    // this key. It is not among the tables, yet the message must be the one for materialized views
    // and not the one for a table the dump never created.
    model.materialized_views()[{"public", "mv"}] = ViewDef{};
    const DumpModel before = model;
    auto result = alter(model, statement);
    ASSERT_FALSE(result.has_value()) << statement;
    EXPECT_EQ(result.error().message(),
              "kelpie does not carry the replica identity or clustering of the materialized view "
              "\"public\".\"mv\"")
        << statement;
    EXPECT_EQ(model, before) << statement;
  }
}

TEST(AlterTable, RefusesOtherLeadingWords) {
  DumpModel model = sample_model();
  // The rest of the statement is valid and names a table the model has, so only the leading words
  // can cause the refusal. Letters match in either case, but an accented é is not taken for an E.
  auto result = alter(model, "ALTER TABLé  public.t ENABLE ROW LEVEL SECURITY");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "expected the leading words `ALTER TABLE`");
}

// The words of the statement are read word by word in their place: any case, any white space,
// and the action's leading words decide what it does, whatever words follow.
TEST(AlterTable, ReadsTheActionByItsLeadingWords) {
  struct Case {
    std::string statement;
    // Applied to a fresh sample model to give the expected one. std::function lets lambdas of
    // different types share the vector.
    std::function<void(DumpModel&)> change;
  };
  const std::vector<Case> cases = {
      {"alter  table\tonly public.t enable row level security",
       [](DumpModel& m) {
         m.tables()[{"public", "t"}].row_security = true;
       }},
      {"ALTER TABLE public.t alter column v SET STATISTICS 5",
       [](DumpModel& m) { column_of(m, 2).statistics = 5; }},
      {"ALTER TABLE public.t ALTER v SET STATISTICS 1", [](DumpModel& m) { column_of(m, 2).statistics = 1; }},
      {"ALTER TABLE public.t ADD CONSTRAINT x CHECK ((id > 0)) ENABLE ROW LEVEL SECURITY",
       // a validated check added apart is the foreign-key file's
       [](DumpModel& m) {
         // Everything after the constraint's name is kept as the text of the check, including the
         // trailing ENABLE ROW LEVEL SECURITY. The table's row security flag therefore stays off:
         // the action was decided by ADD CONSTRAINT.
         TableForeignKeys& group = m.foreign_keys()[{"public", "t"}];
         group.schema = "public";
         group.table = "t";
         group.checks.push_back(
             CheckConstraintDef{"x", "CHECK ((id > 0)) ENABLE ROW LEVEL SECURITY", std::nullopt});
       }},
      {"ALTER TABLE ONLY public.t OWNER TO \"Bob\"",
       [](DumpModel& m) {
         // The owner is stored without quotes and in its own case.
         m.tables()[{"public", "t"}].owner = "Bob";
       }},
  };
  for (const Case& c : cases) {
    DumpModel model = sample_model();
    auto result = alter(model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    DumpModel expected = sample_model();
    c.change(expected);
    EXPECT_EQ(model, expected) << c.statement;
  }
}

// The owner parser serves as the reference: each statement goes through both functions on equal
// models, and the results, the errors and the models must agree. The last statement covers a table
// that the model lacks.
TEST(AlterTable, HandsOwnershipToTheOwnerParser) {
  // Whatever the owner parser makes of a statement, ALTER TABLE gives the same.
  for (std::string statement :
       {"ALTER TABLE public.t OWNER TO alice", "ALTER TABLE public.t OWNER TO \"Bob\"",
        "ALTER TABLE public.nothing OWNER TO alice"}) {
    DumpModel via_table = sample_model();
    DumpModel via_owner = sample_model();
    auto table_result = alter(via_table, statement);
    auto owner_result = apply_owner(via_owner, DumpStatement{statement, 3});
    ASSERT_EQ(table_result.has_value(), owner_result.has_value()) << statement;
    // The assertion above has shown that both results agree, so when one failed the other did too,
    // and both errors may be read.
    if (!table_result) {
      // The whole chain is compared and not just the message, so any context that ALTER TABLE
      // added to the owner parser's error would show.
      EXPECT_EQ(table_result.error().chain(), owner_result.error().chain()) << statement;
    }
    EXPECT_EQ(via_table, via_owner) << statement;
  }
}

TEST(MissingTableError, NamesTheTableAsRead) {
  // The name is placed between quotes exactly as it came in. Its inner quotes are not doubled, so
  // the message is meant for reading and is not an SQL identifier.
  EXPECT_EQ(missing_table_error("s", "Odd \"t\"").error().message(),
            "ALTER TABLE for \"s\".\"Odd \"t\"\", which the dump never created");
}

}  // namespace
}  // namespace kt
