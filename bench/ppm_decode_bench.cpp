// Decodes each corpus file, packed as one PPM entry by bexpack's encoder,
// and prints MB/s of output per second of the thread's CPU time (the best of
// --repetitions runs: on a shared machine wall-clock time mostly measures the
// other programs), the packed size, and the ratio to the anchor figures of
// the corpus README where it gives one. One decoder serves all runs, as an
// extraction's does, so its memory is touched before the timed runs.
// Output goes nowhere, as to /dev/null; inputs are in memory.
//
// The anchor figures come from another machine. The same source gives zlib's
// inflate there (all inputs together), so the bench also inflates the whole
// corpus in this process, timed the same way, and scales the anchor by this
// machine's inflate rate over that one: the anchor as it would run here.
//   cmake --preset native -DBEX_BENCH=ON && cmake --build --preset native --target ppm_decode_bench
//   build/native/bench/ppm_decode_bench --corpus=build/corpus [--order=6] [--memory=16] (the anchor's setting)
//     [--repetitions=7] [--calibrate=0] (skips the inflate runs)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <string>
#include <vector>
#include "bench_support.h"
#include "inflate_support.h"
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

// zlib's inflate over all corpus inputs on the anchor's machine, MB/s.
constexpr double AnchorInflate = 297.0;

// The corpus packed by zlib at its default level, file by file, inflated as
// one batch per run.
class InflateCalibration {
 public:
  // False when the corpus cannot be read.
  bool Load(const std::string& corpus) {
    for (const std::string& path : CorpusNames(corpus)) {
      std::vector<uint8_t> data = ReadBenchFile(corpus + "/" + path);
      uLongf size = compressBound(data.size());
      std::vector<uint8_t> packed(size);
      if (data.empty() || compress2(packed.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        continue;
      packed.resize(size);
      files.push_back({std::move(packed), data.size()});
      bytes += static_cast<double>(data.size());
    }
    return !files.empty();
  }
  // Inflates everything `runs` times; keeps the best CPU time of a batch.
  // False when an output comes out the wrong size.
  bool Run(int runs) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    std::vector<uint8_t> out(1 << 18);
    bool whole = true;
    for (int r = 0; r < runs; r++) {
      double start = CpuNow();
      for (const Packed& file : files)
        whole = whole && InflateToNowhere(stream, file.data, out) == static_cast<int64_t>(file.size);
      best = std::min(best, CpuNow() - start);
    }
    inflateEnd(&stream);
    return whole;
  }
  double Rate() const { return bytes / best / 1e6; }

 private:
  struct Packed {
    std::vector<uint8_t> data;
    size_t size;
  };
  std::vector<Packed> files;
  double bytes = 0;
  double best = 1e30;
};

// True when `list` is empty or one of its comma-separated parts is in `path`.
bool Selected(const std::string& path, const std::string& list) {
  if (list.empty()) return true;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && path.find(list.substr(start, end - start)) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

std::string Ratio(double value) {
  char text[16];
  snprintf(text, sizeof text, "%.2f", value);
  return value > 0 ? text : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = "build/corpus", only;
  // The anchor's setting by default, not bexpack's.
  int order = 6, memory = 16, repetitions = 7;
  bool calibrate = true;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--corpus=", 9) == 0) corpus = argv[i] + 9;
    else if (strncmp(argv[i], "--order=", 8) == 0) order = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "--memory=", 9) == 0) memory = atoi(argv[i] + 9);
    else if (strncmp(argv[i], "--repetitions=", 14) == 0) repetitions = std::max(1, atoi(argv[i] + 14));
    else if (strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
    else if (strncmp(argv[i], "--calibrate=", 12) == 0) calibrate = atoi(argv[i] + 12) != 0;
    else {
      fprintf(stderr,
              "usage: %s --corpus=DIR [--order=N] [--memory=MB] [--repetitions=N] [--only=SUBSTRING,...]"
              " [--calibrate=0|1]\n",
              argv[0]);
      return 2;
    }
  }
  const std::vector<std::string> names = CorpusNames(corpus);

  // Half the inflate runs before the PPM runs and half after, so a change
  // of load in between touches both sides.
  InflateCalibration inflate;
  if (calibrate && (!inflate.Load(corpus) || !inflate.Run((repetitions + 1) / 2))) {
    fprintf(stderr, "cannot inflate the corpus in %s\n", corpus.c_str());
    return 1;
  }

  printf("order %d, %d MB, best of %d\n%-32s %10s %9s %8s\n", order, memory, repetitions, "file", "bytes",
         "packed %", "MB/s");
  double totalBytes = 0, totalSeconds = 0, totalPacked = 0;
  std::vector<std::pair<std::string, double>> rates;  // MB/s per file, then of all
  for (const std::string& path : names) {
    if (!Selected(path, only)) continue;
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
    rates.push_back({name, static_cast<double>(data.size()) / best / 1e6});
    printf("%-32s %10zu %9.2f %8.1f\n", name.c_str(), data.size(), 100.0 * packed.size() / data.size(),
           rates.back().second);
    fflush(stdout);
    totalBytes += static_cast<double>(data.size());
    totalPacked += static_cast<double>(packed.size());
    totalSeconds += best;
  }
  if (totalBytes == 0) return 0;
  // A selection of files has no anchor of its own.
  rates.push_back({only.empty() ? "all" : "selected", totalBytes / totalSeconds / 1e6});
  double scale = 0;
  if (calibrate) {
    if (!inflate.Run(repetitions / 2 + 1)) return 1;
    scale = inflate.Rate() / AnchorInflate;
    printf("\nzlib inflate, all inputs: %.1f MB/s here, %.0f on the anchor's machine: anchor scale %.3f\n",
           inflate.Rate(), AnchorInflate, scale);
  }
  printf("%-32s %8s %8s %8s %8s\n", "against the anchor", "MB/s", "anchor", "/anchor", "/scaled");
  for (const auto& [name, rate] : rates) {
    double anchor = AnchorFor(name);
    if (anchor == 0) continue;
    printf("%-32s %8.1f %8.1f %8s %8s\n", name.c_str(), rate, anchor, Ratio(rate / anchor).c_str(),
           Ratio(scale > 0 ? rate / (anchor * scale) : 0).c_str());
  }
  return 0;
}
