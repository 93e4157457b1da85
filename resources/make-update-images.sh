#!/usr/bin/env bash
# Draws the updater's pictures and animations (our own artwork) into
# src/Update/Resource, which ZelkUpdate.qrc compiles in. Run once after
# changing it; the files are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../src/Update/Resource"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
# Reproducible output: no time stamps in the files.
. "$here/draw-common.sh"
gif() { # out delay(1/100 s) loops frame...
  local dst=$1 delay=$2 loops=$3; shift 3
  convert -delay "$delay" "$@" -loop "$loops" "$dst"
}
calc() { awk "BEGIN { printf \"%.2f\", $* }"; }

# The dark stage behind the download, installation and finish scenes; the
# light texts of the window sit on its lower edge.
convert -size 474x297 gradient:'#24405f-#132336' \
  -fill 'rgba(255,255,255,0.05)' -draw "circle 380,60 380,-80" \
  -fill 'rgba(255,255,255,0.04)' -draw "circle 70,250 70,150" "$work/stage.png"

# Tray and title pictures ----------------------------------------------------
png -size 16x16 xc:none -fill '#2f86e0' -draw "roundrectangle 0,0 15,15 3,3" \
  -fill white -font DejaVu-Sans-Bold -pointsize 13 -gravity center -annotate +0+0 Z "PNG32:$out/logo.png"
# The close cross sits in a 30 x 30 cell, so it keeps clear of the corner.
close_glyph "$out/close.png" 30 "$close_on_band"
png -size 30x1200 gradient:'#3d97ee-#2a7fd4' -rotate -90 "PNG32:$out/skinbg.png"
convert -size 30x1200 gradient:'#3d97ee-#2a7fd4' -rotate -90 -strip -quality 92 "$out/skinbg.jpg"

arrow() { # out colour yshift: a round tray icon with an up arrow
  png -size 32x32 xc:none -fill "$2" -draw "circle 15.5,15.5 15.5,1" \
    -fill white -draw "polygon 16,$((6 + $3)) 25,$((16 + $3)) 19,$((16 + $3)) 19,$((25 + $3)) 13,$((25 + $3)) 13,$((16 + $3)) 7,$((16 + $3))" \
    "PNG32:$1"
}
arrow "$out/updating.png" '#2f86e0' 0
# Frames 1 to 5 of the tray animation: the arrow climbs out of the disc
# and comes back from below.
shifts=(0 -3 -6 6 3)
for i in 1 2 3 4 5; do
  png -size 32x32 xc:none -fill '#2f86e0' -draw "circle 15.5,15.5 15.5,1" \
    \( -size 32x32 xc:none -fill white -draw "polygon 16,$((6 + shifts[i-1])) 25,$((16 + shifts[i-1])) 19,$((16 + shifts[i-1])) 19,$((25 + shifts[i-1])) 13,$((25 + shifts[i-1])) 13,$((16 + shifts[i-1])) 7,$((16 + shifts[i-1]))" \
       \( -size 32x32 xc:none -fill white -draw "circle 15.5,15.5 15.5,2" \) -compose DstIn -composite \) \
    -compose Over -composite "PNG32:$out/$i.png"
done
png -size 32x32 xc:none -fill '#35a853' -draw "circle 15.5,15.5 15.5,1" \
  -stroke white -strokewidth 3.5 -draw "stroke-linecap round line 8,16 14,22" -draw "stroke-linecap round line 14,22 24,10" "PNG32:$out/updatesuccess.png"
png -size 32x32 xc:none -fill '#e0463c' -draw "circle 15.5,15.5 15.5,1" \
  -stroke white -strokewidth 3.5 -draw "stroke-linecap round line 10,10 21,21" -draw "stroke-linecap round line 21,10 10,21" "PNG32:$out/updatefaile.png"

