#!/usr/bin/env bash
# The floor under startup_first_paint_ms on this machine: a bare WebKitGTK window (no
# engine, no assets, one line of text loaded from a string) started again and again under
# the same virtual display and settings as tools/startup-bench.sh; prints the median
# webkit_floor_first_paint_ms from just before the start to the painted frame.
#   tools/webkit-floor-bench.sh [starts]
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
starts=${1:-7}
# shellcheck disable=SC2046
cc -O2 -o "$work/webkit-floor" "$root/tools/webkit-floor.c" $(pkg-config --cflags --libs webkit2gtk-4.1) ||
  fail "no bare WebKitGTK program"
start_display
export WEBKIT_DISABLE_DMABUF_RENDERER=1
times=()
for ((i = 0; i < starts; i++)); do
  t0=$(date +%s%3N)
  at=$(timeout 30 "$work/webkit-floor" 2>/dev/null | awk '/^painted/{print $2}')
  [ -n "$at" ] || fail "the bare window painted nothing"
  times+=("$(awk -v a="$at" -v b="$t0" 'BEGIN{printf "%d", a - b}')")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END{print "webkit_floor_first_paint_ms", v[int((NR+1)/2)]; print "webkit_floor_first_paint_ms_min", v[1]}'
