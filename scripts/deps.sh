#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# when any is missing. Sourced by scripts/run and scripts/test.
set -euo pipefail

ZUNO_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source fst-dev libstk-dev libboost-math-dev
    libgtest-dev googletest libbenchmark-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libjack-dev libgl1-mesa-dev libcurl4-openssl-dev
    libwebkit2gtk-4.0-dev libgtk-3-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
    fonts-dejavu-core fonts-wqy-microhei python3-fonttools xvfb xauth
    clang libclang-rt-14-dev lld
    libzita-convolver-dev
    amsynth jackd1 xdotool openbox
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

# ZUNO_JOBS overrides the number of compile jobs and parallel tests.
zuno_jobs() {
    echo "${ZUNO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# The compiler cache lives outside the checkout, so a fresh clone on the same
# machine builds from it; the build itself makes cached objects independent
# of the checkout's folder (see CMakeLists.txt). It holds every kind of build
# the tests use.
zuno_configure() {
    local build_dir="$1"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zuno-ccache}"
    # ccache's default 5 GB would evict part of one clean build; a size the
    # user set stays.
    if command -v ccache >/dev/null && ! grep -qs '^max_size' "$CCACHE_DIR/ccache.conf"; then
        ccache --max-size 20G >/dev/null
    fi
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
}

# The CPU time (user + system, whole seconds) this shell and everything it
# waited for have used so far: "user system".
zuno_cpu_seconds() {
    local fields ticks
    ticks="$(getconf CLK_TCK)"
    # After the command name (which may hold spaces): utime stime cutime cstime.
    fields=($(sed 's/^.*) //' "/proc/$$/stat"))
    echo "$(( (fields[11] + fields[13]) / ticks )) $(( (fields[12] + fields[14]) / ticks ))"
}

# Marks the end of the build, so the report splits the cost into the build's
# and the tests'.
zuno_mark_build_done() {
    ZUNO_BUILD_CPU="$(zuno_cpu_seconds)"
    ZUNO_BUILD_SECONDS=$SECONDS
}

# The CPU time this shell and everything it waited for used: the cost of a
# run, printed at its end.
zuno_report_cpu_time() {
    local status=$?
    local used user system
    used=($(zuno_cpu_seconds))
    user=${used[0]}
    system=${used[1]}
    echo "CPU time used: $(( user + system )) s (user ${user} s, system ${system} s) in ${SECONDS} s"
    if [ -n "${ZUNO_BUILD_CPU:-}" ]; then
        local build=($ZUNO_BUILD_CPU)
        local buildTotal=$(( build[0] + build[1] ))
        echo "  build: ${buildTotal} s in ${ZUNO_BUILD_SECONDS} s; tests: $(( user + system - buildTotal )) s in $(( SECONDS - ZUNO_BUILD_SECONDS )) s"
    fi
    return $status
}

# Builds everything (Release), installs the VST3 bundle into ~/.vst3 and the
# VST2 plug-in into ~/.vst, and makes the default instrument and the factory
# presets when they are missing (scripts/run and scripts/plenova).
zuno_build_and_install() {
    zuno_install_deps
    zuno_configure build
    cmake --build build --parallel "$(zuno_jobs)"

    local artefacts=build/plugin/ZUNO3_artefacts/Release
    mkdir -p "$HOME/.vst3" "$HOME/.vst"
    rm -rf "$HOME/.vst3/ZUNO3.vst3"
    cp -r "$artefacts/VST3/ZUNO3.vst3" "$HOME/.vst3/"
    cp "$artefacts/VST/ZUNO3.so" "$HOME/.vst/ZUNO3.so"

    if [ -x build/tools/zuno_make_instrument ]; then
        build/tools/zuno_make_instrument --if-missing
    fi
    # The factory library (presets, riffs, strum patterns, chord banks) goes
    # only into library folders that do not exist yet.
    if [ -x build/tools/zuno_make_factory_presets ]; then
        build/tools/zuno_make_factory_presets
    fi
}
