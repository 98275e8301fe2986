#!/usr/bin/env bash
# Usage: wsq_test.sh TESSELLOR_CLI DATA_DIR
set -euo pipefail
export LC_ALL=C
cli=$1
data=$2/wsq
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# Decoding reproduces the reference decode, as raw bytes and as a PGM.
"$cli" wsq decode "$data/a_ridge_512x512.r075.wsq" a.raw >out || fail "decode"
grep -q "width 512 height 512 ppi 500" out || fail "decode summary: $(cat out)"
cmp -s a.raw "$data/a_ridge_512x512.r075.dec.raw" || fail "decoded pixels"
"$cli" wsq decode "$data/a_ridge_512x512.r075.wsq" a.pgm >/dev/null || fail "decode pgm"
cmp -s <(tail -c 262144 a.pgm) a.raw || fail "pgm pixels"
head -c 2 a.pgm | grep -q P5 || fail "pgm header"

# Encoding the same image gives the reference stream but for the encoder number.
"$cli" wsq encode "$data/a_ridge_512x512.raw" a.wsq --width 512 --height 512 >/dev/null || fail "encode"
[ "$(cmp -l a.wsq "$data/a_ridge_512x512.r075.wsq" | wc -l)" = 1 ] || fail "encoded stream differs"
"$cli" wsq encode a.pgm c.wsq --bitrate 2.25 --comment "scanner 7" >/dev/null || fail "encode pgm"
"$cli" wsq info c.wsq >info || fail "info"
grep -q "WSQ_BITRATE 2.250000" info || fail "bit rate in NIST_COM: $(cat info)"
grep -q "scanner 7" info || fail "caller comment"

# A stream that is not WSQ: exit 1, nothing written.
head -c 100 "$data/a_ridge_512x512.raw" >bad.wsq
if "$cli" wsq decode bad.wsq bad.raw 2>/dev/null; then fail "bad stream accepted"; fi
[ ! -e bad.raw ] || fail "output written for a bad stream"
echo "cli wsq commands: ok"
