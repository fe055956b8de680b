// The filter machine: the bytecode parser, the interpreter's instructions
// and flags, the seven native filters on hand-computed areas, and filter
// blocks inside LZ streams (reuse, reset, rejection, budget, PPM hook).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "unpack/audio_predictor.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_stream.h"
#include "writer/filter_block.h"
#include "writer/vm_assembler.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Assemble(const std::string& source) {
  Bytes code;
  std::string error;
  EXPECT_TRUE(bexpack::AssembleVmProgram(source, &code, &error)) << error;
  return code;
}

// Parses and runs a program with R7 at the stack top, as a run starts;
// `general` runs it without the interpreter's specialised forms.
bool RunProgram(FilterVm& vm, const std::string& source, VmProgram& program, bool general = false) {
  Bytes code = Assemble(source);
  vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
  if (general) FilterVm::UseGeneralForms(program);
  vm.regs[7] = VmMemorySize;
  vm.flagWord = 0;
  return vm.Execute(program);
}

// A check byte, no constants, `before` no-ops, then a jump with the raw operand value.
TEST(VmParser, RelativeJumpOperandsBecomeInstructionNumbers) {
  struct Case {
    uint32_t operand;
    uint32_t target;
  };
  const uint32_t at = 20;
  const Case cases[] = {{3, at + 3},   {8, at - 8},     {15, at - 1},   {16, at + 8},
                        {135, at + 127}, {136, at - 128}, {255, at - 9}, {256, 0}, {300, 44}};
  for (const Case& c : cases) {
    Bytes code;
    bexpack::BitWriter out(&code);
    out.Put(0, 8);
    out.Put(0, 1);
    for (uint32_t i = 0; i < at; i++) out.Put(39 + 24, 6);
    out.Put(8 + 24, 6);
    out.Put(0, 2);
    bexpack::PutVmNumber(out, c.operand);
    out.Finish();
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    code[0] = check;
    FilterVm vm;
    VmProgram program;
    vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
    ASSERT_GT(program.instructions.count, at) << c.operand;
    EXPECT_EQ(program.instructions[at].operation, OpJump);
    EXPECT_EQ(program.instructions[at].op1.value, c.target) << "operand " << c.operand;
  }
}

TEST(VmParser, WrongCheckByteLeavesOnlyTheReturn) {
  Bytes code = Assemble("mov [0], 1\nmov [4], 2");
  code[0] ^= 1;
  FilterVm vm;
  VmProgram program;
  vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
  ASSERT_EQ(program.instructions.count, 1u);
  EXPECT_EQ(program.instructions[0].operation, OpReturn);
}

TEST(VmParser, ConstantDataIsKeptAndLoadedAfterTheGlobals) {
  Bytes code = Assemble(".data 7 8 9\nmovzx r0, [0x3C041]");
  FilterVm vm;
  VmProgram program;
  vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
  ASSERT_EQ(program.constBlock.count, 3u);
  EXPECT_EQ(program.constBlock[1], 8);
}

struct InstructionCase {
  const char* name;
  const char* source;
  uint32_t r0;
  uint32_t flags;  // kAnyFlags: not checked
};
constexpr uint32_t kAnyFlags = 0xFFFFFFFF;

