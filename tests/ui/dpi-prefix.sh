#!/bin/sh
# dpi-prefix.sh DPI PROGRAM [ARGS...]: runs a Windows test program under Wine in a copy of the test
# prefix whose screen has DPI dots per inch (SNVO_PREFIX_COPY names the copy). Wine reads the DPI
# when its server starts, so the copy gets a server of its own, stopped at the end.
set -eu
dpi="$1"
shift
base="${WINEPREFIX:?the test prefix}"
copy="${SNVO_PREFIX_COPY:?where the copy goes}"
if [ "$(cat "$copy/.snvo-dpi" 2>/dev/null || true)" != "$dpi" ] || [ "$base/system.reg" -nt "$copy/.snvo-dpi" ]; then
    rm -rf "$copy"
    cp -a "$base" "$copy"
    WINEPREFIX="$copy" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    WINEPREFIX="$copy" wineserver -w
    echo "$dpi" >"$copy/.snvo-dpi"
fi
rc=0
WINEPREFIX="$copy" SNVO_EXPECT_DPI="$dpi" wine "$@" || rc=$?
WINEPREFIX="$copy" wineserver -k 2>/dev/null || true
exit "$rc"
