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
me=credentials.sh
. "$(dirname "$0")/lib.sh"
need_built "$tovi" "$fake"
need_tools hyperfine jq

export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work" TOVI_CONFIG_DIR="$work/cfg" TOVI_PROJECT=bench

for n in 10 1000 10000; do
  # Values of 8 to 64 bytes, so that 10,000 of them fit a child's environment.
  start "$work/socket$n" "the fake broker" "$fake" "$n" 6
  export TOVI_SOCKET="$(cat "$work/socket$n")"
  for cmd in whoami env list "run -- true"; do
    $tovi $cmd >/dev/null || fail "tovi $cmd failed against the fake broker"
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