TEST(VmInterpreter, InstructionsAndFlags) {
  const InstructionCase cases[] = {
      {"move", "mov r1, 0x12345678\nmov r0, r1", 0x12345678, 0},
      {"byte move keeps the upper bytes", "mov r0, 0x1234\nmov.b r0, 0x56", 0x1256, 0},
      {"byte add of 0x80 and 0x80 stores 0, flags 0", "mov r0, 0x80\nadd.b r0, 0x80", 0, 0},
      {"byte increment of 0xFF stores 0 without Z", "mov r0, 0xFF\ninc.b r0", 0, 0},
      {"increment to 0 sets exactly Z", "mov r0, -1\ninc r0", 0, FlagZero},
      {"add carry", "mov r0, -1\nadd r0, 2", 1, FlagCarry},
      {"add to 0 clears the carry", "mov r0, -1\nadd r0, 1", 0, FlagZero},
      {"compare with borrow", "mov r0, 1\ncmp r0, 2", 1, FlagCarry | FlagSign},
      {"compare equal", "mov r0, 5\ncmp r0, 5", 5, FlagZero},
      {"subtract", "mov r0, 10\nsub r0, 3", 7, 0},
      {"decrement", "mov r0, 0\ndec r0", 0xFFFFFFFF, FlagSign},
      {"xor", "mov r0, 0xF0\nxor r0, 0xFF", 0x0F, 0},
      {"and clears carry", "mov r1, 0\ncmp r1, 1\nmov r0, 6\nand r0, 3", 2, 0},
      {"or", "mov r0, 0x80000000\nor r0, 1", 0x80000001, FlagSign},
      {"test stores nothing", "mov r0, 6\ntest r0, 1", 6, FlagZero},
      {"not", "mov r0, 0\nnot r0", 0xFFFFFFFF, 0},
      {"byte not", "mov r0, 0x100\nnot.b r0", 0x1FF, 0},
      {"shift left carries bit 31", "mov r0, 0x80000001\nshl r0, 1", 2, FlagCarry},
      {"shift right to 0 keeps the carry with Z", "mov r0, 1\nshr r0, 1", 0, FlagZero | FlagCarry},
      {"arithmetic shift fills with the sign", "mov r0, 0x80000000\nsar r0, 4", 0xF8000000, FlagSign},
      {"negate", "mov r0, 5\nneg r0", 0xFFFFFFFB, FlagSign | FlagCarry},
      {"negate 0", "mov r0, 0\nneg r0", 0, FlagZero},
      {"add with carry", "mov r1, 0\ncmp r1, 1\nmov r0, 5\nadc r0, 1", 7, 0},
      {"add with carry wraps to itself", "mov r1, 0\ncmp r1, 1\nmov r0, 5\nadc r0, -1", 5, FlagCarry},
      {"subtract with borrow", "mov r1, 0\ncmp r1, 1\nmov r0, 5\nsbb r0, 1", 3, 0},
      {"multiply keeps the low 32 bits", "mov r0, 0x10001\nmul r0, 0x10001", 0x20001, kAnyFlags},
      {"divide", "mov r0, 7\ndiv r0, 2", 3, kAnyFlags},
      {"divide by 0 leaves the destination", "mov r0, 7\nmov r1, 0\ndiv r0, r1", 7, kAnyFlags},
      {"move zero-extended", "mov.b [256], 0x80\nmovzx r0, [256]", 0x80, kAnyFlags},
      {"move sign-extended", "mov.b [256], 0x80\nmovsx r0, [256]", 0xFFFFFF80, kAnyFlags},
      {"exchange", "mov r0, 1\nmov r1, 2\nxchg r0, r1", 2, kAnyFlags},
      {"push and pop", "push 0x55\npop r0", 0x55, kAnyFlags},
      {"push and pop flags", "mov r1, 0\ncmp r1, 1\npushf\nmov r1, 0\ncmp r1, 0\npopf\nmov r0, 0\nadc r0, 0", 1,
       kAnyFlags},
      {"call and return", "call sub\nmov r0, r1\njmp end\nsub:\nmov r1, 9\nret\nend:", 9, kAnyFlags},
      {"conditional jumps", "mov r0, 0\nmov r1, 3\ncmp r1, 5\njb below\nmov r0, 1\nbelow:\nja wrong\njz wrong\n"
       "add r0, 2\njmp done\nwrong:\nmov r0, 99\ndone:", 2, kAnyFlags},
      {"memory wraps at the end of VM memory", "mov r1, 0x3FFFE\nmov [r1+4], 0x11223344\nmov r0, [2]", 0x11223344,
       kAnyFlags},
  };
  for (bool general : {false, true}) {
    for (const InstructionCase& c : cases) {
      FilterVm vm;
      VmProgram program;
      EXPECT_TRUE(RunProgram(vm, c.source, program, general)) << c.name;
      EXPECT_EQ(vm.regs[0], c.r0) << c.name << (general ? ", general form" : "");
      if (c.flags != kAnyFlags) {
        EXPECT_EQ(vm.flagWord, c.flags) << c.name << (general ? ", general form" : "");
      }
    }
  }
}

