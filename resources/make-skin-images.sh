#!/usr/bin/env bash
# Draws the common skin images the programs look for (our own simple
# artwork). Run once after changing it; the PNGs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
common="$here/Bin/Skin/Common"
docicon="$here/Channels/ZelkWebDocPage/docicon"
mkdir -p "$common" "$docicon"
. "$here/draw-common.sh"

# The common close button: a 16 x 16 two-state strip on the skin's title
# band; the document channel's dialogs, on their light title, take one
# picture a state.
close_strip "$common/关闭.png" 16 "$close_on_band"
close_glyph "$docicon/closeForm.png" 16 "$close_on_light"
close_glyph "$docicon/closeForm1.png" 24 white "$close_hover"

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

# Small busy frames for the document channel's loading GIF (below): 0 is a
# quiet grey ring of dots, 1 to 12 a blue ring whose bright dot walks round.
dots="$(mktemp -d)"
trap 'rm -rf "$dots"' EXIT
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
  png -size 32x32 xc:none -stroke none "${draws[@]}" "PNG32:$dots/$frame.png"
done

# Paging arrows of the notification window: 8 x 9 grey triangles.
png -size 8x9 xc:none -fill '#8a8a8a' -stroke none -draw "polygon 6,0 6,8 1,4" "PNG32:$common/left.png"
png -size 8x9 xc:none -fill '#8a8a8a' -stroke none -draw "polygon 1,0 1,8 6,4" "PNG32:$common/right.png"

# ---------------------------------------------------------------------------
# Desk skins, the new-feature tour and the system settings window.
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
jpg() { local out="${@: -1}"; convert "${@:1:$#-1}" -strip -quality 86 -sampling-factor 4:2:0 "$out"; }

# Points of a hill line across a w x h picture: base height y0, amplitude a,
# two sine waves of periods p1 and p2, closed along the bottom edge.
ridge() { # w h y0 a p1 p2 phase
  awk -v w="$1" -v h="$2" -v y0="$3" -v a="$4" -v p1="$5" -v p2="$6" -v ph="$7" 'BEGIN {
    s = "0," h
    for (x = 0; x <= w; x += 8) {
      y = y0 + a * sin((x + ph) / p1) + a * 0.45 * sin((x * 1.7 + ph) / p2)
      s = s " " x "," int(y)
    }
    print s " " w "," h
  }'
}

# A landscape: sky gradient, an optional sun, three layers of hills.
landscape() { # out sky-top sky-bottom sun near mid far
  local out=$1 top=$2 bottom=$3 sun=$4 near=$5 mid=$6 far=$7 w=1200 h=760
  local sundraw=()
  [ "$sun" != none ] && sundraw=(-fill "$sun" -draw "circle 860,300 860,250")
  jpg -size "${w}x${h}" gradient:"$top-$bottom" "${sundraw[@]}" \
    -fill "$far" -draw "polygon $(ridge $w $h 420 34 150 90 40)" \
    -fill "$mid" -draw "polygon $(ridge $w $h 500 40 210 120 300)" \
    -fill "$near" -draw "polygon $(ridge $w $h 600 30 260 140 700)" \
    -blur 0x1.2 "$out"
}

# Soft abstract background: gradient with large translucent rings.
abstract() { # out top bottom ring
  local out=$1 top=$2 bottom=$3 ring=$4
  jpg -size 1200x760 gradient:"$top-$bottom" \
    \( -size 1200x760 xc:none -fill "$ring" -draw "circle 980,160 980,520" \
       -draw "circle 200,700 200,980" -draw "circle 640,380 640,470" -blur 0x30 \) \
    -compose over -composite "$out"
}

deskskins="$here/Bin/Skin/Common/DeskSkin"
mkdir -p "$deskskins"
# The default skin: one picture per role of the signed-in user.
abstract "$deskskins/desk_boss.jpg" '#1d3f72' '#2f6db5' 'rgba(255,255,255,0.16)'
abstract "$deskskins/desk_manager.jpg" '#1f6f8b' '#3aa0c0' 'rgba(255,255,255,0.18)'
abstract "$deskskins/desk_employee.jpg" '#2d7fd3' '#7fbdf2' 'rgba(255,255,255,0.20)'
png "$deskskins/desk_manager.jpg" -resize 160x100! "PNG24:$here/Bin/Skin/Common/默认小图.png"

