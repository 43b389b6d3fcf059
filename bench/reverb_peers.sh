#!/usr/bin/env bash
# Times our delay, reverb and convolution against peers at the same rate
# (48 kHz) and block size (512 frames), on this machine in one run: the six
# filtered taps against their floor (six delay lines and twelve plain stereo
# biquads), ZamDelay and calf's vintage delay in one process
# (BM_DelayVersusFloor), lsp's impulse reverb through the project's lilv
# host, and zita-convolver on the same generated "Large Hall" in a small
# harness. Run after building: bash bench/reverb_peers.sh [--install] [build dir]
# With --install it first installs lilv, the peers and zita-convolver's
# headers from Debian (configure the build again afterwards). The impulse
# reverb is given no response file, so it times an empty convolver:
# zita-convolver is the peer for the convolution itself.
cd "$(dirname "$0")/.."
source bench/lv2_peers.sh
if [ "${1:-}" = "--install" ]; then
    shift
    install_peers liblilv-dev lsp-plugins-lv2 zam-plugins calf-plugins libzita-convolver-dev
fi
build="${1:-build}"

echo "ours (rtf_pct = processing time / audio time x 100):"
time_ours bench_delay_reverb 'BM_Floor|BM_DelaySixTaps|BM_DelayVersusFloor|BM_ReverbLargeHall|BM_FullChain'
time_ours bench_convolution 'BM_Convolution'
if [ -x "$build/bench/bench_convolution_fftw" ]; then
    time_ours bench_convolution_fftw 'BM_Convolution'
fi

if [ -f /usr/include/zita-convolver.h ]; then
    harness="$build/bench/zita_convolver_peer"
    g++ -O2 -std=c++17 -o "$harness" bench/zita_convolver_peer.cpp -lzita-convolver -lfftw3f -lpthread
    "$harness" "$build/tools/reverb_irs/LargeHall.wav" 20000
else
    echo "zita-convolver headers not installed (libzita-convolver-dev); run with --install"
fi

time_lv2_peers urn:zamaudio:ZamDelay http://calf.sourceforge.net/plugins/VintageDelay \
               http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo
