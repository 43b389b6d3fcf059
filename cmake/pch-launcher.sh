#!/usr/bin/env bash
# Launcher of the commands that precompile a header: runs the command (ccache
# and the compiler), then writes "<output>.sum", a digest of the header's
# preprocessed text with its definitions. ccache hashes that file in place of
# the precompiled header (pch_external_checksum) when it compiles a source
# that uses the header. Each checkout makes its own precompiled header, and
# their bytes differ (the compiler records their folder, and GCC's are not
# even the same twice in one folder); the digest is the same wherever the
# header's text is, so a source compiled in another checkout is served from
# the cache while no precompiled header ever leaves its own checkout.
set -euo pipefail

output=""
header=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
        -o) output="${args[i + 1]}" ;;
        c++-header | -xc++-header) header=1 ;;
    esac
done

if [ "$header" -eq 0 ] || [ -z "$output" ]; then
    exec "$@"
fi

# A digest left from an earlier header must not outlive a failed build of it.
rm -f "$output.sum"
"$@"

# The same command, preprocessing only: no output file, no dependency file.
preprocess=()
for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
        -o | -MT | -MF | -MQ) i=$((i + 1)) ;;
        -MD | -MMD | -c) ;;
        *) preprocess+=("${args[i]}") ;;
    esac
done
# The header's text and the flags it was made with (the checkout's own path
# left out), so a header made with other flags from the same text has
# another digest.
checkout="$(cd "$(dirname "$0")/.." && pwd)"
digest="$({ "${preprocess[@]}" -E -P -dD -o -; printf '%s\n' "${preprocess[@]}" | sed "s|$checkout|.|g"; } | sha256sum)"
printf '%s\n' "${digest%% *}" > "$output.sum.tmp"
mv -f "$output.sum.tmp" "$output.sum"