# Buttons --------------------------------------------------------------------
button() { # out w h fill border text textcolour
  local args=(-size "$2x$3" xc:none -fill "$4" -stroke "$5" -strokewidth 1 -draw "roundrectangle 0.5,0.5 $(( $2 - 1 )).5,$(( $3 - 1 )).5 4,4")
  [ -n "$6" ] && args+=(-stroke none -fill "$7" -font "$font" -pointsize 15 -gravity center -annotate +0+0 "$6")
  png "${args[@]}" "PNG32:$1"
}
button "$out/buttonupdate.png" 200 34 '#2f86e0' '#2a78c9' '立即更新' white
button "$out/buttonupdate-hove.png" 200 34 '#4a9cf0' '#3a8ae0' '立即更新' white
button "$out/button.png" 100 28 '#eef6ff' '#8cc0ee' '' ''
button "$out/buttonhove.png" 100 28 '#dcedff' '#5ea7e8' '' ''
button "$out/btnUpdate.png" 257 35 '#f07a2c' '#d9661c' '立即升级' white
button "$out/btnUpdateOn.png" 257 35 '#f5924c' '#e0732a' '立即升级' white

# Information picture of the dialog: a screen with an arrow on it.
png -size 110x90 xc:none -fill '#dbe9f8' -stroke '#2f86e0' -strokewidth 3 -draw "roundrectangle 8,6 102,66 6,6" \
  -stroke none -fill '#2f86e0' -draw "rectangle 48,68 62,78" -draw "roundrectangle 32,78 78,84 3,3" \
  -fill '#f07a2c' -draw "polygon 55,14 72,34 62,34 62,56 48,56 48,34 38,34" "PNG32:$out/Info.png"

# Still screens on the white panel -------------------------------------------
png -size 184x297 xc:none -fill '#e7f6ec' -draw "circle 92,120 92,52" -fill '#35a853' -draw "circle 92,120 92,66" \
  -stroke white -strokewidth 9 -draw "stroke-linecap round line 66,120 86,140" -draw "stroke-linecap round line 86,140 120,102" -stroke none \
  -fill '#4a4a4a' -font "$font" -pointsize 17 -gravity north -annotate +0+206 '已是最新版本' \
  -fill '#9a9a9a' -pointsize 12 -annotate +0+232 '无需更新' "PNG32:$out/newest.png"
png -size 300x297 xc:none \
  -fill '#dfe7ef' -draw "circle 120,120 120,88" -draw "circle 170,104 170,62" -draw "circle 205,128 205,102" -draw "roundrectangle 88,110 230,152 20,20" \
  -fill '#e0463c' -draw "circle 210,150 210,128" -stroke white -strokewidth 4 -draw "stroke-linecap round line 202,142 218,158" -draw "stroke-linecap round line 218,142 202,158" -stroke none \
  -fill '#4a4a4a' -font "$font" -pointsize 16 -gravity north -annotate +0+196 '网络连接失败' \
  -fill '#9a9a9a' -pointsize 12 -annotate +0+222 '请检查网络后点击"重试"' "PNG32:$out/nettip.png"
png -size 178x297 xc:none -fill '#fde8e6' -draw "circle 89,118 89,52" -fill '#e0463c' -draw "circle 89,118 89,66" \
  -fill white -draw "roundrectangle 84,88 94,128 4,4" -draw "circle 89,142 89,136" \
  -fill '#4a4a4a' -font "$font" -pointsize 17 -gravity north -annotate +0+206 '安装失败' \
  -fill '#9a9a9a' -pointsize 12 -annotate +0+232 '点击"重试"再次安装' "PNG32:$out/fail.png"

# Animations -----------------------------------------------------------------
# checking: a magnifier circling over a page of lines.
frames=()
for i in $(seq 0 15); do
  a=$(calc "$i * 6.2832 / 16")
  x=$(calc "110 + 22 * cos($a)"); y=$(calc "74 + 14 * sin($a)")
  hx1=$(calc "$x + 17"); hy1=$(calc "$y + 17"); hx2=$(calc "$x + 34"); hy2=$(calc "$y + 34")
  convert -size 220x160 xc:white -fill '#f2f6fb' -stroke '#c9d8ea' -strokewidth 2 -draw "roundrectangle 64,20 156,140 6,6" \
    -stroke '#c9d8ea' -strokewidth 4 -draw "stroke-linecap round line 78,44 142,44" -draw "stroke-linecap round line 78,62 142,62" -draw "stroke-linecap round line 78,80 130,80" -draw "stroke-linecap round line 78,98 142,98" -draw "stroke-linecap round line 78,116 118,116" \
    -stroke '#2f86e0' -strokewidth 7 -draw "stroke-linecap round line $hx1,$hy1 $hx2,$hy2" \
    -strokewidth 5 -fill 'rgba(120,180,240,0.35)' -draw "circle $x,$y $(calc "$x + 22"),$y" "$work/check$i.png"
  frames+=("$work/check$i.png")
