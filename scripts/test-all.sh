#!/usr/bin/env bash
# Builds and runs every test tier, as CI does: native, native under ASan+UBSan,
# the win64 module and its tests under Wine (with a private X display for the
# GUI tests), the shipped win32 module, and short runs of the fuzz harnesses
# (clang, libFuzzer, ASan+UBSan). Prints both module sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
started=$(date +%s)
jobs=${JOBS:-$(nproc)}

. scripts/display.sh
start_private_display

werror=-DBEX_WERROR=${BEX_WERROR:-ON}
for preset in win64 win32 native native-asan fuzz; do
  echo "=== build $preset"
  cmake --preset "$preset" "$werror" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The end-to-end cases of the native tiers run the win64 module in the shared
# prefix one after another. Left to itself its wineserver exits 3 s after each
# last process, and a case that starts Wine just then can fail before the
# module runs; so the server is kept up, warmed without a display as those
# cases run, and stopped before the win64 tier, whose tests bring their own.
wine_prefix=${BEX_WINEPREFIX:-$HOME/.cache/bexsfx/wineprefix}
hold_wine() {
  scripts/make-wine-prefix.sh "$wine_prefix"
  WINEPREFIX=$wine_prefix WINEDEBUG=-all wineserver -p </dev/null >/dev/null 2>&1 || true
  env -u DISPLAY WINEPREFIX="$wine_prefix" scripts/wine-run cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
}
release_wine() {
  WINEPREFIX=$wine_prefix wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$wine_prefix wineserver -w </dev/null >/dev/null 2>&1 || true
}

status=0
hold_wine
for preset in native native-asan win64 fuzz; do
  [ "$preset" = win64 ] && release_wine
  echo "=== test $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
release_wine

echo "=== module sizes"
for preset in win32 win64; do
  printf '%-6s bexsfx.exe %8d bytes\n' "$preset" "$(stat -c %s "build/$preset/src/bexsfx.exe")"
done
echo "=== wall time $(( $(date +%s) - started )) s"
exit $status