# Installed skins: <name>/<name>.jpg and <name>/thumbnail.png.
skin() { # name then landscape arguments
  local name=$1; shift
  mkdir -p "$deskskins/$name"
  landscape "$deskskins/$name/$name.jpg" "$@"
  png "$deskskins/$name/$name.jpg" -resize 160x100! "PNG24:$deskskins/$name/thumbnail.png"
}
skin 湖光 '#79b4ef' '#dcecfb' '#fff6d8' '#2f6f8f' '#4f8fb0' '#8db8d6'
skin 暮色 '#2b2350' '#f29a63' '#ffd27a' '#1c1630' '#3a2d55' '#6a4a6e'
skin 青山 '#a9dcf7' '#f2fafe' none '#2f7a4a' '#4f9b62' '#8cc59a'

# Menu icon of the tour: a small star on a blue tile.
png -size 16x16 xc:none -fill '#2f86e0' -draw "roundrectangle 0,0 15,15 3,3" \
  -fill white -draw "polygon 8,2 9.8,6.2 14,6.4 10.7,9.1 11.8,13.4 8,11 4.2,13.4 5.3,9.1 2,6.4 6.2,6.2" \
  "PNG32:$here/Bin/Skin/Common/新版特性.png"

# The tour: a 640 x 400 backdrop, one page per feature, a dot per page.
tour="$here/Bin/Skin/NewFeature"
mkdir -p "$tour" "$here/Embedded"
png -size 640x400 gradient:'#f7fbff-#e3effb' "PNG24:$tour/back.png"
page() { # n title line colour drawing...
  local n=$1 title=$2 line=$3 colour=$4; shift 4
  png -size 640x400 gradient:'#ffffff-#e8f2fc' \
    -fill "$colour" -draw "rectangle 0,0 639,6" "$@" \
    -font "$cjk" -fill '#1f3550' -pointsize 30 -annotate +60+300 "$title" \
    -fill '#5a6b80' -pointsize 16 -annotate +60+334 "$line" "PNG24:$tour/NewFeature_$n.png"
}
page 0 '文件传输更快捷' '把文件拖到悬浮工具条上，即可发送给同事' '#2f86e0' \
  -fill '#dbe9fa' -draw "roundrectangle 60,60 300,230 10,10" \
  -fill '#2f86e0' -draw "roundrectangle 80,90 180,200 6,6" -fill white -draw "polygon 150,90 180,120 150,120" \
  -fill '#dbe9fa' -draw "roundrectangle 400,80 580,220 10,10" \
  -stroke '#2f86e0' -strokewidth 6 -draw "line 210,145 380,145" -stroke none \
  -fill '#2f86e0' -draw "polygon 380,130 404,145 380,160" \
  -fill '#3aa35c' -draw "circle 490,150 490,115" -fill white -draw "polygon 472,150 486,164 510,136 504,130 486,152 478,144"
page 1 '一键更换皮肤' '在皮肤中心挑选喜欢的背景，主窗口随即换新' '#f0a030' \
  -fill '#79b4ef' -draw "roundrectangle 60,60 250,190 8,8" \
  -fill '#f29a63' -draw "roundrectangle 270,60 460,190 8,8" \
  -fill '#8cc59a' -draw "roundrectangle 480,60 580,190 8,8" \
  -fill '#2f6f8f' -draw "polygon 60,190 120,130 170,170 210,120 250,190" \
  -fill '#3a2d55' -draw "polygon 270,190 330,140 390,175 460,120 460,190" \
  -fill '#ffd27a' -draw "circle 410,100 410,82" \
  -fill '#2f7a4a' -draw "polygon 480,190 520,140 580,175 580,190" \
  -stroke '#f0a030' -strokewidth 4 -fill none -draw "roundrectangle 266,56 464,194 10,10" -stroke none
page 2 '系统设置一处管理' '开机启动、接收目录、网络代理与超时，改动即时保存' '#3aa35c' \
  -fill '#dbe9fa' -draw "roundrectangle 60,50 580,230 10,10" \
  -fill '#2f86e0' -draw "rectangle 60,50 190,230" \
  -fill white -draw "rectangle 72,70 178,88" -fill '#9cc5f0' -draw "rectangle 72,100 178,118" \
  -draw "rectangle 72,130 178,148" -draw "rectangle 72,160 178,178" \
  -fill white -draw "roundrectangle 220,80 240,100 3,3" -fill '#3aa35c' -draw "polygon 223,90 229,96 238,84 235,82 229,92 226,88" \
  -fill '#b8c8da' -draw "rectangle 252,86 420,94" -draw "rectangle 252,126 540,134" -draw "rectangle 252,166 480,174" \
  -fill white -draw "circle 230,130 230,120" -fill '#2f86e0' -draw "circle 230,130 230,125" \
  -fill white -draw "circle 230,170 230,160"
