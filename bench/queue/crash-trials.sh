#!/usr/bin/env bash
# Builds the program for speed and runs its crash trials (100 unless told): prints
# "N/100 crash trials held".
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-dependencies.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=ON -DTAVRO_BENCH=ON >/dev/null
cmake --build build/bench --target bench_crash_trials --parallel "$(nproc)" >/dev/null
build/bench/bench/queue/bench_crash_trials "${1:-100}" "${2:-1}"
