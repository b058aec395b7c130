# Sourced by the benchmark scripts.
#
# best_dump_run RUNS TOOL DUMP WORK: the best wall-clock seconds of RUNS runs of
# `TOOL --from-dump DUMP --no-globals WORK/tree`, each into a fresh directory; a failed run
# prints its standard error and ends the script.
best_dump_run() {
  local runs=$1 tool=$2 dump=$3 work=$4 best= took run
  for ((run = 0; run < runs; run++)); do
    rm -rf "$work/tree"
    TIMEFORMAT='%3R'
    { time "$tool" --from-dump "$dump" --no-globals "$work/tree" >/dev/null 2>"$work/err"; } 2>"$work/time" ||
      { cat "$work/err" >&2; exit 1; }
    took=$(awk '{ print $1 }' "$work/time")
    if [[ -z $best ]] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  echo "$best"
}
