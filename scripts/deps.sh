#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# when any is missing. Sourced by scripts/run and scripts/test.
set -euo pipefail

ZUNO_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source fst-dev libstk-dev libboost-math-dev
    libgtest-dev googletest libbenchmark-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libgl1-mesa-dev libcurl4-openssl-dev
    libwebkit2gtk-4.0-dev libgtk-3-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
    fonts-dejavu-core fonts-wqy-microhei python3-fonttools xvfb xauth
    clang libclang-rt-14-dev
)

zuno_install_deps() {
    local missing=()
    for p in "${ZUNO_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

zuno_jobs() {
    nproc 2>/dev/null || echo 2
}

zuno_configure() {
    local build_dir="$1"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zuno-ccache}"
    export CCACHE_BASEDIR="$(pwd)"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
}
