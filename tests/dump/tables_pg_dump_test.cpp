// Real pg_dump output: the table statements (and the tie of a serial column's sequence) that
// pg_dump 17 writes for the tables of the live fixture database (tests/fixtures/live_fixture*.sql)
// on a PostgreSQL 17 server, less the
// ownership statements (and with the replica identity and clustering of stand-alone indexes,
// which follow those indexes' CREATE INDEX). Read into the model and finished, they must render
// to the files that a live extraction of the same database writes (tests/fixtures/golden/pg17),
// apart from the ownership, privilege and comment statements, which other statements of the
// dump supply.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalog/foreign_keys.h"
#include "catalog/tables.h"
#include "config/settings.h"
#include "dump/finish.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/tables.h"
#include "dump/parse/parsers.h"
#include "dump/reader.h"
#include "dump/sql.h"
#include "dump_test_support.h"
#include "output/statements.h"
#include "test_support.h"

namespace kt {
namespace {

// The order of the statements matters, since they are read into one model from top to bottom: a
// table comes before the ALTER TABLE statements on it and before the ATTACH PARTITION that names
// it. The partitions are written as pg_dump writes them, as tables of their own that repeat their
// parent's columns, defaults and checks. So tbl_events_2024 repeats n DEFAULT 0 and
// tbl_events_n_check beside its own default 'old', and tbl_events_2025 has DEFAULT NULL for status
// and m, where the parent has defaults. A table added or removed here changes the lists and the
// count that the tests below expect.
constexpr std::string_view kTableStatements = R"SQL(
CREATE TABLE app.items (
    id integer NOT NULL,
    name text NOT NULL,
    price numeric(10,2),
    active boolean DEFAULT true NOT NULL
);
CREATE TABLE "Sales/EU"."Order Lines" (
    "Line No" integer NOT NULL,
    "qté" integer DEFAULT 0,
    "Note ""quoted""" text
);
CREATE TABLE "Sales/EU"."misc_Orders" (
    order_id integer,
    country text
);
CREATE TABLE "Sales/EU".tg_orders (
    id integer NOT NULL,
    parent_id integer
);
CREATE TABLE app.events (
    id bigint NOT NULL,
    happened timestamp with time zone NOT NULL,
    item integer
);
ALTER TABLE app.events ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME app.events_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);
CREATE TABLE app.misc_accounts (
    id integer NOT NULL,
    owner_name text NOT NULL,
    balance numeric(12,2) DEFAULT 0 NOT NULL,
    region text
);
CREATE TABLE app."tbl_Case" (
    v integer
);
CREATE TABLE app.tbl_base (
    a integer,
    b text,
    CONSTRAINT tbl_base_a_check CHECK ((a > 0))
);
CREATE TABLE app.tbl_by_country (
    country text NOT NULL,
    code text
)
PARTITION BY LIST (country);
CREATE TABLE app.tbl_by_country_eu (
    country text NOT NULL,
    code text
);
CREATE TABLE app.tbl_case (
    v integer
);
CREATE TABLE app.tbl_checked (
    id integer NOT NULL,
    a integer,
    b integer,
    CONSTRAINT tbl_checked_a_check CHECK ((a > 0))
);
CREATE TABLE app.tbl_derived (
    c integer
)
INHERITS (app.tbl_base);
CREATE TABLE app.tbl_empty (
);
CREATE TABLE app.tbl_events (
    id integer NOT NULL,
    at date NOT NULL,
    status text DEFAULT 'new'::text,
    n integer DEFAULT 0,
    m integer DEFAULT 5,
    CONSTRAINT tbl_events_n_check CHECK ((n >= 0))
)
PARTITION BY RANGE (at);
CREATE TABLE app.tbl_events_2024 (
    id integer NOT NULL,
    at date NOT NULL,
    status text DEFAULT 'old'::text,
    n integer DEFAULT 0,
    m integer DEFAULT 5,
    CONSTRAINT tbl_events_2024_id_check CHECK ((id > 0)),
    CONSTRAINT tbl_events_2024_recent CHECK ((at >= '2024-06-01'::date)),
    CONSTRAINT tbl_events_n_check CHECK ((n >= 0))
);
CREATE TABLE app.tbl_events_2025 (
    id integer NOT NULL,
    at date NOT NULL,
    status text DEFAULT NULL,
    n integer DEFAULT 0,
    m integer DEFAULT NULL,
    CONSTRAINT tbl_events_2025_m CHECK ((m > 1)),
    CONSTRAINT tbl_events_n_check CHECK ((n >= 0))
);
CREATE TABLE app.tbl_events_2026 (
    id integer NOT NULL,
    at date NOT NULL,
    status text DEFAULT 'new'::text,
    n integer DEFAULT 0,
    m integer DEFAULT 5,
    CONSTRAINT tbl_events_n_check CHECK ((n >= 0))
)
PARTITION BY RANGE (at);
CREATE TABLE app.tbl_events_2026_h1 (
    id integer NOT NULL,
    at date NOT NULL,
    status text DEFAULT 'new'::text,
    n integer DEFAULT 3,
    m integer DEFAULT 5,
    CONSTRAINT tbl_events_2026_h1_n_check CHECK ((n < 10)),
    CONSTRAINT tbl_events_n_check CHECK ((n >= 0))
);
CREATE TABLE app.tbl_keys (
    id integer NOT NULL,
    code text,
    region text,
    note text
);
CREATE TABLE app.tbl_logs (
    at date NOT NULL,
    line text
)
PARTITION BY RANGE (at);
CREATE UNLOGGED TABLE app.tbl_logs_2024 (
    at date NOT NULL,
    line text
);
CREATE TABLE app.tbl_measurements (
    id integer NOT NULL,
    taken_on date NOT NULL,
    region text,
    reading double precision,
    CONSTRAINT tbl_measurements_reading_check CHECK ((reading >= (0)::double precision))
)
PARTITION BY RANGE (taken_on);
CREATE TABLE app.tbl_measurements_2024 (
    id integer NOT NULL,
    taken_on date NOT NULL,
    region text,
    reading double precision,
    CONSTRAINT tbl_measurements_reading_check CHECK ((reading >= (0)::double precision))
)
WITH (fillfactor='80');
CREATE TABLE app.tbl_measurements_2025 (
    id integer NOT NULL,
    taken_on date NOT NULL,
    region text,
    reading double precision,
    CONSTRAINT tbl_measurements_reading_check CHECK ((reading >= (0)::double precision))
)
PARTITION BY HASH (id);
CREATE TABLE app.tbl_measurements_2025_h0 (
    id integer NOT NULL,
    taken_on date NOT NULL,
    region text,
    reading double precision,
    CONSTRAINT tbl_measurements_reading_check CHECK ((reading >= (0)::double precision))
);
CREATE TABLE app.tbl_measurements_2025_h1 (
    id integer NOT NULL,
    taken_on date NOT NULL,
    region text,
    reading double precision,
    CONSTRAINT tbl_measurements_reading_check CHECK ((reading >= (0)::double precision))
);
CREATE TABLE app.tbl_measurements_other (
    id integer NOT NULL,
    taken_on date NOT NULL,
    region text,
    reading double precision,
    CONSTRAINT tbl_measurements_reading_check CHECK ((reading >= (0)::double precision))
);
CREATE TABLE app.tbl_orders (
    id bigint NOT NULL,
    customer text DEFAULT 'anonymous'::text NOT NULL,
    quantity integer DEFAULT 1 NOT NULL,
    unit_price numeric(10,2) NOT NULL,
    total numeric GENERATED ALWAYS AS (((quantity)::numeric * unit_price)) STORED,
    notes text,
    tags text[] DEFAULT '{}'::text[],
    ref bigint NOT NULL,
    CONSTRAINT tbl_orders_price_not_negative CHECK ((unit_price >= (0)::numeric)),
    CONSTRAINT tbl_orders_quantity_check CHECK ((quantity > 0))
)
WITH (fillfactor='90', toast.autovacuum_enabled='false');
ALTER TABLE ONLY app.tbl_orders ALTER COLUMN customer SET STATISTICS 500;
ALTER TABLE ONLY app.tbl_orders ALTER COLUMN quantity SET (n_distinct=50);
ALTER TABLE ONLY app.tbl_orders ALTER COLUMN notes SET STORAGE EXTERNAL;
ALTER TABLE ONLY app.tbl_orders ALTER COLUMN notes SET COMPRESSION pglz;
ALTER TABLE ONLY app.tbl_orders FORCE ROW LEVEL SECURITY;
ALTER TABLE app.tbl_orders ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME app.tbl_orders_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);
ALTER TABLE app.tbl_orders ALTER COLUMN ref ADD GENERATED BY DEFAULT AS IDENTITY (
    SEQUENCE NAME app.tbl_orders_ref_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);
