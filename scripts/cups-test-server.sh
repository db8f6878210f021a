#!/usr/bin/env bash
# A private CUPS server with one cups-pdf queue, for the printing tests. Every server has a
# folder, a local socket and a cups-pdf instance of its own, so that several can run side by side
# (two test runs at once each start one).
#   cups-test-server.sh start [FOLDER] [--owner PID]
#       starts one (as root: cups-pdf needs root) in FOLDER, which must be new or empty (default:
#       a new /tmp/velora-cups.XXXXXX), and waits until its queue is enabled. With --owner, the
#       server belongs to that process (scripts/test.sh names itself): once the process has
#       ended, the server counts as a leftover.
#   cups-test-server.sh stop FOLDER
#       stops the server of FOLDER and removes its files; nothing else is touched. Only a folder
#       that start took is removed: a real folder (no link) of the user who runs stop, holding
#       the mark that start writes first; any other is left as it is, with a message and exit 1.
# After start, FOLDER/env holds the lines the tests read (they find the file through
# VELORA_CUPS_ENV):
#   CUPS_SERVER=<the server's local socket>
#   VELORA_CUPS_QUEUE=<queue name>
#   VELORA_CUPS_DEVICE=<the queue's device URI, cups-pdf:/<instance>>
#   VELORA_CUPS_OUT=<folder where cups-pdf writes its PDFs>
# start first clears the leftovers of servers that are proven dead: a folder /tmp/velora-cups.*
# whose owner has ended (its cupsd, still running after a run killed hard, is stopped), or,
# without an owner, whose start finished and whose cupsd no longer runs; and a cups-pdf
# configuration whose server folder is gone. A live server of a live run is never touched.
# Sweeps take turns through a lock in a folder that only root may write to (/run/velora-cups-test,
# or VELORA_CUPS_LOCK_DIR): a name in /tmp could be a link that another user put there.
set -euo pipefail

queue=${VELORA_CUPS_QUEUE:-VeloraCupsPdf}
# cups-pdf reads /etc/cups/cups-pdf-<instance>.conf for a device URI cups-pdf:/<instance>; its
# configuration folder is built in, so the server's own folder cannot hold that file. Each
# server takes an instance of its own, named cups-pdf-velora-<random>.conf there.
pdfconf_dir=/etc/cups
pdfconf_prefix=$pdfconf_dir/cups-pdf-velora-
# The first line of every file this script writes into /etc/cups; the folder follows it.
marker="# velora-cups-test server folder:"
# The file start writes into a folder as soon as it takes it; stop removes only such folders.
mark_file=velora-cups-server
# The folder of the sweeps' lock: made with mode 0700 by root, and used only while it is a real
# folder of root's with that mode, so that nobody else can put a link or a file in it.
lock_dir=${VELORA_CUPS_LOCK_DIR:-/run/velora-cups-test}

