#!/usr/bin/env bash
# Checks that scripts/cups-test-server.sh keeps to its own files. The sweeps' lock is used only
# in a real folder of root's with mode 0700: a link or another user's folder in its place is
# refused, and a link in place of the lock file is neither followed nor written through. stop
# and the sweep remove only folders that start made: a folder without start's mark, another
# user's, or a link is left with a message. A real start and stop show the sound case.
# Needs root, cups and cups-pdf, as the script does; exits 77 (a skip for ctest) without them.
set -uo pipefail
script=$(cd "$(dirname "$0")/../../scripts" && pwd)/cups-test-server.sh
if [ "$(id -u)" -ne 0 ] || ! command -v cupsd >/dev/null || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  echo "cups_test_server_test: needs root, cups and printer-driver-cups-pdf; skipped"
  exit 77
fi
nobody=65534
work=$(mktemp -d /tmp/velora-cups-script-test.XXXXXX)
leftovers=()
cleanup() {
  # A start that a broken rule let through has a server to stop, in whatever folder it took.
  local dir pid
  for dir in "$work"/server-*; do
    pid=$(cat "$dir/cupsd.pid" 2>/dev/null) || continue
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$dir/cupsd.conf" && kill "$pid"
    chown -R 0 "$dir"
    bash "$script" stop "$dir" >/dev/null 2>&1
  done
  rm -rf "$work" "${leftovers[@]}"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Runs the script; its exit code in rc, its output in out.
run() {
  out=$("$@" 2>&1)
  rc=$?
}

# ---- the sweeps' lock ----

# A start whose lock folder is LOCK_DIR must be refused before it takes its folder, and leave
# what lies there as it was.
refused_start() {  # what lock-dir
  local what=$1 lock_dir=$2 server=$work/server-$RANDOM$RANDOM
  mkdir "$server"
  VELORA_CUPS_LOCK_DIR=$lock_dir run bash "$script" start "$server"
  [ "$rc" = 1 ] || fail "$what: start exited $rc, not 1: $out"
  [[ "$out" == *"$lock_dir"* ]] || fail "$what: the message does not name the lock: $out"
  [ -z "$(ls -A "$server")" ] || fail "$what: start took its folder: $(ls -A "$server")"
}

# A folder of root's with mode 0700, behind a link.
mkdir -m 0700 "$work/real-lock"
ln -s "$work/real-lock" "$work/linked-lock"
refused_start "a link in place of the lock folder" "$work/linked-lock"
[ -z "$(ls -A "$work/real-lock")" ] || fail "the folder behind the link was written: $(ls -A "$work/real-lock")"

mkdir -m 0700 "$work/others-lock"
chown "$nobody" "$work/others-lock"
refused_start "another user's lock folder" "$work/others-lock"
[ -z "$(ls -A "$work/others-lock")" ] || fail "another user's folder was written: $(ls -A "$work/others-lock")"

mkdir -m 0755 "$work/open-lock"
refused_start "a lock folder others may read" "$work/open-lock"

# A link in place of the lock file, to a file that must keep its content, or to nothing (the
# open must not make the file it points to).
mkdir -m 0700 "$work/lock-to-file" "$work/lock-to-nothing"
echo keep >"$work/victim"
ln -s "$work/victim" "$work/lock-to-file/sweep.lock"
refused_start "a link to a file in place of the lock file" "$work/lock-to-file"
[ "$(cat "$work/victim")" = keep ] || fail "the file behind the lock's link was changed"
ln -s "$work/made-through-link" "$work/lock-to-nothing/sweep.lock"
refused_start "a link to nothing in place of the lock file" "$work/lock-to-nothing"
[ ! -e "$work/made-through-link" ] || fail "the lock was made through its link"

# ---- start takes only a folder that its stop will remove ----

mkdir "$work/server-behind-link"
ln -s "$work/server-behind-link" "$work/link-to-empty"
run bash "$script" start "$work/link-to-empty"
[ "$rc" = 1 ] || fail "start through a link exited $rc, not 1: $out"
[ -z "$(ls -A "$work/server-behind-link")" ] || fail "start took the folder behind a link"

mkdir "$work/server-of-others"
chown "$nobody" "$work/server-of-others"
run bash "$script" start "$work/server-of-others"
[ "$rc" = 1 ] || fail "start in another user's folder exited $rc, not 1: $out"
[ -z "$(ls -A "$work/server-of-others")" ] || fail "start took another user's folder"

# ---- stop leaves alone what start did not make ----

refused_stop() {  # what folder
  run bash "$script" stop "$2"
  [ "$rc" = 1 ] || fail "$1: stop exited $rc, not 1: $out"
  [[ "$out" == *"left alone"* ]] || fail "$1: stop said nothing: $out"
  [ -e "$2" ] || fail "$1: stop removed it"
}

mkdir "$work/empty"
refused_stop "an empty folder" "$work/empty"

mkdir "$work/others"
touch "$work/others/velora-cups-server" "$work/others/file"
chown -R "$nobody" "$work/others"
refused_stop "another user's folder with the mark" "$work/others"
[ -e "$work/others/file" ] || fail "a file of another user's folder was removed"

mkdir "$work/marked"
touch "$work/marked/velora-cups-server" "$work/marked/file"
ln -s "$work/marked" "$work/link-to-marked"
refused_stop "a link to a marked folder" "$work/link-to-marked"
refused_stop "a link to a marked folder, named with a slash" "$work/link-to-marked/"
[ -e "$work/marked/file" ] || fail "a file behind the link was removed"

mkdir "$work/mark-link"
ln -s "$work/victim" "$work/mark-link/velora-cups-server"
refused_stop "a folder whose mark is a link" "$work/mark-link"

run bash "$script" stop "$work/never-made"
[ "$rc" = 0 ] || fail "stop of a folder that is not there exited $rc: $out"

# ---- a real start: the sweep, the lock under /run, and the stop of its own folder ----

# Leftovers of dead runs (their owner a process that does not run): root's is cleared away,
# another user's is not, nor one that a link in /tmp leads to.
dead_leftover() {  # owner-uid
  local dir
  dir=$(mktemp -d /tmp/velora-cups.XXXXXX)
  touch "$dir/velora-cups-server"
  echo "999999999 1" >"$dir/owner"
  chown -R "$1" "$dir"
  echo "$dir"
}
roots_leftover=$(dead_leftover 0)
others_leftover=$(dead_leftover "$nobody")
leftovers+=("$roots_leftover" "$others_leftover")
behind_link=$(dead_leftover 0)
mv "$behind_link" "$work/behind-link"
link_leftover=$(mktemp -u /tmp/velora-cups.XXXXXX)
ln -s "$work/behind-link" "$link_leftover"
leftovers+=("$link_leftover")

server=$work/server-ok
run bash "$script" start "$server"
if [ "$rc" != 0 ]; then
  fail "start in a new folder exited $rc: $out"
else
  [ -f "$server/env" ] || fail "start wrote no env"
  [ "$(stat -c '%u %a %F' /run/velora-cups-test)" = "0 700 directory" ] ||
    fail "the lock folder is $(stat -c '%u %a %F' /run/velora-cups-test 2>&1)"
  [ -f /run/velora-cups-test/sweep.lock ] && [ ! -L /run/velora-cups-test/sweep.lock ] ||
    fail "no lock file in /run/velora-cups-test"
  [ ! -e "$roots_leftover" ] || fail "the sweep left root's dead leftover $roots_leftover"
  [ -e "$others_leftover/velora-cups-server" ] || fail "the sweep removed another user's folder"
  [ -e "$work/behind-link/velora-cups-server" ] || fail "the sweep removed the folder behind a link"
  run bash "$script" stop "$server"
  [ "$rc" = 0 ] || fail "stop of start's folder exited $rc: $out"
  [ ! -e "$server" ] || fail "stop left start's folder"
fi

if [ $failures -gt 0 ]; then
  echo "cups_test_server_test: $failures failure(s)"
  exit 1
fi
echo "cups_test_server_test: all checks passed"