CREATE TABLE app.tbl_readings (
    id integer NOT NULL,
    at date NOT NULL,
    during tsrange,
    body text,
    note text
)
PARTITION BY RANGE (at);
ALTER TABLE ONLY app.tbl_readings ALTER COLUMN body SET STATISTICS 300;
ALTER TABLE ONLY app.tbl_readings ALTER COLUMN body SET STORAGE EXTERNAL;
ALTER TABLE ONLY app.tbl_readings ALTER COLUMN body SET COMPRESSION pglz;
ALTER TABLE ONLY app.tbl_readings ALTER COLUMN note SET (n_distinct=40);
CREATE TABLE app.tbl_readings_2024 (
    id integer NOT NULL,
    at date NOT NULL,
    during tsrange,
    body text,
    note text
);
ALTER TABLE ONLY app.tbl_readings_2024 ALTER COLUMN id SET STATISTICS 50;
ALTER TABLE ONLY app.tbl_readings_2024 ALTER COLUMN at SET (n_distinct=20);
ALTER TABLE ONLY app.tbl_readings_2024 ALTER COLUMN body SET STORAGE MAIN;
ALTER TABLE ONLY app.tbl_readings_2024 ALTER COLUMN body SET COMPRESSION pglz;
CREATE TABLE app.tbl_readings_2025 (
    id integer NOT NULL,
    at date NOT NULL,
    during tsrange,
    body text,
    note text
);
ALTER TABLE ONLY app.tbl_readings_2025 ALTER COLUMN note SET COMPRESSION pglz;
CREATE TABLE app.tbl_readings_2026 (
    id integer NOT NULL,
    at date NOT NULL,
    during tsrange,
    body text,
    note text
);
ALTER TABLE ONLY app.tbl_readings_2026 ALTER COLUMN body SET STORAGE EXTERNAL;
ALTER TABLE ONLY app.tbl_readings_2026 ALTER COLUMN body SET COMPRESSION pglz;
CREATE TABLE app.tbl_replicated (
    id integer NOT NULL,
    code text NOT NULL,
    note text
);
CREATE TABLE app.tbl_replicated_full (
    a integer,
    b text
);
ALTER TABLE ONLY app.tbl_replicated_full REPLICA IDENTITY FULL;
CREATE TABLE app.tbl_replicated_idx (
    id integer NOT NULL,
    code text
);
CREATE TABLE app.tbl_replicated_none (
    a integer
);
ALTER TABLE ONLY app.tbl_replicated_none REPLICA IDENTITY NOTHING;
CREATE TABLE app.tbl_reservations (
    room integer NOT NULL,
    during tsrange NOT NULL
);
CREATE TABLE app.tbl_shipments (
    id integer NOT NULL,
    at date NOT NULL,
    note text
)
PARTITION BY RANGE (at);
CREATE TABLE app.tbl_shipments_2024 (
    id integer NOT NULL,
    at date NOT NULL,
    note text NOT NULL
);
ALTER TABLE ONLY app.tbl_shipments_2024 REPLICA IDENTITY FULL;
CREATE TABLE app.tbl_tmp_import_1 (
    x integer
);
CREATE TABLE app.tbl_tmp_import_2 (
    x integer
);
CREATE UNLOGGED TABLE app.tbl_unlogged (
    x integer
);
CREATE TABLE app.tg_bookings (
    room integer,
    during tsrange
);
CREATE TABLE app.tg_child (
    id integer NOT NULL,
    parent_id integer,
    parent_code text,
    region text,
    number integer,
    manager_id integer,
    late_id integer
);
CREATE TABLE app.tg_log (
    id integer,
    note text
);
CREATE TABLE app.tg_measures (
    at date NOT NULL,
    parent_id integer,
    value integer
)
PARTITION BY RANGE (at);
CREATE TABLE app.tg_measures_2024 (
    at date NOT NULL,
    parent_id integer,
    value integer
);
CREATE TABLE app.tg_parent (
    id integer NOT NULL,
    code text NOT NULL,
    region text,
    number integer,
    name text,
    starts date,
    ends date
);
CREATE TABLE "données"."été" (
    jour date NOT NULL
);
CREATE TABLE scratch.misc_scratch_table (
    x integer
);
CREATE TABLE scratch.tbl_scratch (
    x integer
);
CREATE TABLE scratch.tg_scratch (
    id integer NOT NULL,
    ref integer
);
CREATE TABLE shell.misc_shell_table (
    x integer
);
CREATE TABLE shell.tbl_shell (
    x integer
);
CREATE TABLE shell.tg_shell (
    id integer,
    ref integer
);
ALTER TABLE ONLY app.tbl_by_country ATTACH PARTITION app.tbl_by_country_eu FOR VALUES IN ('FR', 'DE', 'it');
ALTER TABLE ONLY app.tbl_events ATTACH PARTITION app.tbl_events_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE ONLY app.tbl_events ATTACH PARTITION app.tbl_events_2025 FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
ALTER TABLE ONLY app.tbl_events ATTACH PARTITION app.tbl_events_2026 FOR VALUES FROM ('2026-01-01') TO ('2027-01-01');
ALTER TABLE ONLY app.tbl_events_2026 ATTACH PARTITION app.tbl_events_2026_h1 FOR VALUES FROM ('2026-01-01') TO ('2026-07-01');
ALTER TABLE ONLY app.tbl_logs ATTACH PARTITION app.tbl_logs_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE ONLY app.tbl_measurements ATTACH PARTITION app.tbl_measurements_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE ONLY app.tbl_measurements ATTACH PARTITION app.tbl_measurements_2025 FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
ALTER TABLE ONLY app.tbl_measurements_2025 ATTACH PARTITION app.tbl_measurements_2025_h0 FOR VALUES WITH (modulus 2, remainder 0);
ALTER TABLE ONLY app.tbl_measurements_2025 ATTACH PARTITION app.tbl_measurements_2025_h1 FOR VALUES WITH (modulus 2, remainder 1);
ALTER TABLE ONLY app.tbl_measurements ATTACH PARTITION app.tbl_measurements_other DEFAULT;
ALTER TABLE ONLY app.tbl_readings ATTACH PARTITION app.tbl_readings_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE ONLY app.tbl_readings ATTACH PARTITION app.tbl_readings_2025 FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
ALTER TABLE ONLY app.tbl_readings ATTACH PARTITION app.tbl_readings_2026 FOR VALUES FROM ('2026-01-01') TO ('2027-01-01');
ALTER TABLE ONLY app.tbl_shipments ATTACH PARTITION app.tbl_shipments_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE ONLY app.tg_measures ATTACH PARTITION app.tg_measures_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER SEQUENCE app.items_id_seq OWNED BY app.items.id;
ALTER TABLE ONLY app.items ALTER COLUMN id SET DEFAULT nextval('app.items_id_seq'::regclass);
ALTER TABLE ONLY "Sales/EU"."Order Lines"
    ADD CONSTRAINT "Order Lines_pkey" PRIMARY KEY ("Line No");
