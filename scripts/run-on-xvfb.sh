#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with Qt's xcb platform, stopped after
# XVFB_RUN_SECONDS (default 90). XVFB_SCREEN sets the screen (default 1280x1024x24);
# XVFB_WINDOW_MANAGER names a window manager to run on it first, where it is installed (without
# it the command runs on the bare server). Exits 77 (a skip for ctest) when Xvfb or xdotool is
# missing or the server does not start; otherwise with the command's exit code (124 when stopped).
set -uo pipefail
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "run-on-xvfb: $tool not found, skipped" >&2; exit 77; }
done
work=$(mktemp -d)
xvfb=
wm=
cleanup() {
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The server picks a free display itself and writes its number (no race with other runs);
# -noreset keeps it up when the last client leaves, before the command has connected.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display" 2>/dev/null)
for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  cat "$work/xvfb.log" >&2
  echo "run-on-xvfb: Xvfb did not start, skipped" >&2
  exit 77
fi

if [ -n "${XVFB_WINDOW_MANAGER:-}" ]; then
  if command -v "$XVFB_WINDOW_MANAGER" >/dev/null; then
    "$XVFB_WINDOW_MANAGER" >"$work/wm.log" 2>&1 &
    wm=$!
    # The window manager has taken the screen once it names itself on the root window.
    for _ in $(seq 1 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
  else
    echo "run-on-xvfb: $XVFB_WINDOW_MANAGER not found, run without a window manager" >&2
  fi
fi

export QT_QPA_PLATFORM=xcb
export VELORA_EXPECT_X11=1
timeout --kill-after=5 "${XVFB_RUN_SECONDS:-90}" "$@"
rc=$?
[ $rc = 124 ] && echo "run-on-xvfb: stopped after ${XVFB_RUN_SECONDS:-90} s: $*" >&2
exit $rc