for n in 0 1 2; do
  png -size 28x24 xc:none -fill '#2f86e0' -draw "circle 14,12 14,6" "PNG32:$tour/NewFeature_${n}_on.png"
  png -size 28x24 xc:none -fill '#b4c4d6' -draw "circle 14,12 14,8" "PNG32:$tour/NewFeature_${n}_off.png"
done
# Close mark of the tour, compiled into the program.
close_glyph "$here/Embedded/closeoff.png" 30 "$close_on_light"
close_glyph "$here/Embedded/closeon.png" 30 white "$close_hover"

# System settings window: title band and close strip (normal, hover); its
# category button takes the toolbar's focus picture of 服务 (drawn below).
filetrans="$here/Bin/Skin/FileTransfer"
mkdir -p "$filetrans" "$here/Bin/Skin/Common/ToolBar"
png -size 30x1200 gradient:'#3d97ee-#2a7fd4' -rotate -90 "PNG32:$filetrans/titlebackground.png"
close_strip "$filetrans/titlecolse.png" 30 "$close_on_band"
# Top toolbar (Skin/Common/ToolBar): 16 x 16 line icons, white on the dark
# strip; the channel and handle items also have a "Focus_" twin in the blue
# of a selected caption.
toolbar="$here/Bin/Skin/Common/ToolBar"
baricon() { # name focus(0/1) draw...
  local name=$1 focus=$2; shift 2
  png -size 16x16 xc:none -fill none -stroke white -strokewidth 1.4 "$@" "PNG32:$toolbar/$name"
  [ "$focus" = 1 ] && png -size 16x16 xc:none -fill none -stroke '#75CEFF' -strokewidth 1.4 "$@" \
    "PNG32:$toolbar/Focus_$name"
  return 0
}
baricon renyuan.png 0 -draw "circle 8,5 8,2" -draw "arc 2,9 14,21 180,360"
baricon xiangm.png 1 -draw "roundrectangle 1.5,2.5 14.5,13.5 1,1" -draw "line 6,3 6,13" -draw "line 10.5,3 10.5,13" \
  -draw "line 2,6 14,6"
baricon renwu.png 1 -draw "roundrectangle 1.5,1.5 14.5,14.5 2,2" -draw "polyline 4.5,8 7,10.5 11.5,5"
baricon gongju.png 1 -draw "circle 11,5 11,2" -draw "line 9,7 2.5,13.5" -draw "line 3,11.5 4.5,13"
baricon yunwd.png 1 -draw "path 'M 4,12.5 A 3,3 0 0 1 4.5,6.6 A 4,4 0 0 1 12,6 A 3.2,3.2 0 0 1 12,12.5 Z'"
baricon fuwu.png 1 -draw "arc 2.5,2.5 13.5,13.5 180,360" -draw "roundrectangle 1.5,8 4.5,13 1,1" \
  -draw "roundrectangle 11.5,8 14.5,13 1,1"
baricon zhuomian.png 1 -draw "roundrectangle 1.5,2.5 14.5,11 1,1" -draw "line 8,11 8,14" -draw "line 4.5,14.5 11.5,14.5"
baricon zixun.png 1 -draw "circle 8,8 8,1.5" -draw "polyline 5,5 11,5 5,11 11,11"
baricon Skin.png 0 -draw "polygon 5,2.5 8,4 11,2.5 14.5,5.5 12.5,8 11.5,7.5 11.5,14 4.5,14 4.5,7.5 3.5,8 1.5,5.5"
baricon shezhi.png 0 -draw "line 2.5,4 13.5,4" -draw "line 2.5,8 13.5,8" -draw "line 2.5,12 13.5,12"
# The tray menu's exit: a red power sign, plain on light and dark menus.
png -size 16x16 xc:none -fill none -stroke '#d9453b' -strokewidth 1.6 -draw "arc 2.5,3 13.5,14 300,600" \
  -draw "line 8,1.5 8,7.5" "PNG32:$toolbar/Exit.png"