ALTER TABLE ONLY "Sales/EU".tg_orders
    ADD CONSTRAINT tg_orders_pkey PRIMARY KEY (id);
ALTER TABLE ONLY app.items
    ADD CONSTRAINT items_pkey PRIMARY KEY (id);
ALTER TABLE ONLY app.misc_accounts
    ADD CONSTRAINT misc_accounts_pkey PRIMARY KEY (id);
ALTER TABLE ONLY app.tbl_by_country
    ADD CONSTRAINT tbl_by_country_country_key UNIQUE (country);
ALTER TABLE ONLY app.tbl_by_country_eu
    ADD CONSTRAINT tbl_by_country_eu_country_key UNIQUE (country);
ALTER TABLE ONLY app.tbl_by_country_eu
    ADD CONSTRAINT tbl_by_country_eu_pkey PRIMARY KEY (country);
ALTER TABLE ONLY app.tbl_by_country_eu
    ADD CONSTRAINT tbl_eu_code UNIQUE (code, country);
ALTER TABLE app.tbl_checked
    ADD CONSTRAINT tbl_checked_b_check CHECK ((b < 1000)) NOT VALID;
ALTER TABLE app.tbl_checked
    ADD CONSTRAINT tbl_checked_b_late CHECK ((b > 0)) NOT VALID;
