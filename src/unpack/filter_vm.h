// Filter programs carried by the compressed stream: the bytecode parser, the
// register machine that runs a program over a stretch of output in its own
// 256 KB memory, the programs and the queue of pending runs. The LZ decoder
// queues runs as it meets filter blocks and runs them as areas complete.
#pragma once
#include <stdint.h>
#include <string.h>
#include "platform/arrays.h"

// The memory map is part of the stream format: programs rely on it.
constexpr uint32_t VmMemorySize = 0x40000;
constexpr uint32_t VmAddressMask = VmMemorySize - 1;
constexpr uint32_t VmGlobalAddress = 0x3C000;   // fixed global block, then extra globals and constants
constexpr uint32_t VmGlobalSize = 0x2000;
constexpr uint32_t VmFixedGlobalSize = 0x40;
// Offsets of the fixed global block's words.
constexpr uint32_t GlobalAreaLength = 0x1C;     // in: area length; out: output length
constexpr uint32_t GlobalOutputAddress = 0x20;  // out: output address
constexpr uint32_t GlobalOffsetLow = 0x24;      // bytes of the entry produced before the area
constexpr uint32_t GlobalOffsetHigh = 0x28;
constexpr uint32_t GlobalUseCount = 0x2C;

// Fuzz builds lower it: a looping program would otherwise hold one input
// for seconds, and the budget's end is reached the same way at any size.
#ifndef BEX_VM_INSTRUCTION_BUDGET
#define BEX_VM_INSTRUCTION_BUDGET 25000000
#endif
constexpr uint32_t VmInstructionBudget = BEX_VM_INSTRUCTION_BUDGET;
// Bytes of a filter block that are kept; the rest of a longer block is skipped.
constexpr uint32_t FilterBlockLimit = 32768;
// Pending runs beyond this many reject the block: placing a run walks the
// whole list, so an unbounded list would make hostile streams quadratic.
constexpr uint32_t MaxPendingFilters = 8192;

enum VmOpcode : uint32_t {
  OpMove, OpCompare, OpAdd, OpSubtract, OpJumpZero, OpJumpNotZero, OpIncrement, OpDecrement,
  OpJump, OpXor, OpAnd, OpOr, OpTest, OpJumpSign, OpJumpNotSign, OpJumpCarry,
  OpJumpBelowEqual, OpJumpAbove, OpJumpNotCarry, OpPush, OpPop, OpCall, OpReturn, OpNot,
  OpShiftLeft, OpShiftRight, OpShiftRightArith, OpNegate, OpPushAll, OpPopAll, OpPushFlags, OpPopFlags,
  OpMoveZeroExt, OpMoveSignExt, OpExchange, OpMultiply, OpDivide, OpAddCarry, OpSubtractBorrow, OpNop,
  OpStandardFilter,
  VmOpcodeCount = OpStandardFilter
};

// Parser table per opcode: operand count in bits 0..1 and the flags below.
constexpr uint32_t OpByteMode = 0x04, OpIsJump = 0x08, OpIsCall = 0x10;
extern const uint8_t VmOpcodeFlags[VmOpcodeCount];

constexpr uint32_t FlagCarry = 1, FlagZero = 2, FlagSign = 0x80000000u;

enum VmOperandKind : uint32_t { OperandRegister, OperandImmediate, OperandMemory, OperandNone };

// A register or immediate operand's location is its cell: the register, or
// the operand's own value field. A memory operand addresses VM memory at
// (*cell + displacement) & VmAddressMask, its cell being the base register or
// a zero word. Kind and value are what the stream said.
struct VmOperand {
  uint32_t kind;
  uint32_t value;         // register number, immediate, or the standard filter type
  uint32_t displacement;  // memory operands
  uint32_t* cell;
};

