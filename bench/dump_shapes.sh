#!/usr/bin/env bash
# dump_shapes.sh: the dump road on dumps whose statements pile up on one object.
#
#   bench/dump_shapes.sh [BUILD_DIR]          (default: build)
#
# For each shape of bench/gen_dump_shapes.py (KT_BENCH_SHAPES; default: all of them) and each
# count (KT_BENCH_COUNTS; default "5000 10000 20000") it writes the dump, then prints the
# best wall-clock time of `kelpie_tree --from-dump FILE --no-globals` into a fresh directory
# (best of KT_BENCH_RUNS, default 3), and that time divided by the count, in microseconds. A
# reader whose time per statement grows with the count (one that sorts or searches a list
# from its start at every statement) shows as microseconds per statement that grow along the
# row; a linear one keeps them about flat (the files written and the fixed cost of a run aside).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/best_run.sh
build=${1:-build}
counts=${KT_BENCH_COUNTS:-5000 10000 20000}
runs=${KT_BENCH_RUNS:-3}
shapes=${KT_BENCH_SHAPES:-grants revokes indexes index_comments foreign_keys column_comments column_defaults checks
  triggers policies rules overloads owned_sequences domain_checks ts_mappings default_privileges}

cmake --build "$build" --target kelpie_tree >/dev/null
tool=$build/src/kelpie_tree
[[ -x $tool ]] || tool=$build/kelpie_tree

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-20s' shape
for n in $counts; do printf ' %10s %8s' "$n s" "us/stmt"; done
printf '\n'
for shape in $shapes; do
  printf '%-20s' "$shape"
  for n in $counts; do
    dump=$work/$shape-$n.sql
    python3 bench/gen_dump_shapes.py "$shape" "$n" >"$dump"
    best=$(best_dump_run "$runs" "$tool" "$dump" "$work")
    printf ' %10s %8s' "$best" "$(awk -v t="$best" -v n="$n" 'BEGIN { printf "%.1f", t * 1e6 / n }')"
    rm -f "$dump"
  done
  printf '\n'
done