ALTER TABLE ONLY app.tbl_checked
    ADD CONSTRAINT tbl_checked_key PRIMARY KEY (id);
ALTER TABLE ONLY app.tbl_events_2024
    ADD CONSTRAINT tbl_events_2024_pkey PRIMARY KEY (id, at) INCLUDE (n);
ALTER TABLE app.tbl_events_2025
    ADD CONSTRAINT tbl_events_2025_late CHECK ((id < 1000)) NOT VALID;
ALTER TABLE ONLY app.tbl_keys
    ADD CONSTRAINT tbl_keys_code_region_note_key UNIQUE NULLS NOT DISTINCT (code, region) INCLUDE (note);
ALTER TABLE ONLY app.tbl_keys
    ADD CONSTRAINT tbl_keys_note_nnd UNIQUE NULLS NOT DISTINCT (note);
ALTER TABLE ONLY app.tbl_keys
    ADD CONSTRAINT tbl_keys_pkey PRIMARY KEY (id) INCLUDE (code) WITH (fillfactor='70');
ALTER TABLE ONLY app.tbl_keys
    ADD CONSTRAINT tbl_keys_region_note_key UNIQUE (region) INCLUDE (note) WITH (fillfactor='60') DEFERRABLE;
ALTER TABLE ONLY app.tbl_measurements
    ADD CONSTRAINT tbl_measurements_pkey PRIMARY KEY (id, taken_on) DEFERRABLE;
