#!/usr/bin/env bash
# A private CUPS server with one cups-pdf queue, for the printing tests.
#   cups-test-server.sh start   starts it (as root: cups-pdf needs root) and waits until it answers
#   cups-test-server.sh stop    stops it and removes its files
# Everything lives under $VELORA_CUPS_DIR (default /tmp/velora-cups). After start, the file
# $VELORA_CUPS_DIR/env holds the lines the tests read:
#   CUPS_SERVER=<the server's local socket>
#   VELORA_CUPS_QUEUE=<queue name>
#   VELORA_CUPS_OUT=<folder where cups-pdf writes its PDFs>
set -euo pipefail

dir=${VELORA_CUPS_DIR:-/tmp/velora-cups}
queue=${VELORA_CUPS_QUEUE:-VeloraCupsPdf}
instance=velora
# cups-pdf reads /etc/cups/cups-pdf-<instance>.conf for a device URI cups-pdf:/<instance>;
# its config folder is built in, so the private server's own folder cannot hold it.
pdfconf=/etc/cups/cups-pdf-${instance}.conf
sock=$dir/cups.sock

free_port() {
  python3 - <<'PY' 2>/dev/null || echo 46310
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  if [ -f "$pdfconf" ] && grep -q "velora-cups-test" "$pdfconf" 2>/dev/null; then rm -f "$pdfconf"; fi
  rm -rf "$dir"
}

start() {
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

  stop
  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,out}
  chmod 0755 "$dir" "$dir/etc" "$dir/log"
  chmod 1777 "$dir/out" "$dir/spool/tmp"
  port=$(free_port)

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
  cat >"$dir/cupsd.conf" <<CONF
Listen $sock
Listen 127.0.0.1:$port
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

  cat >"$pdfconf" <<CONF
# velora-cups-test: written by scripts/cups-test-server.sh, removed by its stop
Out $dir/out
AnonDirName $dir/out
Spool $dir/spool/cups-pdf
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
    sleep 0.1
  done
  if ! running; then
    echo "cups-test-server: cupsd did not start; see $dir/log" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null >&2 || true
    exit 1
  fi
  lpadmin -p "$queue" -E -v "cups-pdf:/$instance" -P "$ppd" -o printer-error-policy=abort-job 2>>"$dir/log/lpadmin.log"
  for _ in $(seq 1 50); do
    lpstat -p "$queue" 2>/dev/null | grep -q "enabled" && break
    sleep 0.1
  done
  if ! lpstat -p "$queue" 2>/dev/null | grep -q "enabled"; then
    echo "cups-test-server: the queue $queue was added but is not enabled; see $dir/log" >&2
    exit 1
  fi
  cat >"$dir/env" <<ENV
CUPS_SERVER=$sock
VELORA_CUPS_QUEUE=$queue
VELORA_CUPS_OUT=$dir/out
ENV
  echo "cups-test-server: $queue ready on $sock (127.0.0.1:$port); PDFs in $dir/out"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
