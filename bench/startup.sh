#!/bin/sh
# Start-up cost of tovi, measured with hyperfine against a do-nothing C
# program: `tovi version`, `tovi --help` and `tovi whoami` over a local
# fake broker; and `tovi whoami` against a minimal C client making the same
# request (bench/socket_client.c). The goals: `tovi version` at most 1.5x
# the C program, `tovi whoami` at most 2x the C client. Builds nothing: give it a build directory configured with
# -DTOVI_BENCH=ON (a Release build, e.g. the release preset).
#
#   bench/startup.sh BUILD_DIR [RUNS]
set -eu

build=${1:?usage: bench/startup.sh BUILD_DIR [RUNS]}
runs=${2:-500}
tovi=$build/tovi
trivial=$build/bench/trivial
client=$build/bench/socket_client
fake=$build/bench/fake_broker
me=startup.sh
. "$(dirname "$0")/lib.sh"
need_built "$tovi" "$trivial" "$client" "$fake"
need_tools hyperfine jq

start "$work/socket" "the fake broker" "$fake"

# A clean, local-only environment: no update check, no skill refresh.
export TOVI_SOCKET="$(cat "$work/socket")"
export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work" TOVI_CONFIG_DIR="$work/cfg"
"$tovi" whoami >/dev/null || fail "tovi whoami failed against the fake broker"
"$client" "$TOVI_SOCKET" >/dev/null || fail "the C client failed against the fake broker"

hyperfine -N --style basic --warmup 50 --runs "$runs" --export-json "$work/result.json" \
  -n trivial "$trivial" \
  -n version "$tovi version" \
  -n help "$tovi --help" \
  -n whoami "$tovi whoami" \
  -n "C client" "$client $TOVI_SOCKET" >&2

echo
jq -r '
  (.results[] | select(.command == "trivial") | .median) as $base
  | (.results[] | select(.command == "C client") | .median) as $client
  | "command     median ms   x trivial   x C client",
    (.results[] | "\(.command | . + " " * (10 - length))  \(.median * 1000 * 1000 | round / 1000 | tostring | . + " " * (10 - length))  \(.median / $base * 100 | round / 100 | tostring | . + " " * (10 - length))  \(.median / $client * 100 | round / 100)")
' "$work/result.json"