// The interpreter's specialised forms against its general form, on what they
// specialise: every jump condition after a compare or test (run as one step)
// and after a subtract (the jump alone), on operands around the flag edges;
// word loads and stores that wrap at the end of memory; byte loads.
TEST(VmInterpreter, SpecialisedFormsMatchTheGeneralForm) {
  const char* jumps[] = {"jz", "jnz", "jmp", "js", "jns", "jb", "jbe", "ja", "jae"};
  const char* setters[] = {"cmp", "test", "sub"};
  const uint32_t values[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  std::vector<std::string> sources;
  for (const char* jump : jumps) {
    for (const char* setter : setters) {
      for (uint32_t x : values) {
        for (uint32_t y : values) {
          sources.push_back("mov r0, " + std::to_string(x) + "\nmov r1, " + std::to_string(y) + "\n" + setter +
                            " r0, r1\n" + jump + " yes\nmov r2, 1\njmp end\nyes:\nmov r2, 2\nend:");
        }
      }
    }
  }
  sources.push_back(
      "mov r1, 0x3FFFE\nmov [r1+4], 0x11223344\nmov r0, [r1]\nmov r2, [r1+0x40004]\nmov r3, [0x3FFFF]\n"
      "movzx r4, [r1+1]\nmovzx r5, [0x40001]\nmov [0x7FFFC], r0\nmov r6, [0x3FFFC]");
  sources.push_back("mov r0, 5\nloop:\nadd r1, r0\nxor r2, r1\nand r3, r2\nor r3, 1\ndec r0\njnz loop\ninc r4");
  for (const std::string& source : sources) {
    FilterVm vms[2];
    Bytes memories[2];
    for (int general = 0; general < 2; general++) {
      VmProgram program;
      vms[general].EnsureMemory();
      memset(vms[general].memory, 0, VmMemorySize + 4);
      ASSERT_TRUE(RunProgram(vms[general], source, program, general == 1)) << source;
      memories[general].assign(vms[general].memory, vms[general].memory + VmMemorySize + 4);
    }
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(vms[0].regs[i], vms[1].regs[i]) << "R" << i << ": " << source;
    EXPECT_EQ(vms[0].flagWord, vms[1].flagWord) << source;
    EXPECT_TRUE(memories[0] == memories[1]) << source;
  }
}

TEST(VmInterpreter, PushAllAndPopAllRestoreEveryRegister) {
  FilterVm vm;
  VmProgram program;
  std::string source;
  for (int i = 0; i < 7; i++) source += "mov r" + std::to_string(i) + ", " + std::to_string(100 + i) + "\n";
  source += "pusha\n";
  for (int i = 0; i < 7; i++) source += "mov r" + std::to_string(i) + ", 0\n";
  source += "popa\n";
  ASSERT_TRUE(RunProgram(vm, source, program));
  for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(vm.regs[i], 100 + i);
  EXPECT_EQ(vm.regs[7], VmMemorySize);
}

TEST(VmInterpreter, TransfersOutsideTheProgramEndIt) {
  FilterVm vm;
  VmProgram program;
  EXPECT_TRUE(RunProgram(vm, "mov r0, 1000\njmp r0\nmov r1, 1", program));
  EXPECT_EQ(vm.regs[1], 0u);
  // A return with a target from the stack past the end also ends it.
  EXPECT_TRUE(RunProgram(vm, "push 500\nret\nmov r1, 1", program));
  EXPECT_EQ(vm.regs[1], 0u);
}

TEST(VmInterpreter, EndlessLoopFailsAtTheBudget) {
  FilterVm vm;
  VmProgram program;
  EXPECT_FALSE(RunProgram(vm, "mov r0, 0\nloop:\ninc r0\njmp loop", program));
  // Two instructions a lap after the first: the jump after the 12 500 000th increment finds it spent.
  EXPECT_EQ(vm.regs[0], VmInstructionBudget / 2);
}

// ---- Standard filters on hand-computed areas ---------------------------

struct StandardCase {
  const char* name;
  uint32_t type;
  uint32_t r0, r1, r6;
  Bytes input;
  Bytes output;
  uint32_t outputAddress;  // expected global word 0x20: 0 in place, else R4
};

TEST(StandardFilters, HandComputedAreas) {
  Bytes bundles(48, 0);
  // Two bundles of templates 16 and 17: slot 2 holds opcode 5 and target 0x12345.
  for (uint32_t b : {0u, 16u}) {
    bundles[b] = static_cast<uint8_t>(b == 0 ? 0x10 : 0x11);
    bundles[b + 12] = 0x50;
    bundles[b + 13] = 0x34;
    bundles[b + 14] = 0x12;
    bundles[b + 15] = 0x50;
  }
  Bytes branches = bundles;
  branches[12] = 0x30;       // 0x12345 - 2 (R6 = 0x20: bundle 2 of the file)
  branches[16 + 12] = 0x20;  // 0x12345 - 3: the next bundle
  Bytes e8AtTen(19, 0x90);
  e8AtTen[10] = 0xE8;
  e8AtTen[11] = 0xFD, e8AtTen[12] = e8AtTen[13] = e8AtTen[14] = 0xFF;
  Bytes e8AtTenOut = e8AtTen;
  e8AtTenOut[11] = 0xFD, e8AtTenOut[12] = 0xFF, e8AtTenOut[13] = 0xFF, e8AtTenOut[14] = 0x00;

  const StandardCase cases[] = {
      {"E8 at offset 0", 1, 0, 0, 0, {0xE8, 0, 0x10, 0, 0, 1, 2, 3, 4}, {0xE8, 0xFF, 0x0F, 0, 0, 1, 2, 3, 4}, 0},
      {"E8 with a negative field", 1, 0, 0, 0, e8AtTen, e8AtTenOut, 0},
      {"E8 leaves E9", 1, 0, 0, 0, {0xE9, 0, 0x10, 0, 0, 1, 2, 3, 4}, {0xE9, 0, 0x10, 0, 0, 1, 2, 3, 4}, 0},
      {"E8/E9 converts E9", 2, 0, 0, 0, {0xE9, 0, 0x10, 0, 0, 1, 2, 3, 4}, {0xE9, 0xFF, 0x0F, 0, 0, 1, 2, 3, 4}, 0},
      {"E8 uses the file offset", 1, 0, 0, 0x100, {0xE8, 0, 0x10, 0, 0, 1, 2, 3, 4}, {0xE8, 0xFF, 0x0E, 0, 0, 1, 2, 3, 4},
       0},
      {"E8 in the last four bytes stays", 1, 0, 0, 0, {1, 0xE8, 0, 0x10, 0}, {1, 0xE8, 0, 0x10, 0}, 0},
      {"area of 4 bytes is left alone", 1, 0, 0, 0, {0xE8, 0, 0x10, 0}, {0xE8, 0, 0x10, 0}, 0},
      {"Itanium branches, one bundle index each", 3, 0, 0, 0x20, bundles, branches, 0},
      {"delta, one channel", 6, 1, 0, 0, {0xFF, 0xFF}, {0x01, 0x02}, 2},
      {"delta, two channels interleaved", 6, 2, 0, 0, {1, 2, 3, 4}, {0xFF, 0xFD, 0xFD, 0xF9}, 4},
      {"escaped bytes", 7, 0, 0, 0, {0x02, 0x41, 0x62, 0x02, 0x02}, {0x21, 0x62, 0x02}, 5},
      {"RGB with green added back from R1 = 0", 4, 6, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0},
       {2, 1, 1, 3, 1, 1, 4, 1, 1}, 9},
      {"audio, one channel", 5, 1, 0, 0, {0x05, 0x03}, {0xFB, 0xF8}, 2},
  };
  for (const StandardCase& c : cases) {
    FilterVm vm;
    vm.EnsureMemory();
    uint32_t length = static_cast<uint32_t>(c.input.size());
    memcpy(vm.memory, c.input.data(), length);
    VmStore32(vm.memory + VmGlobalAddress + GlobalAreaLength, length);
    VmStore32(vm.memory + VmGlobalAddress + GlobalOutputAddress, 0);
    vm.regs[0] = c.r0;
    vm.regs[1] = c.r1;
    vm.regs[4] = length;
    vm.regs[6] = c.r6;
    RunStandardFilter(vm, c.type);
    uint32_t at = VmLoad32(vm.memory + VmGlobalAddress + GlobalOutputAddress);
    uint32_t size = VmLoad32(vm.memory + VmGlobalAddress + GlobalAreaLength);
    EXPECT_EQ(at, c.outputAddress) << c.name;
    ASSERT_EQ(size, c.output.size()) << c.name;
    EXPECT_EQ(Bytes(vm.memory + at, vm.memory + at + size), c.output) << c.name;
  }
}

