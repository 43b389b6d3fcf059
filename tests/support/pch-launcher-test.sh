#!/usr/bin/env bash
# cmake/pch-launcher.sh: the digest a precompiled header is hashed by in
# sources that use it is the same for the same text and flags in two
# checkouts, differs when a definition or a flag differs, and is gone after
# a failed precompile (else a stale digest would stand for a header that
# never got made). Usage: pch-launcher-test.sh <launcher> <c++ compiler>
set -euo pipefail
launcher="$1"
compiler="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Precompiles <checkout>/h.hxx from <checkout>/build and prints its digest.
digest() {
    local checkout="$1"; shift
    (cd "$checkout/build" && "$checkout/cmake/pch-launcher.sh" "$compiler" "$@" -I "$checkout" \
        -x c++-header "$checkout/h.hxx" -o h.hxx.gch -MD -MF h.d && cat h.hxx.gch.sum)
}
for checkout in "$work/a" "$work/b"; do
    mkdir -p "$checkout/cmake" "$checkout/build"
    cp "$launcher" "$checkout/cmake/pch-launcher.sh"
    printf '#include <vector>\n#define ZUNO_PCH_PROBE 1\n' > "$checkout/h.hxx"
done

fail() { echo "FAILED: $*"; exit 1; }
first="$(digest "$work/a" -O1)"
[ "$(digest "$work/b" -O1)" = "$first" ] || fail "the same header in another checkout has another digest"
[ "$(digest "$work/b" -O2)" != "$first" ] || fail "another flag gives the same digest"
sed -i 's/ZUNO_PCH_PROBE 1/ZUNO_PCH_PROBE 2/' "$work/b/h.hxx"
[ "$(digest "$work/b" -O1)" != "$first" ] || fail "another definition gives the same digest"
echo '#error broken' >> "$work/b/h.hxx"
if digest "$work/b" -O1 2>/dev/null; then fail "a failed precompile reported success"; fi
[ ! -e "$work/b/build/h.hxx.gch.sum" ] || fail "a failed precompile left a digest"
echo "pch-launcher: ok"
