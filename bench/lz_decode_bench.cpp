// Decodes each corpus file, packed by bexpack's LZ encoder, and inflates the
// same file packed by zlib, in one process; prints MB/s of output and the
// ratio per file. Output goes nowhere, as to /dev/null; inputs are in memory.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "bench_support.h"
#include "inflate_support.h"
#include "unpack/lz_decoder.h"
#include "writer/lz_encoder.h"

using bexpack::LzEncoder;

namespace {

// One corpus file with both packed forms, made once in main and read by both benchmarks through a
// pointer.
struct CorpusFile {
  std::string name;
  std::vector<uint8_t> data;
  std::vector<uint8_t> lzPacked;
  std::vector<uint8_t> zlibPacked;
};

// One port and decoder serve every iteration; Rewind resets the read position and output count and
// expectedSize is set again, so each iteration decodes the whole stream from its start.
void BenchLzDecode(benchmark::State& state, const CorpusFile* file) {
  MemoryPort port(file->lzPacked);
  LzDecoder decoder(&port);
  for (auto _ : state) {
    port.Rewind();
    decoder.expectedSize = static_cast<int64_t>(file->data.size());
    decoder.Decode(29, false);
  }
  // Only the last iteration's size is checked; the content was compared once in main.
  if (port.written != file->data.size()) state.SkipWithError("short output");
  // Counts output bytes, the original size per iteration, not packed bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
}

void BenchInflate(benchmark::State& state, const CorpusFile* file) {
  // Initialised once; InflateToNowhere resets it per iteration and overwrites the 256 KiB buffer.
  z_stream stream{};
  inflateInit(&stream);
  std::vector<uint8_t> out(1 << 18);
  int64_t written = 0;
  for (auto _ : state) written = InflateToNowhere(stream, file->zlibPacked, out);
  benchmark::DoNotOptimize(out.data());
  inflateEnd(&stream);
  // A stream that does not end gives -1, which also fails this check.
  if (written != static_cast<int64_t>(file->data.size())) state.SkipWithError("short output");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
}

// Keeps the best throughput of each benchmark over its repetitions for the
// table. On a shared machine the slow runs are other programs' doing; with
// --benchmark_enable_random_interleaving both decoders get the same chances.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Names are kind/file, so LzDecode/x.txt lands in rates["x.txt"]["LzDecode"]; the entry starts
  // at 0, so the first rate replaces it. Aggregate rows and failed runs are skipped.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
      auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      size_t slash = name.find('/');
      double& best = rates[name.substr(slash + 1)][name.substr(0, slash)];
      if (rate->second.value > best) best = rate->second.value;
    }
  }
  std::map<std::string, std::map<std::string, double>> rates;  // file -> kind -> bytes/s
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv first, so the loop sees only this
  // program's.
  benchmark::Initialize(&argc, argv);
  std::string corpus = "build/corpus";
  int lzLevel = bexpack::kDefaultLevel;
  int zlibLevel = 6;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--corpus=", 9) == 0) corpus = argv[i] + 9;
    else if (strncmp(argv[i], "--lz-level=", 11) == 0) lzLevel = atoi(argv[i] + 11);
    else if (strncmp(argv[i], "--zlib-level=", 13) == 0) zlibLevel = atoi(argv[i] + 13);
    else if (strncmp(argv[i], "--only=", 7) != 0) {
      fprintf(stderr, "usage: %s --corpus=DIR [--lz-level=N] [--zlib-level=N] [--only=SUBSTRING] [benchmark flags]\n",
              argv[0]);
      return 2;
    }
  }
  // The last --only wins; it matches a substring of the path such as files/name.
  std::string only;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;

  const std::vector<std::string> names = CorpusNames(corpus);

  std::vector<std::unique_ptr<CorpusFile>> files;
  for (const std::string& name : names) {
    if (!only.empty() && name.find(only) == std::string::npos) continue;
    auto file = std::make_unique<CorpusFile>();
    // files/x.txt becomes x.txt; tree.tar, with no slash, gives npos + 1 = 0 and stays whole.
    file->name = name.substr(name.find('/') + 1);
    file->data = ReadBenchFile(corpus + "/" + name);
    if (file->data.empty()) {
      fprintf(stderr, "cannot read %s/%s (make it with make-corpus.sh)\n", corpus.c_str(), name.c_str());
      return 1;
    }
    LzEncoder encoder(lzLevel);
    file->lzPacked = encoder.EncodeEntry(file->data.data(), file->data.size(), false);
    // Sized for the worst case; compress2 writes the actual size back and the vector is cut to it.
    uLongf zlibSize = compressBound(file->data.size());
    file->zlibPacked.resize(zlibSize);
    compress2(file->zlibPacked.data(), &zlibSize, file->data.data(), file->data.size(), zlibLevel);
    file->zlibPacked.resize(zlibSize);

    // Check the decoder's output once before timing it.
    std::vector<uint8_t> decoded;
    MemoryPort port(file->lzPacked);
    // Output is kept only for this untimed check.
    port.keep = &decoded;
    LzDecoder decoder(&port);
    decoder.expectedSize = static_cast<int64_t>(file->data.size());
    decoder.Decode(29, false);
    if (decoded != file->data) {
      fprintf(stderr, "%s: decoded output differs from the input\n", name.c_str());
      return 1;
    }
    fprintf(stderr, "%-32s %9zu bytes  lz %6.2f %%  zlib-%d %6.2f %%\n", file->name.c_str(), file->data.size(),
            100.0 * file->lzPacked.size() / file->data.size(), zlibLevel,
            100.0 * file->zlibPacked.size() / file->data.size());
    benchmark::RegisterBenchmark(("LzDecode/" + file->name).c_str(), BenchLzDecode, file.get())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Inflate/" + file->name).c_str(), BenchInflate, file.get())
        ->Unit(benchmark::kMillisecond);
    // The objects sit behind unique_ptr, so the pointers given to the benchmarks stay valid as the
    // vector grows.
    files.push_back(std::move(file));
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\n%-32s %10s %10s %7s\n", "file", "lz MB/s", "zlib MB/s", "ratio");
  double lzSeconds = 0, zlibSeconds = 0, bytes = 0;
  for (const auto& file : files) {
    auto& r = reporter.rates[file->name];
    // Files missing a rate, not run or failed, are left out of the table and totals.
    if (r.count("LzDecode") == 0 || r.count("Inflate") == 0) continue;
    double lz = r["LzDecode"], zl = r["Inflate"];
    printf("%-32s %10.1f %10.1f %7.2f\n", file->name.c_str(), lz / 1e6, zl / 1e6, lz / zl);
    bytes += static_cast<double>(file->data.size());
    // Time is size over best rate, so the all row is total bytes over total time: 100 MB at 500
    // and 100 MB at 250 MB/s take 0.6 s, giving 333 MB/s.
    lzSeconds += static_cast<double>(file->data.size()) / lz;
    zlibSeconds += static_cast<double>(file->data.size()) / zl;
  }
  if (bytes > 0)
    printf("%-32s %10.1f %10.1f %7.2f\n", "all", bytes / lzSeconds / 1e6, bytes / zlibSeconds / 1e6,
           zlibSeconds / lzSeconds);
  benchmark::Shutdown();
  return 0;
}
