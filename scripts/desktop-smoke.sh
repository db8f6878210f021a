#!/usr/bin/env bash
# Desktop smoke test: on a private X server (Xvfb) it runs the host alone, the preview, the
# designer and the viewer as real windows, checks that each window is mapped at its size, takes
# a screenshot of it into <build>/desktop-smoke/ and checks that the picture is not blank.
# BUILD_DIR overrides the build folder. Needs Xvfb, xdotool and imagemagick (install-deps.sh).
# The programs run with a home of their own (HOME and the XDG configuration, cache and data
# folders in the script's work folder, removed at the end): the user's home is left untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD_DIR:-build}")
shots=$build/desktop-smoke
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "desktop-smoke: $tool not found (run scripts/install-deps.sh)" >&2; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target velora-host PendrelProj velora-make-sample Tolliver >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots"

# A free display number: the first without a lock file.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
# -noreset: a server that resets when its last client leaves refuses the next program for a
# moment, as when one window's program ends and the next starts.
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$display
. scripts/wait-until.sh
answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }
wait_until 30 answers || { cat "$work/xvfb.log" >&2; echo "desktop-smoke: Xvfb did not start" >&2; exit 1; }

unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
. scripts/own-home.sh
own_home "$work/home"
export VELORA_REGISTRY=$work/settings.ini
demo=$work/demo
"$build/sample/velora-make-sample" "$demo" --pdf-printer >/dev/null

failures=0
fail() { echo "desktop-smoke: $*" >&2; failures=$((failures + 1)); }

# The visible window of a process whose title contains a text, waited for up to 60 s.
window_of() {  # pid title-text
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null || true); do
    case "$(xdotool getwindowname "$id" 2>/dev/null)" in
      *"$2"*) echo "$id"; return ;;
    esac
  done
  return 1
}
find_window() {  # pid title-text
  wait_until 60 window_of "$@" || true
}

# Whether a window's size is one of the accepted sizes ("WxH" words, or "min:WxH"); sets WIDTH
# and HEIGHT.
size_accepted() {  # window-id accepted-sizes...
  local id=$1 geometry want w
  shift
  WIDTH= HEIGHT=
  geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || return 1
  eval "$geometry"
  for want in "$@"; do
    case "$want" in
      min:*) w=${want#min:}; [ "$WIDTH" -ge "${w%x*}" ] && [ "$HEIGHT" -ge "${w#*x}" ] && return 0 ;;
      *) [ "${WIDTH}x${HEIGHT}" = "$want" ] && return 0 ;;
    esac
  done
  return 1
}

# Takes a window's picture and tells whether it is painted: more than a handful of colours, and
# no single colour covers nearly all of it. Sets COLOURS.
painted() {  # window-id picture
  local top
  import -window "$1" "$2" 2>"$work/import.log" || return 1
  COLOURS=$(identify -format '%k' "$2")
  top=$(convert "$2" -format %c histogram:info:- | awk -F: '{ n = $1 + 0; if (n > most) most = n } END { print most + 0 }')
  [ "$COLOURS" -ge 8 ] && [ "$top" -le $((WIDTH * HEIGHT * 98 / 100)) ]
}

shown() {  # window-id picture accepted-sizes...
  local id=$1 shot=$2
  shift 2
  size_accepted "$id" "$@" && painted "$id" "$shot"
}

# Checks a window's size against the accepted sizes and that its screenshot is not blank. A
# window is mapped before it has its last size and before it is painted: both are waited for
# (up to 30 s), and what still fails then is named.
check_window() {  # name window-id accepted-sizes...
  local name=$1 id=$2; shift 2
  if [ -z "$id" ]; then fail "$name: no window was mapped"; return; fi
  local shot=$shots/$name.png
  if wait_until 30 shown "$id" "$shot" "$@"; then
    echo "desktop-smoke: $name mapped at ${WIDTH}x${HEIGHT}, $COLOURS colours: $shot"
  elif ! size_accepted "$id" "$@"; then
    fail "$name: window is ${WIDTH:-?}x${HEIGHT:-?}, expected $*"
  elif ! import -window "$id" "$shot" 2>"$work/import.log"; then
    fail "$name: no screenshot ($(cat "$work/import.log"))"
  else
    painted "$id" "$shot" || true
    fail "$name: the screenshot is blank (${COLOURS:-?} colours)"
  fi
}

# Starts a program in the background (its output kept) and remembers it for the cleanup.
start() {  # log-name command...
  local log=$work/$1.log; shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
  last_pid=$!
}
stop() {  # pid
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

export VELORA_MODULE_DIR=$demo
# The host alone: the control's form at its size.
start host "$build/host/velora-host"
check_window host "$(find_window "$last_pid" Velora)" 182x226
stop "$last_pid"

# The preview of the sample bill: maximised, or at its restored size without a window manager.
start preview "$build/host/velora-host" preview
check_window preview "$(find_window "$last_pid" 打印预览)" 666x506 1280x1024
stop "$last_pid"

# The designer: maximised by design; checked only to be a sizeable, painted window.
start designer "$build/host/velora-host" design
check_window designer "$(find_window "$last_pid" Velora打印管理器)" min:640x480
stop "$last_pid"

# The viewer over the sample's data files.
mkdir -p "$work/viewer"
ln -s "$demo/data" "$work/viewer/data"
VELORA_MODULE_DIR=$work/viewer start viewer "$build/viewer/Tolliver"
check_window viewer "$(find_window "$last_pid" VeloraB/S报表打印数据读取工具)" 690x455
stop "$last_pid"

if [ $failures -gt 0 ]; then
  for log in "$work"/*.log; do echo "--- $log"; tail -20 "$log"; done >&2
  echo "desktop-smoke: $failures failure(s)" >&2
  exit 1
fi
echo "desktop-smoke: all windows mapped and painted; screenshots in $shots"
