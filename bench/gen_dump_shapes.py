#!/usr/bin/env python3
"""Writes a schema-only dump in pg_dump's plain-text layout on standard output, with N of one
kind of statement that all land on one object (one table, one routine name, one domain).

    gen_dump_shapes.py SHAPE N

A dump reader that keeps a per-object list in order by sorting it again, or by searching it
from the start, at every statement grows with the square of N on these dumps. The names come
in a scattered order (not sorted), as a real dump's grantees and index names may. SHAPE is one of:

  grants            N GRANTs on one table, each to its own role
  revokes           N REVOKEs on one table, each from its own role
  indexes           N indexes on one table
  index_comments    N indexes on one table, each with a comment
  foreign_keys      N foreign keys on one table
  column_comments   one table of N columns, each with a comment
  column_defaults   one table of N columns, each given a default by ALTER TABLE
  checks            N check constraints added to one table by ALTER TABLE, each with a comment
  triggers          N triggers on one table, each with a comment and disabled
  policies          N policies on one table, each with a comment
  rules             N rules on one table, each with a comment and disabled
  overloads         N overloads of one function (each on a domain of its own), each with a
                    comment and a grant
  owned_sequences   N sequences owned by one column
  domain_checks     N checks added to one domain by ALTER DOMAIN, each with a comment
  ts_mappings       N ALTER MAPPING statements on one text search configuration
  default_privileges N ALTER DEFAULT PRIVILEGES, each in a schema of its own
"""

import sys

HEADER = """--
-- PostgreSQL database dump
--

-- Dumped from database version 17.6
-- Dumped by pg_dump version 17.6

SET statement_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);

CREATE SCHEMA app;


ALTER SCHEMA app OWNER TO owner_role;

"""

TRAILER = """
--
-- PostgreSQL database dump complete
--

"""


def scattered(n):
    """0 .. n-1 in an order that is far from sorted, by name or by number."""
    step = 7919 if n % 7919 else 7901
    return [(i * step) % n for i in range(n)]


def table(w, columns=("id integer NOT NULL", "r integer", "c integer")):
    w("CREATE TABLE app.t (\n    " + ",\n    ".join(columns) + "\n);\n\n\n")
    w("ALTER TABLE app.t OWNER TO owner_role;\n\n")


def grants(w, n):
    table(w)
    for i in scattered(n):
        w(f"GRANT SELECT ON TABLE app.t TO role_{i};\n")


def revokes(w, n):
    table(w)
    for i in scattered(n):
        w(f"REVOKE ALL ON TABLE app.t FROM role_{i};\n")


def indexes(w, n, comments=False):
    table(w)
    for i in scattered(n):
        unique = "UNIQUE " if i % 3 == 0 else ""
        w(f"CREATE {unique}INDEX t_c_{i} ON app.t USING btree (c);\n\n")
    if comments:
        for i in scattered(n):
            w(f"COMMENT ON INDEX app.t_c_{i} IS 'index {i}';\n\n")


def foreign_keys(w, n):
    table(w)
    w("ALTER TABLE ONLY app.t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n\n")
    for i in scattered(n):
        w(f"ALTER TABLE ONLY app.t\n    ADD CONSTRAINT t_fk_{i} FOREIGN KEY (r) REFERENCES app.t(id);\n\n")


def columns(n):
    return ["id integer NOT NULL"] + [f"c_{i} integer" for i in range(n)]


def column_comments(w, n):
    table(w, columns(n))
    for i in scattered(n):
        w(f"COMMENT ON COLUMN app.t.c_{i} IS 'column {i}';\n\n")


def column_defaults(w, n):
    table(w, columns(n))
    for i in scattered(n):
        w(f"ALTER TABLE ONLY app.t ALTER COLUMN c_{i} SET DEFAULT {i};\n\n")


def checks(w, n):
    table(w)
    for i in scattered(n):
        w(f"ALTER TABLE app.t\n    ADD CONSTRAINT t_check_{i} CHECK ((c > {i})) NOT VALID;\n\n")
    for i in scattered(n):
        w(f"COMMENT ON CONSTRAINT t_check_{i} ON app.t IS 'check {i}';\n\n")


def trigger_function(w):
    w("CREATE FUNCTION app.f() RETURNS trigger\n    LANGUAGE plpgsql\n    AS $$begin return new; end$$;\n\n\n")
    w("ALTER FUNCTION app.f() OWNER TO owner_role;\n\n")


