#!/usr/bin/env bash
# The speed and memory benchmark: kelpie_tree against `pg_dump -s` on a synthetic schema.
#
#   bench/run.sh [--sizes "500 2000"] [--servers "15 17"] [--jobs "1 4"] [--repeat N]
#                [--out DIR] [--kelpie PATH]
#
# For each server major version (15: the machine's /usr/bin/pg_dump; 17: the real pg_dump 17 of
# tests/tools/pg-dump) it starts a throwaway server with tests/tools/pg-cluster on a free
# loopback port under a temporary directory, and for each size loads the schema that
# bench/gen_schema.py writes (TABLES tables in 10 schemas, each with a primary key, two
# indexes, a foreign key, a check, comments and a grant; a view, a function and a trigger per
# four tables). It then times, side by side in one run:
#   - pg_dump -s of the database;
#   - the live road for each --jobs value, into a fresh output directory and again into the
#     tree it just wrote (the usual case of a committed tree);
#   - the dump road on pg_dump's output, fresh and re-run, in MB/s of pg_dump text.
# Each time is the best of --repeat runs (1 by default); peak memory is the largest resident
# set of those runs (/usr/bin/time). One table is printed at the end: wall seconds, the ratio
# to pg_dump -s, milliseconds per table, peak MB.
#
# Trees go below --out (default: the temporary directory; give a tmpfs such as /dev/shm to
# take the disk out of the measurement). Servers and files are removed at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
tools=$repo/tests/tools

sizes="500 2000"
servers="15 17"
jobs="1 4"
repeat=1
out_base=
kelpie=$repo/build/src/kelpie_tree

die() { echo "bench: $*" >&2; exit 1; }

while (($#)); do
  case $1 in
    --sizes) sizes=$2; shift ;;
    --servers) servers=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    --out) out_base=$2; shift ;;
    --kelpie) kelpie=$2; shift ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) die "unknown option $1" ;;
  esac
  shift
done
[[ -x $kelpie ]] || die "no kelpie_tree at $kelpie (build it first, or give --kelpie)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is needed (apt-get install time)"
command -v psql >/dev/null || die "psql is needed (apt-get install postgresql-client)"

work=$(mktemp -d /tmp/kelpie-bench.XXXXXX)
chmod 755 "$work"
started=()
cleanup() {
  local dir
  for dir in "${started[@]}"; do "$tools/pg-cluster" stop "$dir" >/dev/null 2>&1 || true; done
  rm -rf "$work"
  [[ -n $out_base && -d $out_base/kelpie-bench.$$ ]] && rm -rf "$out_base/kelpie-bench.$$"
  return 0
}
trap cleanup EXIT
if [[ -n $out_base ]]; then
  trees=$out_base/kelpie-bench.$$
else
  trees=$work/trees
fi
mkdir -p "$trees"

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  while :; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40001))
    port_in_use "$port" || { echo "$port"; return; }
  done
}

as_owner() {
  if [[ $(id -u) == 0 ]]; then runuser -u pgtest -- "$@"; else "$@"; fi
}