ALTER TABLE ONLY app.tbl_measurements_2024
    ADD CONSTRAINT tbl_measurements_2024_pkey PRIMARY KEY (id, taken_on) DEFERRABLE;
ALTER TABLE ONLY app.tbl_measurements_2025
    ADD CONSTRAINT tbl_measurements_2025_pkey PRIMARY KEY (id, taken_on) DEFERRABLE;
ALTER TABLE ONLY app.tbl_measurements_2025_h0
    ADD CONSTRAINT tbl_measurements_2025_h0_pkey PRIMARY KEY (id, taken_on) DEFERRABLE;
ALTER TABLE ONLY app.tbl_measurements_2025_h1
    ADD CONSTRAINT tbl_measurements_2025_h1_pkey PRIMARY KEY (id, taken_on) DEFERRABLE;
ALTER TABLE ONLY app.tbl_measurements_other
    ADD CONSTRAINT tbl_measurements_other_pkey PRIMARY KEY (id, taken_on) DEFERRABLE;
ALTER TABLE ONLY app.tbl_orders
    ADD CONSTRAINT tbl_orders_customer_ref_key UNIQUE (customer, ref);
ALTER TABLE ONLY app.tbl_orders
    ADD CONSTRAINT tbl_orders_pkey PRIMARY KEY (id);
ALTER TABLE ONLY app.tbl_orders
    ADD CONSTRAINT tbl_orders_ref_deferred UNIQUE (ref) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE ONLY app.tbl_readings_2024
    ADD CONSTRAINT tbl_readings_2024_no_overlap EXCLUDE USING gist (during WITH &&);
ALTER TABLE ONLY app.tbl_readings_2025
    ADD CONSTRAINT tbl_readings_2025_key PRIMARY KEY (id, at);
ALTER TABLE ONLY app.tbl_replicated
    ADD CONSTRAINT tbl_replicated_code_key UNIQUE (code);
ALTER TABLE ONLY app.tbl_replicated REPLICA IDENTITY USING INDEX tbl_replicated_code_key;
ALTER TABLE ONLY app.tbl_replicated
    ADD CONSTRAINT tbl_replicated_pkey PRIMARY KEY (id);
ALTER TABLE app.tbl_replicated CLUSTER ON tbl_replicated_pkey;
ALTER TABLE ONLY app.tbl_reservations
    ADD CONSTRAINT tbl_reservations_no_overlap EXCLUDE USING gist (during WITH &&) DEFERRABLE;
ALTER TABLE ONLY app.tbl_reservations
    ADD CONSTRAINT tbl_reservations_room_excl EXCLUDE USING btree (room WITH =);
ALTER TABLE ONLY app.tbl_shipments
    ADD CONSTRAINT tbl_shipments_pkey PRIMARY KEY (id, at);
ALTER TABLE ONLY app.tbl_shipments REPLICA IDENTITY USING INDEX tbl_shipments_pkey;
ALTER TABLE ONLY app.tbl_shipments_2024
    ADD CONSTRAINT tbl_shipments_2024_pkey PRIMARY KEY (id, at);
ALTER TABLE app.tbl_shipments_2024 CLUSTER ON tbl_shipments_2024_pkey;
ALTER TABLE ONLY app.tg_bookings
    ADD CONSTRAINT tg_bookings_during_excl EXCLUDE USING gist (during WITH &&);
ALTER TABLE ONLY app.tg_child
    ADD CONSTRAINT tg_child_pkey PRIMARY KEY (id);
ALTER TABLE ONLY app.tg_parent
    ADD CONSTRAINT tg_parent_code_key UNIQUE (code);
ALTER TABLE ONLY app.tg_parent
    ADD CONSTRAINT tg_parent_pkey PRIMARY KEY (id);
ALTER TABLE ONLY app.tg_parent
    ADD CONSTRAINT tg_parent_region_number_key UNIQUE (region, number);
