#!/usr/bin/env bash
# Builds and runs the compression benchmark on the corpus of make-corpus.sh.
#   bench/compress_bench.sh [corpus dir] [compress_bench options]
# The corpus is made first when the folder is missing. Use an idle machine:
# the figures are times of single runs.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-build/corpus}
shift || true
if [ ! -d "$corpus/files" ]; then
  CORPUS_DIR=$corpus ../shared/bench/make-corpus.sh
fi
cmake --preset native -DBEX_BENCH=ON >/dev/null
cmake --build --preset native --target compress_bench -j2
build/native/bench/compress_bench --corpus="$corpus" "$@"
