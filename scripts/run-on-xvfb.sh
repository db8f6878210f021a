#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with Qt's xcb platform, stopped after
# XVFB_RUN_SECONDS (default 90). XVFB_SCREEN sets the screen (default 1280x1024x24);
# XVFB_WINDOW_MANAGER names a window manager to run on it first, where it is installed (without
# it the command runs on the bare server); once it has taken the screen the command finds its name
# in VELORA_X11_WINDOW_MANAGER. Exits 77 (a skip for ctest) when Xvfb, xdotool or xprop is missing
# or the server does not start; 1 when the window manager does not take the screen; otherwise
# with the command's exit code (124 when stopped). The window manager and the command run with a
# home of their own (HOME and the XDG configuration, cache and data folders), removed at the end:
# openbox keeps a cache, and nothing may land in the user's home.
set -uo pipefail
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "run-on-xvfb: $tool not found, skipped" >&2; exit 77; }
done
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wait-until.sh"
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
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/own-home.sh"
own_home "$work/home"

# The server picks a free display itself and writes its number (no race with other runs);
# -noreset keeps it up when the last client leaves, before the command has connected.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
no_server() {
  cat "$work/xvfb.log" >&2
  echo "run-on-xvfb: Xvfb did not start, skipped" >&2
  exit 77
}
wait_until 30 test -s "$work/display" || no_server
export DISPLAY=:$(head -n1 "$work/display")
answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }
wait_until 30 answers || no_server

if [ -n "${XVFB_WINDOW_MANAGER:-}" ]; then
  if command -v "$XVFB_WINDOW_MANAGER" >/dev/null; then
    "$XVFB_WINDOW_MANAGER" >"$work/wm.log" 2>&1 &
    wm=$!
    # The window manager has taken the screen once it names itself on the root window.
    managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    if ! wait_until 60 managed; then
      cat "$work/wm.log" >&2
      echo "run-on-xvfb: $XVFB_WINDOW_MANAGER did not take the screen" >&2
      exit 1
    fi
    export VELORA_X11_WINDOW_MANAGER=$XVFB_WINDOW_MANAGER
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