ALTER TABLE ONLY "données"."été"
    ADD CONSTRAINT "été_pkey" PRIMARY KEY (jour);
ALTER TABLE ONLY scratch.tg_scratch
    ADD CONSTRAINT tg_scratch_pkey PRIMARY KEY (id);
ALTER TABLE app.tbl_replicated_full CLUSTER ON tbl_replicated_full_b_idx;
ALTER TABLE app.tbl_replicated_idx CLUSTER ON tbl_replicated_idx_code;
ALTER TABLE ONLY app.tbl_replicated_idx REPLICA IDENTITY USING INDEX tbl_replicated_idx_id;
ALTER TABLE ONLY "Sales/EU".tg_orders
    ADD CONSTRAINT tg_orders_parent_id_fkey FOREIGN KEY (parent_id) REFERENCES app.tg_parent(id);
ALTER TABLE ONLY app.tg_child
    ADD CONSTRAINT tg_child_code_fk FOREIGN KEY (parent_code) REFERENCES app.tg_parent(code) ON UPDATE RESTRICT ON DELETE SET NULL;
ALTER TABLE ONLY app.tg_child
    ADD CONSTRAINT tg_child_late_fk FOREIGN KEY (late_id) REFERENCES app.tg_parent(id) NOT VALID;
ALTER TABLE ONLY app.tg_child
    ADD CONSTRAINT tg_child_manager_fk FOREIGN KEY (manager_id) REFERENCES app.tg_child(id) ON DELETE SET DEFAULT DEFERRABLE;
ALTER TABLE ONLY app.tg_child
    ADD CONSTRAINT tg_child_parent_fk FOREIGN KEY (parent_id) REFERENCES app.tg_parent(id) ON DELETE CASCADE;
ALTER TABLE ONLY app.tg_child
    ADD CONSTRAINT tg_child_region_number_fk FOREIGN KEY (number, region) REFERENCES app.tg_parent(number, region) MATCH FULL ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE app.tg_measures
    ADD CONSTRAINT tg_measures_parent_id_fkey FOREIGN KEY (parent_id) REFERENCES app.tg_parent(id);
ALTER TABLE ONLY scratch.tg_scratch
    ADD CONSTRAINT tg_scratch_ref_fkey FOREIGN KEY (ref) REFERENCES scratch.tg_scratch(id);
ALTER TABLE ONLY shell.tg_shell
    ADD CONSTRAINT tg_shell_ref_fkey FOREIGN KEY (ref) REFERENCES app.tg_parent(id);
ALTER TABLE app.misc_accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE app.tbl_orders ENABLE ROW LEVEL SECURITY;
ALTER TABLE app.tbl_reservations ENABLE ROW LEVEL SECURITY;
)SQL";

// Builds the path of the live file to compare with, from the unquoted schema and object name and
// the directory of the object's kind ("tables" or "foreign_keys"). It does not look whether the
// file exists; both rendering tests check that themselves, as some tables of the statements have
// no file. Only the schema is escaped, so a table name with a slash in it would point into a
// subdirectory.
std::filesystem::path golden_file(const std::string& schema, const std::string& kind,
                                  const std::string& name) {
  // A slash in a schema name would otherwise split it into two path components. "Sales/EU" with
  // kind "foreign_keys" and name "tg_orders" becomes pg17/Sales%2FEU/foreign_keys/tg_orders.sql.
  std::string directory = schema;
  // The search may go on from the same position after a replacement, because "%2F" holds no slash
  // itself; each round removes one slash, so the loop ends. For "Sales/EU" it runs once, at
  // position 5.
  for (size_t at = directory.find('/'); at != std::string::npos; at = directory.find('/', at))
    directory.replace(at, 1, "%2F");
  // The suffix is added to the name as text, so a dot within a table name stays part of the name
  // and is not taken for an extension.
  return test::tests_dir() / "fixtures" / "golden" / "pg17" / directory / kind / (name + ".sql");
}

