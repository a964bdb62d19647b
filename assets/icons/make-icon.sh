#!/usr/bin/env bash
# Redraws quorvane.png (256x256 RGBA), the same picture as ../favicon.svg. The PNG is
# committed so that builds do not depend on ImageMagick; run this only to change it.
set -euo pipefail
cd "$(dirname "$0")"
im=convert-im6.q16
command -v "$im" >/dev/null || im=/usr/bin/convert
draw=(
  -fill '#14213d' -draw 'roundrectangle 8,8 247,247 44,44'
  -fill '#e5e9f0' -draw 'roundrectangle 40,44 49,211 5,5' -draw 'roundrectangle 206,44 215,211 5,5'
)
cells=('62,56 #7ab8f5' '132,56 #3a4a6b' '62,92 #3a4a6b' '132,92 #f7a8c4'
       '62,128 #7ab8f5' '132,128 #f7a8c4' '62,164 #7ab8f5' '132,164 #3a4a6b')
for c in "${cells[@]}"; do
  xy=${c% *}; x=${xy%,*}; y=${xy#*,}
  draw+=(-fill "${c#* }" -draw "roundrectangle $x,$y $((x + 61)),$((y + 25)) 5,5")
done
"$im" -size 256x256 xc:none "${draw[@]}" -strip -define png:color-type=6 png32:quorvane.png