done
gif "$out/checking.gif" 6 0 "${frames[@]}"

# leftmoving: the found version as a parcel with a glint running over it.
frames=()
for i in $(seq 0 11); do
  gx=$(( 40 + i * 14 ))
  convert -size 220x160 xc:white -fill '#f07a2c' -draw "roundrectangle 60,40 160,130 6,6" \
    -fill '#d9661c' -draw "rectangle 60,40 160,62" -fill '#ffd7b8' -draw "rectangle 103,40 117,130" \
    -fill 'rgba(255,255,255,0.45)' -draw "polygon $gx,40 $((gx + 14)),40 $((gx - 26)),130 $((gx - 40)),130" \
    -fill white -font DejaVu-Sans-Bold -pointsize 14 -annotate +72+100 NEW "$work/left$i.png"
  frames+=("$work/left$i.png")
done
gif "$out/leftmoving.gif" 8 0 "${frames[@]}"

# updating: an arrow rising with trails while the widgets slide away.
frames=()
for i in $(seq 0 11); do
  y=$(( 200 - i * 10 ))
  convert -size 220x328 xc:white -stroke '#c9dff5' -strokewidth 3 \
    -draw "stroke-linecap round line 70,$((y + 60)) 70,$((y + 120))" -draw "stroke-linecap round line 150,$((y + 50)) 150,$((y + 100))" -draw "stroke-linecap round line 110,$((y + 90)) 110,$((y + 160))" \
    -stroke none -fill '#2f86e0' -draw "polygon 110,$y 150,$((y + 44)) 126,$((y + 44)) 126,$((y + 84)) 94,$((y + 84)) 94,$((y + 44)) 70,$((y + 44))" \
    "$work/up$i.png"
  frames+=("$work/up$i.png")
done
gif "$out/updating.gif" 5 0 "${frames[@]}"

# The cloud of the download scenes, drawn on the stage.
cloud=(-fill '#e9f2fb' -draw "circle 200,92 200,58" -draw "circle 250,76 250,30" -draw "circle 290,98 290,68" -draw "roundrectangle 164,88 326,130 22,22")
tray=(-stroke '#4ab9ff' -strokewidth 6 -draw "stroke-linecap round line 170,200 170,236" -draw "stroke-linecap round line 170,236 304,236" -draw "stroke-linecap round line 304,236 304,200" -stroke none)
# download: the cloud appears and the first arrow drops.
frames=()
for i in $(seq 0 9); do
  alpha=$(calc "$i / 9")
  y=$(( 110 + i * 7 ))
  convert "$work/stage.png" \( -size 474x297 xc:none "${cloud[@]}" -channel A -evaluate multiply "$alpha" +channel \) -composite \
    "${tray[@]}" -fill '#4ab9ff' -draw "polygon 237,$((y + 40)) 257,$((y + 18)) 245,$((y + 18)) 245,$y 229,$y 229,$((y + 18)) 217,$((y + 18))" \
    "$work/dl$i.png"
  frames+=("$work/dl$i.png")
done
gif "$out/download.gif" 8 0 "${frames[@]}"
# download-loop: a steady stream of packets from the cloud into the tray.
frames=()
for i in $(seq 0 11); do
  dots=()
  for k in 0 1 2; do
    y=$(( 126 + ((i * 6 + k * 24) % 72) ))
    dots+=(-draw "roundrectangle 229,$y 245,$((y + 14)) 3,3")
  done
  convert "$work/stage.png" -fill '#4ab9ff' "${dots[@]}" "${cloud[@]}" "${tray[@]}" \
    -fill '#2f86e0' -draw "rectangle 182,222 $((182 + (i + 1) * 9)),228" "$work/dll$i.png"
  frames+=("$work/dll$i.png")
