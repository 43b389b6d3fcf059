#!/usr/bin/env bash
# Times our compressor against the stereo compressors of Debian's LV2 plug-in
# packages. Run after building: bash bench/compressor_peers.sh [--install] [build dir]
cd "$(dirname "$0")/.."
source bench/lv2_peers.sh
if [ "${1:-}" = "--install" ]; then
    shift
    install_peers lilv-utils lsp-plugins-lv2 zam-plugins calf-plugins
fi
build="${1:-build}"

echo "ours (rtf_pct = processing time / audio time x 100):"
time_ours bench_compressor 'BM_Floor|BM_Compressor/'
time_lv2_peers http://lsp-plug.in/plugins/lv2/compressor_stereo urn:zamaudio:ZamCompX2 \
               http://calf.sourceforge.net/plugins/Compressor
