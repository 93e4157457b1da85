#!/usr/bin/env bash
# Draws the common skin images the programs look for (our own simple
# artwork). Run once after changing it; the PNGs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
common="$here/Bin/Skin/Common"
docicon="$here/Channels/ZelkWebDocPage/docicon"
mkdir -p "$common" "$docicon"
# convert with reproducible output; the last argument is the output file.
png() { local out="${@: -1}"; convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time "$out"; }

# Close glyph: a 12 x 12 cross centred in a transparent square.
cross() { # out size colour width [background]
  local out=$1 size=$2 colour=$3 width=$4 bg=${5:-none}
  local a=$(( (size - 10) / 2 )) b=$(( (size - 10) / 2 + 10 ))
  local backdrop=()
  [ "$bg" != none ] && backdrop=(-fill "$bg" -draw "roundrectangle 1,1,$((size - 2)),$((size - 2)),3,3")
  png -size "${size}x${size}" xc:none "${backdrop[@]}" \
    -stroke "$colour" -strokewidth "$width" \
    -draw "line $a,$a $b,$b" -draw "line $b,$a $a,$b" "PNG32:$out"
}
cross "$common/关闭.png" 16 '#7a7a7a' 1.6
cross "$docicon/closeForm.png" 16 '#7a7a7a' 1.6
cross "$docicon/closeForm1.png" 25 '#e04848' 1.8 '#e8e8e8'

# Message-box icons: a 36 x 36 disc with a white sign.
disc() { # out colour sign
  png -size 36x36 xc:none -fill "$2" -stroke none -draw "circle 17.5,17.5 17.5,1" \
    -fill white -font DejaVu-Sans-Bold -pointsize 24 -gravity center -annotate +0+1 "$3" "PNG32:$1"
}
disc "$common/信息.png" '#2f86e0' 'i'
disc "$common/提示.png" '#f0a030' '!'
disc "$common/xunwen.png" '#3aa35c' '?'

# Title background of the common skin: a calm blue band, wide enough for
# any dialog.
png -size 30x1200 gradient:'#3d97ee-#2a7fd4' -rotate -90 "PNG32:$common/皮肤背景.png"

# Busy animation of the floating toolbar: 0.png is the still picture (a
# quiet grey ring of dots), 1.png to 12.png a blue ring whose bright dot
# walks round.
jiaodu="$here/Bin/Skin/SuspendedBar/jiaodu"
mkdir -p "$jiaodu"
for frame in $(seq 0 12); do
  draws=()
  for dot in $(seq 0 11); do
    read -r x y < <(awk -v k="$dot" 'BEGIN { a = k * 3.14159265 / 6; printf "%.2f %.2f\n", 16 + 10 * sin(a), 16 - 10 * cos(a) }')
    if [ "$frame" -eq 0 ]; then
      colour='#b4bcc6'
    else
      age=$(( ((frame - 1) - dot + 12) % 12 ))
      alpha=$(awk -v a="$age" 'BEGIN { printf "%.2f", (a < 6) ? 1 - a * 0.15 : 0.2 }')
      colour="rgba(47,134,224,$alpha)"
    fi
    draws+=(-fill "$colour" -draw "circle $x,$y $x,$(awk -v y="$y" 'BEGIN { printf "%.2f", y + 2.6 }')")
  done
  png -size 32x32 xc:none -stroke none "${draws[@]}" "PNG32:$jiaodu/$frame.png"
done

# Paging arrows of the notification window: 8 x 9 grey triangles.
png -size 8x9 xc:none -fill '#8a8a8a' -stroke none -draw "polygon 6,0 6,8 1,4" "PNG32:$common/left.png"
png -size 8x9 xc:none -fill '#8a8a8a' -stroke none -draw "polygon 1,0 1,8 6,4" "PNG32:$common/right.png"
