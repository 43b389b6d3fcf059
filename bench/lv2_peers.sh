#!/usr/bin/env bash
# Shared by the peer comparisons (sourced): installing the peers and timing
# Debian's LV2 plug-ins at 48 kHz in blocks of 512 frames, so our benchmarks
# and the peers are measured on this machine in one run.
set -euo pipefail

frames=480000 # ten seconds at 48 kHz

install_peers() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
}

# Runs one of our benchmarks: time_ours <binary> <filter> (needs $build).
time_ours() {
    "$build/bench/$1" --benchmark_filter="$2" 2>/dev/null | grep BM_
}

# Times each plug-in URI given; a peer that is missing, crashes or refuses to load is reported, not fatal.
time_lv2_peers() {
    if ! command -v lv2bench > /dev/null; then
        echo "lv2bench not installed (lilv-utils); run with --install"
        return 0
    fi
    echo "peers (lv2bench, ${frames} frames in blocks of 512; default settings):"
    local uri out
    for uri in "$@"; do
        out="$(lv2bench -b 512 -n "$frames" "$uri" 2>&1 | grep -v '^$' | tail -1 || true)"
        case "$out" in
            *skipping*|"") echo "  $uri: not timed (${out:-no result; not installed or lv2bench failed on it})" ;;
            *) awk -v f="$frames" '{ printf "  %s: %.3f s, rtf_pct=%.3f\n", $2, $1, 100 * $1 / (f / 48000) }' <<< "$out" ;;
        esac
    done
}
