// CREATE SEQUENCE and ALTER SEQUENCE of a dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dump/kinds/sequences.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"
#include "dump/sql.h"
#include "dump_test_support.h"
#include "sequence_records.h"

namespace kt {

// GoogleTest finds this function by argument-dependent lookup, which does not search the unnamed
// namespace, so it stands directly in kt and `static` keeps it local. It prints a summary:
// privileges appear as a count and the comment only as present, so two records that print alike
// can still be unequal.
static void PrintTo(const SequenceDef& s, std::ostream* os) {
  *os << '"' << s.schema << "\".\"" << s.name << "\" as " << s.data_type << " start " << s.start_value
      << " increment " << s.increment << " min " << s.min_value << " max " << s.max_value << " cache "
      << s.cache_size << (s.is_cycle ? " cycle" : " no cycle") << " owner '" << s.owner << "' "
      << s.privileges.size() << " privileges" << (s.comment ? " with comment" : "");
}

namespace {

// The default minimum of a descending bigint sequence.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// The default maximum of an ascending bigint sequence, and also of one whose type is spelled in a
// way the parser does not map to a size, such as `int4`.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Gives every statement the line number 7, which the duplicate-definition messages below quote.
// Changing it means changing those texts too.
DumpStatement statement(std::string text) {
  return DumpStatement{std::move(text), 7};
}

// Works on its own copy and returns it, so the flag, which the `sequence_def` calls here do not
// pass, can be set inside a case's initializer.
SequenceDef unlogged(SequenceDef def) {
  def.unlogged = true;
  return def;
}

// The cases fill this by position, so reordering the fields would break them.
struct SequenceCase {
  // A bare pointer that owns nothing; the cases pass string literals, which live as long as the
  // program.
  const char* label;
  std::string text;
  // Serves twice: its schema and name form the key to look up, and the whole record is then
  // compared.
  SequenceDef expected;
};

// Makes a failing case show its label. It can live in the unnamed namespace because its argument
// type does too.
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.label;
}

class RelobjCreateSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(RelobjCreateSequence, ReadsTheOptionsAndTheirDefaults) {
  DumpModel model;
  // The parser writes the record into the model itself; the result only tells success from
  // failure.
  auto result = parse_create_sequence(model, statement(GetParam().text));
  ASSERT_TRUE(result.has_value()) << result.error().one_line();
  const SequenceDef& expected = GetParam().expected;
  ASSERT_EQ(model.sequences().size(), 1u);
  // The key is built from unquoted names, so `"cycle"."START 9"` must be stored as cycle and START
  // 9.
  auto found = model.sequences().find(DumpKey{expected.schema, expected.name});
  ASSERT_NE(found, model.sequences().end());
  // Compares the whole record, so an option the text leaves out must hold its default and not just
  // go unchecked.
  EXPECT_EQ(found->second, expected);
}

// The sign of the increment picks the defaults. Ascending gives minimum 1, start 1 and the type's
// largest value as maximum; descending gives maximum -1, start -1 and the type's smallest value as
// minimum. So `AS integer INCREMENT -1` yields start -1, minimum -2147483648 and maximum -1. An
// explicit bound replaces only its own default: `AS smallint MAXVALUE 100` keeps minimum 1. `NO
// MINVALUE` and `NO MAXVALUE` act as if the option were absent.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjCreateSequence,
    testing::Values(
        // What pg_dump writes for a serial column's sequence.
        SequenceCase{"pg_dump serial",
                     "CREATE SEQUENCE public.t_id_seq\n    AS integer\n    START WITH 1\n    INCREMENT BY 1\n"
                     "    NO MINVALUE\n    NO MAXVALUE\n    CACHE 1",
                     test::sequence_def("public", "t_id_seq", "integer", 1, 1, 1, 2147483647, 1, false)},
        // pg_dump leaves out AS bigint.
        SequenceCase{
            "pg_dump bigint",
            "CREATE SEQUENCE \"Sales/EU\".\"Order Numbers\"\n    START WITH 1000\n    INCREMENT BY 1\n"
            "    NO MINVALUE\n    NO MAXVALUE\n    CACHE 1",
            test::sequence_def("Sales/EU", "Order Numbers", "bigint", 1000, 1, 1, kInt64Max, 1, false)},
        SequenceCase{
            "pg_dump every option",
            "CREATE SEQUENCE app.seq_options\n    AS integer\n    START WITH 100\n    INCREMENT BY 5\n"
            "    MINVALUE 10\n    MAXVALUE 100000\n    CACHE 20\n    CYCLE",
            test::sequence_def("app", "seq_options", "integer", 100, 5, 10, 100000, 20, true)},
        SequenceCase{"pg_dump descending to zero",
                     "CREATE SEQUENCE app.seq_desc_to_zero\n    START WITH 0\n    INCREMENT BY -2\n"
                     "    MINVALUE -1000\n    MAXVALUE 0\n    CACHE 1",
                     test::sequence_def("app", "seq_desc_to_zero", "bigint", 0, -2, -1000, 0, 1, false)},
        SequenceCase{"pg_dump descending smallint cycling",
                     "CREATE SEQUENCE s.sq\n    AS smallint\n    START WITH -1\n    INCREMENT BY -3\n"
                     "    NO MINVALUE\n    NO MAXVALUE\n    CACHE 1\n    CYCLE",
                     test::sequence_def("s", "sq", "smallint", -1, -3, -32768, -1, 1, true)},
        SequenceCase{"pg_dump unlogged",
                     "CREATE UNLOGGED SEQUENCE s.q\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n"
                     "    NO MAXVALUE\n    CACHE 1",
                     unlogged(test::sequence_def("s", "q", "bigint", 1, 1, 1, kInt64Max, 1, false))},
        SequenceCase{"bare name only", "CREATE SEQUENCE s.q",
                     test::sequence_def("s", "q", "bigint", 1, 1, 1, kInt64Max, 1, false)},
        SequenceCase{"descending defaults", "CREATE SEQUENCE s.q INCREMENT BY -1",
                     test::sequence_def("s", "q", "bigint", -1, -1, kInt64Min, -1, 1, false)},
        SequenceCase{"integer defaults descending", "CREATE SEQUENCE s.q AS integer INCREMENT -1",
                     test::sequence_def("s", "q", "integer", -1, -1, -2147483648, -1, 1, false)},
        SequenceCase{"smallint with a maximum", "CREATE SEQUENCE s.q AS smallint MAXVALUE 100",
                     test::sequence_def("s", "q", "smallint", 1, 1, 1, 100, 1, false)},
        SequenceCase{"START and INCREMENT without WITH and BY", "CREATE SEQUENCE s.q START 5 INCREMENT 2",
                     test::sequence_def("s", "q", "bigint", 5, 2, 1, kInt64Max, 1, false)},
        SequenceCase{"lower case", "create sequence s.q as integer start with 3 increment by 2 cache 4 cycle",
                     test::sequence_def("s", "q", "integer", 3, 2, 1, 2147483647, 4, true)},
        SequenceCase{"NO CYCLE", "CREATE SEQUENCE s.q NO CYCLE",
                     test::sequence_def("s", "q", "bigint", 1, 1, 1, kInt64Max, 1, false)},
        SequenceCase{"NO CYCLE across a line break", "CREATE SEQUENCE s.q\n    no\n    cycle",
                     test::sequence_def("s", "q", "bigint", 1, 1, 1, kInt64Max, 1, false)},
        // A type written otherwise than the server names it takes the 64-bit bounds.
        SequenceCase{"type written int4", "CREATE SEQUENCE s.q AS int4",
                     test::sequence_def("s", "q", "int4", 1, 1, 1, kInt64Max, 1, false)},
        // Unreadable numbers fall back to the defaults.
        SequenceCase{"unreadable numbers",
                     "CREATE SEQUENCE s.q START WITH x MINVALUE 1-2 MAXVALUE 99999999999999999999 CACHE -",
                     test::sequence_def("s", "q", "bigint", 1, 1, 1, kInt64Max, 1, false)},
        SequenceCase{
            "64-bit limits",
            "CREATE SEQUENCE s.q INCREMENT BY -1 MINVALUE -9223372036854775808 MAXVALUE 9223372036854775807",
            test::sequence_def("s", "q", "bigint", -1, -1, kInt64Min, kInt64Max, 1, false)},
        // Keywords inside quoted names are not options.
        SequenceCase{"keywords in quoted names", "CREATE SEQUENCE \"cycle\".\"START 9\" CACHE 3",
                     test::sequence_def("cycle", "START 9", "bigint", 1, 1, 1, kInt64Max, 3, false)}));