# The send-file button's arrow: 14 x 10, a small white chevron.
png -size 14x10 xc:none -fill none -stroke white -strokewidth 1.5 -draw "polyline 3.5,3 7,6.5 10.5,3" \
  "PNG32:$toolbar/jiant.png"
# The tray icon, compiled into the program as ":/Resources/Zelk.ico": a blue
# tile with a white Z at 16, 32 and 48 pixels.
for size in 16 32 48; do
  png -size 48x48 xc:none -fill '#2f86e0' -draw "roundrectangle 1,1 46,46 9,9" \
    -fill none -stroke white -strokewidth 5 -draw "stroke-linejoin round polyline 14,13 34,13 14,35 34,35" -resize "${size}x$size" \
    "PNG32:$here/Embedded/zelk-$size.png"
done
convert "$here/Embedded/zelk-16.png" "$here/Embedded/zelk-32.png" "$here/Embedded/zelk-48.png" "$here/Embedded/Zelk.ico"
rm -f "$here/Embedded/zelk-16.png" "$here/Embedded/zelk-32.png" "$here/Embedded/zelk-48.png"
# Task-bar icons of the demo channels (channel.ini "iconName"): 64 x 64
# rounded tiles with a white sign: a page for the documents, a tick for the
# tasks, a wrench-like bar for the tools.
tile() { # out colour draw...
  local out=$1 colour=$2
  shift 2
  png -size 64x64 xc:none -fill "$colour" -stroke none -draw "roundrectangle 2,2 61,61 12,12" \
    -fill white -stroke none "$@" "PNG32:$out"
}
tile "$common/yunwendang.png" '#b0409a' -draw "polygon 20,12 38,12 46,20 46,52 20,52" \
  -fill '#b0409a' -draw "rectangle 25,28 41,30" -draw "rectangle 25,35 41,37" -draw "rectangle 25,42 36,44"
tile "$common/renwu.png" '#d0683a' -fill none -stroke white -strokewidth 6 -draw "polyline 16,33 27,44 48,21"
tile "$common/gongju.png" '#5b6fd6' -draw "circle 24,24 24,12" -fill '#5b6fd6' -draw "circle 24,24 24,18" \
  -fill white -draw "polygon 28,34 34,28 50,44 44,50"

# File-transfer windows (Skin/FileTransfer, beside the title band and close
# strip drawn above): the file and folder icons of the tables, the plus of
# the recipients button and the row crosses (active, grey).
ft="$here/Bin/Skin/FileTransfer"
mkdir -p "$ft"
# A white page with a folded corner and three blue text lines.
png -size 16x16 xc:none -fill white -stroke '#6b8bb0' -strokewidth 1 \
  -draw "polygon 2.5,0.5 10.5,0.5 13.5,3.5 13.5,15.5 2.5,15.5" \
  -fill '#dce6f2' -draw "polygon 10.5,0.5 10.5,3.5 13.5,3.5" \
  -stroke '#3d87d8' -draw "line 5,7 11,7" -draw "line 5,9.5 11,9.5" -draw "line 5,12 9,12" "PNG32:$ft/wendang.png"
# A yellow folder with its tab.
png -size 16x16 xc:none -fill '#e9b23c' -stroke '#c48f1c' -strokewidth 1 \
  -draw "polygon 0.5,3.5 6,3.5 7.5,5 15.5,5 15.5,14.5 0.5,14.5" \
  -fill '#f7cf62' -draw "rectangle 0.5,6.5 15.5,14.5" "PNG32:$ft/wenjianjia.png"
png -size 14x14 xc:none -stroke white -strokewidth 2.2 -draw "line 7,2 7,12" -draw "line 2,7 12,7" "PNG32:$ft/jiahao.png"
png -size 16x16 xc:none -fill '#e04848' -stroke none -draw "circle 7.5,7.5 7.5,0.5" \
  -stroke white -strokewidth 1.6 -draw "line 5,5 10,10" -draw "line 10,5 5,10" "PNG32:$ft/X.png"
png -size 16x16 xc:none -fill '#c9ced6' -stroke none -draw "circle 7.5,7.5 7.5,0.5" \
  -stroke white -strokewidth 1.6 -draw "line 5,5 10,10" -draw "line 10,5 5,10" "PNG32:$ft/X-disabled.png"

# Loading animation of the document channel (the transfer windows' busy
# indicator): twelve frames of the walking blue ring, as one GIF.
frames=()
for frame in $(seq 1 12); do frames+=("$dots/$frame.png"); done
convert -delay 8 -loop 0 -dispose Background "${frames[@]}" -strip "$docicon/SearchLoading.gif"

