#!/usr/bin/env bash
# Builds and runs every test tier, as CI does: native, native under ASan+UBSan,
# the win64 module and its tests under Wine (with a private X display for the
# GUI tests), and the shipped win32 module. Prints both module sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
started=$(date +%s)
jobs=${JOBS:-$(nproc)}

# Every Wine process of a run needs DISPLAY pointing at a live X server, or
# GUI programs started later in the same prefix fail (see docs/testing.md).
if [ -z "${BEX_KEEP_DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=:$n; break; fi
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi

werror=-DBEX_WERROR=${BEX_WERROR:-ON}
for preset in win64 win32 native native-asan; do
  echo "=== build $preset"
  cmake --preset "$preset" "$werror" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

status=0
for preset in native native-asan win64; do
  echo "=== test $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done

echo "=== module sizes"
for preset in win32 win64; do
  printf '%-6s bexsfx.exe %8d bytes\n' "$preset" "$(stat -c %s "build/$preset/src/bexsfx.exe")"
done
echo "=== wall time $(( $(date +%s) - started )) s"
exit $status
