#!/usr/bin/env bash
# Times our compressor against the stereo compressors of Debian's LV2 plug-in
# packages. Run after building: bash bench/compressor_peers.sh [--install] [build dir]
bench_binary=bench_compressor
bench_filter='BM_Floor|BM_Compressor/'
peers=(
    http://lsp-plug.in/plugins/lv2/compressor_stereo
    urn:zamaudio:ZamCompX2
    http://calf.sourceforge.net/plugins/Compressor
)
source "$(dirname "$0")/lv2_peers.sh"
