#!/usr/bin/env bash
# Draws the about box's pictures (our own artwork) into src/App/About, which
# ZelkVersionWidget.qrc compiles in. Run once after changing it; the files
# are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../src/App/About"
mkdir -p "$out"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
. "$here/draw-common.sh"

# The picture band: 400 x 100, the box's width, a blue gradient with the
# program's name and a quiet ring.
png -size 100x400 gradient:'#3d97ee-#1f6fc4' -rotate -90 \
  -fill 'rgba(255,255,255,0.08)' -draw "circle 350,20 350,-60" \
  -fill 'rgba(255,255,255,0.06)' -draw "circle 40,110 40,40" \
  -fill white -font DejaVu-Sans-Bold -pointsize 30 -annotate +32+58 'Zelk' \
  -font "$font" -pointsize 13 -annotate +34+82 '关于本软件' "PNG32:$out/top.png"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Close button: two 28 x 28 states side by side (normal, hover).
close_strip "$out/cancel.png" 28 "$close_on_band"

# New-version mark: 22 x 14, a red "NEW" tag that blinks.
convert -size 22x14 xc:none -fill '#f04040' -draw "roundrectangle 0,0 21,13 3,3" \
  -fill white -font DejaVu-Sans-Bold -pointsize 8 -gravity center -annotate +0+0 NEW "$work/n0.png"
convert -size 22x14 xc:none -fill '#ff7a7a' -draw "roundrectangle 0,0 21,13 3,3" \
  -fill white -font DejaVu-Sans-Bold -pointsize 8 -gravity center -annotate +0+0 NEW "$work/n1.png"
convert -delay 50 -dispose background "$work/n0.png" "$work/n1.png" -loop 0 "$out/newVer.gif"