// Reads the table statements with the two table parsers (and ALTER SEQUENCE with its own); the
// statements that no parser reads or that fail are listed (preview, message) and left out.
std::vector<std::pair<std::string, std::string>> read_tables(DumpModel& model) {
  // Filled in the order of the statements, so a test can compare the whole list, and an empty list
  // means either that every statement was read or that the split itself failed; the failed
  // expectation below tells the two apart.
  std::vector<std::pair<std::string, std::string>> refused;
  auto statements = split_dump_statements(kTableStatements);
  // The message after << is built only when the expectation fails, so error() is not asked of a
  // result that holds statements.
  EXPECT_TRUE(statements.has_value()) << statements.error().one_line();
  // EXPECT_TRUE records the failure but lets the function run on, and the ASSERT macros cannot be
  // used in a function that returns a value. Without this return the loop below would dereference
  // a result that holds no statements.
  if (!statements) return refused;
  // One refused statement does not stop the reading: the loop goes on with the next, so a single
  // run lists all refusals, and the tables after tbl_derived still reach the model.
  for (const DumpStatement& statement : *statements) {
    // Starts as a failure, so a statement that matches none of the branches below is listed as
    // refused rather than passed over in silence. A new kind of statement in the text above
    // therefore shows up in RefusesInheritance until it gets a branch here.
    Result<void> result = fail("no table parser");
    // UNLOGGED stands between the two words, so those tables (tbl_logs_2024 and tbl_unlogged) need
    // a test of their own. ALTER SEQUENCE has a branch for the OWNED BY that ties app.items_id_seq
    // to app.items.id, which comes just before the column's nextval default.
    if (starts_with_words(statement.text, "CREATE TABLE") ||
        starts_with_words(statement.text, "CREATE UNLOGGED TABLE"))
      result = parse_create_table(model, statement);
    else if (starts_with_words(statement.text, "ALTER TABLE"))
      result = parse_alter_table(model, statement);
    else if (starts_with_words(statement.text, "ALTER SEQUENCE"))
      result = parse_alter_sequence(model, statement);
    // The preview identifies the statement on one line, without its line breaks and closing
    // semicolon, as the expected text in RefusesInheritance shows; the error is flattened to one
    // line too, so both can be written as plain literals there.
    if (!result) refused.emplace_back(statement_preview(statement.text), result.error().one_line());
  }
  // Only RefusesInheritance looks at this list. The rendering tests drop it and work with whatever
  // reached the model, so a newly refused statement is named by that test and shows in the others
  // as a difference in a file or in the count.
  return refused;
}

// A live file without the statements that ownership, privileges and comments make.
std::string without_decorations(const std::string& file) {
  // Collects the statements that stay, in their order in the file, while the variable below holds
  // the one being read. A statement is judged only once it is complete, because the words that
  // mark it can be lines away from its end.
  std::string kept;
  std::string statement;
  for (const std::string& line : split(file, '\n')) {
    // Drops the blank lines between statements, so that each collected statement begins with its
    // first word; with a leading line break the starts_with tests below would miss it. A blank
    // line inside a statement is kept, since the statement is then no longer empty. The empty
    // piece that split leaves after a final line break is dropped here as well.
    if (line.empty() && statement.empty()) continue;
    statement += line + "\n";
    // A statement is taken to end at a line whose last character is a semicolon. A comment
    // statement spread over two lines, "comment on table x" and then "  is 'y';", is gathered by
    // the first line and judged at the second, where it is dropped as a whole. Text with a
    // semicolon at the end of a line within a statement would be cut there, and a space after the
    // semicolon would join two statements.
    if (!line.ends_with(";")) continue;
    // The keywords are compared in lower case only, which is how the live files write them. An
    // ALTER TABLE has to be looked at further, because the same opening words also begin
    // statements that belong to the table and must stay in the comparison; only the one that sets
    // the owner goes.
    const bool decoration =
        statement.starts_with("grant ") || statement.starts_with("revoke ") ||
        statement.starts_with("comment on") ||
        (statement.starts_with("alter table ") && statement.find(" owner to ") != std::string::npos);
    // Whether kept or dropped, the collected text is cleared afterwards; otherwise the next
    // statement would be appended to this one and judged by this one's first words.
    if (!decoration) kept += statement;
    statement.clear();
  }
  // Text left over without a closing semicolon is appended rather than lost, so that an odd ending
  // of a live file shows up as a difference. The grouping is applied again because the removed
  // statements may have stood between others; the rendered side goes through the same function
  // before it is compared.
  return group_statements(kept + statement);
}

// Compares the complete list of refusals, so it also checks that every other statement of the text
// has a parser and is read without an error. The model is only a target for the reading here and
// is not finished or rendered.
TEST(PgDumpTables, RefusesInheritance) {
  DumpModel model;
  // Matches the text that statement_preview and one_line produce, so a change in the wording of
  // the error or in how the preview joins lines has to be made here too.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CREATE TABLE app.tbl_derived ( c integer ) INHERITS (app.tbl_base)",
       "table inheritance is not modeled by kelpie's object tree"},
  };
  EXPECT_EQ(read_tables(model), expected);
}

