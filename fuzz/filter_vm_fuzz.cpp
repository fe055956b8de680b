// Filter blocks and their programs: the block parser, the bytecode parser and
// the interpreter (or a standard filter) over an area. Input: a count of
// blocks, each as its flags byte, a 16-bit length (high byte first) and its
// bytes, then the area. The blocks are queued as a stream would queue them,
// every pending run is run over the area, and the whole is done twice, so
// reuse counts and disabled programs are reached too. Checks that outputs lie
// inside VM memory; the sanitizers and the fuzzer's timeout do the rest.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "unpack/filter_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t blocks = data[0] % 16;
  // One machine for the process, emptied as a new one would be: mapping and
  // clearing its 256 KB afresh for every input was a third of the run time.
  static FilterVm vm;
  vm.ResetFilters();
  if (vm.memory != nullptr) memset(vm.memory, 0, VmMemorySize + 4);
  memset(vm.regs, 0, sizeof vm.regs);
  vm.flagWord = 0;
  for (int round = 0; round < 2; round++) {
    size_t pos = 1;
    for (uint32_t b = 0; b < blocks && pos + 3 <= size; b++) {
      uint32_t flags = data[pos];
      size_t length = static_cast<size_t>(data[pos + 1]) << 8 | data[pos + 2];
      pos += 3;
      if (length > size - pos) length = size - pos;
      bool accepted = vm.QueueFilter(flags, data + pos, static_cast<uint32_t>(length), 0, 0);
      pos += length;
      if (!accepted) return 0;
    }
    const uint8_t* area = data + pos;
    uint32_t areaSize = static_cast<uint32_t>(size - pos);
    // Every run may take the whole instruction budget: two a round keep an
    // input well inside the fuzzer's timeout.
    for (size_t i = 0, runs = 0; i < vm.pending.count && runs < 2; i++) {
      if (vm.pending[i] == nullptr) continue;
      runs++;
      vm.LoadVmMemory(0, area, areaSize);
      const uint8_t* output;
      uint32_t outputLength;
      vm.RunFilter(*vm.pending[i], static_cast<int64_t>(round) << 32 | areaSize, &output, &outputLength);
      if (output < vm.memory || output + outputLength > vm.memory + VmMemorySize) abort();
      vm.FreePending(i);
    }
  }
  return 0;
}
