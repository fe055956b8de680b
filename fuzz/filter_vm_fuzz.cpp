// Filter blocks and their programs: the block parser, the bytecode parser and
// the interpreter (or a standard filter) over an area. Input: a count of
// blocks, each as its flags byte, a 16-bit length (high byte first) and its
// bytes, then the area. The blocks are queued as a stream would queue them,
// every pending run is run over the area, and the whole is done twice, so
// reuse counts and disabled programs are reached too. Checks that outputs lie
// inside VM memory, and that the first programs give the same memory,
// registers and flags with the interpreter's specialised forms as with its
// general form, and recognised filters the same memory in the forms chosen
// for the CPU as in the portable ones; the sanitizers and the fuzzer's
// timeout do the rest.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "unpack/filter_vm.h"

namespace {

// Snapshots live in static storage: two vectors of the 256 KB memory for
// every run were fresh pages from the kernel each time, most of a run's cost.
struct VmSnapshot {
  uint8_t memory[VmMemorySize + 4];
  uint32_t regs[8];
  uint32_t flags;
  bool finished;
};
VmSnapshot before, fast, general;
std::vector<uint32_t> immediates;  // grows to the largest program met, then stays

// Runs the program from the VM's state into `after` and returns to that
// state, immediates the program overwrote included.
void RunAndRestore(FilterVm& vm, VmProgram& program, VmSnapshot& after) {
  const size_t count = program.instructions.count;
  if (immediates.size() < 2 * count) immediates.resize(2 * count);
  memcpy(before.memory, vm.memory, sizeof before.memory);
  memcpy(before.regs, vm.regs, sizeof before.regs);
  for (size_t i = 0; i < count; i++) {
    immediates[2 * i] = program.instructions[i].op1.value;
    immediates[2 * i + 1] = program.instructions[i].op2.value;
  }
  after.finished = vm.Execute(program);
  memcpy(after.memory, vm.memory, sizeof after.memory);
  memcpy(after.regs, vm.regs, sizeof after.regs);
  after.flags = vm.flagWord;
  memcpy(vm.memory, before.memory, sizeof before.memory);
  memcpy(vm.regs, before.regs, sizeof before.regs);
  vm.flagWord = 0;
  for (size_t i = 0; i < count; i++) {
    program.instructions[i].op1.value = immediates[2 * i];
    program.instructions[i].op2.value = immediates[2 * i + 1];
  }
}

// One machine for the process, emptied as a new one would be: mapping and
// clearing its 256 KB afresh for every input was a third of the run time.
FilterVm vm;

void Run(const uint8_t* data, size_t size) {
  const uint32_t blocks = data[0] % 16;
  if (vm.memory != nullptr) memset(vm.memory, 0, VmMemorySize + 4);
  memset(vm.regs, 0, sizeof vm.regs);
  vm.flagWord = 0;
  // The fuzz build's budget in every build, so that the replay tests run an
  // input as the fuzzer did: an endless program costs 65,536 steps there,
  // and 25 million under the sanitizers took most of the replay's time.
  vm.budget = 65536;  // the check at the end lowers it
  for (int round = 0; round < 2; round++) {
    size_t pos = 1;
    for (uint32_t b = 0; b < blocks && pos + 3 <= size; b++) {
      uint32_t flags = data[pos];
      size_t length = static_cast<size_t>(data[pos + 1]) << 8 | data[pos + 2];
      pos += 3;
      if (length > size - pos) length = size - pos;
      bool accepted = vm.QueueFilter(flags, data + pos, static_cast<uint32_t>(length), 0, 0);
      pos += length;
      if (!accepted) return;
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
  // On a short budget, so that endless loops cost little and still have to
  // end at the same instruction in both forms.
  vm.budget = 100000;
  for (size_t p = 0; p < vm.programs.count && p < 2; p++) {
    VmProgram& program = *vm.programs[p];
    memset(vm.regs, 0, sizeof vm.regs);
    vm.regs[7] = VmMemorySize;
    vm.flagWord = 0;
    RunAndRestore(vm, program, fast);
    FilterVm::UseGeneralForms(program);
    RunAndRestore(vm, program, general);
    FilterVm::ChooseForms(program);
    if (fast.finished != general.finished || fast.flags != general.flags ||
        memcmp(fast.regs, general.regs, sizeof fast.regs) != 0 ||
        memcmp(fast.memory, general.memory, sizeof fast.memory) != 0) {
      abort();
    }
    // A recognised filter over the last area, its parameter from the input's
    // last two bytes, in the form chosen for this CPU and in the portable one.
    if (program.instructions.count > 0 && program.instructions[0].operation == OpStandardFilter && size >= 3) {
      vm.regs[0] = static_cast<uint32_t>(data[size - 1] | data[size - 2] << 8) % 4096;
      vm.regs[1] = data[size - 3] % 4;
      vm.regs[4] = static_cast<uint32_t>(size);
      RunAndRestore(vm, program, fast);
      StandardFiltersPortable = true;
      RunAndRestore(vm, program, general);
      StandardFiltersPortable = false;
      if (memcmp(fast.memory, general.memory, sizeof fast.memory) != 0) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Run(data, size);
  // Programs freed within the input, not at the next one: the fuzzer takes
  // an input that ends with more heap than it began with for a leak and runs
  // it again under the leak checker.
  vm.ResetFilters();
  return 0;
}