int PaethOf(int left, int up, int upLeft) {
  int p = left + up - upLeft, pa = abs(p - left), pb = abs(p - up), pc = abs(p - upLeft);
  return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
}

// The RGB filter as first written: one colour after another, each byte
// predicted from its left, upper and upper-left neighbours of that colour.
Bytes RgbByColour(const Bytes& in, uint32_t rowDistance, uint32_t firstRed) {
  const uint32_t length = static_cast<uint32_t>(in.size());
  Bytes out(length);
  size_t next = 0;
  for (uint32_t c = 0; c < 3; c++) {
    int prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      int predicted = prev;
      if (i >= rowDistance) {
        predicted = PaethOf(prev, out[i - rowDistance + 3], out[i - rowDistance]);
      }
      prev = (predicted - in[next++]) & 0xFF;
      out[i] = static_cast<uint8_t>(prev);
    }
  }
  for (uint32_t i = firstRed; i + 2 < length; i += 3) {
    out[i] = static_cast<uint8_t>(out[i] + out[i + 1]);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + out[i + 1]);
  }
  return out;
}

// Residuals that make the colour-by-colour form decode `image` (before
// green is added back).
Bytes RgbResidualsOf(const Bytes& image, uint32_t rowDistance) {
  const uint32_t length = static_cast<uint32_t>(image.size());
  Bytes in;
  for (uint32_t c = 0; c < 3; c++) {
    int prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      int predicted = prev;
      if (i >= rowDistance) {
        predicted = PaethOf(prev, image[i - rowDistance + 3], image[i - rowDistance]);
      }
      in.push_back(static_cast<uint8_t>(predicted - image[i]));
      prev = image[i];
    }
  }
  return in;
}