def triggers(w, n):
    table(w)
    trigger_function(w)
    for i in scattered(n):
        w(f"CREATE TRIGGER tr_{i} BEFORE INSERT ON app.t FOR EACH ROW EXECUTE FUNCTION app.f();\n\n")
    for i in scattered(n):
        w(f"ALTER TABLE app.t DISABLE TRIGGER tr_{i};\n\n")
        w(f"COMMENT ON TRIGGER tr_{i} ON app.t IS 'trigger {i}';\n\n")


def policies(w, n):
    table(w)
    for i in scattered(n):
        w(f"CREATE POLICY p_{i} ON app.t USING ((c > {i}));\n\n")
    for i in scattered(n):
        w(f"COMMENT ON POLICY p_{i} ON app.t IS 'policy {i}';\n\n")


def rules(w, n):
    table(w)
    for i in scattered(n):
        w(f"CREATE RULE r_{i} AS\n    ON UPDATE TO app.t\n   WHERE (new.c = {i}) DO INSTEAD NOTHING;\n\n")
    for i in scattered(n):
        w(f"ALTER TABLE app.t DISABLE RULE r_{i};\n\n")
        w(f"COMMENT ON RULE r_{i} ON app.t IS 'rule {i}';\n\n")


def overloads(w, n):
    for i in range(n):
        w(f"CREATE DOMAIN app.d_{i} AS integer;\n\n\nALTER DOMAIN app.d_{i} OWNER TO owner_role;\n\n")
    for i in scattered(n):
        w(f"CREATE FUNCTION app.f(x app.d_{i}) RETURNS integer\n    LANGUAGE sql\n    AS $$select 1$$;\n\n\n")
        w(f"ALTER FUNCTION app.f(x app.d_{i}) OWNER TO owner_role;\n\n")
    for i in scattered(n):
        w(f"COMMENT ON FUNCTION app.f(x app.d_{i}) IS 'overload {i}';\n\n")
        w(f"GRANT ALL ON FUNCTION app.f(x app.d_{i}) TO role_{i};\n\n")


def owned_sequences(w, n):
    table(w)
    for i in scattered(n):
        w(f"CREATE SEQUENCE app.s_{i}\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n"
          "    NO MAXVALUE\n    CACHE 1;\n\n\n")
        w(f"ALTER SEQUENCE app.s_{i} OWNED BY app.t.c;\n\n")


def domain_checks(w, n):
    w("CREATE DOMAIN app.d AS integer;\n\n\nALTER DOMAIN app.d OWNER TO owner_role;\n\n")
    for i in scattered(n):
        w(f"COMMENT ON CONSTRAINT d_check_{i} ON DOMAIN app.d IS 'check {i}';\n\n")
    for i in scattered(n):
        w(f"ALTER DOMAIN app.d\n    ADD CONSTRAINT d_check_{i} CHECK ((VALUE > {i})) NOT VALID;\n\n")


def ts_mappings(w, n):
    w("CREATE TEXT SEARCH CONFIGURATION app.c (\n    PARSER = pg_catalog.\"default\" );\n\n")
    for i in scattered(n):
        w(f"ALTER TEXT SEARCH CONFIGURATION app.c\n    ADD MAPPING FOR token_{i} WITH simple;\n\n")


def default_privileges(w, n):
    for i in scattered(n):
        w(f"CREATE SCHEMA s_{i};\n\n\nALTER SCHEMA s_{i} OWNER TO owner_role;\n\n")
        w(f"ALTER DEFAULT PRIVILEGES FOR ROLE owner_role IN SCHEMA s_{i} GRANT SELECT ON TABLES TO role_{i};\n\n")


SHAPES = {
    "grants": grants,
    "revokes": revokes,
    "indexes": indexes,
    "index_comments": lambda w, n: indexes(w, n, comments=True),
    "foreign_keys": foreign_keys,
    "column_comments": column_comments,
    "column_defaults": column_defaults,
    "checks": checks,
    "triggers": triggers,
    "policies": policies,
    "rules": rules,
    "overloads": overloads,
    "owned_sequences": owned_sequences,
    "domain_checks": domain_checks,
    "ts_mappings": ts_mappings,
    "default_privileges": default_privileges,
}


def main() -> None:
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES or not sys.argv[2].isdigit():
        sys.exit(__doc__)
    n = int(sys.argv[2])
    out = []
    w = out.append
    w(HEADER)
    SHAPES[sys.argv[1]](w, n)
    w(TRAILER)
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