# "<pid> <start time>" of a running process (the start time tells a reused pid apart), or
# nothing when it does not run.
process_identity() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # Fields after the command name, which is in parentheses and may hold spaces: the start time
  # is field 22 of the whole line, the 20th after the name.
  set -- ${stat##*) }
  [ $# -ge 20 ] && echo "${stat%% *} ${20}"
}

# The pid of the cupsd that serves FOLDER, when it runs: the pid in FOLDER/cupsd.pid counts only
# while that process is a cupsd started with FOLDER's configuration.
server_pid() {
  local dir=$1 pid
  pid=$(cat "$dir/cupsd.pid" 2>/dev/null) || return 0
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF "$dir/cupsd.conf" && echo "$pid"
  return 0
}

# True when FOLDER's server is proven dead: its owner has ended, or, without an owner, its start
# was finished (env written) and its cupsd no longer runs. A folder in the middle of its start
# has an owner that runs or no env yet, so it never counts.
proven_dead() {
  local dir=$1 owner
  if [ -f "$dir/owner" ]; then
    owner=$(cat "$dir/owner")
    [ "$(process_identity "${owner%% *}")" != "$owner" ]
  else
    [ -f "$dir/env" ] && [ -z "$(server_pid "$dir")" ]
  fi
}

# True when FOLDER is one that start took: a real folder, not a link, of the user who runs this,
# holding start's mark as a plain file. Anything else may be anybody's.
taken_by_start() {
  local dir=$1
  [ -d "$dir" ] && [ ! -L "$dir" ] && [ "$(stat -c %u "$dir")" = "$(id -u)" ] &&
    [ -f "$dir/$mark_file" ] && [ ! -L "$dir/$mark_file" ]
}

stop() {
  local dir=$1 pid instance
  [ -e "$dir" ] || [ -L "$dir" ] || return 0
  if ! taken_by_start "$dir"; then
    echo "cups-test-server: $dir is not a folder that start made (no mark of its own, another" \
         "owner, or a link); left alone" >&2
    return 1
  fi
  pid=$(server_pid "$dir")
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
    if [ -d "/proc/$pid" ]; then
      kill -9 "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
    fi
  fi
  instance=$(cat "$dir/instance" 2>/dev/null || true)
  if [ -n "$instance" ] && [ "$(head -n1 "$pdfconf_dir/cups-pdf-$instance.conf" 2>/dev/null)" = "$marker $dir" ]; then
    rm -f "$pdfconf_dir/cups-pdf-$instance.conf"
  fi
  rm -rf "$dir"
}

# Opens the sweeps' lock file on fd 9; exits with a message when its folder or the file is not
# what it must be. The folder is judged by its own name (stat without following: a link shows as
# one), the file is made exclusively (noclobber: a link in its place is never followed), opened
# for reading only, and used only when what was opened is that very file, not one a link led to.
open_sweep_lock() {
  local lock=$lock_dir/sweep.lock
  mkdir -m 0700 "$lock_dir" 2>/dev/null || true
  if [ "$(stat -c '%u %a %F' "$lock_dir" 2>/dev/null)" != "0 700 directory" ]; then
    echo "cups-test-server: $lock_dir must be a folder (not a link) of root's with mode 0700;" \
         "remove it or set VELORA_CUPS_LOCK_DIR" >&2
    exit 1
  fi
  [ -e "$lock" ] || (set -C && : >"$lock") 2>/dev/null || true
  if ! { exec 9<"$lock"; } 2>/dev/null ||
     [ "$(stat -L -c '%d:%i %F' /dev/fd/9)" != "$(stat -c '%d:%i %F' "$lock")" ]; then
    exec 9<&-
    echo "cups-test-server: the lock $lock is not a file of its own (a link?); remove it" >&2
    exit 1
  fi
}

# Stops the servers of dead runs and removes their files; see the head of this file.
sweep() {
  local dir conf first
  # One sweep at a time: two starts would otherwise remove the same folder together.
  open_sweep_lock
  flock 9
  for dir in /tmp/velora-cups.*; do
    taken_by_start "$dir" && dir=$(realpath "$dir") && proven_dead "$dir" || continue
    echo "cups-test-server: removing the leftover server $dir"
    stop "$dir"
  done
  # start makes the folder before the configuration and stop removes the configuration first:
  # a configuration without its folder belongs to no server.
  for conf in "$pdfconf_prefix"*.conf; do
    [ -f "$conf" ] || continue
    first=$(head -n1 "$conf" 2>/dev/null || true)
    case "$first" in "$marker "/*) ;; *) continue ;; esac
    [ -d "${first#"$marker "}" ] && continue
    echo "cups-test-server: removing the leftover $conf"
    rm -f "$conf"
  done
  flock -u 9
  exec 9<&-
}

start() {
  # dir is global: the EXIT trap that undoes a failed start reads it.
  dir=""
  local owner=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --owner) [ $# -ge 2 ] || usage; owner=$2; shift 2 ;;
      -*) usage ;;
      *) [ -z "$dir" ] || usage; dir=$1; shift ;;
    esac
  done
  if [ "$(id -u)" -ne 0 ]; then
    echo "cups-test-server: must run as root (the cups-pdf backend refuses to run otherwise)" >&2
    exit 1
  fi
  for tool in cupsd lpadmin lpstat; do
    command -v "$tool" >/dev/null || { echo "cups-test-server: $tool not found (install cups)" >&2; exit 1; }
  done
  [ -x /usr/lib/cups/backend/cups-pdf ] || { echo "cups-test-server: install printer-driver-cups-pdf" >&2; exit 1; }
  ppd=$(ls /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/*.ppd 2>/dev/null | head -n1)
  [ -n "$ppd" ] || { echo "cups-test-server: cups-pdf PPD not found" >&2; exit 1; }
  local owner_identity=""
  if [ -n "$owner" ]; then
    owner_identity=$(process_identity "$owner")
    [ -n "$owner_identity" ] || { echo "cups-test-server: no process $owner to own the server" >&2; exit 1; }
  fi

  sweep
  if [ -z "$dir" ]; then
    dir=$(mktemp -d /tmp/velora-cups.XXXXXX)
  else
    dir=$(strip_slashes "$dir")
    if [ -L "$dir" ]; then
      echo "cups-test-server: $dir is a link; give a real folder" >&2
      exit 1
    fi
    mkdir -p "$dir"
    if [ "$(stat -c %u "$dir")" != "$(id -u)" ]; then
      echo "cups-test-server: $dir belongs to another user; give a folder of your own" >&2
      exit 1
    fi
    if [ -n "$(ls -A "$dir")" ]; then
      echo "cups-test-server: $dir is not empty; give a new or empty folder" >&2
      exit 1
    fi
  fi
  # stop and the sweep name the folder by its real path, as cupsd's command line does.
  dir=$(realpath "$dir")
  # The folder is taken: the mark first, so that a start that fails from here on leaves nothing.
  touch "$dir/$mark_file"
  trap 'stop "$dir"' EXIT
  # The socket's path must fit a socket address (108 bytes).
  sock=$dir/cups.sock
  if [ ${#sock} -ge 100 ]; then
    echo "cups-test-server: the folder's path is too long for a socket: $dir" >&2
    exit 1
  fi
  [ -z "$owner_identity" ] || echo "$owner_identity" >"$dir/owner"

  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,out}
  chmod 0755 "$dir" "$dir/etc" "$dir/log"
  chmod 1777 "$dir/out" "$dir/spool/tmp"

  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice No
Sandboxing Relaxed
CONF
  # The local socket only: a port would be one more thing for servers to contend for.
  cat >"$dir/cupsd.conf" <<CONF
Listen $sock
LogLevel info
Browsing No
DefaultAuthType None
WebInterface No
JobRetryInterval 5
PreserveJobFiles No
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cp "$dir/cupsd.conf" "$dir/etc/cupsd.conf"
  cp "$dir/cups-files.conf" "$dir/etc/cups-files.conf"

  # mktemp makes the name unique among the servers that run.
  local pdfconf instance
  pdfconf=$(mktemp "${pdfconf_prefix}XXXXXXXX.conf")
  instance=${pdfconf#"$pdfconf_dir/cups-pdf-"}
  instance=${instance%.conf}
  echo "$instance" >"$dir/instance"
  chmod 0644 "$pdfconf"
  cat >"$pdfconf" <<CONF
$marker $dir
# Written by scripts/cups-test-server.sh for the server above, removed by its stop.
Out $dir/out
AnonDirName $dir/out
Spool $dir/spool/cups-pdf
Log $dir/log
Label 0
UserUMask 0022
Grp root
CONF

  cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"

  export CUPS_SERVER=$sock
  # lpstat -r exits 0 whether or not the scheduler runs: read what it says.
  running() { LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"; }
  for _ in $(seq 1 100); do
    running && break
    [ -n "$(server_pid "$dir")" ] || break
    sleep 0.1
  done
  if ! running; then
    echo "cups-test-server: cupsd did not start; its logs:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null >&2 || true
    exit 1
  fi
  lpadmin -p "$queue" -E -v "cups-pdf:/$instance" -P "$ppd" -o printer-error-policy=abort-job 2>>"$dir/log/lpadmin.log"
  for _ in $(seq 1 50); do
    lpstat -p "$queue" 2>/dev/null | grep -q "enabled" && break
    sleep 0.1
  done
  if ! lpstat -p "$queue" 2>/dev/null | grep -q "enabled"; then
    echo "cups-test-server: the queue $queue was added but is not enabled; its logs:" >&2
    cat "$dir/log/lpadmin.log" "$dir/log/error_log" 2>/dev/null >&2 || true
    exit 1
  fi
  cat >"$dir/env.part" <<ENV
CUPS_SERVER=$sock
VELORA_CUPS_QUEUE=$queue
VELORA_CUPS_DEVICE=cups-pdf:/$instance
VELORA_CUPS_OUT=$dir/out
ENV
  mv "$dir/env.part" "$dir/env"
  trap - EXIT
  echo "cups-test-server: $queue (cups-pdf:/$instance) ready on $sock; PDFs in $dir/out"
  echo "cups-test-server: for the tests: export VELORA_CUPS_ENV=$dir/env; to stop: $0 stop $dir"
}

usage() {
  echo "usage: $0 start [FOLDER] [--owner PID] | stop FOLDER" >&2
  exit 2
}

# A path without its trailing slashes ("/" stays), so that a test for a link sees the link.
strip_slashes() {
  local path=$1
  while [ "$path" != / ] && [ "${path%/}" != "$path" ]; do path=${path%/}; done
  echo "$path"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop)
    [ $# -eq 2 ] || usage
    folder=$(strip_slashes "$2")
    # The folder named must not be a link: stop takes it by its real path from here on.
    if [ -L "$folder" ]; then
      echo "cups-test-server: $folder is a link; left alone" >&2
      exit 1
    fi
    stop "$(realpath -m "$folder")" ;;
  *) usage ;;
esac
