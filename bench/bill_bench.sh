#!/usr/bin/env bash
# The speed yardstick: the same sales bill printed by the product's whole road (data folder,
# velora-host, the control, the run, the built-in PDF printer) and drawn by the two references in
# ../shared/perf (raw Qt, ReportLab), as whole processes taken in turn (product, Qt, ReportLab,
# product, ...) so that all three see the same machine. Every PDF is checked (pages, words, grand
# total; the product's page and running totals against raw Qt's). Prints the medians of wall
# and CPU time, the ratios product/raw Qt and product/ReportLab, and peak memory.
#   bench/bill_bench.sh [rounds]        (default 3; sizes from SIZES="1000 10000 100000")
# BUILD_DIR (default build) must be configured; PERF_DIR names the references (default
# ../shared/perf beside the repository); WORK_DIR keeps the data folders and PDFs.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
build=${BUILD_DIR:-build}
perf=${PERF_DIR:-$PWD/../shared/perf}
sizes=${SIZES:-1000 10000 100000}
work=${WORK_DIR:-$(mktemp -d /tmp/velora-yardstick-XXXXXX)}
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
[ -f "$perf/bill_qt.cpp" ] || { echo "no references in $perf (set PERF_DIR)" >&2; exit 2; }
/usr/bin/python3 -c 'import reportlab' 2>/dev/null ||
  { echo "ReportLab missing: apt-get install python3-reportlab python3-reportlab-accel" >&2; exit 2; }

cmake --build "$build" -j "$(nproc)" --target velora-host PendrelProj velora-make-yardstick >/dev/null
cmake -S "$perf" -B "$build/perf" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/perf" >/dev/null
mkdir -p "$work/out"
results="$work/results.tsv"
: >"$results"

for n in $sizes; do
  VELORA_REGISTRY="$work/product-$n/settings.ini" \
    "$build/bench/velora-make-yardstick" "$work/product-$n" "$n" --pdf-printer
done

# The last page's 本页合计 and 累计 amounts of a bill.
last_totals() {
  local pages
  pages=$(pdfinfo "$1" | awk '/^Pages:/{print $2}')
  pdftotext -f "$pages" -l "$pages" -layout "$1" - | awk '/本页合计|累计/{print $NF}' | tr '\n' ' '
}

# run <program> <rows> <pdf>: one whole process under /usr/bin/time -v; appends
# "program rows wall cpu peak_kB" to the results.
run() {
  local prog=$1 n=$2 pdf=$3 tv="$work/time.txt" dir="$work/product-$2"
  case $prog in
    product)
      rm -f "$dir"/pdf/*.pdf
      VELORA_REGISTRY="$dir/settings.ini" VELORA_MODULE_DIR="$dir" \
        /usr/bin/time -v -o "$tv" "$build/host/velora-host" print >/dev/null 2>"$work/product.err"
      mv "$(ls -t "$dir"/pdf/*.pdf | head -1)" "$pdf" ;;
    qt) /usr/bin/time -v -o "$tv" "$build/perf/bill_qt" "$n" "$pdf" 2>/dev/null ;;
    reportlab) /usr/bin/time -v -o "$tv" /usr/bin/python3 "$perf/bill_reportlab.py" "$n" "$pdf" 2>/dev/null ;;
  esac
  local check
  check=$(bash "$perf/check_pdf.sh" "$pdf" "$n" | tail -1)
  [ "$check" = OK ] || { echo "$prog at $n rows: $check ($pdf)" >&2; exit 1; }
  awk -v p="$prog" -v n="$n" '
    /Elapsed \(wall clock\)/ { k = split($NF, t, ":"); w = 0; for (i = 1; i <= k; ++i) w = w * 60 + t[i] }
    /User time/ { u = $NF } /System time/ { s = $NF } /Maximum resident/ { m = $NF }
    END { printf "%s %s %.3f %.3f %d\n", p, n, w, u + s, m }' "$tv" >>"$results"
}

for n in $sizes; do
  for r in $(seq "$rounds"); do
    for prog in product qt reportlab; do run "$prog" "$n" "$work/out/$prog-$n.pdf"; done
    want=$(last_totals "$work/out/qt-$n.pdf"); got=$(last_totals "$work/out/product-$n.pdf")
    [ "$want" = "$got" ] || { echo "totals at $n rows: product '$got', raw Qt '$want'" >&2; exit 1; }
  done
  echo "$n rows: $rounds rounds, every PDF checked" >&2
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); results in $results"
/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    prog, n, wall, cpu, peak = line.split()
    runs.setdefault((prog, int(n)), []).append((float(wall), float(cpu), int(peak)))
def med(prog, n, k): return statistics.median(r[k] for r in runs[(prog, n)])
sizes = sorted({n for _, n in runs})
print("%7s | %-26s | %-25s | %-17s | %s" % ("rows", "wall s: product Qt RL", "product/Qt  product/RL",
                                          "cpu: /Qt /RL", "peak MB: product Qt RL"))
for n in sizes:
    w = [med(p, n, 0) for p in ("product", "qt", "reportlab")]
    c = [med(p, n, 1) for p in ("product", "qt", "reportlab")]
    m = [max(r[2] for r in runs[(p, n)]) / 1024 for p in ("product", "qt", "reportlab")]
    print("%7d | %8.2f %8.2f %8.2f | %11.2f %11.2f   | %8.2f %8.2f | %8.1f %6.1f %6.1f"
          % (n, w[0], w[1], w[2], w[0] / w[1], w[0] / w[2], c[0] / c[1], c[0] / c[2], m[0], m[1], m[2]))
if 10000 in sizes and 100000 in sizes:
    print("growth 10,000 -> 100,000 rows (wall): product x%.2f, Qt x%.2f, ReportLab x%.2f" % tuple(
        med(p, 100000, 0) / med(p, 10000, 0) for p in ("product", "qt", "reportlab")))
PY
