#!/usr/bin/env bash
# The main job: build, write the sample bill into a demo folder and print it through the control
# (loaded by the host program, as a page would load it) on the built-in PDF printer; the PDF lands
# in <demo folder>/pdf. DEMO_DIR overrides the folder (default build/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
demo=${DEMO_DIR:-$PWD/$build/demo}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target velora-host PendrelProj velora-make-sample
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Qt wants a private runtime folder; a root shell or a container often has none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
# The demo's own settings file: the built-in PDF printer as default, writing into the demo folder.
export VELORA_REGISTRY="$demo/settings.ini"
"$build/sample/velora-make-sample" "$demo" --pdf-printer
VELORA_MODULE_DIR="$demo" "$build/host/velora-host" print
echo "printed: $(ls -t "$demo"/pdf/*.pdf | head -1)"