struct ErrorCase {
  const char* label;
  std::string text;
  // Compared in full with the one-line error, so rewording a message in the parser means updating
  // it here.
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.label;
}

class RelobjCreateSequenceError : public testing::TestWithParam<ErrorCase> {};

TEST_P(RelobjCreateSequenceError, FailsAndLeavesTheModelAlone) {
  DumpModel model;
  // The model starts with an unrelated record, so a failing parse that cleared or replaced
  // sequences would be noticed; an empty model could not show that.
  model.sequences()[{"s", "kept"}] = test::sequence_def("s", "kept", "bigint", 1, 1, 1, kInt64Max, 1, false);
  const auto before = model.sequences();
  auto result = parse_create_sequence(model, statement(GetParam().text));
  // Has to be fatal, since the next line reads the error, which exists only when there is no
  // value.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().one_line(), GetParam().message);
  EXPECT_EQ(model.sequences(), before);
}

// `IF NOT EXISTS` gets no special treatment: `IF` is taken as the name and refused for having no
// schema. The leading words are matched whole, so `CREATE SEQUENCES` fails even though it begins
// with the expected text.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelobjCreateSequenceError,
    testing::Values(ErrorCase{"bare name", "CREATE SEQUENCE seq START WITH 1",
                              "expected a schema-qualified name, got the bare `seq` (a pg_dump stream "
                              "qualifies every reference)"},
                    ErrorCase{"IF NOT EXISTS", "CREATE SEQUENCE IF NOT EXISTS public.s",
                              "expected a schema-qualified name, got the bare `IF` (a pg_dump stream "
                              "qualifies every reference)"},
                    ErrorCase{"empty name part", "CREATE SEQUENCE s.\"\" START 1",
                              "expected a schema-qualified name, got `s.`"},
                    ErrorCase{"other leading words", "CREATE SEQUENCES s.q",
                              "expected the leading words `CREATE SEQUENCE`"}));