// Sorts the tables of the finished model into those with a live file, which are rendered and
// compared, and those without one, which must be exactly the ones listed. A table is thus either
// compared or accounted for by name.
TEST(PgDumpTables, RenderTheFilesOfTheLiveExtraction) {
  DumpModel model;
  read_tables(model);
  // Has to come after all statements are read and before rendering, as it removes from the
  // partitions what only repeats the parent. Without it tbl_events_2024 would still carry n
  // DEFAULT 0 and tbl_events_n_check, which the live extraction leaves to tbl_events, and the
  // comparison would fail; its own default 'old' for status stays.
  finish_dump_tree(model);
  Settings settings;
  // The owner statements are cut from the live files before the comparison, and the statements
  // above name no owners, so the rendering must leave them out as well.
  settings.no_owner = true;

  // Both lists hold labels of the form schema.table with the names unquoted, in the order in which
  // the model yields its tables.
  std::vector<std::string> compared;
  std::vector<std::string> without_file;
  for (const auto& [key, table] : model.tables()) {
    const std::string label = key.first + "." + key.second;
    const std::filesystem::path golden = golden_file(key.first, "tables", key.second);
    // A missing file is noted instead of failing at once, so that one run shows all such tables
    // together in the comparison after the loop.
    if (!std::filesystem::exists(golden)) {
      without_file.push_back(label);
      continue;
    }
    std::string expected = without_decorations(test::read_file(golden));
    // The live file of app.tbl_base names its check, which the table that inherits it (refused
    // above) holds too: read without that table, the check has the server's name.
    if (label == "app.tbl_base") {
      // The tabs are part of the rendered layout and must match the live file exactly; a change of
      // the layout of constraints has to be repeated in both literals here.
      const std::string named = "constraint\t\t\"tbl_base_a_check\" check ";
      // Stops the test when the text is not there. Going on would pass npos to replace as a
      // position, which throws std::out_of_range and hides the reason; the message prints the
      // whole expected text instead.
      ASSERT_NE(expected.find(named), std::string::npos) << expected;
      expected.replace(expected.find(named), named.size(), "check\t\t\t");
    }
    compared.push_back(label);
    // Uses EXPECT and not ASSERT, so that a difference in one table does not keep the others from
    // being compared; the label tells which table the printed texts belong to.
    EXPECT_EQ(group_statements(render_table(settings.render_options(), table)), expected) << label;
  }
  // The live run of the golden tree excludes the schema scratch, writes only the schema file of
  // shell and skips the tables that the exclusions file's pattern names.
  EXPECT_EQ(without_file, (std::vector<std::string>{"app.tbl_tmp_import_1", "app.tbl_tmp_import_2",
                                                    "scratch.misc_scratch_table", "scratch.tbl_scratch",
                                                    "scratch.tg_scratch", "shell.misc_shell_table",
                                                    "shell.tbl_shell", "shell.tg_shell"}));
  // The statements create 56 tables; less the refused tbl_derived that makes 55 in the model, and
  // less the 8 without a file, 47. A table that does not reach the model at all is in neither
  // list, so only this count would notice it.
  EXPECT_EQ(compared.size(), 47u);
}

TEST(PgDumpTables, RenderTheForeignKeyFilesOfTheLiveExtraction) {
  DumpModel model;
  read_tables(model);
  finish_dump_tree(model);

  std::vector<std::string> compared;
  for (const auto& [key, group] : model.foreign_keys()) {
    const std::filesystem::path golden = golden_file(key.first, "foreign_keys", key.second);
    // Two groups are passed over here, scratch.tg_scratch and shell.tg_shell, which have foreign
    // keys in the statements but no live file. The list expected at the end makes sure that no
    // other group is skipped unnoticed.
    if (!std::filesystem::exists(golden)) continue;
    compared.push_back(key.first + "." + key.second);
    // The live file is compared as it stands, without removing statements or grouping it again as
    // for the tables, so the rendered text must equal it to the last line break.
    EXPECT_EQ(group_statements(render_foreign_keys(group)), test::read_file(golden)) << compared.back();
  }
  // Checks names and order together: a group missing from the model, a lost live file or an extra
  // one would each change the list. "Sales/EU" comes before "app" because capital letters sort
  // before small ones in byte order.
  EXPECT_EQ(compared, (std::vector<std::string>{"Sales/EU.tg_orders", "app.tg_child", "app.tg_measures"}));
}

}  // namespace
}  // namespace kt
