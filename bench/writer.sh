#!/usr/bin/env bash
# writer.sh: what writing the output tree costs, through the dump road (no server needed).
#
#   bench/writer.sh [BINARY] [SCHEMAS] [TABLES_PER_SCHEMA]
#
# BINARY defaults to build/src/kelpie_tree; 100 schemas of 200 tables give 20,000 table files
# (plus their indexes and schema files). Three runs into one output directory under
# ${BENCH_DIR:-a new directory in $TMPDIR}, on the file system that holds it:
#   fresh      the output directory does not exist yet
#   unchanged  the same dump again: every file already holds its bytes
#   changed    a dump where every table's comment differs: every table file is rewritten
# Each run prints its wall, user and system seconds; the unchanged run also counts the files
# whose modification time moved (0 when nothing was rewritten). With strace on the PATH, the
# system calls of the unchanged and the changed run are counted as well (the runs under
# strace are slower; their times are not comparable with the others).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$here/build/src/kelpie_tree}
schemas=${2:-100}
tables=${3:-200}
[[ -x $binary ]] || { echo "writer.sh: no binary at $binary (build first)" >&2; exit 1; }

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kt-bench-writer-XXXXXX")}
mkdir -p "$work"
out=$work/tree

# A dump of `schemas` schemas with `tables` tables each: five columns, a primary key, an
# index and a comment whose text carries $1.
make_dump() {
  awk -v schemas="$schemas" -v tables="$tables" -v tag="$1" 'BEGIN {
    for (s = 0; s < schemas; s++) {
      printf "CREATE SCHEMA s%d;\n", s
      for (t = 0; t < tables; t++) {
        printf "CREATE TABLE s%d.t%d (\n    id bigint NOT NULL,\n    name text,\n", s, t
        printf "    created timestamp with time zone DEFAULT now(),\n    amount numeric(12,2),\n"
        printf "    flags integer[]\n);\n"
        printf "ALTER TABLE ONLY s%d.t%d ADD CONSTRAINT t%d_pkey PRIMARY KEY (id);\n", s, t, t
        printf "CREATE INDEX t%d_name ON s%d.t%d USING btree (name);\n", t, s, t
        printf "COMMENT ON TABLE s%d.t%d IS %c%s table %d%c;\n", s, t, 39, tag, t, 39
      }
    }
  }' > "$2"
}
make_dump first "$work/first.sql"
make_dump second "$work/second.sql"

run() {  # label dump
  /usr/bin/time -f "$1: %e s wall, %U s user, %S s system" \
    "$binary" --from-dump "$2" --no-globals "$out" > "$work/$1.out" 2> "$work/$1.time"
  tail -n 1 "$work/$1.time"
}

rm -rf "$out"
run fresh "$work/first.sql"
touch "$work/marker"
sleep 1
run unchanged "$work/first.sql"
echo "unchanged: $(find "$out" -type f -newer "$work/marker" | wc -l) of $(find "$out" -type f | wc -l) files got a new modification time"
run changed "$work/second.sql"
grep '^Wrote:' "$work/changed.out"

if command -v strace > /dev/null; then
  make_dump third "$work/third.sql"
  for label in unchanged changed; do
    dump=$work/second.sql
    [[ $label == changed ]] && dump=$work/third.sql
    strace -f -c -o "$work/$label.strace" "$binary" --from-dump "$dump" --no-globals "$out" > /dev/null
    echo "$label under strace: $(awk '$NF == "total" { print $(NF-2) }' "$work/$label.strace") system calls"
    sort -k4 -n -r "$work/$label.strace" |
      awk 'NF >= 5 && $NF != "total" && $NF != "syscall" { print "  " $NF ": " $4 }' | head -8
  done
fi
[[ -n ${BENCH_DIR:-} ]] || rm -rf "$work"
