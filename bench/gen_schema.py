#!/usr/bin/env python3
"""Writes the SQL of the benchmark's synthetic schema on standard output.

    gen_schema.py TABLES [SCHEMAS]

TABLES tables spread over SCHEMAS schemas (10 by default). Every table has a primary key, two
indexes, a foreign key (to the table before it in its schema, the first one to itself), a check
constraint, a table and a column comment and a grant to the role bench_reader. Every fourth
table also gets a view over it, a SQL function and a trigger (each schema has one trigger
function). The statements are committed in batches, so that no transaction holds more locks
than a server with default settings allows.
"""

import sys

BATCH = 200


def main() -> None:
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    tables = int(sys.argv[1])
    schemas = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    if tables < 1 or schemas < 1:
        sys.exit("gen_schema.py: TABLES and SCHEMAS must be positive")
    out = sys.stdout
    w = out.write
    w("set client_min_messages = warning;\n")
    w("do $$ begin create role bench_reader; exception when duplicate_object then null; end $$;\n")
    w("begin;\n")
    for s in range(schemas):
        schema = f"app_{s:02d}"
        w(f"create schema {schema};\n")
        w(f"comment on schema {schema} is 'benchmark schema {s}';\n")
        w(f"grant usage on schema {schema} to bench_reader;\n")
        w(
            f"create function {schema}.touch() returns trigger language plpgsql as $f$\n"
            "begin\n\tnew.updated_at := now();\n\treturn new;\nend\n$f$;\n"
        )
    w("commit;\n")

    per_schema = [0] * schemas
    for t in range(tables):
        if t % BATCH == 0:
            w("begin;\n")
        s = t % schemas
        schema = f"app_{s:02d}"
        name = f"t_{t:06d}"
        qualified = f"{schema}.{name}"
        previous = f"{schema}.t_{t - schemas:06d}" if per_schema[s] > 0 else qualified
        per_schema[s] += 1
        w(
            f"create table {qualified} (\n"
            "\tid bigint primary key,\n"
            "\tparent_id bigint,\n"
            "\tcode varchar(40) not null,\n"
            "\tamount numeric(12, 2) not null default 0 check (amount >= 0),\n"
            "\tcreated_at timestamptz not null default now(),\n"
            "\tupdated_at timestamptz,\n"
            "\tnote text\n"
            ");\n"
        )
        w(f"create index {name}_code_idx on {qualified} (code);\n")
        w(f"create index {name}_created_idx on {qualified} (created_at, id);\n")
        w(
            f"alter table {qualified} add constraint {name}_parent_fk "
            f"foreign key (parent_id) references {previous} (id);\n"
        )
        w(f"comment on table {qualified} is 'table {t} of the benchmark';\n")
        w(f"comment on column {qualified}.code is 'the business code of table {t}';\n")
        w(f"grant select on {qualified} to bench_reader;\n")
        if t % 4 == 0:
            w(
                f"create view {schema}.v_{t:06d} as select id, code, amount from {qualified} "
                "where amount > 0;\n"
            )
            w(
                f"create function {schema}.f_{t:06d}(p_id bigint) returns bigint language sql stable as "
                f"$f$ select count(*) from {qualified} where parent_id = p_id $f$;\n"
            )
            w(
                f"create trigger {name}_touch before update on {qualified} "
                f"for each row execute function {schema}.touch();\n"
            )
        if t % BATCH == BATCH - 1 or t == tables - 1:
            w("commit;\n")


if __name__ == "__main__":
    main()
