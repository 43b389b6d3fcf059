#!/usr/bin/env bash
# Times our delay, reverb and convolution against peers at the same rate
# (48 kHz) and block size (512 frames), on this machine in one run: the
# vintage delay of calf-plugins and the impulse reverb of lsp-plugins-lv2
# through lv2bench, and zita-convolver on the same generated "Large Hall" in
# a small harness. Run after building: bash bench/reverb_peers.sh [build dir]
# With --install it first installs lv2bench, the peers and zita-convolver's
# headers from Debian. The LV2 peers run with their default settings; the
# impulse reverb gets no response file from lv2bench, so it times an empty
# convolver: zita-convolver is the peer for the convolution itself.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--install" ]; then
    shift
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lilv-utils lsp-plugins-lv2 calf-plugins libzita-convolver-dev
fi
build="${1:-build}"

frames=480000 # ten seconds at 48 kHz
peers=(
    http://calf.sourceforge.net/plugins/VintageDelay
    http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo
)

echo "ours (rtf_pct = processing time / audio time x 100):"
"$build/bench/bench_delay_reverb" --benchmark_filter='BM_Floor|BM_DelaySixTaps|BM_ReverbLargeHall|BM_FullChain' 2>/dev/null | grep BM_
"$build/bench/bench_convolution" --benchmark_filter='BM_Convolution' 2>/dev/null | grep BM_
if [ -x "$build/bench/bench_convolution_fftw" ]; then
    "$build/bench/bench_convolution_fftw" --benchmark_filter='BM_Convolution' 2>/dev/null | grep BM_
fi

if [ -f /usr/include/zita-convolver.h ]; then
    harness="$build/bench/zita_convolver_peer"
    g++ -O2 -std=c++17 -o "$harness" bench/zita_convolver_peer.cpp -lzita-convolver -lfftw3f -lpthread
    "$harness" "$build/tools/reverb_irs/LargeHall.wav" 20000
else
    echo "zita-convolver headers not installed (libzita-convolver-dev); run with --install"
fi

if ! command -v lv2bench > /dev/null; then
    echo "lv2bench not installed (lilv-utils); run with --install"
    exit 0
fi
echo "peers (lv2bench, ${frames} frames in blocks of 512):"
for uri in "${peers[@]}"; do
    # A peer that crashes or refuses to load is reported, not fatal.
    out="$(lv2bench -b 512 -n "$frames" "$uri" 2>&1 | grep -v '^$' | tail -1 || true)"
    case "$out" in
        *skipping*|"") echo "  $uri: not timed (${out:-no result; lv2bench failed on it})" ;;
        *) awk -v f="$frames" '{ printf "  %s: %.3f s, rtf_pct=%.3f\n", $2, $1, 100 * $1 / (f / 48000) }' <<< "$out" ;;
    esac
done
