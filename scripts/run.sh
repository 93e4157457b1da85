#!/usr/bin/env bash
# Installs what the project needs, builds it, lays out the install tree in
# ./install (or $ZELK_PREFIX) and starts the main program with its stand-ins.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${ZELK_PREFIX:-$here/install}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
mkdir -p "$prefix"
cmake --install "${ZELK_BUILD_DIR:-$here/build}" --prefix "$prefix" >/dev/null
# The demo's colleague (the file-transfer test agent) beside the program.
cmake --install "${ZELK_BUILD_DIR:-$here/build}" --prefix "$prefix" --component demo >/dev/null 2>&1 || true
echo "run: install tree laid out in $prefix"
if [ ! -x "$prefix/Core/Bin/Zelk" ]; then
  echo "run: the main program is not built yet; the install tree holds the libraries and data built so far:"
  (cd "$prefix" && find . -type f | sort | sed 's/^/  /')
fi
exec bash "$here/scripts/start-demo.sh" "$prefix"
