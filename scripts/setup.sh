#!/usr/bin/env bash
# Installs what is missing on Debian 12, then either builds and starts Quilltide (run) or
# builds it with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test (test).
# Safe to run again: packages already present are not touched, builds are incremental.
set -euo pipefail

mode=${1:-}
case "$mode" in
run | test) ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

build_packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-wayland
    wl-clipboard libgl-dev
    qcoro-qt6-dev libsqlite3-dev libsodium-dev nlohmann-json3-dev libzip-dev libarchive-dev
    libyaml-cpp-dev libsecret-1-dev libdtl-dev libcld2-dev
    libxcb1-dev libxcb-keysyms1-dev libxkbcommon-dev libwayland-dev fonts-inter fonts-noto-color-emoji
)
test_packages=(xvfb xauth xdotool xclip openbox dbus-daemon minisign sqlite3 libgtest-dev libbenchmark-dev
    desktop-file-utils appstream lintian file dpkg-dev openssl clang-19 libclang-rt-19-dev
    gnome-keyring libsecret-tools sway foot wtype
    gnome-settings-daemon-common dconf-gsettings-backend libglib2.0-bin nodejs)

install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}

# A compiler cache, when the machine has one, makes rebuilds of a fresh checkout quick.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi

if [ "$mode" = run ]; then
    install_missing "${build_packages[@]}"
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
        -DQUILLTIDE_BUILD_TESTS=OFF
    cmake --build "$root/build/release" -j "$jobs" --target quilltide
    exec "$root/build/release/src/quilltide" "${@:2}"
fi

install_missing "${build_packages[@]}" "${test_packages[@]}"
# The MCP server is tested against the official SDK's client, pinned by its lock file. Debian
# ships npm apart from nodejs; other builds of nodejs bring their own.
command -v npm >/dev/null 2>&1 || install_missing npm
npm ci --prefix "$root/tests/cli/mcpclient" --no-audit --no-fund
cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLTIDE_SANITIZE=ON \
    -DQUILLTIDE_WERROR=ON -DQUILLTIDE_BUILD_TESTS=ON
cmake --build "$root/build/asan" -j "$jobs"
# Tests that need a real X server start their own Xvfb; all others run offscreen.
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"
