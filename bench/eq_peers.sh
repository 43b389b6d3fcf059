#!/usr/bin/env bash
# Times our eight-band EQ against the parametric EQs of Debian's LV2 plug-in
# packages in one process (BM_EQVersusPeers: lsp's para_equalizer_x16_stereo
# with eight bells, ZamEQ2, calf's eight-band EQ, through the project's lilv
# host). Run after building: bash bench/eq_peers.sh [--install] [build dir]
# (after --install, configure the build again so the peers are built in).
cd "$(dirname "$0")/.."
source bench/lv2_peers.sh
if [ "${1:-}" = "--install" ]; then
    shift
    install_peers liblilv-dev lsp-plugins-lv2 zam-plugins calf-plugins
fi
build="${1:-build}"

echo "ours (rtf_pct = processing time / audio time x 100):"
time_ours bench_eq 'BM_Floor|BM_EQEightBands|BM_EQTransitionBlocks'
echo "ours and the peers in one process (_ms: ms of CPU per s of audio; _x_: ours over the peer):"
time_ours bench_eq 'BM_EQVersusPeers'
time_lv2_peers http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo urn:zamaudio:ZamEQ2 \
               http://calf.sourceforge.net/plugins/Equalizer8Band
