#!/bin/sh
# Start-up cost of tovi, measured with hyperfine against a do-nothing C
# program: `tovi version`, `tovi --help` and `tovi whoami` over a local
# fake broker. Builds nothing: give it a build directory configured with
# -DTOVI_BENCH=ON (a Release build, e.g. the release preset).
#
#   bench/startup.sh BUILD_DIR [RUNS]
set -eu

build=${1:?usage: bench/startup.sh BUILD_DIR [RUNS]}
runs=${2:-500}
tovi=$build/tovi
trivial=$build/bench/trivial
fake=$build/bench/fake_broker
for f in "$tovi" "$trivial" "$fake"; do
  [ -x "$f" ] || { echo "startup.sh: $f is missing (configure with -DTOVI_BENCH=ON and build)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "startup.sh: hyperfine is not installed" >&2; exit 1; }
command -v jq >/dev/null || { echo "startup.sh: jq is not installed" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$fake" >"$work/socket" &
pid=$!
tries=0
until [ -s "$work/socket" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "startup.sh: the fake broker did not start" >&2; exit 1; }
  sleep 0.05
done

# A clean, local-only environment: no update check, no skill refresh.
export TOVI_SOCKET="$(cat "$work/socket")"
export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work" TOVI_CONFIG_DIR="$work/cfg"
"$tovi" whoami >/dev/null || { echo "startup.sh: tovi whoami failed against the fake broker" >&2; exit 1; }

hyperfine -N --style basic --warmup 50 --runs "$runs" --export-json "$work/result.json" \
  -n trivial "$trivial" \
  -n version "$tovi version" \
  -n help "$tovi --help" \
  -n whoami "$tovi whoami" >&2

echo
jq -r '
  (.results[] | select(.command == "trivial") | .median) as $base
  | "command     median ms   x trivial",
    (.results[] | "\(.command | . + " " * (10 - length))  \(.median * 1000 * 1000 | round / 1000 | tostring | . + " " * (10 - length))  \(.median / $base * 100 | round / 100)")
' "$work/result.json"
