#!/usr/bin/env bash
# Builds the Hello Tools installer with bexpack and runs it silently under
# Wine: install.bat must have copied the files to Program Files, the shortcut
# must be in the Programs menu and no temporary folder may be left behind.
# Usage: run-example.sh BEXPACK WIN64_MODULE WINE_RUN OUTDIR (exit 77: skipped)
set -euo pipefail
bexpack=$(realpath "$1") module=$(realpath -m "$2") wine_run=$(realpath "$3") out=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$module" ] || { echo "win64 module not built: $module"; exit 77; }
rm -rf "$out" && mkdir -p "$out"
"$bexpack" create -q -l5 -s -c "$here/script.txt" -m "$module" "$out/setup.exe" -C "$here/files" .

export WINEPREFIX=${BEX_WINEPREFIX:-$HOME/.cache/bexsfx/wineprefix}
run() { env -u DISPLAY "$wine_run" "$@" </dev/null; }
drive=$WINEPREFIX/drive_c
target="$drive/Program Files/Hello Tools"
temp=$(run cmd /c echo %TEMP% | tr -d '\r')
temp_unix="$drive/$(echo "${temp#?:\\}" | tr '\\' /)"
rm -rf "$target"
before=$(ls -d "$temp_unix"/BexSFX* 2>/dev/null | sort || true)

(cd "$out" && run ./setup.exe /s --from-example) || { echo "FAIL: exit code $?"; exit 1; }

for f in readme.txt tool.txt; do
  cmp -s "$here/files/$f" "$target/$f" || { echo "FAIL: $f not installed by install.bat"; exit 1; }
done
grep -q -- "/s --from-example" "$target/installed-with.txt" ||
  { echo "FAIL: install.bat did not get the switch text"; exit 1; }
link=$(find "$drive/users" -path "*Start Menu/Programs/Hello Tools/Read me.lnk" | head -1)
[ -n "$link" ] || { echo "FAIL: no shortcut in the Programs menu"; exit 1; }
after=$(ls -d "$temp_unix"/BexSFX* 2>/dev/null | sort || true)
[ "$before" = "$after" ] || { echo "FAIL: temporary folder left behind: $after"; exit 1; }
rm -rf "$target" "$(dirname "$link")"
echo "Hello Tools installed through install.bat from a temporary folder, which is gone"
