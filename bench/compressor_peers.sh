#!/usr/bin/env bash
# Times our compressor against the stereo compressors of Debian's LV2 plug-in
# packages in one process (BM_CompressorVersusPeers: x42's darc, lsp's
# compressor, ZamCompX2 and calf's compressor, through the project's lilv
# host). Run after building: bash bench/compressor_peers.sh [--install] [build dir]
# (after --install, configure the build again so the peers are built in).
cd "$(dirname "$0")/.."
source bench/lv2_peers.sh
if [ "${1:-}" = "--install" ]; then
    shift
    install_peers liblilv-dev x42-plugins lsp-plugins-lv2 zam-plugins calf-plugins
fi
build="${1:-build}"

echo "ours (rtf_pct = processing time / audio time x 100):"
time_ours bench_compressor 'BM_Floor|BM_Compressor/'
echo "ours and the peers in one process (_ms: ms of CPU per s of audio; _x_: ours over the peer):"
time_ours bench_compressor 'BM_CompressorVersusPeers'
time_lv2_peers 'http://gareus.org/oss/lv2/darc#stereo' http://lsp-plug.in/plugins/lv2/compressor_stereo \
               urn:zamaudio:ZamCompX2 http://calf.sourceforge.net/plugins/Compressor
