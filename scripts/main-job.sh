#!/usr/bin/env bash
# The main job: build, write the sample bill into a demo folder and print it through the control
# (loaded by the host program, as a page would load it) on the default printer: the built-in PDF
# printer unless a CUPS printer is the user's default. DEMO_DIR overrides the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
demo=${DEMO_DIR:-$PWD/$build/demo}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target velora-host PendrelProj velora-make-sample
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/sample/velora-make-sample" "$demo"
VELORA_MODULE_DIR="$demo" "$build/host/velora-host" print