// A sequence is a relation: a second sequence, or a table, of its name is refused and changes
// nothing.
TEST(RelobjCreateSequenceReplace, ASecondCreateIsRefused) {
  DumpModel model;
  ASSERT_TRUE(parse_create_sequence(model, statement("CREATE SEQUENCE s.q START WITH 5")));
  // Taken after the first create, so one snapshot serves both refusals below.
  const DumpModel first = model;
  auto second = parse_create_sequence(model, statement("CREATE SEQUENCE s.q START WITH 9"));
  ASSERT_FALSE(second);
  // The model must remember where the first definition stood, since the message names both places.
  EXPECT_EQ(second.error().message(), "the dump defines the sequence \"s\".\"q\" twice: at line 7 and at line 7");
  // The clash is found across kinds: the table parser also has to look among the sequences, and
  // the message names the earlier definition first.
  auto table = parse_create_table(model, statement("CREATE TABLE s.q (a integer)"));
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().message(),
            "the dump defines \"s\".\"q\" twice: as a sequence at line 7 and as a table at line 7");
  // Comparing the whole model shows that the start is still 5, not 9, and that the refused table
  // left no record.
  EXPECT_EQ(model, first);
}

TEST(RelobjSequenceNumber, ReadsTheNumberAfterAKeyword) {
  struct Case {
    std::string text;
    std::optional<int64_t> expected;
  };
  // One `WITH` or `BY` after the keyword is skipped in any letter case, even when no space
  // follows, so `BY7` gives 7. Reading is decimal, so `007` is 7. A malformed number is refused
  // whole: `1-2` gives nothing instead of 1. 9223372036854775808 is one above the 64-bit maximum
  // and also gives nothing instead of wrapping round.
  const std::vector<Case> cases = {
      {"START WITH 12", 12},
      {"START 12", 12},
      {"START with\n -4 CACHE", -4},
      {"START BY7", 7},
      {"START x", std::nullopt},
      {"START", std::nullopt},
      {"START -", std::nullopt},
      {"START 1-2", std::nullopt},
      {"START --1", std::nullopt},
      {"START 9223372036854775808", std::nullopt},
      {"START 007", 7},
  };
  // The arguments 0 and 5 mark out the five letters of `START` that open each text, so every new
  // case has to begin with a keyword of that length.
  for (const Case& c : cases) EXPECT_EQ(sequence_number(c.text, 0, 5), c.expected) << c.text;
}

