#!/usr/bin/env bash
# Adds apt source entries that the set-up needs, derived from the machine's own apt configuration,
# so the repository never names an archive: every "deb" entry with a main component gets a
# "deb-src" twin (main, non-free: the third-party libraries are built from Debian's source
# packages) and a "deb" twin for non-free (the archiver the tests use lives there). The entries go
# to /etc/apt/sources.list.d/snvo-extra.sources.
#
#   tools/setup/apt-sources.sh             write the file when it differs; prints "changed" then
#   tools/setup/apt-sources.sh --dry-run   print the entries it would write, change nothing
set -euo pipefail

OUT=/etc/apt/sources.list.d/snvo-extra.sources
DRY_RUN=""
[ "${1:-}" = "--dry-run" ] && DRY_RUN=yes

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

derive_entries() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        case "$f" in *snvo-extra.sources) continue ;; esac
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && comps ~ /(^| )main( |$)/ && uris != "") {
                    printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main non-free\n", uris, suites
                    if (signed != "") printf "Signed-By: %s\n", signed
                    printf "\nTypes: deb\nURIs: %s\nSuites: %s\nComponents: non-free\n", uris, suites
                    if (signed != "") printf "Signed-By: %s\n", signed
                    printf "\n"
                }
                types = uris = suites = comps = signed = ""; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { if (enabled) flush(); else { types = uris = suites = comps = signed = ""; enabled = 1 }; next }
            /^Types:/      { sub(/^Types:[ \t]*/, ""); types = $0; next }
            /^URIs:/       { sub(/^URIs:[ \t]*/, ""); uris = $0; next }
            /^Suites:/     { sub(/^Suites:[ \t]*/, ""); suites = $0; next }
            /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0; next }
            /^Signed-By:/  { sub(/^Signed-By:[ \t]*/, ""); signed = $0; next }
            /^Enabled:[ \t]*no/ { enabled = 0; next }
            END { if (enabled) flush() }
        ' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '
            /^[ \t]*deb[ \t]/ {
                opts = ""; i = 2
                if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
                uri = $i; suite = $(i + 1); hasmain = 0
                for (j = i + 2; j <= NF; j++) if ($j == "main") hasmain = 1
                if (!hasmain) next
                sub(/^ /, "", opts)
                printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main non-free\n\n", uri, suite
                printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: non-free\n\n", uri, suite
            }
        ' "$f"
    done
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
derive_entries >"$tmp"
if [ ! -s "$tmp" ]; then
    echo "no Debian archive found in the apt configuration" >&2
    exit 1
fi
if [ -n "$DRY_RUN" ]; then
    cat "$tmp"
    exit 0
fi
if ! cmp -s "$tmp" "$OUT" 2>/dev/null; then
    as_root cp "$tmp" "$OUT"
    echo changed
fi