// How the interpreter runs an instruction, chosen once when the program is
// parsed: the common 32-bit instructions on registers and immediates get
// handlers of their own, a compare or test followed by a conditional jump
// runs as one step, and everything else goes through the general form.
enum VmForm : uint8_t {
  FormGeneral, FormMove, FormLoad, FormStore, FormLoadByte, FormCompare, FormAdd, FormSubtract,
  FormXor, FormAnd, FormOr, FormTest, FormIncrement, FormDecrement, FormJump, FormCompareJump,
  FormTestJump
};

struct VmInstruction {
  uint32_t operation;
  bool byteSized;
  uint8_t form;
  // Jumps are taken when (flags & jumpFlags) is 0 if jumpWhenClear, else when
  // it is not; other instructions leave both 0, which is never taken.
  bool jumpWhenClear;
  uint32_t jumpFlags;
  VmOperand op1, op2;
};

struct VmProgram {
  GrowArray<VmInstruction> instructions;  // ends with a return
  ByteArray constBlock;                   // constant data from the bytecode
  uint32_t useCount;                      // uses after the first
};

struct PendingFilter {
  uint32_t areaStart;   // window position of the area
  uint32_t areaLength;
  uint32_t useCount;    // the program's count when queued
  bool deferred;        // starts in the window's next lap: the next flush skips it
  VmProgram* program;   // shared, not owned
  uint32_t startRegs[7];
  ByteArray globalBlock;  // the fixed block plus extra global data
};

class FilterVm {
 public:
  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Decodes one filter block of `size` bytes (at most FilterBlockLimit) for
  // a decoder at windowPos / flushedPos. False rejects it: decoding ends.
  bool QueueFilter(uint32_t flags, const uint8_t* block, uint32_t size, uint32_t windowPos,
                   uint32_t flushedPos);
  // The code length the last queued block declared for its new program (0
  // when it defined none). Past the block's end the code reads as zeros, so
  // a few bytes can ask for 64 KB of parsing: the decoder counts it.
  uint32_t lastCodeLength = 0;
  void ResetFilters();
  // A buffer of FilterBlockLimit bytes for the block being read.
  uint8_t* BlockBuffer();

  void LoadVmMemory(uint32_t address, const uint8_t* data, uint32_t length);
  // Runs a pending run's program over what LoadVmMemory put at address 0;
  // producedSize is the count of the entry's bytes before the area.
  void RunFilter(PendingFilter& filter, int64_t producedSize, const uint8_t** output,
                 uint32_t* outputLength);
  void FreePending(size_t index);

  // The parser and interpreter on their own (tests, fuzzing).
  void ParseProgram(VmProgram& program, const uint8_t* code, uint32_t length);
  bool Execute(VmProgram& program);
  // Chooses each instruction's form; the general form is what the others
  // must match.
  static void ChooseForms(VmProgram& program);
  static void UseGeneralForms(VmProgram& program);
  void EnsureMemory();

  uint8_t* memory = nullptr;  // VmMemorySize + 4 bytes once a filter was queued
  int32_t budget = VmInstructionBudget;  // instructions a run may take; smaller only in tests
  uint32_t regs[8] = {};      // R7 is the stack pointer
  uint32_t flagWord = 0;

  GrowArray<VmProgram*> programs;        // index = program number
  GrowArray<PendingFilter*> pending;     // in stream order, with empty slots
  GrowArray<uint32_t> lastLengths;       // the last area length of each program
  uint32_t lastProgram = 0;

 private:
  void RemoveProgram(size_t index);
  void BindOperand(VmOperand& op);
  uint8_t* blockBuffer = nullptr;
};

// The native forms of the seven recognised programs, on the VM's state.
void RunStandardFilter(FilterVm& vm, uint32_t type);
// Tests set this to run the forms every CPU has in place of those chosen
// for the CPU at hand.
extern bool StandardFiltersPortable;

// VM memory is little-endian, as are the hosts (see bit_reader.h).
inline uint32_t VmLoad32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}
inline void VmStore32(uint8_t* at, uint32_t value) { memcpy(at, &value, sizeof value); }