# Presence pictures compiled into the plug-in: a person, green when online
# in the same network, blue when online elsewhere, grey when offline.
presence="$(cd "$here/.." && pwd)/src/FileTrans/Resources"
mkdir -p "$presence"
person() { # out colour
  png -size 20x20 xc:none -fill "$2" -stroke none -draw "circle 10,6.5 10,2.5" \
    -draw "roundrectangle 3,12 17,19 5,5" -fill white -draw "circle 10,6.5 10,5.3" "PNG32:$1"
}
person "$presence/zaixian-on.png" '#34a853'
person "$presence/zaixian.png" '#2f86e0'
person "$presence/lixian.png" '#a9b0b9'

# Organisation and search pictures of the recipient chooser and the
# organisation panel, compiled into the plug-in: the organisation mark (three
# linked boxes), the search box (white field, grey frame, magnifier), its
# clear mark, the panel's scroll strips (a chevron up, a chevron down).
png -size 20x20 xc:none -fill '#2f86e0' -stroke none -draw "roundrectangle 7,1 13,6 1,1" \
  -draw "roundrectangle 1,13 7,18 1,1" -draw "roundrectangle 13,13 19,18 1,1" \
  -stroke '#2f86e0' -strokewidth 1.4 -fill none -draw "polyline 10,6 10,10 4,10 4,13" -draw "line 10,10 16,10" \
  -draw "line 16,10 16,13" "PNG32:$presence/zhuzhi.png"
png -size 320x26 xc:none -fill white -stroke '#c9d3de' -strokewidth 1 -draw "roundrectangle 0.5,0.5 319.5,25.5 3,3" \
  -fill none -stroke '#8a96a3' -strokewidth 1.6 -draw "circle 12,12 12,7" -draw "line 15.5,15.5 20,20" \
  "PNG32:$presence/sousuo.png"
png -size 16x16 xc:none -fill '#b9c1ca' -stroke none -draw "circle 7.5,7.5 7.5,0.5" \
  -stroke white -strokewidth 1.5 -draw "line 5,5 10,10" -draw "line 10,5 5,10" "PNG32:$presence/sedelete.png"
png -size 300x16 xc:'#f3f6fa' -fill none -stroke '#7d8a99' -strokewidth 2 -draw "polyline 141,11 150,5 159,11" \
  "PNG32:$presence/shang.png"
png -size 300x16 xc:'#f3f6fa' -fill none -stroke '#7d8a99' -strokewidth 2 -draw "polyline 141,5 150,11 159,5" \
  "PNG32:$presence/xia.png"
# The busy indicator of the chooser reads loading.gif in the application
# folder: the same walking ring.
cp "$docicon/SearchLoading.gif" "$here/Bin/loading.gif"

# ---------------------------------------------------------------------------
# Title band, avatar and user cards (compiled into the program as
# ":/Resources/Resources/..."), the function menu's icons and the floating
# toolbar's user card.
shell="$here/Embedded/Resources"
mkdir -p "$shell" "$here/Bin/Skin/SuspendedBar"
# Window buttons: two-state strips (normal, hover) of 24 x 24 glyphs (the
# close image is the settings' own).
strip() { # out draw...
  local out=$1; shift
  png -size 24x24 xc:none -fill none -stroke white -strokewidth 1.6 "$@" "$out.a.png"
  png -size 24x24 xc:none -fill 'rgba(255,255,255,0.25)' -stroke none -draw "roundrectangle 1,1 22,22 3,3" \
    -fill none -stroke white -strokewidth 1.6 "$@" "$out.b.png"
  png "$out.a.png" "$out.b.png" +append "PNG32:$out"
  rm -f "$out.a.png" "$out.b.png"
}
strip "$shell/feedback.png" -draw "polyline 12,6 12,15" -draw "polyline 8,11 12,15 16,11" -draw "line 7,18 17,18"
strip "$shell/skin.png" -draw "polygon 7,7 10,5 14,5 17,7 19,10 16,11 16,19 8,19 8,11 5,10"
strip "$shell/about.png" -draw "circle 12,12 12,5" -draw "line 12,11 12,16" -draw "point 12,8"
strip "$shell/minimize.png" -draw "line 7,15 17,15"
strip "$shell/deskreturn.png" -draw "rectangle 6,7 18,15" -draw "line 9,18 15,18"
png -size 21x18 xc:none -fill '#f0a030' -draw "roundrectangle 0,2 20,15 3,3" \
  -fill white -font DejaVu-Sans-Bold -pointsize 10 -gravity center -annotate +0+0 'V' "PNG32:$shell/vvlogo.png"
