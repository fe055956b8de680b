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

status=0
for preset in native native-asan win64 fuzz; do
  echo "=== test $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done

echo "=== module sizes"
for preset in win32 win64; do
  printf '%-6s bexsfx.exe %8d bytes\n' "$preset" "$(stat -c %s "build/$preset/src/bexsfx.exe")"
done
echo "=== wall time $(( $(date +%s) - started )) s"
exit $status
