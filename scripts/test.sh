#!/usr/bin/env bash
# Configures, builds and runs every test (ctest): unit and GUI tests on the offscreen platform,
# the printing tests on a private CUPS server with a cups-pdf queue, and the replays of the
# saved fuzz corpora. BUILD_DIR overrides the build folder.
#   test.sh [--verbose]    --verbose: ctest shows every test's output (boxes, dialogs)
# The CUPS server (scripts/cups-test-server.sh) is started here and stopped at the end when none
# answers yet and this runs as root with cups installed; one that already runs is used as it is.
# Tests that cannot run are skipped, and the list at the end says why.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=$(nproc)
verbose=()
for arg in "$@"; do
  case "$arg" in
    --verbose|-v) verbose=(--verbose) ;;
    *) echo "usage: $0 [--verbose]" >&2; exit 2 ;;
  esac
done

cups_env=${VELORA_CUPS_DIR:-/tmp/velora-cups}/env
# A server counts only when it runs and lists its queue: the env file of one that has died (a
# machine restarted, a run stopped hard) stays behind, and lpstat -r answers 0 either way.
cups_answers() {
  [ -f "$cups_env" ] && (set -a; . "$cups_env"
    LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running" && lpstat -p "$VELORA_CUPS_QUEUE" >/dev/null 2>&1)
}
if ! cups_answers; then
  if [ "$(id -u)" -eq 0 ] && command -v cupsd >/dev/null && [ -x /usr/lib/cups/backend/cups-pdf ]; then
    bash scripts/cups-test-server.sh start
    trap 'bash scripts/cups-test-server.sh stop || true' EXIT
  else
    echo "test.sh: no private CUPS server (it needs root, cups and printer-driver-cups-pdf);" \
         "the tests on a CUPS queue will be skipped"
  fi
fi
if [ -f "$cups_env" ]; then set -a; . "$cups_env"; set +a; fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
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
