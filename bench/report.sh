#!/usr/bin/env bash
# One command for the benchmark report: makes the corpus when missing, builds
# the benchmarks, runs them beside gzip, xz and zstd, and writes
# docs/benchmark/report.md with its PNG plots. Use an idle machine.
#   bench/report.sh [corpus dir]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
corpus=${1:-build/corpus}
if [ ! -d "$corpus/files" ]; then
  CORPUS_DIR=$corpus ../shared/bench/make-corpus.sh
fi
cmake --preset native -DBEX_BENCH=ON >/dev/null
cmake --build --preset native --target compress_bench lz_decode_bench -j2
# Debian's Python, which has Debian's matplotlib.
/usr/bin/python3 bench/report.py --corpus="$corpus" --bench=build/native/bench --out=docs/benchmark
