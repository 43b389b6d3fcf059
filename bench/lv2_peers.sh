#!/usr/bin/env bash
# Shared by the peer comparisons (sourced): installing the peers and timing
# Debian's LV2 plug-ins at 48 kHz in blocks of 512 frames through the
# project's lilv host (bench/Lv2PeerHost, which also loads the plug-ins
# lv2bench refuses for want of the options feature), so our benchmarks and
# the peers are measured on this machine in one run.
set -euo pipefail

install_peers() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
}

# Runs one of our benchmarks: time_ours <binary> <filter> (needs $build).
time_ours() {
    "$build/bench/$1" --benchmark_filter="$2" 2>/dev/null | grep BM_
}

# Times each plug-in URI given at its defaults; a peer that is missing or
# refuses to load is reported, not fatal.
time_lv2_peers() {
    if [ ! -x "$build/bench/lv2_peer_time" ]; then
        echo "lv2_peer_time not built (it needs liblilv-dev; run with --install, then configure again)"
        return 0
    fi
    echo "peers at their defaults (least thread CPU of 7 rounds of 200 blocks of 512):"
    "$build/bench/lv2_peer_time" "$@"
}
