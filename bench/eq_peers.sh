#!/usr/bin/env bash
# Times our eight-band EQ against the parametric EQs of Debian's LV2 plug-in
# packages. Run after building: bash bench/eq_peers.sh [--install] [build dir]
bench_binary=bench_eq
bench_filter='BM_Floor|BM_EQEightBands|BM_EQTransitionBlocks'
peers=(
    http://lsp-plug.in/plugins/lv2/para_equalizer_x8_stereo
    urn:zamaudio:ZamEQ2
    http://calf.sourceforge.net/plugins/Equalizer8Band
)
source "$(dirname "$0")/lv2_peers.sh"