# The avatar's shape: a 40 x 40 disc (the label takes its mask) with a grey
# person, which is also the picture of an offline user; the mask overlay is
# a thin ring.
png -size 40x40 xc:none -fill '#dfe6ee' -stroke none -draw "circle 19.5,19.5 19.5,0" \
  -fill '#9aa8b8' -draw "circle 19.5,15 19.5,8" -draw "ellipse 19.5,36 12,10 180,360" "PNG32:$shell/userBackImg.png"
png -size 40x40 xc:none -fill none -stroke 'rgba(255,255,255,0.85)' -strokewidth 2 -draw "circle 19.5,19.5 19.5,1" \
  "PNG32:$shell/userMask.png"
# Built-in avatars by role (boss, manager, employee, other): 60 x 60 discs.
avatar() { # out colour
  png -size 60x60 xc:none -fill "$2" -stroke none -draw "circle 29.5,29.5 29.5,0" \
    -fill white -draw "circle 29.5,22 29.5,11" -draw "ellipse 29.5,54 18,15 180,360" "PNG32:$1"
}
avatar "$shell/userlog_boss.png" '#d0683a'
avatar "$shell/userlog_manager.png" '#5b6fd6'
avatar "$shell/userlog_empol.png" '#3aa35c'
avatar "$shell/userlog.png" '#8a98a8'
png -size 60x60 xc:none -fill '#eef2f6' -draw "circle 29.5,29.5 29.5,0" "PNG32:$shell/iconBk.png"
# The user card: 271 x 87, white with a soft border.
png -size 271x87 xc:none -fill white -stroke '#cfd8e3' -strokewidth 1 -draw "roundrectangle 0,0 270,86 6,6" \
  -stroke none -fill '#2f86e0' -draw "rectangle 1,1 3,85" "PNG32:$shell/userInfoBack.png"
# Change user and log out of the avatar's menu: 16 x 16.
png -size 16x16 xc:none -fill none -stroke white -strokewidth 1.5 -draw "arc 2,2 14,14 200,340" \
  -draw "arc 2,2 14,14 20,160" -fill white -stroke none -draw "polygon 13,3 15,8 10,7" "PNG32:$shell/userchange.png"
png -size 16x16 xc:none -fill none -stroke white -strokewidth 1.5 -draw "arc 2,3 14,15 300,600" \
  -draw "line 8,1 8,8" "PNG32:$shell/userexit.png"
# Function menu icons: 16 x 16 tiles with a white sign.
menuicon() { # out colour draw...
  local out=$1 colour=$2; shift 2
  png -size 16x16 xc:none -fill "$colour" -draw "roundrectangle 0,0 15,15 3,3" -fill white -stroke none "$@" "PNG32:$out"
}
menuicon "$common/set.png" '#5b6fd6' -draw "circle 8,8 8,3" -fill '#5b6fd6' -draw "circle 8,8 8,6"
menuicon "$common/入群交流.png" '#3aa35c' -draw "circle 5.5,6 5.5,3.5" -draw "circle 10.5,6 10.5,3.5" \
  -draw "roundrectangle 2,9 13,13 2,2"
menuicon "$common/我要吐嘈.png" '#f0a030' -draw "roundrectangle 2,3 13,10 2,2" -draw "polygon 4,10 8,10 4,13"
menuicon "$common/版本鸣谢.png" '#d04a5a' -draw "circle 5.5,6 5.5,3.5" -draw "circle 10.5,6 10.5,3.5" \
  -draw "polygon 2.5,7 13.5,7 8,13"
# The floating toolbar's user card and its online / offline marks.
png -size 150x98 xc:none -fill 'rgba(255,255,255,0.96)' -stroke '#cfd8e3' -draw "roundrectangle 0,0 149,97 6,6" \
  "PNG32:$here/Bin/Skin/SuspendedBar/usrInfoBack2.png"
png -size 16x16 xc:none -fill '#34a853' -draw "circle 8,8 8,3" "PNG32:$here/Bin/Skin/SuspendedBar/online.png"
png -size 16x16 xc:none -fill '#a9b0b9' -draw "circle 8,8 8,3" "PNG32:$here/Bin/Skin/SuspendedBar/offline.png"