// Row distances around the one where the segment form starts (96) and
// where its segments reach their longest, rows whose pixels fill no whole
// vector, areas ending inside a pixel; smooth rows with noise (every Paeth
// branch), plain noise, and images of bytes near 0, 128 and 255, whose
// intervals reach past both ends of a byte or are empty and whose splits
// fall below 0 or past 255.
TEST(StandardFilters, RgbAgreesWithTheColourByColourForm) {
  static const uint8_t extremes[] = {0, 1, 2, 3, 126, 127, 128, 129, 252, 253, 254, 255};
  uint32_t seed = 7;
  for (uint32_t rowDistance : {6u, 8u, 9u, 10u, 30u, 93u, 96u, 99u, 102u, 105u, 291u, 777u, 780u, 900u, 3003u}) {
    for (uint32_t extra : {0u, 1u, 2u}) {
      const uint32_t length = rowDistance * 4 + extra;
      for (uint32_t pattern = 0; pattern < 3; pattern++) {
        Bytes in(length);
        for (uint32_t i = 0; i < length; i++) {
          seed = seed * 1103515245 + 12345;
          in[i] = static_cast<uint8_t>(pattern == 0   ? (i % 7 == 0 ? seed >> 16 : 0) + (seed >> 29)
                                       : pattern == 1 ? seed >> 24
                                                      : extremes[(seed >> 16) % sizeof extremes]);
        }
        if (pattern == 2) in = RgbResidualsOf(in, rowDistance);
        for (uint32_t firstRed : {0u, 1u, 2u}) {
          for (bool portable : {false, true}) {  // the form chosen for this CPU, then the one every CPU has
            FilterVm vm;
            vm.EnsureMemory();
            memcpy(vm.memory, in.data(), length);
            memset(vm.memory + 2 * length, 0xA5, 64);  // past the output: must stay
            vm.regs[0] = rowDistance;
            vm.regs[1] = firstRed;
            vm.regs[4] = length;
            StandardFiltersPortable = portable;
            RunStandardFilter(vm, 4);
            StandardFiltersPortable = false;
            ASSERT_EQ(Bytes(vm.memory + length, vm.memory + 2 * length), RgbByColour(in, rowDistance, firstRed))
                << "row distance " << rowDistance << ", length " << length << ", pattern " << pattern
                << ", first red " << firstRed << ", portable " << portable;
            ASSERT_EQ(Bytes(vm.memory + 2 * length, vm.memory + 2 * length + 64), Bytes(64, 0xA5)) << rowDistance;
          }
        }
      }
    }
  }
}

// Residuals that let trial predictor `first`, then `second`, win as often as
// they can, so the weights reach both bounds and their sums the extremes;
// with 0 for either, plain noise.
Bytes DrivenResiduals(int first, int second, uint32_t count, uint32_t seed) {
  Bytes out;
  AudioPredictor predictor;
  for (uint32_t i = 0; i < count; i++) {
    const int target = i < count / 2 ? first : second;
    seed = seed * 1103515245 + 12345;
    int chosen = static_cast<int>(seed >> 24);
    AudioPredictor probe = predictor;
    const uint32_t predicted = probe.Predict();
    int bestScore = 1 << 30;
    for (int r = 0; target != 0 && r < 256; r++) {
      const int d = static_cast<int8_t>(r) * 8;
      const int errors[7] = {abs(d),           abs(d - probe.d1), abs(d + probe.d1), abs(d - probe.d2),
                             abs(d + probe.d2), abs(d - probe.d3), abs(d + probe.d3)};
      int other = 1 << 30;
      for (int t = 0; t < 7; t++) other = t != target ? std::min(other, errors[t]) : other;
      const int score = errors[target] - other;
      // Among equals the largest swing, which starts the deltas moving.
      if (score < bestScore || (score == bestScore && abs(static_cast<int8_t>(r)) > abs(static_cast<int8_t>(chosen)))) {
        bestScore = score;
        chosen = r;
      }
    }
    predictor.Predict();
    predictor.Update((predicted - chosen) & 0xFF, static_cast<uint32_t>(chosen));
    out.push_back(static_cast<uint8_t>(chosen));
  }
  return out;
}

