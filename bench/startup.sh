#!/bin/sh
# Start-up cost of tovi, measured with hyperfine against a do-nothing C
# program: `tovi version`, `tovi --help` and `tovi whoami` over a local
# fake broker; `tovi whoami` against a minimal C client making the same
# request (bench/socket_client.c); and `tovi whoami` with the update check
# on and its cache fresh, and a command on an employee machine with the
# built-in skill's stamp current, each beside the same run without the
# check. The goals: `tovi version` at most 1.5x the C program, `tovi whoami`
# at most 2x the C client, each check at most 1.1x. Builds nothing: give it
# a build directory configured with -DTOVI_BENCH=ON (a Release build, e.g.
# the release preset).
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
export TOVI_SOCKET="$(sed -n 1p "$work/socket")"
export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work" TOVI_CONFIG_DIR="$work/cfg"
"$tovi" whoami >/dev/null || fail "tovi whoami failed against the fake broker"
"$client" "$TOVI_SOCKET" >/dev/null || fail "the C client failed against the fake broker"

# The update check within its interval: the first run fetches and caches
# the broker's signed manifest, every measured run answers from the cache.
# Only the environment differs from the anchor (whoami without the check).
check_env() (
  unset TOVI_NO_UPDATE
  export TOVI_SIGN_PUBKEYS="$(sed -n 2p "$work/socket")" TOVI_UPDATE_INTERVAL=1h XDG_CACHE_HOME="$work/cache"
  "$@"
)
check_env "$tovi" whoami >/dev/null 2>"$work/cached.err" || fail "whoami with the update check failed"
[ ! -s "$work/cached.err" ] || fail "the update check complained: $(cat "$work/cached.err")"
[ -s "$work/cache/tovi/update.json" ] || fail "the update check wrote no cache"

# An employee machine (remote.json, no socket) where the built-in skill's
# stamp is current: a command that ends before the network, with the stamp
# checked and without (TOVI_NO_SKILL_UPDATE=1).
mkdir -p "$work/emp"
echo '{"url":"https://127.0.0.1:1","host":"bench-host"}' >"$work/emp/remote.json"
employee() (
  unset TOVI_SOCKET
  export TOVI_CONFIG_DIR="$work/emp"
  "$@"
)
stamp_env() (
  unset TOVI_NO_SKILL_UPDATE
  employee "$@"
)
stamp_env "$tovi" whoami --bench-refused >/dev/null 2>&1 || true
[ -s "$work/emp/skills.json" ] || fail "the skill refresh wrote no stamp"

# Every figure comes from interleaved rounds: each command runs a share of
# the runs in every round, so a drift of the machine's speed during the run
# touches every command alike.
rounds=10
# round NAME COMMAND: one round, its times in NAME<round>.json.
round() {
  hyperfine -N -i --style basic --warmup 20 --runs $((runs / rounds + 1)) --export-json "$work/$1$r.json" -n "$1" "$2" >&2
}
for r in $(seq "$rounds"); do
  round trivial "$trivial"
  round version "$tovi version"
  round help "$tovi --help"
  round whoami "$tovi whoami"
  round client "$client $TOVI_SOCKET"
  check_env round cached "$tovi whoami"
  employee round unstamped "$tovi whoami --bench-refused"
  stamp_env round stamped "$tovi whoami --bench-refused"
done

# The median of a command's runs over all its rounds.
of() { median "$work/$1"*.json; }
pad() { printf '%-*s' "$1" "$2"; }
base=$(of trivial)
anchor=$(of client)
echo
echo "command     median ms   x trivial   x C client"
for c in trivial version help whoami client; do
  t=$(of "$c")
  name=$c
  [ "$c" = client ] && name="C client"
  echo "$(pad 10 "$name")  $(pad 10 "$(ms "$t")")  $(pad 10 "$(ratio "$t" "$base")")  $(ratio "$t" "$anchor")"
done

plain=$(of whoami)
cached=$(of cached)
unstamped=$(of unstamped)
stamped=$(of stamped)
echo
echo "check                             median ms   x the same without the check"
echo "whoami, update check off          $(ms "$plain")"
echo "whoami, update cache fresh        $(ms "$cached")       $(ratio "$cached" "$plain")"
echo "refused option, skill check off   $(ms "$unstamped")"
echo "refused option, stamp current     $(ms "$stamped")       $(ratio "$stamped" "$unstamped")"
