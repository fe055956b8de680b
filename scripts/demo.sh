#!/usr/bin/env bash
# The main job, end to end: build the module and bexpack, make the example
# installer (examples/hello) and run it, silently under Wine and with the
# native console module, then show what each installed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}
cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" --target bexpack bexsfx
cmake --preset win64 >/dev/null && cmake --build --preset win64 -j "$jobs" --target bexsfx

out=build/demo
rm -rf "$out" && mkdir -p "$out/native-run"
bexpack=build/native/tools/bexpack/bexpack
"$bexpack" create -q -l5 -s -c examples/hello/script.txt -m build/win64/src/bexsfx.exe \
  "$out/setup.exe" -C examples/hello/files .
# The native module carries debug information, which would push the archive
# past the distance the marker search covers.
strip --strip-debug -o "$out/bexsfx-native" build/native/src/bexsfx
"$bexpack" create -q -l5 -s -c examples/hello/script.txt -m "$out/bexsfx-native" \
  "$out/setup-native" -C examples/hello/files .
chmod +x "$out/setup-native"
echo "== $out/setup.exe"
"$bexpack" list "$out/setup.exe"

echo "== running setup.exe /s under Wine"
. scripts/display.sh
start_private_display
prefix=${WINEPREFIX:-$HOME/.cache/bexsfx/wineprefix-demo}
export WINEPREFIX=$prefix
dest="$prefix/drive_c/Program Files/Hello Bex"
rm -rf "$dest"
(cd "$out" && ../../scripts/wine-run setup.exe /s) && rc=0 || rc=$?
echo "exit code $rc; installed into C:\\Program Files\\Hello Bex:"
(cd "$dest" && find . -type f | sort)

echo "== running the native module in $out/native-run"
(cd "$out/native-run" && ../setup-native /s) && rc=0 || rc=$?
echo "exit code $rc; installed:"
(cd "$out/native-run" && find . -type f | sort)
echo "To see the installer window: DISPLAY=<an X display> scripts/wine-run $out/setup.exe"