// OWNED BY names the sequence on the column that owns it, in name order, once; NONE ties it to
// nothing.
TEST(RelobjAlterSequence, OwnedByNamesTheSequenceOnItsColumn) {
  DumpModel model;
  // The table is put into the model directly; the OWNED BY lookup needs just its key and its
  // column names.
  TableDef table;
  table.schema = "public";
  table.name = "Orders";
  table.columns.resize(2);
  table.columns[0].name = "id";
  table.columns[1].name = "Line No";
  model.tables()[{"public", "Orders"}] = table;
  // All five run on the same model, so their effects add up. s2 comes first and again third, to
  // show both the sorting and the dropped repeat. None of these sequences was created, so OWNED BY
  // must not require a sequence record.
  for (const char* text : {
           "ALTER SEQUENCE public.s2 OWNED BY public.\"Orders\".id;",
           "ALTER SEQUENCE public.\"S 1\" OWNED BY public.\"Orders\".id",
           "ALTER SEQUENCE public.s2 OWNED BY public.\"Orders\".id",
           "ALTER SEQUENCE public.s3 OWNED BY public.\"Orders\".\"Line No\"",
           "ALTER SEQUENCE public.s4 OWNED BY NONE",
       }) {
    auto result = parse_alter_sequence(model, statement(text));
    ASSERT_TRUE(result.has_value()) << text << ": " << result.error().one_line();
  }
  const TableDef& owner = model.tables().at({"public", "Orders"});
  // Names are kept without schema or quotes. `S 1` sorts before `s2` because capital letters come
  // before small ones in byte order.
  EXPECT_EQ(owner.columns[0].owned_sequences, (std::vector<std::string>{"S 1", "s2"}));
  // s3 alone: s4 was given `NONE` and must appear on neither column.
  EXPECT_EQ(owner.columns[1].owned_sequences, (std::vector<std::string>{"s3"}));

  // A sequence named owned is no OWNED BY.
  ASSERT_TRUE(parse_create_sequence(model, statement("CREATE SEQUENCE public.owned")));
  // The parser has to read past the sequence's name before deciding which form it has. Searching
  // the text for the word `owned` would miss the owner change checked next.
  ASSERT_TRUE(parse_alter_sequence(model, statement("ALTER SEQUENCE public.owned OWNER TO app")));
  EXPECT_EQ(model.sequences().at({"public", "owned"}).owner, "app");

  // Taken after all the successful statements, so each refusal is measured against a model that
  // already has owned sequences to lose.
  const DumpModel before = model;
  // The lookup fails at three different steps: the table is missing, the column is missing, or the
  // reference is too short. `"Orders".id` has two parts where three are needed, so `Orders` is
  // left as a table name without a schema.
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"ALTER SEQUENCE public.s OWNED BY public.missing.id",
            "ALTER SEQUENCE … OWNED BY names a table the dump never created"},
           {"ALTER SEQUENCE public.s OWNED BY public.\"Orders\".nothing",
            "ALTER SEQUENCE … OWNED BY names `nothing`, which the table does not declare"},
           {"ALTER SEQUENCE public.s OWNED BY \"Orders\".id",
            "expected a schema-qualified name, got the bare `Orders` (a pg_dump stream qualifies every "
            "reference)"},
       }) {
    auto result = parse_alter_sequence(model, statement(text));
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().one_line(), message) << text;
    EXPECT_EQ(model, before) << text;
  }
}

// Every other form is the ownership parser's: the outcome is the one it gives.
TEST(RelobjAlterSequence, OtherFormsGoToTheOwnershipParser) {
  // Expected outcomes are not written out but taken from `apply_owner`, run on the same text. The
  // three texts cover a plain owner change, a form other than an owner change, and a sequence that
  // is not in the model.
  for (const char* text : {"ALTER SEQUENCE public.s OWNER TO app", "ALTER SEQUENCE public.s RESTART",
                           "ALTER SEQUENCE public.missing OWNER TO app"}) {
    DumpModel model;
    ASSERT_TRUE(parse_create_sequence(model, statement("CREATE SEQUENCE public.s")));
    // Copied after the create, so both parsers start from the same state. An earlier copy would
    // lack the sequence and the two outcomes could differ for that reason alone.
    DumpModel reference = model;
    auto ours = parse_alter_sequence(model, statement(text));
    auto theirs = apply_owner(reference, statement(text));
    // Must hold before the errors are compared: once both agree, a failure of ours means the other
    // result has an error to read too.
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << text;
    if (!ours) {
      EXPECT_EQ(ours.error().one_line(), theirs.error().one_line()) << text;
    }
    EXPECT_EQ(model.sequences(), reference.sequences()) << text;
  }
  // The comparison above would also pass if both parsers did nothing, so this part checks the
  // actual result of an owner change.
  DumpModel model;
  ASSERT_TRUE(parse_create_sequence(model, statement("CREATE SEQUENCE public.s")));
  auto owned = parse_alter_sequence(model, statement("ALTER SEQUENCE public.s OWNER TO app"));
  ASSERT_TRUE(owned.has_value()) << owned.error().one_line();
  EXPECT_EQ(model.sequences().at({"public", "s"}).owner, "app");
}

}  // namespace
}  // namespace kt
