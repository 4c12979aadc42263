#!/bin/sh
# The manual's pictures: KytOxa's screenshot run on the virtual chip, with a
# home of its own (no user settings, ESI library or cache of the machine's).
#   make_shots.sh KYTOXA OUT_DIR
set -eu
kytoxa="$1"
out="$2"
home="$out-home"
rm -rf "$out" "$home"
mkdir -p "$home"
chmod 700 "$home"
: > "$home/cable"
if ! env KYT_SIMULATOR=1 KYT_SIM_CONTROL="$home/cable" QT_QPA_PLATFORM=offscreen \
    HOME="$home" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" XDG_CACHE_HOME="$home" \
    XDG_RUNTIME_DIR="$home" "$kytoxa" --screenshots="$out" >"$home/stdout.txt" 2>"$home/stderr.txt"; then
  grep -v '^This plugin does not support' "$home/stderr.txt" >&2 || true
  echo "make_shots: the screenshot run failed; the libraries' messages are in $home/stdout.txt" >&2
  exit 1
fi
