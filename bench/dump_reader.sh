#!/usr/bin/env bash
# dump_reader.sh: throughput of the dump road on synthetic pg_dump text of growing size.
#
#   bench/dump_reader.sh [BUILD_DIR]          (default: build)
#
# For each size (KT_BENCH_SIZES, in MB; default "1 10 100") it writes a dump with
# bench_dump_reader (object definitions, one multi-row INSERT that grows with the dump, COPY
# data), then prints the MB/s of the reader alone (reading the file and cutting it into
# statements, best of three) and of the whole run `kelpie_tree --from-dump FILE --no-globals`
# that also parses and writes the tree (best of KT_BENCH_RUNS, default 3), into a fresh
# directory. The reader's time is CPU seconds; the whole run's is wall-clock seconds, since its
# files are written on several threads. Linear reading shows as MB/s that stay flat as the
# size grows.
#
# A second table gives the reader's MB/s on dumps whose statements are parted by lines of
# no-break spaces and vertical tabs between \restrict lines (KT_BENCH_BLANK_SIZES, in MB;
# default "0.3 1.2 10"), a shape that costs a reader that looks back over the pending text
# at every line time that grows with the square of the size.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/best_run.sh
build=${1:-build}
sizes=${KT_BENCH_SIZES:-1 10 100}
runs=${KT_BENCH_RUNS:-3}

cmake --build "$build" --target bench_dump_reader kelpie_tree >/dev/null
bench=$build/bench/bench_dump_reader
tool=$build/src/kelpie_tree
[[ -x $tool ]] || tool=$build/kelpie_tree

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'; }

printf '%8s %12s %12s %12s %16s %16s\n' "size MB" "statements" "reader s" "whole run s" "reader MB/s" \
  "whole run MB/s"
for mb in $sizes; do
  dump=$work/dump-$mb.sql
  "$bench" generate "$mb" "$dump"
  read -r bytes statements reader_s < <("$bench" read "$dump" 3)
  best=$(best_dump_run "$runs" "$tool" "$dump" "$work")
  printf '%8s %12s %12s %12s %16s %16s\n' "$mb" "$statements" "$reader_s" "$best" "$(mbps "$bytes" "$reader_s")" \
    "$(mbps "$bytes" "$best")"
  rm -f "$dump"
done

printf '\n%8s %12s %16s   (lines of white space between \\restrict lines)\n' "size MB" "reader s" "reader MB/s"
for mb in ${KT_BENCH_BLANK_SIZES:-0.3 1.2 10}; do
  dump=$work/blank-$mb.sql
  "$bench" blank-lines "$mb" "$dump"
  read -r bytes statements reader_s < <("$bench" read "$dump" 3)
  printf '%8s %12s %16s\n' "$mb" "$reader_s" "$(mbps "$bytes" "$reader_s")"
  rm -f "$dump"
done
