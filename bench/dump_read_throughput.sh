#!/usr/bin/env bash
# dump_read_throughput.sh: how fast the dump road reads pg_dump plain-text output.
#
#   bench/dump_read_throughput.sh [BINARY] [MEGABYTES]
#
# Writes two dumps in pg_dump's layout, each about MEGABYTES large (default 32): a schema-only
# one (many small statements: tables, sequences, keys, indexes, triggers, functions, views,
# owners, comments, grants) and a full one whose rows are COPY blocks and INSERT statements.
# Both are made of one block repeated under distinct schema names, so every object gets a file
# of its own. For each dump it prints the rate of the road without its writes (BINARY run with
# --from-dump and every schema excluded, best of three runs: reading the file, cutting it into
# statements, parsing them and finishing the model) and of the whole road writing the tree (one
# run; on a slow file system the writes dominate). The goal for the whole road is at least
# 50 MB/s of dump text.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${1:-$here/../build/src/kelpie_tree}
megabytes=${2:-32}
[[ -x $binary ]] || { echo "no kelpie_tree at $binary (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One schema's worth of pg_dump output; @S@ is the schema name.
cat >"$work/schema_block.sql" <<'EOF'
--
-- Name: @S@; Type: SCHEMA; Schema: -; Owner: app_owner
--

CREATE SCHEMA @S@;


ALTER SCHEMA @S@ OWNER TO app_owner;

--
-- Name: SCHEMA @S@; Type: COMMENT; Schema: -; Owner: app_owner
--

COMMENT ON SCHEMA @S@ IS 'Orders of the @S@ shop; it''s generated';


CREATE TYPE @S@.status AS ENUM (
    'new',
    'paid',
    'shipped'
);


ALTER TYPE @S@.status OWNER TO app_owner;

CREATE FUNCTION @S@.touch() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
begin
    -- keep the change time; a comment with a ; inside
    new.changed_at := now();
    if new.note is null then
        new.note := 'none; yet';
    end if;
    return new;
end
$$;


ALTER FUNCTION @S@.touch() OWNER TO app_owner;

CREATE FUNCTION @S@.order_total(p_order integer, p_rate numeric DEFAULT 1.0) RETURNS numeric
    LANGUAGE sql STABLE PARALLEL SAFE
    AS $$
    select coalesce(sum(l.quantity * l.price), 0) * p_rate
      from @S@.order_line l
     where l.order_id = p_order
$$;


ALTER FUNCTION @S@.order_total(p_order integer, p_rate numeric) OWNER TO app_owner;

COMMENT ON FUNCTION @S@.order_total(p_order integer, p_rate numeric) IS 'Sum of the lines of one order';

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE @S@.customer (
    id integer NOT NULL,
    name text NOT NULL,
    email character varying(320),
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    note text,
    changed_at timestamp with time zone
);


ALTER TABLE @S@.customer OWNER TO app_owner;

COMMENT ON TABLE @S@.customer IS 'People who order';

COMMENT ON COLUMN @S@.customer.email IS 'Where the invoices go';

CREATE SEQUENCE @S@.customer_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER SEQUENCE @S@.customer_id_seq OWNER TO app_owner;

ALTER SEQUENCE @S@.customer_id_seq OWNED BY @S@.customer.id;

CREATE TABLE @S@.orders (
    id integer NOT NULL,
    customer_id integer NOT NULL,
    status @S@.status DEFAULT 'new'::@S@.status NOT NULL,
    placed_at timestamp with time zone DEFAULT now(),
    note text,
    changed_at timestamp with time zone,
    CONSTRAINT orders_note_check CHECK ((length(note) < 1000))
);


ALTER TABLE @S@.orders OWNER TO app_owner;

CREATE SEQUENCE @S@.orders_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER SEQUENCE @S@.orders_id_seq OWNER TO app_owner;

ALTER SEQUENCE @S@.orders_id_seq OWNED BY @S@.orders.id;

CREATE TABLE @S@.order_line (
    order_id integer NOT NULL,
    line_no smallint NOT NULL,
    product text NOT NULL,
    quantity integer DEFAULT 1 NOT NULL,
    price numeric(12,2) NOT NULL,
    CONSTRAINT order_line_quantity_check CHECK ((quantity > 0))
);


ALTER TABLE @S@.order_line OWNER TO app_owner;

CREATE VIEW @S@.open_orders AS
 SELECT o.id,
    c.name,
    o.placed_at,
    @S@.order_total(o.id, 1.0) AS total
   FROM (@S@.orders o
     JOIN @S@.customer c ON ((c.id = o.customer_id)))
  WHERE (o.status <> 'shipped'::@S@.status);


ALTER VIEW @S@.open_orders OWNER TO app_owner;

ALTER TABLE ONLY @S@.customer ALTER COLUMN id SET DEFAULT nextval('@S@.customer_id_seq'::regclass);

ALTER TABLE ONLY @S@.orders ALTER COLUMN id SET DEFAULT nextval('@S@.orders_id_seq'::regclass);

@DATA@
ALTER TABLE ONLY @S@.customer
    ADD CONSTRAINT customer_pkey PRIMARY KEY (id);

ALTER TABLE ONLY @S@.customer
    ADD CONSTRAINT customer_email_key UNIQUE (email);

ALTER TABLE ONLY @S@.orders
    ADD CONSTRAINT orders_pkey PRIMARY KEY (id);

ALTER TABLE ONLY @S@.order_line
    ADD CONSTRAINT order_line_pkey PRIMARY KEY (order_id, line_no);

CREATE INDEX orders_customer_idx ON @S@.orders USING btree (customer_id);

CREATE INDEX orders_placed_idx ON @S@.orders USING btree (placed_at DESC) WHERE (status <> 'shipped'::@S@.status);

CREATE TRIGGER customer_touch BEFORE UPDATE ON @S@.customer FOR EACH ROW EXECUTE FUNCTION @S@.touch();

CREATE TRIGGER orders_touch BEFORE UPDATE ON @S@.orders FOR EACH ROW EXECUTE FUNCTION @S@.touch();

ALTER TABLE ONLY @S@.orders
    ADD CONSTRAINT orders_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES @S@.customer(id) ON DELETE CASCADE;

ALTER TABLE ONLY @S@.order_line
    ADD CONSTRAINT order_line_order_id_fkey FOREIGN KEY (order_id) REFERENCES @S@.orders(id) ON DELETE CASCADE;

GRANT USAGE ON SCHEMA @S@ TO app_reader;

GRANT SELECT ON TABLE @S@.customer TO app_reader;

GRANT SELECT ON TABLE @S@.orders TO app_reader;

GRANT SELECT,INSERT,UPDATE ON TABLE @S@.order_line TO app_writer;

GRANT SELECT ON TABLE @S@.open_orders TO app_reader;

EOF

# The rows of one schema, for the full dump.
cat >"$work/data_block.sql" <<'EOF'
COPY @S@.customer (id, name, email, created_at, note, changed_at) FROM stdin;
EOF
awk 'BEGIN { for (i = 1; i <= 200; i++) printf "%d\tCustomer %d; \"quoted\"\tc%d@example.invalid\t2024-01-01 10:00:00+00\tnote -- %d /* x */\t\\N\n", i, i, i, i }' \
  >>"$work/data_block.sql"
printf '\\.\n\n\n' >>"$work/data_block.sql"
awk 'BEGIN { for (i = 1; i <= 100; i++) printf "INSERT INTO @S@.orders VALUES (%d, %d, '"'"'paid'"'"', '"'"'2024-01-02 11:00:00+00'"'"', '"'"'it'"''"'s; order %d'"'"', NULL);\n", i, i, i }' \
  >>"$work/data_block.sql"
printf '\nSELECT pg_catalog.setval('"'"'@S@.orders_id_seq'"'"', 100, true);\n\n' >>"$work/data_block.sql"

header='--
-- PostgreSQL database dump
--

-- Dumped from database version 17.10
-- Dumped by pg_dump version 17.10

SET statement_timeout = 0;
SET client_encoding = '"'"'UTF8'"'"';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('"'"'search_path'"'"', '"'"''"'"', false);
SET check_function_bodies = false;
'

# make_dump FILE WITH_DATA: repeats the block under schema names s1, s2, ... until the file
# holds the wanted number of megabytes.
make_dump() {
  local file=$1 with_data=$2
  printf '%s\n' "$header" >"$file"
  awk -v want=$((megabytes * 1024 * 1024)) -v with_data="$with_data" -v data_file="$work/data_block.sql" '
    BEGIN {
      while ((getline line < data_file) > 0) data = data line "\n"
      RS = "^$"
    }
    { block = $0 }
    END {
      size = 0
      for (i = 1; size < want; i++) {
        text = block
        gsub(/@DATA@/, with_data ? data : "", text)
        gsub(/@S@/, "s" i, text)
        printf "%s", text
        size += length(text)
      }
    }' "$work/schema_block.sql" >>"$file"
}

# rate LABEL FILE SECONDS FILES: one line of the report.
rate() {
  awk -v label="$1" -v bytes="$(stat -c %s "$2")" -v t="$3" -v files="$4" \
    'BEGIN { printf "%-30s %7.1f MB  %6.3f s  %7.1f MB/s  (%d files)\n", label, bytes / 1048576, t, bytes / 1048576 / t, files }'
}

# run FILE OUT [options]: the wall-clock seconds of one dump run.
run() {
  local file=$1 out=$2 start end; shift 2
  start=$(date +%s.%N)
  "$binary" --from-dump "$file" --no-globals "$@" "$out" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# measure LABEL FILE: reading alone (every schema excluded, so no object file is written), best
# of three runs; then the whole road, writing the tree, once.
measure() {
  local label=$1 file=$2 best="" elapsed
  for n in 1 2 3; do
    elapsed=$(run "$file" "$work/read$n" --schema kt_bench_no_such_schema)
    if [[ -z $best ]] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$elapsed; fi
  done
  rate "$label, reading" "$file" "$best" 0
  elapsed=$(run "$file" "$work/tree-$label")
  rate "$label, writing the tree" "$file" "$elapsed" "$(find "$work/tree-$label" -type f | wc -l)"
}

make_dump "$work/schema.sql" 0
make_dump "$work/full.sql" 1
echo "dump road ($binary)"
measure "schema-only" "$work/schema.sql"
measure "full" "$work/full.sql"
