# Shared by the benchmark scripts: sourced after `me` (the script's name) is
# set. Gives the checks of what a run needs, a scratch directory removed at
# the end, and background helpers stopped at the end.

fail() {
  echo "$me: $*" >&2
  exit 1
}

# need_built FILE...: executables of the build directory.
need_built() {
  for f in "$@"; do
    [ -x "$f" ] || fail "$f is missing (configure with -DTOVI_BENCH=ON and build)"
  done
}

# need_tools NAME...: programs on the PATH.
need_tools() {
  for t in "$@"; do
    command -v "$t" >/dev/null || fail "$t is not installed"
  done
}

work=$(mktemp -d)
pids=
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# await FILE WHAT: waits until FILE has a line (a helper's address).
await() {
  tries=0
  until [ -s "$1" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || fail "$2 did not start"
    sleep 0.05
  done
}

# start FILE WHAT COMMAND...: runs COMMAND in the background with its output
# in FILE and waits for its first line.
start() {
  out=$1 what=$2
  shift 2
  "$@" >"$out" &
  pids="$pids $!"
  await "$out" "$what"
}

# median FILE...: the median of every run in hyperfine's JSON files, in
# seconds; ms SECONDS: in milliseconds, to the microsecond; ratio A B: A/B to
# two places.
median() { jq -s '[.[].results[0].times[]] | sort | .[length / 2 | floor]' "$@"; }
ms() { jq -n -r --argjson t "$1" '$t * 1000000 | round / 1000'; }
ratio() { jq -n -r --argjson a "$1" --argjson b "$2" '$a / $b * 100 | round / 100'; }
