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
