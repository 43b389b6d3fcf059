#!/usr/bin/env bash
# Times our eight-band EQ against the parametric EQs of Debian's LV2 plug-in
# packages at the same rate (48 kHz) and block size (512 frames), on this
# machine in one run. Run after building: bash bench/eq_peers.sh [build dir]
# With --install it first installs lv2bench and the peers from Debian.
# The peers run with their default settings.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--install" ]; then
    shift
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lilv-utils lsp-plugins-lv2 zam-plugins calf-plugins
fi
build="${1:-build}"

frames=480000 # ten seconds at 48 kHz
peers=(
    http://lsp-plug.in/plugins/lv2/para_equalizer_x8_stereo
    urn:zamaudio:ZamEQ2
    http://calf.sourceforge.net/plugins/Equalizer8Band
)

echo "ours (rtf_pct = processing time / audio time x 100):"
"$build/bench/bench_eq" --benchmark_filter='BM_Floor|BM_EQEightBands|BM_EQTransitionBlocks' 2>/dev/null | grep BM_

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