# ---------------------------------------------------------------------------
# Floating toolbar (Skin/SuspendedBar): the busy ring round the 64 x 64
# picture (80 x 80: 0.png still, 1.png to 12.png a bright arc walking
# round), the picture's white ring and its hover form, the two strips as one
# pill (the short strip's left end lies under the picture, the long strip's
# right end is rounded), the arrow, the name bubble and the channel buttons.
bar="$here/Bin/Skin/SuspendedBar"
jiaodu="$bar/jiaodu"
mkdir -p "$jiaodu"
png -size 80x80 xc:none -fill none -stroke 'rgba(180,188,198,0.55)' -strokewidth 3 \
  -draw "circle 40.5,39.5 40.5,3" "PNG32:$jiaodu/0.png"
for frame in $(seq 1 12); do
  # The arc is a run of overlapping discs, fading towards its tail.
  arc=()
  while read -r x y r; do arc+=(-draw "circle $x,$y $x,$r"); done < <(awk -v f="$frame" 'BEGIN {
    p = 3.14159265 / 180
    for (t = 0; t <= 90; t += 3) { a = ((f - 1) * 30 - 90 + t) * p; x = 40.5 + 36.5 * cos(a); y = 39.5 + 36.5 * sin(a)
      printf "%.2f %.2f %.2f\n", x, y, y + 1 + t / 45 } }')
  png -size 80x80 xc:none -fill none -stroke 'rgba(47,134,224,0.25)' -strokewidth 3 \
    -draw "circle 40.5,39.5 40.5,3" -stroke none -fill '#2f86e0' "${arc[@]}" "PNG32:$jiaodu/$frame.png"
done
png -size 71x71 xc:none -fill none -stroke white -strokewidth 4 -draw "circle 35.5,35.5 35.5,2.5" \
  -stroke '#cfd8e3' -strokewidth 1 -draw "circle 35.5,35.5 35.5,0.5" "PNG32:$bar/white.png"
png -size 71x71 xc:none -fill none -stroke white -strokewidth 4 -draw "circle 35.5,35.5 35.5,2.5" \
  -stroke '#3d97ee' -strokewidth 2 -draw "circle 35.5,35.5 35.5,1" "PNG32:$bar/white2.png"
pill() { # out width left right fill border
  png -size "$2x55" xc:none -fill "$5" -stroke "$6" -strokewidth 1 \
    -draw "roundrectangle $3,0.5 $4,54.5 27,27" "PNG32:$1"
}
pill "$bar/shortmode.png" 124 0.5 160 'rgba(255,255,255,0.94)' '#cfd8e3'
pill "$bar/shortmode2.png" 124 0.5 160 'rgba(242,247,253,0.97)' '#8ab8ea'
pill "$bar/longmode.png" 170 -40 169.5 'rgba(255,255,255,0.94)' '#cfd8e3'
pill "$bar/longmode2.png" 170 -40 169.5 'rgba(242,247,253,0.97)' '#8ab8ea'
arrow() { # out back colour polyline
  png -size 27x27 xc:none -fill "$2" -stroke none -draw "circle 13,13 13,1" \
    -fill none -stroke "$3" -strokewidth 2.2 -draw "polyline $4" "PNG32:$1"
}
arrow "$bar/ArrowLeft.png" '#eef2f6' '#6b7a8c' '15,8 10,13 15,18'
arrow "$bar/ArrowLeft2.png" '#dbe9f9' '#2f86e0' '15,8 10,13 15,18'
arrow "$bar/ArrowRight.png" '#eef2f6' '#6b7a8c' '11,8 16,13 11,18'
arrow "$bar/ArrowRight2.png" '#dbe9f9' '#2f86e0' '11,8 16,13 11,18'
png -size 60x29 xc:none -fill 'rgba(255,255,255,0.97)' -stroke '#cfd8e3' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 59.5,22.5 4,4" -stroke none -draw "polygon 25,22 35,22 30,28" \
  -stroke '#cfd8e3' -draw "line 25,23 30,28" -draw "line 35,23 30,28" "PNG32:$bar/wenzibeijing.png"
