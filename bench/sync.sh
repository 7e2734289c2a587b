#!/bin/sh
# Whole-process cost of `tovi sync` against a local broker that plans 50
# skills of 20 and of 200 files each (2 KiB a file), measured with hyperfine:
#   - no change: every skill is current, so the run is one plan request and
#     a read of what is on disk, beside `git status` of a repository that
#     tracks the same files (the goal: at most 2.5x at both sizes); the two
#     are measured in interleaved rounds and compared by their medians;
#   - first sync: every skill is downloaded and written into both skill
#     directories (the goal: bounded by the broker, not by our writes).
# With strace and valgrind installed it also counts the system calls of each
# (per file synced) and the instructions of the no-change sync beside those
# of `git status`: figures that a loaded machine does not move.
# Builds nothing: give it a build directory configured with -DTOVI_BENCH=ON
# (a Release build, e.g. the release preset).
#
#   bench/sync.sh BUILD_DIR [RUNS]
set -eu

build=${1:?usage: bench/sync.sh BUILD_DIR [RUNS]}
runs=${2:-20}
tovi=$(realpath "$build/tovi")
fake=$build/bench/sync_broker
me=sync.sh
. "$(dirname "$0")/lib.sh"
need_built "$tovi" "$fake"
need_tools hyperfine jq git

export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work/home" TOVI_CONFIG_DIR="$work/cfg"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
mkdir -p "$work/home"

per() { jq -n -r --argjson a "$1" --argjson b "$2" '$a / $b * 10 | round / 10'; }
# syscalls COMMAND...: the number of system calls COMMAND makes, children included.
syscalls() {
  strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1
  awk '$NF == "total" { print $(NF - 2) }' "$work/strace.txt"
}
# instructions COMMAND...: the instructions COMMAND runs, children included.
instructions() {
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg.%p" "$@" >/dev/null 2>"$work/cg.log"
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/cg.log" | awk '{ s += $1 } END { print s }'
  rm -f "$work"/cg.*
}

size() {
  per_skill=$1
  files=$((50 * per_skill * 2))
  repo="$work/repo$per_skill" plain="$work/git$per_skill"
  start "$work/socket$per_skill" "the fake broker" "$fake" 50 "$per_skill"
  export TOVI_SOCKET="$(cat "$work/socket$per_skill")"
  mkdir -p "$repo/.git"
  echo "ref: refs/heads/main" >"$repo/.git/HEAD"
  "$tovi" sync --dir "$repo" >/dev/null

  # The same files tracked by git, committed, with a fresh index.
  mkdir -p "$plain"
  cp -a "$repo/.claude" "$repo/.agents" "$plain/"
  git -C "$plain" init -q
  git -C "$plain" add -A
  git -C "$plain" -c user.name=bench -c user.email=bench@localhost commit -q -m files
  git -C "$plain" status >/dev/null

  label="50 skills x $per_skill files"
  rounds=5
  for r in $(seq "$rounds"); do
    hyperfine -N --style basic --warmup 3 --runs $((runs / rounds + 1)) --export-json "$work/sync$per_skill-$r.json" \
      -n "no-change sync ($label)" "$tovi sync --dir $repo" >&2
    hyperfine -N --style basic --warmup 3 --runs $((runs / rounds + 1)) --export-json "$work/git$per_skill-$r.json" \
      -n "git status ($label)" "git -C $plain status" >&2
  done
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/first$per_skill.json" \
    --prepare "rm -rf $repo/.claude $repo/.agents" \
    -n "first sync ($label)" "$tovi sync --dir $repo" >&2

  s=$(median "$work/sync$per_skill"-*.json)
  g=$(median "$work/git$per_skill"-*.json)
  f=$(median "$work/first$per_skill.json")
  printf '%-28s  %9s ms   %6s x git status\n' "no-change sync, $per_skill files" "$(ms "$s")" "$(ratio "$s" "$g")" >>"$work/report"
  printf '%-28s  %9s ms\n' "git status, $per_skill files" "$(ms "$g")" >>"$work/report"
  printf '%-28s  %9s ms   %6s x no-change sync\n' "first sync, $per_skill files" "$(ms "$f")" "$(ratio "$f" "$s")" >>"$work/report"

  if command -v strace >/dev/null; then
    sc=$(syscalls "$tovi" sync --dir "$repo")
    gc=$(syscalls git -C "$plain" status)
    rm -rf "$repo/.claude" "$repo/.agents"
    fc=$(syscalls "$tovi" sync --dir "$repo")
    printf '%-28s  %9s calls  %5s a file   %6s x git status (%s, %s a file)\n' "no-change sync, $per_skill files" \
      "$sc" "$(per "$sc" "$files")" "$(ratio "$sc" "$gc")" "$gc" "$(per "$gc" "$files")" >>"$work/calls"
    printf '%-28s  %9s calls  %5s a file\n' "first sync, $per_skill files" "$fc" "$(per "$fc" "$files")" >>"$work/calls"
  fi
  if command -v valgrind >/dev/null; then
    si=$(instructions "$tovi" sync --dir "$repo")
    gi=$(instructions git -C "$plain" status)
    printf '%-28s  %12s instr   %6s x git status (%s)\n' "no-change sync, $per_skill files" \
      "$si" "$(ratio "$si" "$gi")" "$gi" >>"$work/instr"
  fi
}

: >"$work/report"
: >"$work/calls"
: >"$work/instr"
size 20
size 200
echo
echo "wall time (medians of interleaved rounds)"
cat "$work/report"
if [ -s "$work/calls" ]; then
  echo
  echo "system calls (strace -c -f; a file is one of the files in both skill directories)"
  cat "$work/calls"
fi
if [ -s "$work/instr" ]; then
  echo
  echo "instructions (callgrind, children included)"
  cat "$work/instr"
fi
