// Decodes each corpus file, packed as one PPM entry by bexpack's encoder,
// and prints MB/s of output per second of the thread's CPU time (the best of
// --repetitions runs: on a shared machine wall-clock time mostly measures the
// other programs), the packed size, and the ratio to the anchor figures of
// the corpus README where it gives one. One decoder serves all runs, as an
// extraction's does, so its memory is touched before the timed runs.
// Output goes nowhere, as to /dev/null; inputs are in memory.
//   cmake --preset native -DBEX_BENCH=ON && cmake --build --preset native --target ppm_decode_bench
//   build/native/bench/ppm_decode_bench --corpus=build/corpus [--order=6] [--memory=16] (the anchor's setting) [--repetitions=7]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <string>
#include <vector>
#include "bench_support.h"
#include "unpack/lz_decoder.h"
#include "writer/ppm_encoder.h"

namespace {

double CpuNow() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// MB/s of the PPMd variant H reference decoder at order 6 with 16 MB,
// measured on this kind of machine by the same procedure (corpus README).
double AnchorFor(const std::string& name) {
  if (name == "text-english.txt") return 15.9;
  if (name == "source-cxx-headers.txt") return 26.6;
  if (name == "structured-mime-db.xml") return 29.6;
  if (name == "all") return 9.0;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = "build/corpus", only;
  // The anchor's setting by default, not bexpack's.
  int order = 6, memory = 16, repetitions = 7;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--corpus=", 9) == 0) corpus = argv[i] + 9;
    else if (strncmp(argv[i], "--order=", 8) == 0) order = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "--memory=", 9) == 0) memory = atoi(argv[i] + 9);
    else if (strncmp(argv[i], "--repetitions=", 14) == 0) repetitions = std::max(1, atoi(argv[i] + 14));
    else if (strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
    else {
      fprintf(stderr, "usage: %s --corpus=DIR [--order=N] [--memory=MB] [--repetitions=N] [--only=SUBSTRING]\n",
              argv[0]);
      return 2;
    }
  }
  const std::vector<std::string> names = CorpusNames(corpus);

  printf("order %d, %d MB, best of %d\n%-32s %10s %9s %8s %8s\n", order, memory, repetitions, "file", "bytes",
         "packed %", "MB/s", "/anchor");
  double totalBytes = 0, totalSeconds = 0, totalPacked = 0;
  for (const std::string& path : names) {
    if (!only.empty() && path.find(only) == std::string::npos) continue;
    std::string name = path.substr(path.find('/') + 1);
    std::vector<uint8_t> data = ReadBenchFile(corpus + "/" + path);
    if (data.empty()) {
      fprintf(stderr, "cannot read %s/%s (make it with make-corpus.sh)\n", corpus.c_str(), path.c_str());
      return 1;
    }
    bexpack::PpmEncoder encoder(order, memory);
    std::vector<uint8_t> packed = encoder.EncodeEntry(data.data(), data.size(), false);
    double best = 1e30;
    std::vector<uint8_t> decoded;
    MemoryPort port(packed);
    port.keep = &decoded;  // the first run checks the output and is not timed
    LzDecoder decoder(&port);
    for (int r = -1; r < repetitions; r++) {
      port.Rewind();
      decoder.expectedSize = static_cast<int64_t>(data.size());
      double start = CpuNow();
      decoder.Decode(29, false);
      double seconds = CpuNow() - start;
      if (port.written != data.size() || (r < 0 && decoded != data)) {
        fprintf(stderr, "%s: decoded output differs from the input\n", name.c_str());
        return 1;
      }
      port.keep = nullptr;
      if (r >= 0) best = std::min(best, seconds);
    }
    double rate = static_cast<double>(data.size()) / best / 1e6;
    double anchor = AnchorFor(name);
    printf("%-32s %10zu %9.2f %8.1f %8s\n", name.c_str(), data.size(), 100.0 * packed.size() / data.size(), rate,
           anchor > 0 ? std::to_string(rate / anchor).substr(0, 4).c_str() : "");
    fflush(stdout);
    totalBytes += static_cast<double>(data.size());
    totalPacked += static_cast<double>(packed.size());
    totalSeconds += best;
  }
  if (totalBytes > 0) {
    double rate = totalBytes / totalSeconds / 1e6;
    printf("%-32s %10.0f %9.2f %8.1f %8.2f\n", "all", totalBytes, 100.0 * totalPacked / totalBytes, rate,
           rate / AnchorFor("all"));
  }
  return 0;
}
