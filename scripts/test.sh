#!/usr/bin/env bash
# Configures, builds and runs every test (ctest): unit and GUI tests on the offscreen platform,
# the printing tests on a private CUPS server with a cups-pdf queue, and the replays of the
# saved fuzz corpora. BUILD_DIR overrides the build folder; TEST_JOBS the number of compile jobs
# and of tests run at once (default: the number of processors).
#   test.sh [--verbose]    --verbose: ctest shows every test's output (boxes, dialogs)
# Each run starts a CUPS server of its own (scripts/cups-test-server.sh: its own folder, socket
# and cups-pdf instance) when it runs as root with cups and cups-pdf installed, and stops it at the
# end, so that runs at the same time on one machine never share or stop each other's server.
# Tests that cannot run are skipped, and the list at the end says why.
# The tests run with a home of their own (HOME and the XDG configuration, cache and data folders
# in a private folder of this run, removed at its end): the user's home is left untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${TEST_JOBS:-$(nproc)}
verbose=()
for arg in "$@"; do
  case "$arg" in
    --verbose|-v) verbose=(--verbose) ;;
    *) echo "usage: $0 [--verbose]" >&2; exit 2 ;;
  esac
done

private=$(mktemp -d /tmp/velora-test-run.XXXXXX)
cups_dir=
cleanup() {
  # The server's folder is this script's until start has taken it (start's mark): then stop
  # removes it, else it is removed here while it is still empty.
  if [ -n "$cups_dir" ]; then
    if [ -e "$cups_dir/velora-cups-server" ]; then
      bash scripts/cups-test-server.sh stop "$cups_dir" || true
    else
      rmdir "$cups_dir" 2>/dev/null || true
    fi
  fi
  rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The tests find the server through VELORA_CUPS_ENV; one named by the caller is not used, as its
# queue may be another run's.
unset VELORA_CUPS_ENV
if [ "$(id -u)" -eq 0 ] && command -v cupsd >/dev/null && [ -x /usr/lib/cups/backend/cups-pdf ]; then
  cups_dir=$(mktemp -d /tmp/velora-cups.XXXXXX)
  # The server belongs to this shell: should the run be killed before it stops the server, the
  # next start removes it.
  bash scripts/cups-test-server.sh start "$cups_dir" --owner $$
  export VELORA_CUPS_ENV=$cups_dir/env
  set -a; . "$VELORA_CUPS_ENV"; set +a
else
  echo "test.sh: no private CUPS server (it needs root, cups and printer-driver-cups-pdf);" \
       "the tests on a CUPS queue will be skipped"
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
# The build above used the user's home (compiler caches); the tests get their own.
. scripts/own-home.sh
own_home "$private/home"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$private/runtime
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${verbose[@]}" || status=$?

# ctest names skipped tests without their reason: take it from the tests' own output.
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q '\[  SKIPPED \]' "$log"; then
  echo "Skipped tests and why:"
  awk '/: Skipped$/ { getline why; reason = why }
       /^\[  SKIPPED \] [^ ]+ \(/ { printf "  %s: %s\n", $4, reason; reason = "" }' "$log" | sort -u
fi
exit $status
