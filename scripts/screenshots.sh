#!/usr/bin/env bash
# Builds the screenshot tool and saves PNGs of the window's main states, drawn offscreen on a
# fresh temporary data folder: empty workspace (dark and light), a chat with three versions and
# a version's hover card, the provider error dialog, a toast, the history sidebar (its main
# view, a folder's chats, the Settings menu and the folder delete dialog) and the settings
# dialog (hotkey on, recording, hotkey off).
#
#   scripts/screenshots.sh [output folder]        (default: build/screenshots/png)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLTIDE_SCREENSHOT_BUILD:-$root/build/screenshots}
out=${1:-$build/png}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLTIDE_BUILD_TESTS=OFF \
    -DQUILLTIDE_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target quilltide_screenshots -j"$jobs" >/dev/null

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" "$build/tools/quilltide_screenshots" "$out"
