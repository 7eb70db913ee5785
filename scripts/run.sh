#!/usr/bin/env bash
# Builds Tavro and runs it in this terminal. Arguments are links or files to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-dependencies.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Tavro
exec "$build/src/Tavro" "$@"
