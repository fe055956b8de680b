#!/bin/sh
# Creates an isolated 64-bit Wine prefix for tests: no crash dialog, unmanaged
# X11 windows (no 2 s stall on EndDialog without a window manager), no menu
# builder, and real folders where Wine would link Desktop and Documents to $HOME.
# Safe to call concurrently: the prefix is built aside and renamed into place.
set -e
P=${1:?usage: make-wine-prefix.sh DIR}
[ -f "$P/system.reg" ] && exit 0
mkdir -p "$(dirname "$P")"
T=$(mktemp -d "$P.tmp.XXXXXX")
export WINEPREFIX=$T WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d"
unset DISPLAY
W=/usr/lib/wine/wine64
$W wineboot -i >/dev/null 2>&1 || true
$W reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
$W reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
find "$T/drive_c/users" -type l | while read -r l; do rm "$l"; mkdir "$l"; done
if [ -f "$P/system.reg" ]; then rm -rf "$T"; else mv -T "$T" "$P" 2>/dev/null || rm -rf "$T"; fi
[ -f "$P/system.reg" ]
