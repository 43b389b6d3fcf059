#!/usr/bin/env bash
# Times each amp model and the rack against guitarix's amplifier
# ("gx_amp_stereo" of Debian's guitarix-lv2, hosted by bench_amp_peer through
# lilv with a worker) at 48 kHz in blocks of 512 frames, clean, at high gain
# and at both sides' defaults, the rack also with all four channels, on this
# machine in one run; "x_peer" is our time over the peer's.
# Run after building: bash bench/amp_peers.sh [build dir]
# With --install it first installs the peer and lilv from Debian (configure
# the build again afterwards so that bench_amp_peer is built).
cd "$(dirname "$0")/.."
source bench/lv2_peers.sh
if [ "${1:-}" = "--install" ]; then
    shift
    install_peers guitarix-lv2 liblilv-dev
fi
build="${1:-build}"

if [ ! -x "$build/bench/bench_amp_peer" ]; then
    echo "bench_amp_peer not built (it needs liblilv-dev; run with --install, then configure again)"
    exit 0
fi
"$build/bench/bench_amp_peer" 2>/dev/null | grep BM_
