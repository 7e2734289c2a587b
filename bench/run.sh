#!/bin/sh
# Whole-process cost of `tovi run`, measured with hyperfine against a local
# broker that hands out 100 secrets of 8 to 4096 bytes:
#   - throughput: `tovi run --redact -- cat F` and `tovi run -- cat F` against
#     plain `cat F` and `cat F | cat`, F being 256 MiB of ordinary log text,
#     and the redacting run again with 1,000 secrets;
#   - overhead: `tovi run -- true` against `true`, with the 100 secrets and
#     with a more usual 5 small ones.
# Builds nothing: give it a build directory configured with -DTOVI_BENCH=ON
# (a Release build, e.g. the release preset).
#
#   bench/run.sh BUILD_DIR [RUNS] [MIB]
set -eu

build=${1:?usage: bench/run.sh BUILD_DIR [RUNS] [MIB]}
runs=${2:-10}
mib=${3:-256}
tovi=$build/tovi
fake=$build/bench/run_broker
me=run.sh
. "$(dirname "$0")/lib.sh"
need_built "$tovi" "$fake"
need_tools hyperfine jq

# Brokers with 100, 1,000 and 5 secrets.
start "$work/socket" "the fake broker" "$fake" 100
start "$work/socket1000" "the fake broker" "$fake" 1000
start "$work/socket5" "the fake broker" "$fake" 5

export TOVI_SOCKET="$(cat "$work/socket")"
export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work" TOVI_CONFIG_DIR="$work/cfg"

# Ordinary text: log lines of words and numbers, none of them a secret.
awk -v bytes=$((mib * 1048576)) 'BEGIN {
  srand(1); split("the request server error connection timeout user id value config started GET POST ok and of to in is for with debug info warning retry bucket region key token build cache", w, " ");
  n = 0;
  while (n < bytes) { line = ""; k = 6 + int(rand() * 10); for (i = 0; i < k; i++) line = line w[1 + int(rand() * 40)] " " int(rand() * 100000) " "; print line; n += length(line) + 1 }
}' | head -c $((mib * 1048576)) >"$work/text"
big=$work/text

"$tovi" run --redact -- true || fail "tovi run failed against the fake broker"
cat "$big" >/dev/null # warm the page cache
"$tovi" run --redact -- cat "$big" | cmp -s - "$big" || fail "redaction changed text without secrets"

hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$work/throughput.json" \
  -n cat "cat $big" \
  -n "cat | cat" "sh -c 'cat $big | cat'" \
  -n "run cat" "$tovi run -- cat $big" \
  -n "run --redact cat" "$tovi run --redact -- cat $big" \
  -n "run --redact cat (1000 secrets)" "env TOVI_SOCKET=$(cat "$work/socket1000") $tovi run --redact -- cat $big" >&2

hyperfine -N --style basic --warmup 20 --runs $((runs * 30)) --export-json "$work/overhead100.json" \
  -n "run true (100 secrets)" "$tovi run -- true" >&2
TOVI_SOCKET="$(cat "$work/socket5")" hyperfine -N --style basic --warmup 20 --runs $((runs * 30)) \
  --export-json "$work/overhead5.json" \
  -n true "true" \
  -n "run true (5 secrets)" "$tovi run -- true" >&2
echo
jq -r --argjson mib "$mib" '
  (.results[] | select(.command == "cat") | .median) as $base |
  (.results[] | select(.command == "cat | cat") | .median) as $pipe |
  .results[] | "\(.command): median \(.median * 1000 | floor) ms, \($mib / .median | floor) MiB/s, \(.median / $base * 100 | floor / 100)x cat, \(.median / $pipe * 100 | floor / 100)x cat | cat"
' "$work/throughput.json"
jq -r '
  (.results[] | select(.command == "true") | .median) as $base |
  .results[] | "\(.command): median \(.median * 1e6 | floor) µs (+\((.median - $base) * 1e6 | floor) µs over true)"
' "$work/overhead5.json"
jq -r --slurpfile small "$work/overhead5.json" '
  ($small[0].results[] | select(.command == "true") | .median) as $base |
  .results[] | "\(.command): median \(.median * 1e6 | floor) µs (+\((.median - $base) * 1e6 | floor) µs over true)"
' "$work/overhead100.json"
