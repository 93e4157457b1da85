#!/usr/bin/env bash
# Screenshots of the options pages under Xvfb:
#   bash scripts/settings-demo.sh <zelk_settings_demo> [shots-dir]
# Shows each page in its own private world (registry, runtime, XDG folders),
# takes the whole screen with `import -window root` into
# <shots-dir>/settings-<page>.png and fails when the page's part of the
# screen is blank (fewer than a handful of colours: no text drawn).
set -euo pipefail
demo="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shots="${2:-$PWD/screenshots}"

if [ "${ZELK_SETTINGS_DEMO_INSIDE_X:-}" != 1 ]; then
  export ZELK_SETTINGS_DEMO_INSIDE_X=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$demo" "$shots"
fi

mkdir -p "$shots"
export QT_QPA_PLATFORM=xcb
world="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
fail() { echo "settings-demo: $*" >&2; exit 1; }

for page in common tip multiversion proxy; do
  w="$world/$page"
  mkdir -p "$w"/{registry,runtime,config,data,work}
  chmod 700 "$w/runtime"
  out="$w/demo.out"
  (cd "$w/work" && ZELK_REGISTRY_DIR="$w/registry" ZELK_RUNTIME_DIR="$w/runtime" XDG_RUNTIME_DIR="$w/runtime" \
     XDG_CONFIG_HOME="$w/config" XDG_DATA_HOME="$w/data" ZELK_CONFIG_DIR="$w/work" \
     exec "$demo" "$page" --sample >"$out" 2>"$w/demo.err") &
  pids+=($!)
  for _ in $(seq 200); do grep -q '^window ' "$out" && break; sleep 0.05; done
  read -r _ x y width height < <(grep '^window ' "$out") || fail "$page: the demo did not start: $(cat "$w/demo.err")"
  sleep 0.5
  shot="$shots/settings-$page.png"
  import -window root "$shot"
  kill "${pids[-1]}" 2>/dev/null || true
  # The page's part of the screen: text draws many shades, a blank or
  # single-colour area very few.
  colours="$(convert "$shot" -crop "${width}x${height}+${x}+${y}" +repage -format '%k' info:)"
  [ "$colours" -ge 16 ] || fail "$page: the screenshot looks blank ($colours colours)"
  echo "settings-demo: $page -> $shot ($colours colours in ${width}x${height})"
done
