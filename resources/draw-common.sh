# Shared by the make-*-images.sh scripts (sourced, not run).

# convert with reproducible output (no time stamps); the last argument is
# the output file.
png() { local out="${@: -1}"; convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time "$out"; }

# The one close glyph of every window: a 10 x 10 cross, 1.6 wide with round
# ends, centred in a square cell. White on the coloured title bands, grey on
# the light ones; under the pointer white on a red rounded square.
close_on_band='#ffffff'
close_on_light='#7a8797'
close_hover='#e04848'
close_glyph() { # out cell colour [backdrop]
  local out=$1 size=$2 colour=$3 bg=${4:-none}
  local a=$(( (size - 10) / 2 )) b=$(( (size - 10) / 2 + 10 ))
  local backdrop=()
  [ "$bg" != none ] && backdrop=(-fill "$bg" -draw "roundrectangle 1,1,$((size - 2)),$((size - 2)),3,3")
  png -size "${size}x${size}" xc:none "${backdrop[@]}" \
    -fill none -stroke "$colour" -strokewidth 1.6 \
    -draw "stroke-linecap round line $a,$a $b,$b" -draw "stroke-linecap round line $b,$a $a,$b" "PNG32:$out"
}
# Normal and hover side by side, for the buttons that take a two-state strip.
close_strip() { # out cell colour
  local out=$1
  close_glyph "$out.normal.png" "$2" "$3"
  close_glyph "$out.hover.png" "$2" white "$close_hover"
  png "$out.normal.png" "$out.hover.png" +append "PNG32:$out"
  rm -f "$out.normal.png" "$out.hover.png"
}
