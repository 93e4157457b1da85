#!/usr/bin/env bash
# Screenshots of the options pages, the options dialog, the system settings
# window, the new-feature tour, the skin gallery and the feedback dialog
# under Xvfb (no window manager):
#   bash scripts/settings-demo.sh <zelk_settings_demo> [shots-dir] [build-dir]
# With a build folder the build is installed into a temporary prefix and the
# windows take their pictures from that install tree, else from the source
# tree. Shows each one in its own private world (home, registry, runtime,
# XDG folders), takes the whole screen with `import -window root` into
# <shots-dir>/settings-<name>.png and fails when a picture the window names
# is missing, when a visible text has no room or a picture strip shows
# more than one state, when the window has no real title, when it opened in the
# screen's corner, or when its part of the screen is blank (fewer than a
# handful of colours: no text or picture drawn).
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
demo="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shots="${2:-$PWD/screenshots}"
build="${3:-}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${ZELK_SETTINGS_DEMO_INSIDE_X:-}" != 1 ]; then
  export ZELK_SETTINGS_DEMO_INSIDE_X=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1024x768x24" bash "$0" "$demo" "$shots" "$build"
fi

mkdir -p "$shots"
export QT_QPA_PLATFORM=xcb
world="$(mktemp -d)"
pids=()
cleanup() {
  kill_ours TERM "${pids[@]}"
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
fail() { echo "settings-demo: $*" >&2; exit 1; }

app_dir="$source_dir/resources/Bin"
if [ -n "$build" ]; then
  cmake --install "$build" --prefix "$world/install" >/dev/null || fail "cmake --install failed"
  app_dir="$world/install/Core/Bin"
fi

# "<shot name> <demo arguments...>", one window a line.
shows=(
  "common common"
  "tip tip"
  "multiversion multiversion"
  "proxy proxy"
  "clouddisk clouddisk"
  "clouddisk-moving clouddisk --moving"
  "system-general system general"
  "system-filetransfer system filetransfer"
  "system-webdoc system webdoc"
  "system-network system network"
  "system-task system task"
  "dialog-0 dialog 0"
  "dialog-1 dialog 1"
  "dialog-3 dialog 3"
  "dialog-5 dialog 5"
  "tour-0 tour 0"
  "tour-2 tour 2"
  "gallery gallery"
  "feedback-form feedback form"
  "feedback-busy feedback busy"
  "feedback-thanked feedback thanked"
  "feedback-failure feedback failure"
  "about about"
  "usercard usercard"
  "usertip usertip"
  "messagebox messagebox"
)
for show in "${shows[@]}"; do
  read -r shot_name demo_args <<<"$show"
  w="$world/$shot_name"
  mkdir -p "$w"/{home,registry,runtime,config,data,work}
  chmod 700 "$w/runtime"
  out="$w/demo.out"
  # shellcheck disable=SC2086
  (cd "$w/work" && HOME="$w/home" ZELK_APP_DIR="$app_dir" ZELK_REGISTRY_DIR="$w/registry" \
     ZELK_RUNTIME_DIR="$w/runtime" XDG_RUNTIME_DIR="$w/runtime" XDG_CONFIG_HOME="$w/config" \
     XDG_DATA_HOME="$w/data" ZELK_CONFIG_DIR="$w/work" \
     exec "$demo" $demo_args --sample >"$out" 2>"$w/demo.err") &
  pids+=($!)
  for _ in $(seq 1200); do grep -q '^window ' "$out" && break; sleep 0.05; done
  read -r _ x y width height < <(grep '^window ' "$out") || fail "$shot_name: the demo did not start: $(cat "$w/demo.err")"
  read -r _ pictures _ missing missing_names < <(grep '^pictures ' "$out")
  [ "$missing" = 0 ] || fail "$shot_name: pictures missing: $missing_names"
  read -r _ cramped cramped_what < <(grep '^cramped ' "$out")
  [ "$cramped" = 0 ] || fail "$shot_name: drawn without room: $cramped_what"
  title="$(sed -n 's/^title //p' "$out")"
  [ -n "$title" ] && [ "$title" != Form ] || fail "$shot_name: the window has no real title ('$title')"
  [ "$x" != 0 ] || [ "$y" != 0 ] || fail "$shot_name: the window opened in the screen's corner"
  sleep 0.5
  shot="$shots/settings-$shot_name.png"
  import -window root "$shot"
  kill_ours TERM "${pids[-1]}"
  # The window's part of the screen: text draws many shades, a blank or
  # single-colour area very few.
  colours="$(convert "$shot" -crop "${width}x${height}+${x}+${y}" +repage -format '%k' info:)"
  [ "$colours" -ge 16 ] || fail "$shot_name: the screenshot looks blank ($colours colours)"
  echo "settings-demo: $shot_name -> $shot ($colours colours in ${width}x${height} at $x,$y, \"$title\", $pictures pictures)"
done
