#!/bin/sh
# Whole-process cost of `tovi sync` against a local broker that plans 50
# skills of 20 files each (2 KiB a file), measured with hyperfine:
#   - no change: every skill is current, so the run is one plan request and
#     a read of what is on disk (the goal: under 50 ms);
#   - first sync: every skill is downloaded and written into both skill
#     directories (the goal: bounded by the broker, not by our writes).
# Builds nothing: give it a build directory configured with -DTOVI_BENCH=ON
# (a Release build, e.g. the release preset).
#
#   bench/sync.sh BUILD_DIR [RUNS]
set -eu

build=${1:?usage: bench/sync.sh BUILD_DIR [RUNS]}
runs=${2:-20}
tovi=$build/tovi
fake=$build/bench/sync_broker
for f in "$tovi" "$fake"; do
  [ -x "$f" ] || { echo "sync.sh: $f is missing (configure with -DTOVI_BENCH=ON and build)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "sync.sh: hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$fake" 50 20 >"$work/socket" &
pid=$!
tries=0
until [ -s "$work/socket" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "sync.sh: the fake broker did not start" >&2; exit 1; }
  sleep 0.05
done

export TOVI_SOCKET="$(cat "$work/socket")"
export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work/home" TOVI_CONFIG_DIR="$work/cfg"
mkdir -p "$work/home" "$work/repo/.git"
echo "ref: refs/heads/main" >"$work/repo/.git/HEAD"

"$tovi" sync --dir "$work/repo" >/dev/null
hyperfine --warmup 3 --runs "$runs" -N \
  --command-name "no-change sync (50 skills x 20 files)" "$tovi sync --dir $work/repo"
hyperfine --warmup 1 --runs "$runs" \
  --prepare "rm -rf $work/repo/.claude $work/repo/.agents" \
  --command-name "first sync (50 skills x 20 files)" "$tovi sync --dir $work/repo"