done
gif "$out/download-loop.gif" 7 0 "${frames[@]}"

# The parcel and gear of the installation scenes.
gear() { # cx cy radius angle -> draw arguments for a gear
  local cx=$1 cy=$2 r=$3 a0=$4 pts="" k
  for k in $(seq 0 15); do
    local a rr
    a=$(calc "$a0 + $k * 6.2832 / 16")
    if (( k % 2 == 0 )); then rr=$r; else rr=$(calc "$r * 0.78"); fi
    pts+="$(calc "$cx + $rr * cos($a)"),$(calc "$cy + $rr * sin($a)") "
    a=$(calc "$a + 6.2832 / 32")
    pts+="$(calc "$cx + $rr * cos($a)"),$(calc "$cy + $rr * sin($a)") "
  done
  echo "polygon $pts"
}
parcel=(-fill '#f07a2c' -draw "roundrectangle 150,110 270,220 6,6" -fill '#d9661c' -draw "rectangle 150,110 270,136" -fill '#ffd7b8' -draw "rectangle 202,110 218,220")
frames=()
for i in $(seq 0 7); do
  lid=$(( 110 - i * 4 ))
  convert "$work/stage.png" "${parcel[@]}" -fill '#d9661c' -draw "rectangle 146,$((lid - 8)) 274,$lid" \
    -fill "rgba(74,185,255,$(calc "$i / 7"))" -draw "$(gear 300 120 34 0)" -fill '#24405f' -draw "circle 300,120 300,108" \
    "$work/in$i.png"
  frames+=("$work/in$i.png")
done
gif "$out/install.gif" 8 0 "${frames[@]}"
frames=()
for i in $(seq 0 11); do
  a=$(calc "$i * 6.2832 / 48")
  convert "$work/stage.png" "${parcel[@]}" -fill '#4ab9ff' -draw "$(gear 300 120 34 "$a")" -fill '#24405f' -draw "circle 300,120 300,108" \
    -fill '#8fd0ff' -draw "$(gear 340 168 20 "-$a")" -fill '#24405f' -draw "circle 340,168 340,161" "$work/inl$i.png"
  frames+=("$work/inl$i.png")
done
gif "$out/install-loop.gif" 6 0 "${frames[@]}"

# updated: the tick is drawn; update-loop: the tick with a soft pulse.
frames=()
for i in $(seq 1 8); do
  if (( i <= 4 )); then
    x=$(calc "205 + $i * 5"); y=$(calc "140 + $i * 5"); tick=(-draw "stroke-linecap round line 205,140 $x,$y")
  else
    x=$(calc "225 + ($i - 4) * 9"); y=$(calc "160 - ($i - 4) * 10"); tick=(-draw "stroke-linecap round line 205,140 225,160" -draw "stroke-linecap round line 225,160 $x,$y")
  fi
  convert "$work/stage.png" -fill '#35a853' -draw "circle 237,140 237,84" -stroke white -strokewidth 10 "${tick[@]}" "$work/ud$i.png"
  frames+=("$work/ud$i.png")
done
gif "$out/updated.gif" 6 0 "${frames[@]}"
frames=()
for i in $(seq 0 9); do
  r=$(( 60 + (i % 10) * 3 ))
  convert "$work/stage.png" -fill none -stroke "rgba(53,168,83,$(calc "0.6 - $i * 0.06"))" -strokewidth 3 -draw "circle 237,140 237,$((140 - r))" \
    -stroke none -fill '#35a853' -draw "circle 237,140 237,84" -stroke white -strokewidth 10 -draw "stroke-linecap round line 205,140 225,160" -draw "stroke-linecap round line 225,160 261,120" \
    -stroke none -fill '#e9f2fb' -font "$font" -pointsize 16 -gravity north -annotate +0+212 '更新完成' "$work/ul$i.png"
  frames+=("$work/ul$i.png")
done
gif "$out/update-loop.gif" 8 0 "${frames[@]}"
echo "pictures written to $out"
