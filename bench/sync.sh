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
me=sync.sh
. "$(dirname "$0")/lib.sh"
need_built "$tovi" "$fake"
need_tools hyperfine

start "$work/socket" "the fake broker" "$fake" 50 20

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
