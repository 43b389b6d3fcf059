#!/usr/bin/env bash
# Shared runner for the peer comparisons: times one of our benchmarks and then
# Debian's LV2 plug-ins of the same kind at 48 kHz in blocks of 512 frames, on
# this machine in one run. Sourced by the per-effect scripts, which set
#   bench_binary, bench_filter and peers (an array of plug-in URIs)
# and pass their arguments: [--install] [build dir].
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "${1:-}" = "--install" ]; then
    shift
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lilv-utils lsp-plugins-lv2 zam-plugins calf-plugins
fi
build="${1:-build}"

frames=480000 # ten seconds at 48 kHz

echo "ours (rtf_pct = processing time / audio time x 100):"
"$build/bench/$bench_binary" --benchmark_filter="$bench_filter" 2>/dev/null | grep BM_

if ! command -v lv2bench > /dev/null; then
    echo "lv2bench not installed (lilv-utils); run with --install"
    exit 0
fi
echo "peers (lv2bench, ${frames} frames in blocks of 512; default settings):"
for uri in "${peers[@]}"; do
    # A peer that crashes or refuses to load is reported, not fatal.
    out="$(lv2bench -b 512 -n "$frames" "$uri" 2>&1 | grep -v '^$' | tail -1 || true)"
    case "$out" in
        *skipping*|"") echo "  $uri: not timed (${out:-no result; not installed or lv2bench failed on it})" ;;
        *) awk -v f="$frames" '{ printf "  %s: %.3f s, rtf_pct=%.3f\n", $2, $1, 100 * $1 / (f / 48000) }' <<< "$out" ;;
    esac
done