// The audio filter channel by channel, sample by sample, through the
// predictor the packer shares.
Bytes AudioBySample(const Bytes& in, uint32_t channels) {
  Bytes out(in.size());
  size_t next = 0;
  for (uint32_t c = 0; c < channels; c++) {
    AudioPredictor predictor;
    for (size_t i = c; i < in.size(); i += channels) {
      const uint32_t residual = in[next++];
      const uint32_t value = (predictor.Predict() - residual) & 0xFF;
      out[i] = static_cast<uint8_t>(value);
      predictor.Update(value, residual);
    }
  }
  return out;
}

// The form chosen for this CPU against the portable one: opcodes in runs
// (each operand swallows the next four), at both edges of every 16-byte
// block and in the last bytes, operands of every kind, areas of every length
// around the block size.
TEST(StandardFilters, CallsAgreeWithTheByteByByteForm) {
  static const uint8_t operands[][4] = {{0, 0x10, 0, 0}, {0xF0, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0x80}, {0, 0, 0, 1}};
  uint32_t seed = 11;
  for (uint32_t type : {1u, 2u}) {
    for (uint32_t pattern = 0; pattern < 4; pattern++) {
      for (uint32_t length = 5; length <= 1000; length = length < 70 ? length + 1 : length * 3) {
        Bytes in(length);
        for (uint32_t i = 0; i < length; i++) {
          seed = seed * 1103515245 + 12345;
          const uint8_t random = static_cast<uint8_t>(seed >> 16);
          const uint8_t opcode = (seed >> 28) & 1 ? 0xE8 : 0xE9;
          in[i] = pattern == 0   ? opcode
                  : pattern == 1 ? ((i + 1) % 16 < 2 ? opcode : random)
                  : pattern == 2 ? ((seed >> 26) < 16 ? opcode : operands[(seed >> 20) & 3][i & 3])
                                 : (i + 5 >= length ? opcode : random);
        }
        for (uint32_t fileOffset : {0u, 0x123u, 0x7FFFFFF0u}) {
          Bytes results[2];
          for (bool portable : {false, true}) {
            FilterVm vm;
            vm.EnsureMemory();
            memcpy(vm.memory, in.data(), length);
            memset(vm.memory + length, 0xA5, 64);  // past the area: must stay
            vm.regs[4] = length;
            vm.regs[6] = fileOffset;
            StandardFiltersPortable = portable;
            RunStandardFilter(vm, type);
            StandardFiltersPortable = false;
            results[portable] = Bytes(vm.memory, vm.memory + length + 64);
          }
          ASSERT_EQ(results[0], results[1]) << "type " << type << ", pattern " << pattern << ", length " << length
                                            << ", file offset " << fileOffset;
          ASSERT_EQ(Bytes(results[0].end() - 64, results[0].end()), Bytes(64, 0xA5));
        }
      }
    }
  }
}

// The form chosen for this CPU and the portable one, for every channel count
// up to four groups of lanes and a lone channel more, with per-channel
// sample counts around the first run, the lanes' eight-sample margin and
// later runs, channels one sample longer than others, and weights driven
// to both bounds.
TEST(StandardFilters, AudioAgreesWithTheSampleBySampleForm) {
  constexpr uint32_t longest = 1300;
  std::vector<Bytes> streams;
  for (uint32_t c = 0; c < 33; c++) {
    const int first = c % 7, second = c % 5 == 4 ? 0 : 1 + (c + 3) % 6;
    streams.push_back(DrivenResiduals(first, second, longest, c + 1));
  }
  FilterVm vm;
  vm.EnsureMemory();
  for (uint32_t channels = 1; channels <= 33; channels++) {
    for (uint32_t samples : {1u, 2u, 9u, 10u, 41u, 42u, 74u, 75u, longest - 1}) {
      for (uint32_t extra : {0u, (channels + 1) / 2}) {
        if (extra == channels) continue;
        const uint32_t length = channels * samples + extra;
        Bytes in;
        for (uint32_t c = 0; c < channels; c++) {
          in.insert(in.end(), streams[c].begin(), streams[c].begin() + samples + (c < extra ? 1 : 0));
        }
        const Bytes expected = AudioBySample(in, channels);
        for (bool portable : {false, true}) {
          StandardFiltersPortable = portable;
          memcpy(vm.memory, in.data(), length);
          memset(vm.memory + 2 * length, 0xA5, 64);  // past the output: must stay
          vm.regs[0] = channels;
          vm.regs[4] = length;
          RunStandardFilter(vm, 5);
          StandardFiltersPortable = false;
          ASSERT_EQ(Bytes(vm.memory + length, vm.memory + 2 * length), expected)
              << channels << " channels, " << samples << " samples, " << extra << " longer, portable " << portable;
          ASSERT_EQ(Bytes(vm.memory + 2 * length, vm.memory + 2 * length + 64), Bytes(64, 0xA5)) << channels;
        }
      }
    }
  }
}

