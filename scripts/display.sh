# Sourced by the scripts that run Wine: starts a private Xvfb and exports
# DISPLAY, unless BEX_KEEP_DISPLAY is set. Every Wine process of a run must see
# the same live display, or windows opened later fail (see docs/testing.md).
start_private_display() {
  [ -n "${BEX_KEEP_DISPLAY:-}" ] && return 0
  local n display=
  for n in $(seq 90 120); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=:$n; break; fi
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
}
