#!/usr/bin/env bash
# Draws the pictures of the skin gallery and the feedback dialog (our own
# simple artwork). Run once after changing it; the files are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
common="$here/Bin/Skin/Common"
feedback="$here/Bin/Skin/FeedBack"
embedded="$here/Embedded"
mkdir -p "$common" "$feedback" "$embedded"
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
. "$here/draw-common.sh"

# Hover bar icon of a tile: a small white picture frame with a hill.
png -size 16x16 xc:none -fill none -stroke white -strokewidth 1.2 -draw "roundrectangle 1.5,2.5 14.5,13.5 2,2" \
  -fill white -stroke none -draw "polygon 3,12 7,7 10,10 11,9 13,12" -draw "circle 11,5.5 11,4.2" "PNG32:$common/setSkin.png"

# Selected mark: a green disc with a white tick.
png -size 24x24 xc:none -fill '#2fb55b' -stroke white -strokewidth 1.5 -draw "circle 11.5,11.5 11.5,1.5" \
  -fill none -stroke white -strokewidth 2.4 -draw "polyline 6.5,12 10,15.5 17,8" "PNG32:$common/skinselected.png"

# NEW badge of a tile: a red tab with white letters.
png -size 34x16 xc:none -fill '#e2453c' -stroke none -draw "roundrectangle 0,0 33,15 3,3" \
  -fill white -font DejaVu-Sans-Bold -pointsize 9 -gravity center -annotate +0+0 'NEW' "PNG32:$embedded/NEW.png"

# Busy animation of a tile: twelve frames of a blue ring whose bright arc
# walks round, 24 x 24.
frames=()
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for f in $(seq 0 11); do
  a0=$(( f * 30 )); a1=$(( f * 30 + 100 ))
  convert -size 24x24 xc:none -fill none -stroke 'rgba(47,134,224,0.25)' -strokewidth 3 -draw "circle 12,12 12,3" \
    -stroke '#2f86e0' -draw "arc 3,3 21,21 $a0,$a1" "PNG32:$tmp/busy-$f.png"
  frames+=("$tmp/busy-$f.png")
done
convert -dispose background -delay 8 -loop 0 "${frames[@]}" "$embedded/login.gif"

# Feedback: the empty picture box, the remove button and the combo arrow.
png -size 130x90 xc:'#f6f9fc' -fill none -stroke '#9cc3e4' -strokewidth 2 -draw "line 65,22 65,52" -draw "line 50,37 80,37" \
  -stroke none -fill '#6f8aa3' -font "$cjk" -pointsize 12 -gravity north -annotate +0+62 '添加图片' "PNG32:$feedback/添加图片.png"
for state in normal:'#8a8a8a' mouseover:'#e04848'; do
  name=${state%%:*}; colour=${state#*:}
  png -size 11x11 xc:none -fill "$colour" -stroke none -draw "circle 5,5 5,0" \
    -stroke white -strokewidth 1.3 -draw "line 3,3 7,7" -draw "line 7,3 3,7" "PNG32:$feedback/tips_close_$name.png"
done
png -size 9x5 xc:none -fill '#6a6a6a' -stroke none -draw "polygon 0,0 8,0 4,4" "PNG32:$common/comboBoxArray.png"

# Busy view of the feedback dialog: a letter flying off, with three dots
# that light in turn, 500 x 238.
frames=()
for f in 0 1 2 3; do
  draws=()
  for d in 0 1 2; do
    colour='#c9dced'; [ "$d" -lt "$f" ] && colour='#2f86e0'
    draws+=(-fill "$colour" -draw "circle $((226 + d * 24)),196 $((226 + d * 24)),190")
  done
  convert -size 500x238 xc:white -fill '#eaf3fb' -stroke '#2f86e0' -strokewidth 3 \
    -draw "roundrectangle 175,50 325,150 8,8" -fill none -draw "polyline 177,54 250,110 323,54" \
    -stroke '#9cc3e4' -strokewidth 2 -draw "line 120,80 160,80" -draw "line 105,100 160,100" -draw "line 125,120 160,120" \
    -stroke none "${draws[@]}" "PNG24:$tmp/fb-$f.png"
  frames+=("$tmp/fb-$f.png")
done
convert -delay 35 -loop 0 "${frames[@]}" "$feedback/feedback_new.gif"