TEST(StandardFilters, HostileParametersStayInsideMemory) {
  // Row distances and channel counts from a hostile stream: the filters must
  // neither read nor write outside VM memory nor loop for ever.
  for (uint32_t type : {4u, 5u, 6u}) {
    for (uint32_t r0 : {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000005u, 0xFFFFFFFFu}) {
      FilterVm vm;
      vm.EnsureMemory();
      vm.regs[0] = r0;
      vm.regs[1] = 0xFFFFFFF0u;
      vm.regs[4] = 0x1DFFF;
      RunStandardFilter(vm, type);
    }
  }
}

// ---- Filter blocks in LZ streams ---------------------------------------

bexpack::FilterBlockFields NewProgram(uint32_t coded, const std::string& source, int64_t length, uint32_t start = 0) {
  bexpack::FilterBlockFields block;
  block.number = coded;
  block.start = start;
  block.length = length;
  block.code = Assemble(source);
  return block;
}

Bytes DecodeStream(LzStreamWriter& w, int64_t size) {
  w.EndEntry(false);
  ChunkedPort port(w.Finish());
  LzDecoder decoder(&port);
  decoder.expectedSize = size;
  decoder.Decode(29, false);
  return port.output;
}

Bytes Text(const char* text) { return Bytes(text, text + strlen(text)); }

TEST(FilterBlocks, ProgramRunsOverItsAreaWhenComplete) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("ab");
  // Area of 3 bytes starting 1 byte ahead; the program rewrites its first byte.
  w.Filter(bexpack::EncodeFilterBlock(NewProgram(1, "mov.b [0], 0x58", 3, 1)));
  w.Literals("cdefg");
  EXPECT_EQ(DecodeStream(w, 7), Text("abcXefg"));
}

TEST(FilterBlocks, ReuseCountsAndLastLengths) {
  // Writes R5 and the global use count into the area's first two bytes.
  const char* source = "mov.b [0], r5\nmov r1, [0x3C02C]\nmov.b [1], r1";
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Filter(bexpack::EncodeFilterBlock(NewProgram(1, source, 4)));
  w.Literals("aaaa");
  bexpack::FilterBlockFields again;  // the last program, its last length
  w.Filter(bexpack::EncodeFilterBlock(again));
  w.Literals("bbbb");
  again.number = 1;  // program 0 by number
  w.Filter(bexpack::EncodeFilterBlock(again));
  w.Literals("cccc");
  Bytes expected = {0, 0, 'a', 'a', 1, 1, 'b', 'b', 2, 2, 'c', 'c'};
  EXPECT_EQ(DecodeStream(w, 12), expected);
}

TEST(FilterBlocks, ProgramZeroResetsProgramsAndPendingRuns) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Filter(bexpack::EncodeFilterBlock(NewProgram(1, "mov.b [0], 0x58", 4)));
  w.Literals("ab");
  // Number 0 drops the pending run above; its area passes unchanged.
  w.Filter(bexpack::EncodeFilterBlock(NewProgram(0, "mov.b [1], 0x59", 2)));
  w.Literals("cd");
  EXPECT_EQ(DecodeStream(w, 4), Text("abcY"));
}

TEST(FilterBlocks, RejectedBlocksEndTheEntry) {
  struct Case {
    const char* name;
    bexpack::FilterBlockFields block;
  };
  bexpack::FilterBlockFields unknown;
  unknown.number = 3;  // program 2 of none
  bexpack::FilterBlockFields noProgram;  // the last program, when there is none: a new one without code
  const Case cases[] = {{"unknown program number", unknown}, {"new program without code", noProgram}};
  for (const Case& c : cases) {
    LzStreamWriter w;
    w.Tables(LzTables());
    w.Literals("ab");
    w.Filter(bexpack::EncodeFilterBlock(c.block));
    w.Literals("cd");
    EXPECT_EQ(DecodeStream(w, 4), Text("ab")) << c.name;
  }
}

