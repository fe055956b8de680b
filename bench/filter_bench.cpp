// Throughput of the filters on the benchmark corpus, over areas as bexpack
// cuts and stores them: the native standard filters (E8 and E8/E9 on the
// executables, delta and audio on the WAV files, RGB on the bitmaps) and
// the E8 program run by the interpreter, not recognised; audio and RGB also
// in the forms for CPUs without AVX2 ("portable/"). Each run loads its
// area into VM memory first, as the decoder does. MB/s of area bytes.
//   cmake --preset native -DBEX_BENCH=ON && cmake --build --preset native --target filter_bench
//   build/native/bench/filter_bench --corpus=build/corpus --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <string.h>
#include <string>
#include <vector>
#include "bench_support.h"
#include "unpack/filter_vm.h"
#include "writer/filter_encoders.h"

namespace {

std::string corpusDir = "build/corpus";

struct StoredArea {
  bexpack::FilterArea area;
  std::vector<uint8_t> bytes;  // the area as the stream stores it
};

// The file's areas for `type` in their stored form; for a type other than
// the content's own (delta on sound) the content's areas are reused.
std::vector<StoredArea> AreasOf(const char* file, uint32_t type) {
  std::vector<StoredArea> out;
  std::vector<uint8_t> data = ReadBenchFile(corpusDir + "/files/" + file);
  for (bexpack::FilterArea area : bexpack::ChooseFilterAreas(data.data(), data.size())) {
    if (type == bexpack::kFilterE8) area.type = type;
    if (type == bexpack::kFilterDelta) area.type = type;
    StoredArea s;
    s.area = area;
    if (bexpack::EncodeFilterArea(area, data.data(), &s.bytes)) out.push_back(s);
  }
  return out;
}

void Run(benchmark::State& state, const char* file, uint32_t type, bool interpreted, bool portable) {
  std::vector<StoredArea> areas = AreasOf(file, type);
  StandardFiltersPortable = portable;
  if (areas.empty()) {
    state.SkipWithError("corpus file missing or without areas (make it with make-corpus.sh)");
    return;
  }
  FilterVm vm;
  vm.EnsureMemory();
  VmProgram program;
  if (interpreted) {
    // The E8 bytecode without the bytes that make it recognisable.
    std::vector<uint8_t> code = bexpack::StandardFilterCode(bexpack::kFilterE8);
    code.resize(code.size() - 5);
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    code[0] = check;
    vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const StoredArea& s : areas) {
      vm.LoadVmMemory(0, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
      memset(vm.regs, 0, sizeof vm.regs);
      vm.regs[0] = s.area.r0;
      vm.regs[1] = s.area.r1;
      vm.regs[3] = VmGlobalAddress;
      vm.regs[4] = s.area.length;
      vm.regs[6] = static_cast<uint32_t>(s.area.start);
      vm.regs[7] = VmMemorySize;
      if (interpreted) {
        vm.Execute(program);
      } else {
        RunStandardFilter(vm, s.area.type);
      }
      benchmark::DoNotOptimize(vm.memory[s.area.length]);
      bytes += s.area.length;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  StandardFiltersPortable = false;
}

void RegisterAll() {
  const char* executables[] = {"pe-i686-libstdc++-6.dll", "pe-x86_64-libstdc++-6.dll", "elf-x86_64-cmake"};
  const char* waves[] = {"audio-alsa-48k16-mono.wav", "audio-music-44k16-stereo.wav"};
  const char* bitmaps[] = {"image-artwork-1920x1280.bmp", "image-photo-1920x1200.bmp"};
  for (const char* f : executables) {
    benchmark::RegisterBenchmark((std::string("native/E8/") + f).c_str(), Run, f, bexpack::kFilterE8, false, false);
    benchmark::RegisterBenchmark((std::string("native/E8E9/") + f).c_str(), Run, f, bexpack::kFilterE8E9, false, false);
    benchmark::RegisterBenchmark((std::string("interpreted/E8/") + f).c_str(), Run, f, bexpack::kFilterE8, true, false);
  }
  for (const char* f : waves) {
    benchmark::RegisterBenchmark((std::string("native/audio/") + f).c_str(), Run, f, bexpack::kFilterAudio, false, false);
    benchmark::RegisterBenchmark((std::string("portable/audio/") + f).c_str(), Run, f, bexpack::kFilterAudio, false, true);
    benchmark::RegisterBenchmark((std::string("native/delta/") + f).c_str(), Run, f, bexpack::kFilterDelta, false, false);
  }
  for (const char* f : bitmaps) {
    benchmark::RegisterBenchmark((std::string("native/RGB/") + f).c_str(), Run, f, bexpack::kFilterRgb, false, false);
    benchmark::RegisterBenchmark((std::string("portable/RGB/") + f).c_str(), Run, f, bexpack::kFilterRgb, false, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; i++) {
    if (strncmp(argv[i], "--corpus=", 9) == 0) {
      corpusDir = argv[i] + 9;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  RegisterAll();
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
