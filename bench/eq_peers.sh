#!/usr/bin/env bash
# Times our eight-band EQ against the parametric EQs of Debian's LV2 plug-in
# packages. Run after building: bash bench/eq_peers.sh [--install] [build dir]
cd "$(dirname "$0")/.."
source bench/lv2_peers.sh
if [ "${1:-}" = "--install" ]; then
    shift
    install_peers lilv-utils lsp-plugins-lv2 zam-plugins calf-plugins
fi
build="${1:-build}"

echo "ours (rtf_pct = processing time / audio time x 100):"
time_ours bench_eq 'BM_Floor|BM_EQEightBands|BM_EQTransitionBlocks'
time_lv2_peers http://lsp-plug.in/plugins/lv2/para_equalizer_x8_stereo urn:zamaudio:ZamEQ2 \
               http://calf.sourceforge.net/plugins/Equalizer8Band