# timed NAME CMD...: runs the command --repeat times under /usr/bin/time; leaves the best wall
# time and the largest resident set (MB) in $best and $peak. A failed run stops the benchmark,
# except a partial tree under --continue-on-error (the failed passes are left in $partial).
# With $fresh set to a directory, that directory is removed before each run, outside the
# timing. Dirty pages are flushed before each run, so that no run pays for the writeback of
# the one before.
timed() {
  local name=$1; shift
  local i line wall rss
  best= peak=0 partial=
  for ((i = 0; i < repeat; i++)); do
    [[ -n ${fresh:-} ]] && rm -rf "$fresh"
    sync
    if ! /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/$name.log" 2>&1; then
      if grep -q 'the tree is partial' "$work/$name.log"; then
        partial=$(sed -n 's/^  - \([a-z_]*\): .*/\1/p' "$work/$name.log" | paste -sd, -)
      else
        cat "$work/$name.log" >&2
        die "$name failed"
      fi
    fi
    line=$(tail -n 1 "$work/time")
    wall=${line% *} rss=${line#* }
    if [[ -z $best ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
    rss=$((rss / 1024))
    ((rss > peak)) && peak=$rss
  done
  return 0
}

rows=()
row() { rows+=("$(printf '%-6s %7s  %-22s %8s %8s %9s %8s  %s' "$@")"); }

for major in $servers; do
  case $major in
    15) ;;
    17) ;;
    *) die "no pg_dump known for server $major (use 15 or 17)" ;;
  esac
  dir=$work/pg$major
  port=$(free_port)
  echo "bench: starting PostgreSQL $major on port $port" >&2
  "$tools/pg-cluster" start "$major" "$dir" "$port" >/dev/null
  started+=("$dir")
  # pg_dump locks every table it dumps in one transaction
  psql -X -q -h "$dir" -p "$port" -U postgres -d postgres \
    -c "alter system set max_locks_per_transaction = 2048" >/dev/null
  as_owner "$(cat "$dir/native")/bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w restart >/dev/null
  extra=()
  # kelpie's catalog queries are written for PostgreSQL 16 and later and read 15 too; should a
  # pass still fail on 15, the rest is written and the row names the failed pass
  ((major < 16)) && extra+=(--continue-on-error)

  for size in $sizes; do
    db=bench_$size
    echo "bench: loading $size tables into $db on PostgreSQL $major" >&2
    psql -X -q -h "$dir" -p "$port" -U postgres -d postgres -c "create database $db template template0" >/dev/null
    python3 "$here/gen_schema.py" "$size" |
      psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d "$db" >/dev/null
    psql -X -q -h "$dir" -p "$port" -U postgres -d "$db" -c "vacuum analyze" >/dev/null

    dump=$work/$db.pg$major.sql
    if ((major == 15)); then
      timed pg_dump /usr/bin/pg_dump -s -h "$dir" -p "$port" -U postgres -d "$db" -f "$dump"
    else
      timed pg_dump "$tools/pg-dump" "$major" "$dir" "$port" "$db" "$dump" -s
    fi
    base=$best
    row "PG$major" "$size" "pg_dump -s" "$base" "1.00" \
      "$(awk -v t="$base" -v n="$size" 'BEGIN { printf "%.3f", 1000 * t / n }')" "$peak" ""

    for j in $jobs; do
      tree=$trees/live-$major-$size-j$j
      for run in fresh re-run; do
        if [[ $run == fresh ]]; then
          # every fresh run starts from an empty directory
          fresh=$tree timed "live-j$j" \
            "$kelpie" -h "$dir" -p "$port" -U postgres -d "$db" -j "$j" "${extra[@]}" "$tree"
        else
          timed "live-j$j" "$kelpie" -h "$dir" -p "$port" -U postgres -d "$db" -j "$j" "${extra[@]}" "$tree"
        fi
        files=$(find "$tree" -name '*.sql' | wc -l)
        row "PG$major" "$size" "live -j $j $run" "$best" \
          "$(awk -v a="$best" -v b="$base" 'BEGIN { printf "%.2f", a / b }')" \
          "$(awk -v t="$best" -v n="$size" 'BEGIN { printf "%.3f", 1000 * t / n }')" "$peak" \
          "$files files${partial:+ (failed: $partial)}"
      done
    done

    mb=$(awk -v b="$(stat -c %s "$dump")" 'BEGIN { printf "%.2f", b / 1048576 }')
    tree=$trees/dump-$major-$size
    for run in fresh re-run; do
      if [[ $run == fresh ]]; then
        fresh=$tree timed dump "$kelpie" --from-dump "$dump" "$tree"
      else
        timed dump "$kelpie" --from-dump "$dump" "$tree"
      fi
      row "PG$major" "$size" "dump road $run" "$best" \
        "$(awk -v a="$best" -v b="$base" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v t="$best" -v n="$size" 'BEGIN { printf "%.3f", 1000 * t / n }')" "$peak" \
        "$mb MB, $(awk -v m="$mb" -v t="$best" 'BEGIN { printf "%.1f", (t > 0 ? m / t : 0) }') MB/s"
    done
    rm -rf "$trees"/*
  done
  "$tools/pg-cluster" stop "$dir" >/dev/null
  started=("${started[@]/$dir/}")
done

printf '%-6s %7s  %-22s %8s %8s %9s %8s  %s\n' server tables run "wall s" "/pg_dump" "ms/table" "peak MB" ""
printf '%s\n' "${rows[@]}"
