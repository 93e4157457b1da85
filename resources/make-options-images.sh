#!/usr/bin/env bash
# Draws the options dialog's images (our own simple artwork): the wait
# animation and the done mark of the cloud-disk page, the dialog's title
# icon and the two button backgrounds. Run once after changing it; the
# images are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
common="$here/Bin/Skin/Common"
embedded="$here/Embedded"
mkdir -p "$common" "$embedded"
. "$here/draw-common.sh"

# Wait animation: eight dots on a ring, one of them dark, turning.
frames=()
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for i in 0 1 2 3 4 5 6 7; do
  draw=()
  for j in 0 1 2 3 4 5 6 7; do
    x=$(awk -v j="$j" 'BEGIN { printf "%.1f", 8 + 5.5 * cos(j * 3.14159265 / 4) }')
    y=$(awk -v j="$j" 'BEGIN { printf "%.1f", 8 + 5.5 * sin(j * 3.14159265 / 4) }')
    age=$(( (j - i + 8) % 8 ))
    grey=$(( 90 + age * 20 ))
    draw+=(-fill "rgb($grey,$grey,$grey)" -draw "circle $x,$y $x,$(awk -v y="$y" 'BEGIN { printf "%.1f", y + 1.4 }')")
  done
  convert -size 16x16 xc:white "${draw[@]}" "$tmp/f$i.gif"
  frames+=("$tmp/f$i.gif")
done
convert -delay 10 -loop 0 "${frames[@]}" "$embedded/wait.gif"

# Done: a green disc with a white tick.
png -size 16x16 xc:none -fill '#3cb371' -draw "circle 7.5,7.5 7.5,0.5" \
  -stroke white -strokewidth 2 -fill none -draw "polyline 4,8 7,11 12,5" "PNG32:$embedded/ok.png"

# Title icon: a white cog.
png -size 16x16 xc:none -fill white -draw "circle 8,8 8,1.5" -fill none -stroke '#3091F2' -strokewidth 1 \
  -draw "line 8,1 8,15" -draw "line 1,8 15,8" -draw "line 3,3 13,13" -draw "line 13,3 3,13" \
  -stroke none -fill white -draw "circle 8,8 8,4" -fill '#3091F2' -draw "circle 8,8 8,6" "PNG32:$embedded/option.png"

# Buttons, in the application's look: a white face with a light edge, and a
# blue one under the mouse.
convert -size 70x23 xc:none -fill '#ffffff' -stroke '#c9ced6' -draw "roundrectangle 0,0 69,22 3,3" \
  "$common/按扭底图.gif"
convert -size 70x23 xc:none -fill '#ddecfd' -stroke '#3091F2' -draw "roundrectangle 0,0 69,22 3,3" \
  "$common/按扭底图激活.gif"
