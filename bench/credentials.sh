#!/bin/sh
# Whole-process cost of the credential commands by number of credentials
# (10, 1,000 and 10,000), measured with hyperfine against a local broker:
# `tovi env`, `tovi run -- true` and `tovi list`, each beside `tovi whoami`
# against the same broker (the same start-up and round trip with a small
# reply). The cost over whoami per 1,000 credentials should stay flat as the
# count grows: decoding is linear in the reply.
# Builds nothing: give it a build directory configured with -DTOVI_BENCH=ON
# (a Release build, e.g. the release preset).
#
#   bench/credentials.sh BUILD_DIR [RUNS]
set -eu

build=${1:?usage: bench/credentials.sh BUILD_DIR [RUNS]}
runs=${2:-20}
tovi=$build/tovi
fake=$build/bench/run_broker
for f in "$tovi" "$fake"; do
  [ -x "$f" ] || { echo "credentials.sh: $f is missing (configure with -DTOVI_BENCH=ON and build)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "credentials.sh: hyperfine is not installed" >&2; exit 1; }
command -v jq >/dev/null || { echo "credentials.sh: jq is not installed" >&2; exit 1; }

work=$(mktemp -d)
pids=
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work" TOVI_CONFIG_DIR="$work/cfg" TOVI_PROJECT=bench

for n in 10 1000 10000; do
  # Values of 8 to 64 bytes, so that 10,000 of them fit a child's environment.
  "$fake" "$n" 6 >"$work/socket$n" &
  pids="$pids $!"
  tries=0
  until [ -s "$work/socket$n" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "credentials.sh: the fake broker did not start" >&2; exit 1; }
    sleep 0.05
  done
  export TOVI_SOCKET="$(cat "$work/socket$n")"
  for cmd in whoami env list "run -- true"; do
    $tovi $cmd >/dev/null || { echo "credentials.sh: tovi $cmd failed against the fake broker" >&2; exit 1; }
  done
  hyperfine -N --style basic --warmup 3 --runs "$runs" --export-json "$work/n$n.json" \
    -n whoami "$tovi whoami" \
    -n env "$tovi env" \
    -n "run true" "$tovi run -- true" \
    -n list "$tovi list" >&2
done

echo
for n in 10 1000 10000; do
  jq -r --argjson n "$n" '
    (.results[] | select(.command == "whoami") | .median) as $base |
    .results[] | "\($n) credentials, \(.command): median \(.median * 1e4 | floor / 10) ms, \(.median / $base * 100 | floor / 100)x whoami\(if $n >= 1000 then ", \((.median - $base) * 1e7 / $n | floor / 10) ms per 1,000 over whoami" else "" end)"
  ' "$work/n$n.json"
done
