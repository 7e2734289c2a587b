#!/bin/sh
# Cost of reaching a remote broker, measured with hyperfine as whole
# processes: `tovi whoami` over a local fake broker (socket) beside the same
# command against a TLS 1.3 fake broker that wants a client certificate
# (remote), split into what the first HTTPS request pays: loading libcurl
# (curl_load: dlopen and global initialisation alone), everything but the
# handshake (remote-refused: the same configuration, nothing listening) and
# the handshake with the request; and the same request with the built-in
# skill's current stamp checked first (whoami-stamped). The remote figure
# stands beside two others making the same mutual-TLS GET /v1/whoami with
# the same files: the curl program (curl-mtls) and a minimal libssl client
# (ssl-client), each with its ratio to tovi's. Also checks that a
# local command (`tovi version`) never loads libcurl. Builds nothing: give it
# a Release build directory configured with -DTOVI_BENCH=ON.
#
#   bench/remote.sh BUILD_DIR [RUNS]
set -eu

build=${1:?usage: bench/remote.sh BUILD_DIR [RUNS]}
runs=${2:-300}
tovi=$build/tovi
me=remote.sh
. "$(dirname "$0")/lib.sh"
need_built "$tovi" "$build/bench/trivial" "$build/bench/curl_load" "$build/bench/fake_broker" \
  "$build/bench/fake_tls_broker" "$build/bench/ssl_client"
need_tools hyperfine jq curl

mkdir -p "$work/cfg" "$work/refused" "$work/none"
start "$work/socket" "the socket broker" "$build/bench/fake_broker"
start "$work/url" "the TLS broker" "$build/bench/fake_tls_broker" "$work/cfg"
# The same machine, with nothing listening at the broker's address.
cp "$work/cfg"/*.pem "$work/refused/"
echo '{"url":"https://127.0.0.1:1","host":"bench-host"}' >"$work/refused/remote.json"

export TOVI_NO_UPDATE=1 TOVI_NO_SKILL_UPDATE=1 HOME="$work"
unset TOVI_SOCKET HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY http_proxy https_proxy all_proxy no_proxy 2>/dev/null || true

# Local commands must not load libcurl.
if TOVI_CONFIG_DIR="$work/cfg" LD_DEBUG=libs "$tovi" version 2>&1 >/dev/null | grep -q libcurl; then
  fail "tovi version loaded libcurl"
fi
TOVI_CONFIG_DIR="$work/cfg" LD_DEBUG=libs "$tovi" whoami 2>&1 >/dev/null | grep -q 'libcurl.so.4' ||
  fail "tovi whoami did not reach the TLS broker through libcurl"
TOVI_CONFIG_DIR="$work/cfg" "$tovi" whoami >/dev/null || fail "remote whoami failed"
TOVI_SOCKET="$(sed -n 1p "$work/socket")" "$tovi" whoami >/dev/null || fail "socket whoami failed"

bench() {
  name=$1
  shift
  hyperfine -N --style basic --warmup 30 --runs "$runs" --export-json "$work/$name.json" -n "$name" "$@" >&2
}
TOVI_CONFIG_DIR="$work/none" bench trivial "$build/bench/trivial"
TOVI_CONFIG_DIR="$work/none" bench curl_load "$build/bench/curl_load"
TOVI_CONFIG_DIR="$work/cfg" bench version "$tovi version"
TOVI_CONFIG_DIR="$work/none" TOVI_SOCKET="$(sed -n 1p "$work/socket")" bench whoami-socket "$tovi whoami"
TOVI_CONFIG_DIR="$work/refused" bench remote-refused -i "$tovi whoami"
TOVI_CONFIG_DIR="$work/cfg" bench whoami-remote "$tovi whoami"
# The same request by curl and by a minimal libssl client, same files and groups.
url=$(cat "$work/url")
port=${url##*:}
curl -sf --tlsv1.3 --curves X25519:P-256:P-384:P-521:X448 --cacert "$work/cfg/ca.pem" --cert "$work/cfg/cert.pem" \
  --key "$work/cfg/key.pem" "$url/v1/whoami" >/dev/null || fail "curl could not reach the TLS broker"
"$build/bench/ssl_client" "$work/cfg" "$port" || fail "ssl_client could not reach the TLS broker"
bench curl-mtls "curl -sf --tlsv1.3 --curves X25519:P-256:P-384:P-521:X448 --cacert $work/cfg/ca.pem --cert $work/cfg/cert.pem --key $work/cfg/key.pem -H Accept:application/json $url/v1/whoami"
bench ssl-client "$build/bench/ssl_client $work/cfg $port"
# The same with the built-in skill's stamp checked before the command; the
# first run writes the home copies, so every measured run finds it current.
(
  unset TOVI_NO_SKILL_UPDATE
  TOVI_CONFIG_DIR="$work/cfg" "$tovi" whoami >/dev/null 2>&1
  TOVI_CONFIG_DIR="$work/cfg" bench whoami-stamped "$tovi whoami"
)

echo
jq -s -r '
  map(.results[0]) as $r
  | ($r[] | select(.command == "trivial") | .median) as $base
  | "command          median ms   x trivial",
    ($r[] | "\(.command | . + " " * (15 - length))  \(.median * 1000 * 1000 | round / 1000 | tostring | . + " " * (10 - length))  \(.median / $base * 100 | round / 100)")
' "$work/trivial.json" "$work/curl_load.json" "$work/version.json" "$work/whoami-socket.json" \
  "$work/remote-refused.json" "$work/whoami-remote.json" "$work/whoami-stamped.json"

echo
jq -s -r '
  map(.results[0]) as $r
  | ($r[] | select(.command == "whoami-remote") | .median) as $tovi
  | "remote whoami    median ms   tovi / this",
    ($r[] | "\(.command | . + " " * (15 - length))  \(.median * 1000 * 1000 | round / 1000 | tostring | . + " " * (10 - length))  \($tovi / .median * 100 | round / 100)")
' "$work/whoami-remote.json" "$work/curl-mtls.json" "$work/ssl-client.json"
