#!/bin/sh
# Stores a UTF-8 source file in the encoding the plug-in reads it in.
#   encode.sh gb2312 SRC DST   the Chinese ANSI code page (the catalogue)
#   encode.sh utf16  SRC DST   UTF-16 LE with a byte-order mark and CR LF line ends (INI files
#                              that must read the same under every ANSI code page)
# The result appears under its name only when complete.
set -e
kind="$1"
src="$2"
dst="$3"
mkdir -p "$(dirname "$dst")"
part="$dst.part"
case "$kind" in
gb2312) iconv -f UTF-8 -t GB2312 "$src" >"$part" ;;
utf16)
    {
        printf '\377\376'
        sed 's/\r$//; s/$/\r/' "$src" | iconv -f UTF-8 -t UTF-16LE
    } >"$part"
    ;;
*)
    echo "encode.sh: unknown kind $kind" >&2
    exit 2
    ;;
esac
mv -f "$part" "$dst"