TEST(FilterBlocks, WorkFarPastTheEntrySizeEndsTheEntry) {
  // Program 0 anew, declaring 64 KB of code in a block of 5 bytes: the rest
  // reads as zeros, which pass the check byte and parse as instructions.
  const std::vector<uint8_t> block = {0x84, 0x00, 0x0B, 0xFF, 0xFC, 0x00};
  for (int count : {3, 200}) {
    LzStreamWriter w;
    w.Tables(LzTables());
    for (int i = 0; i < count; i++) w.Filter(block);
    w.Literals("ab");
    EXPECT_EQ(DecodeStream(w, 2), count == 3 ? Text("ab") : Bytes()) << count << " blocks";
  }
}

TEST(FilterBlocks, ExhaustedBudgetPassesMemoryOnAndDisablesTheProgram) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Filter(bexpack::EncodeFilterBlock(NewProgram(1, "mov.b [0], 0x5A\nloop:\njmp loop", 2)));
  w.Literals("ab");
  w.Filter(bexpack::EncodeFilterBlock(bexpack::FilterBlockFields()));
  w.Literals("cd");
  EXPECT_EQ(DecodeStream(w, 4), Text("Zbcd"));
}

TEST(FilterBlocks, AreaAcrossTheWindowEnd) {
  LzStreamWriter w;
  w.Tables(LzTables());
  Bytes expected;
  w.Literal('q');
  expected.push_back('q');
  while (expected.size() < WindowSize - 2) {
    uint32_t n = std::min<uint32_t>(258, static_cast<uint32_t>(WindowSize - 2 - expected.size()));
    if (n < 3) {
      w.Literal('q');
      expected.push_back('q');
      continue;
    }
    w.LongMatch(n, 1);
    expected.insert(expected.end(), n, 'q');
  }
  // Two bytes before the end and two after it: the program sees them in one piece.
  w.Filter(bexpack::EncodeFilterBlock(NewProgram(1, "mov r0, [0]\nadd r0, 0x01010101\nmov [0], r0", 4)));
  w.Literals("wxyz");
  expected.insert(expected.end(), {'x', 'y', 'z', '{'});
  EXPECT_TRUE(DecodeStream(w, static_cast<int64_t>(expected.size())) == expected);
}

struct ByteSource {
  Bytes bytes;
  size_t pos = 0;
  static int32_t Next(void* context) {
    ByteSource* source = static_cast<ByteSource*>(context);
    return source->pos < source->bytes.size() ? source->bytes[source->pos++] : -1;
  }
};

TEST(FilterBlocks, BlockFromPpmByteSourceIsQueued) {
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Literals("xyz");
  w.EndEntry(false);
  ChunkedPort port(w.Finish());
  LzDecoder decoder(&port);
  ByteSource source{bexpack::EncodeFilterBlock(NewProgram(1, "mov.b [0], 0x51", 3))};
  ASSERT_TRUE(decoder.ReadFilterBlockPpm(&ByteSource::Next, &source));
  EXPECT_EQ(source.pos, source.bytes.size());
  decoder.expectedSize = 3;
  decoder.Decode(29, true);  // solid: the queued run survives into the entry
  EXPECT_EQ(port.output, Text("Qyz"));

  // A source that fails inside the block rejects it.
  ByteSource cut{bexpack::EncodeFilterBlock(NewProgram(1, "mov.b [0], 0x51", 3))};
  cut.bytes.resize(cut.bytes.size() - 1);
  EXPECT_FALSE(decoder.ReadFilterBlockPpm(&ByteSource::Next, &cut));
}

TEST(FilterBlocks, CraftedBytecodeOfStandardLengthAndCrcIsRecognised) {
  // Any program of the E8 filter's length and CRC runs as that filter: here
  // one that would do nothing if it were interpreted.
  Bytes code = Assemble("ret");
  ASSERT_TRUE(bexpack::FitVmCode(&code, 53, 0xAD576887));
  FilterVm vm;
  VmProgram program;
  vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
  ASSERT_EQ(program.instructions.count, 2u);
  EXPECT_EQ(program.instructions[0].operation, OpStandardFilter);
  EXPECT_EQ(program.instructions[0].op1.value, 1u);

  bexpack::FilterBlockFields block;
  block.number = 1;
  block.length = 9;
  block.code = code;
  LzStreamWriter w;
  w.Tables(LzTables());
  w.Filter(bexpack::EncodeFilterBlock(block));
  for (uint8_t b : Bytes{0xE8, 0, 0x10, 0, 0, 1, 2, 3, 4}) w.Literal(b);
  EXPECT_EQ(DecodeStream(w, 9), (Bytes{0xE8, 0xFF, 0x0F, 0, 0, 1, 2, 3, 4}));
}

}  // namespace