# Channel buttons, 36 x 36 discs with a white sign; the hover form is a
# shade lighter with a soft halo.
barbutton() { # name colour light draw...
  local name=$1 colour=$2 light=$3
  shift 3
  png -size 36x36 xc:none -fill "$colour" -stroke none -draw "circle 17.5,17.5 17.5,2" \
    -fill white -stroke none "$@" "PNG32:$bar/$name.png"
  png -size 36x36 xc:none -fill 'rgba(61,151,238,0.18)' -stroke none -draw "circle 17.5,17.5 17.5,0" \
    -fill "$light" -draw "circle 17.5,17.5 17.5,2" -fill white "$@" "PNG32:$bar/${name}2.png"
}
barbutton xiangmu '#2f86e0' '#4d9bec' -draw "rectangle 10,11 14,25" -draw "rectangle 16,11 20,21" \
  -draw "rectangle 22,11 26,17"
barbutton renwu '#d0683a' '#de8057' -fill none -stroke white -strokewidth 3 -draw "polyline 10,18 15,23 25,12"
barbutton gongju '#5b6fd6' '#7484e0' -draw "circle 14,14 14,8" -fill '#5b6fd6' -draw "circle 14,14 14,11" \
  -fill white -draw "polygon 16,19 19,16 27,24 24,27"
barbutton yunwendang '#b0409a' '#c05bab' -draw "polygon 11,8 20,8 25,13 25,28 11,28" \
  -fill '#b0409a' -draw "rectangle 14,17 22,18" -draw "rectangle 14,21 22,22"
barbutton fuwu '#3aa35c' '#52b574' -fill none -stroke white -strokewidth 2.4 -draw "arc 9,9 27,27 180,360" \
  -draw "line 9,18 9,23" -draw "line 27,18 27,23" -fill white -stroke none -draw "roundrectangle 7,19 11,25 1,1" \
  -draw "roundrectangle 25,19 29,25 1,1"

# The shared main menu's icons (Skin/Common/ToolBar): 16 x 16 tiles with a
# white sign, as the function menu's ("退出" shows the top toolbar's Exit.png).
tb="$common/ToolBar"
mkdir -p "$tb"
menuicon "$tb/wangye.png" '#2f86e0' -fill none -stroke white -strokewidth 1.3 -draw "circle 8,8 8,3" \
  -draw "line 3,8 13,8" -draw "ellipse 8,8 2.5,5 0,360"
menuicon "$tb/settings.png" '#5b6fd6' -draw "circle 8,8 8,3" -fill '#5b6fd6' -draw "circle 8,8 8,6"
menuicon "$tb/Trans.png" '#3aa35c' -draw "polygon 3,6 9,6 9,4 13,7 9,10 9,8 3,8" \
  -draw "polygon 13,10 7,10 7,8 3,11 7,14 7,12 13,12"
menuicon "$tb/zhuzhi.png" '#f0a030' -draw "rectangle 6,2 10,5" -draw "rectangle 2,11 6,14" \
  -draw "rectangle 10,11 14,14" -draw "rectangle 7.5,5 8.5,8" -draw "rectangle 4,8 12,9" \
  -draw "rectangle 3.5,8 4.5,11" -draw "rectangle 11.5,8 12.5,11"
menuicon "$tb/SwitchUser.png" '#2f86e0' -draw "circle 6,6 6,3.5" -draw "roundrectangle 2,9 10,13 2,2" \
  -draw "polygon 11,4 14,7 11,10"
menuicon "$tb/SafeExit.png" '#8a98a8' -draw "rectangle 3,3 8,13" -fill '#8a98a8' -draw "rectangle 4,4 7,12" \
  -fill white -draw "polygon 9,6 12,8 9,10"
menuicon "$tb/SwitchCompany.png" '#b0409a' -draw "rectangle 3,5 8,13" -draw "rectangle 9,8 13,13" \
  -fill '#b0409a' -draw "rectangle 5,7 6,8" -draw "rectangle 5,10 6,11"
menuicon "$tb/CompanyCur.png" '#3aa35c' -fill none -stroke white -strokewidth 1.8 -draw "polyline 4,8 7,11 12,5"
menuicon "$tb/CompanyOther.png" '#a9b0b9' -draw "rectangle 4,5 12,13" -fill '#a9b0b9' -draw "rectangle 6,7 7,8" \
  -draw "rectangle 9,7 10,8" -draw "rectangle 6,10 7,11" -draw "rectangle 9,10 10,11"
menuicon "$tb/update.png" '#3aa35c' -draw "polygon 8,2 13,8 10,8 10,13 6,13 6,8 3,8"
menuicon "$tb/About.png" '#2f86e0' -draw "rectangle 7,7 9,13" -draw "circle 8,4.5 8,3.3"
