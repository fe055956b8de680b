// Filter blocks, the bytecode parser and the interpreter.
#include "unpack/filter_vm.h"
#include <new>
#include <string.h>
#include "platform/crc32.h"
#include "platform/memory.h"

// Flags per opcode, indexed by opcode number. The low two bits give the operand count that
// ParseProgram reads. ParseProgram and ChooseForms test the OpByteMode, OpIsJump and OpIsCall
// bits.
const uint8_t VmOpcodeFlags[VmOpcodeCount] = {6,  70, 70, 70, 41, 41, 69, 69, 9,  70, 70, 70, 70, 41,
                                              41, 41, 41, 41, 41, 1,  1,  17, 16, 5,  70, 70, 70, 69,
                                              0,  0,  32, 64, 2,  2,  6,  6,  6,  102, 102, 0};

namespace {

// MSB-first reader over a filter block or a program's code. Reads past the
// end give zero bits, so no length field can lead it outside the bytes.
struct CodeReader {
  const uint8_t* data;
  uint32_t size;
  uint32_t bitPos = 0;

  CodeReader(const uint8_t* bytes, uint32_t length) : data(bytes), size(length) {}
  // Bytes at or past `size` read as zero, which is how reads past the end yield zero bits.
  uint32_t Byte(uint32_t i) const { return i < size ? data[i] : 0; }
  bool Inside() const { return (bitPos >> 3) < size; }
  // Assembles three bytes, so a 16-bit window starting at any bit offset 0..7 fits. Example:
  // bitPos 3 shifts the 24-bit word right by 5 and keeps the 16 bits that start 3 bits into the
  // first byte.
  __attribute__((noinline)) uint32_t Peek16() const {
    uint32_t at = bitPos >> 3;
    uint32_t word = Byte(at) << 16 | Byte(at + 1) << 8 | Byte(at + 2);
    return (word >> (8 - (bitPos & 7))) & 0xFFFF;
  }
  void Advance(uint32_t count) {
    // Stops counting far past the end, where every read is zero anyway.
    if (bitPos < 0x80000000u) bitPos += count;
  }
  uint32_t ReadBits(uint32_t count) {  // 1..16
    uint32_t value = Peek16() >> (16 - count);
    Advance(count);
    return value;
  }
  // The number code: 4, 8 (or a negative byte), 16 or 32 bits behind a 2-bit tag.
  __attribute__((noinline)) uint32_t ReadNumber() {
    uint32_t v = Peek16();
    switch (v & 0xC000) {
      case 0:
        Advance(6);
        return (v >> 10) & 15;
      case 0x4000:
        if ((v & 0x3C00) == 0) {
          Advance(14);
          return 0xFFFFFF00u | ((v >> 2) & 0xFF);
        }
        Advance(10);
        return (v >> 6) & 0xFF;
      case 0x8000:
        Advance(2);
        return ReadBits(16);
      default:
        Advance(2);
        uint32_t high = ReadBits(16);
        return high << 16 | ReadBits(16);
    }
  }
};

// A known program is identified by the length and CRC-32 of its code. `type` selects the built-in
// routine that replaces it.
struct StandardFilterCode {
  uint32_t length;
  uint32_t crc;
  uint32_t type;
};
const StandardFilterCode StandardFilters[] = {
    {53, 0xAD576887, 1}, {57, 0x3CD7E57E, 2},  {120, 0x3769893F, 3}, {29, 0x0E06077D, 6},
    {149, 0x1C2C5DC8, 4}, {216, 0xBC85E701, 5}, {40, 0x46B9C560, 7}};

// Records are constructed in MemAlloc memory and must be released with DeleteRecord, which runs
// the destructor before MemFree and ignores null.
template <typename T>
T* NewRecord() {
  return new (MemAlloc(sizeof(T))) T();
}
template <typename T>
void DeleteRecord(T* record) {
  if (record == nullptr) return;
  record->~T();
  MemFree(record);
}

// Decodes one operand from its leading bits. 1 is followed by a 3-bit register. 00 is an
// immediate: 8 bits in byte mode, else a number code. 010 is [register]. 0110 is [register +
// displacement]. 0111 is [displacement], marked with base 8, which BindOperand turns into a zero
// base.
void ReadOperand(CodeReader& in, VmOperand& op, bool byteSized) {
  uint32_t v = in.Peek16();
  if (v & 0x8000) {
    op.kind = OperandRegister;
    op.value = (v >> 12) & 7;
    in.Advance(4);
  } else if ((v & 0x4000) == 0) {
    op.kind = OperandImmediate;
    if (byteSized) {
      op.value = (v >> 6) & 0xFF;
      in.Advance(10);
    } else {
      in.Advance(2);
      op.value = in.ReadNumber();
    }
  } else if ((v & 0x2000) == 0) {  // 010: [R]
    op.kind = OperandMemory;
    op.value = (v >> 10) & 7;
    in.Advance(6);
  } else if ((v & 0x1000) == 0) {  // 0110: [R + displacement]
    op.kind = OperandMemory;
    op.value = (v >> 9) & 7;
    in.Advance(7);
    op.displacement = in.ReadNumber();
  } else {  // 0111: [displacement]; the base is the operand's own zero value
    op.kind = OperandMemory;
    op.value = 8;
    in.Advance(4);
    op.displacement = in.ReadNumber();
  }
}

}  // namespace

// ResetFilters frees the records that the arrays point to. The arrays and both buffers are
// released after it.
FilterVm::~FilterVm() {
  ResetFilters();
  programs.Clear();
  pending.Clear();
  lastLengths.Clear();
  MemFree(memory);
  MemFree(blockBuffer);
}

// Allocated on first use and kept until destruction.
void FilterVm::EnsureMemory() {
  if (memory == nullptr) memory = static_cast<uint8_t*>(MemAlloc(VmMemorySize + 4));
}

uint8_t* FilterVm::BlockBuffer() {
  if (blockBuffer == nullptr) blockBuffer = static_cast<uint8_t*>(MemAlloc(FilterBlockLimit));
  return blockBuffer;
}

// Frees every program and pending run and sets all three counts to 0, keeping the arrays' storage.
// lastProgram returns to 0.
void FilterVm::ResetFilters() {
  for (size_t i = 0; i < programs.count; i++) DeleteRecord(programs[i]);
  for (size_t i = 0; i < pending.count; i++) DeleteRecord(pending[i]);
  programs.count = pending.count = lastLengths.count = 0;
  lastProgram = 0;
}

// Leaves a null slot behind. QueueFilter compacts nulls away before it appends.
void FilterVm::FreePending(size_t index) {
  DeleteRecord(pending[index]);
  pending[index] = nullptr;
}

// Truncates programs and lastLengths to `index`. QueueFilter calls it only for the entry it has
// just appended, which is the last one.
void FilterVm::RemoveProgram(size_t index) {
  DeleteRecord(programs[index]);
  programs.count = index;
  lastLengths.count = index;
}

// Parses one filter block. The block says which program runs (new or reused), where in the window
// the run applies, its length, the start registers, any new program code and extra global bytes.
// The result is one PendingFilter. A rejected block queues nothing.
bool FilterVm::QueueFilter(uint32_t flags, const uint8_t* block, uint32_t size, uint32_t windowPos,
                           uint32_t flushedPos) {
  EnsureMemory();
  lastCodeLength = 0;
  // Reads stop at FilterBlockLimit bytes, whatever `size` says.
  CodeReader in(block, size < FilterBlockLimit ? size : FilterBlockLimit);
  uint32_t number = lastProgram;
  // Flag 0x80 carries an explicit number. 0 resets all programs and selects program 0; any other
  // value selects the program one lower. Without the flag, the last program used is reused.
  if (flags & 0x80) {
    number = in.ReadNumber();
    if (number == 0) {
      ResetFilters();
    } else {
      number--;
    }
  }
  // `number` may equal the count only to define a new program. Anything larger names no program.
  if (number > programs.count || number > lastLengths.count) return false;
  // Runs already done leave empty slots: close them up before appending.
  size_t used = 0;
  for (size_t i = 0; i < pending.count; i++) {
    if (pending[i] != nullptr) pending[used++] = pending[i];
  }
  pending.count = used;
  // With too many unfinished runs the block is rejected; only the compaction has happened by then.
  if (used >= MaxPendingFilters) return false;

  lastProgram = number;
  // A number one past the last program defines a new program, whose code follows later in the
  // block. Reusing a program adds one to its use count, and the run keeps a copy of that count.
  bool isNew = number == programs.count;
  if (isNew) {
    programs.Add(NewRecord<VmProgram>());
    lastLengths.Add(0);
  } else {
    programs[number]->useCount++;
  }
  VmProgram* program = programs[number];
  PendingFilter* filter = NewRecord<PendingFilter>();
  pending.Add(filter);
  filter->program = program;
  filter->useCount = program->useCount;

  uint32_t start = in.ReadNumber();
  if (flags & 0x40) start += 258;
  // The start is relative to the window position, wrapped to 22 bits. Example: window position
  // 0x3FFFF0 with start 0x20 gives 0x10.
  filter->areaStart = (windowPos + start) & 0x3FFFFF;
  // Without flag 0x20 the length repeats this program's previous length.
  filter->areaLength = (flags & 0x20) ? in.ReadNumber() : lastLengths[number];
  // Example: windowPos 60 and flushedPos 100 give a distance of 40, so any start of 40 or more, an
  // area from 100 on, is deferred. Equal positions never defer.
  filter->deferred = windowPos != flushedPos && start >= ((flushedPos - windowPos) & 0x3FFFFF);
  lastLengths[number] = filter->areaLength;

  // Registers 3, 4 and 5 start as the global address, the area length and the use count. Flag 0x10
  // adds a 7-bit mask whose bit i replaces register i with a number read from the block.
  uint32_t* regsAtStart = filter->startRegs;
  regsAtStart[3] = VmGlobalAddress;
  regsAtStart[4] = filter->areaLength;
  regsAtStart[5] = filter->useCount;
  if (flags & 0x10) {
    uint32_t mask = in.ReadBits(7);
    for (uint32_t i = 0; i < 7; i++) {
      if (mask & (1u << i)) regsAtStart[i] = in.ReadNumber();
    }
  }

  if (isNew) {
    uint32_t length = in.ReadNumber();
    // A new program needs a length in 1..0xFFFF. Otherwise both the program slot just appended and
    // its run are removed.
    if (length == 0 || length >= 0x10000) {
      // Neither the program nor its run may survive the rejected block.
      RemoveProgram(number);
      goto reject;
    }
    lastCodeLength = length;
    uint8_t* code = static_cast<uint8_t*>(MemAlloc(length));
    // Past the block's end every byte reads as zero, as the fresh buffer is.
    for (uint32_t i = 0; i < length && in.Inside(); i++) code[i] = static_cast<uint8_t>(in.ReadBits(8));
    // The code is copied out first, so ParseProgram reads it byte-aligned from its own start. The
    // copy is freed afterwards.
    ParseProgram(*program, code, length);
    MemFree(code);
  }

  {
    ByteArray& global = filter->globalBlock;
    // The global block starts with the start registers, with the area length and use count at
    // their fixed offsets. Flag 0x08 appends up to 0xFFFF more bytes.
    global.Grow(VmFixedGlobalSize);
    memcpy(global.data, regsAtStart, sizeof filter->startRegs);
    VmStore32(global.data + GlobalAreaLength, filter->areaLength);
    VmStore32(global.data + GlobalUseCount, filter->useCount);
    if (flags & 0x08) {
      uint32_t extra = in.ReadNumber();
      // An extra length of 0x10000 or more rejects the run. A new program defined by this block
      // stays defined.
      if (extra >= 0x10000) goto reject;
      global.Grow(extra);
      for (uint32_t i = 0; i < extra && in.Inside(); i++) {
        global[VmFixedGlobalSize + i] = static_cast<uint8_t>(in.ReadBits(8));
      }
    }
  }
  return true;

reject:
  // Rejection removes only the run just appended, which is the last pending entry.
  FreePending(pending.count - 1);
  pending.count--;
  return false;
}

// Byte 0 is an XOR check over the remaining bytes, and only code that passes is parsed. Code
// matching a known length and CRC becomes one standard-filter instruction. Other code yields an
// optional constant block, then instructions until the bytes run out. Every program, even one
// failing the check, ends with an appended return.
void FilterVm::ParseProgram(VmProgram& program, const uint8_t* code, uint32_t length) {
  EnsureMemory();
  program.instructions.count = 0;
  program.constBlock.count = 0;
  CodeReader in(code, length);
  uint32_t check = 0;
  // Example: code 0x03, 0x01, 0x02 passes, since 0x01 ^ 0x02 is 0x03.
  for (uint32_t i = 1; i < length; i++) check ^= code[i];
  in.Advance(8);
  if (length > 0 && check == code[0]) {
    uint32_t crc = Crc32Of(code, length);
    const StandardFilterCode* known = nullptr;
    for (const StandardFilterCode& s : StandardFilters) {
      if (s.length == length && s.crc == crc) known = &s;
    }
    if (known != nullptr) {
      program.instructions.Grow(1);
      VmInstruction& filter = program.instructions[0];
      filter.operation = OpStandardFilter;
      filter.op1.kind = filter.op2.kind = OperandNone;
      filter.op1.value = known->type;
    } else {
      if (in.ReadBits(1)) {
        // The stored number is one less than the count, so a stored 0 means one constant byte.
        uint32_t count = in.ReadNumber() + 1;
        for (uint32_t i = 0; i < count && in.Inside(); i++) program.constBlock.Add(static_cast<uint8_t>(in.ReadBits(8)));
      }
      while (in.Inside()) {
        uint32_t number = static_cast<uint32_t>(program.instructions.count);
        // Doubling: growing by a quarter copied a long program's array over
        // and over, most of the time a hostile program took.
        if (number == program.instructions.capacity) program.instructions.Reserve(2 * number + 32);
        program.instructions.Grow(1);
        VmInstruction& op = program.instructions[number];
        // A leading 1 reads 6 bits minus 24, giving 8..39. Otherwise 4 bits give 0..15. Either way
        // the index stays inside VmOpcodeFlags' 40 entries.
        uint32_t opcode = (in.Peek16() & 0x8000) ? in.ReadBits(6) - 24 : in.ReadBits(4);
        uint32_t flags = VmOpcodeFlags[opcode];
        op.operation = opcode;
        // Byte mode is read only for opcodes whose flags allow it.
        op.byteSized = (flags & OpByteMode) && in.ReadBits(1);
        op.op1.kind = op.op2.kind = OperandNone;
        uint32_t operands = flags & 3;
        if (operands > 0) ReadOperand(in, op.op1, op.byteSized);
        if (operands > 1) ReadOperand(in, op.op2, op.byteSized);
        // Immediates 0..7 jump forward 0..7, and 8..15 jump back 8..1. 16..135 jump forward
        // 8..127, and 136..255 jump back 128..9. Example at instruction 20: immediate 10 gives 14,
        // immediate 20 gives 32, and immediate 300 gives absolute 44.
        if (operands == 1 && op.op1.kind == OperandImmediate && (flags & (OpIsJump | OpIsCall))) {
          // Jump targets are relative to this instruction unless 256 or more.
          uint32_t v = op.op1.value;
          if (v >= 256) {
            v -= 256;
          } else {
            if (v >= 136) {
              v -= 264;
            } else if (v >= 16) {
              v -= 8;
            } else if (v >= 8) {
              v -= 16;
            }
            v += number;
          }
          op.op1.value = v;
        }
      }
    }
  }
  // The appended return also ends a program whose code runs past its last instruction.
  size_t last = program.instructions.count;
  program.instructions.Grow(1);
  program.instructions[last].operation = OpReturn;
  program.instructions[last].op1.kind = program.instructions[last].op2.kind = OperandNone;
  // Locations are fixed only now: the array no longer moves.
  for (size_t i = 0; i <= last; i++) {
    BindOperand(program.instructions[i].op1);
    BindOperand(program.instructions[i].op2);
  }
  ChooseForms(program);
}

// Points each operand's cell at what it reads. Register and [register] operands point at a
// register of this VM; every other kind points at the operand's own value. For [displacement] that
// value is zeroed, so the address is the displacement alone.
__attribute__((noinline)) void FilterVm::BindOperand(VmOperand& op) {
  op.cell = &op.value;
  if (op.kind == OperandRegister) {
    op.cell = &regs[op.value];
  } else if (op.kind == OperandMemory) {
    if (op.value < 8) {
      op.cell = &regs[op.value];
    } else {
      op.value = 0;
    }
  }
}

// Gives word-sized instructions whose operands are direct (register or immediate) a dedicated
// handler form. Everything else keeps FormGeneral. It also records which flags each jump tests.
void FilterVm::ChooseForms(VmProgram& program) {
  const size_t count = program.instructions.count;
  for (size_t i = 0; i < count; i++) {
    VmInstruction& op = program.instructions[i];
    const bool direct1 = op.op1.kind != OperandMemory, direct2 = op.op2.kind != OperandMemory;
    const bool words = !op.byteSized;
    uint32_t form = FormGeneral;
    const uint32_t n = op.operation;
    if (n < VmOpcodeCount && (VmOpcodeFlags[n] & OpIsJump)) {
      // Jumps 5, 14, 17 and 18 are taken when their flags are clear; jump
      // itself tests no flag and so always finds them clear.
      static const uint32_t tested[] = {FlagSign, FlagSign, FlagCarry, FlagCarry | FlagZero,
                                        FlagCarry | FlagZero, FlagCarry};
      // Example: OpJumpNotZero tests Z and is taken when Z is clear. OpJump tests no flag, so with
      // jumpWhenClear set it is always taken.
      op.jumpFlags = n <= OpJumpNotZero ? FlagZero : n == OpJump ? 0 : tested[n - OpJumpSign];
      op.jumpWhenClear = n == OpJumpNotZero || n == OpJump || n == OpJumpNotSign || n == OpJumpAbove ||
                         n == OpJumpNotCarry;
      // Only jumps whose target operand is not memory get FormJump, which reads the target
      // straight from the cell.
      if (direct1) form = FormJump;
    }
    switch (n) {
      case OpMove:
        // Register from register is FormMove, register from memory FormLoad, memory from register
        // FormStore. Memory to memory stays general.
        if (words) form = direct1 ? (direct2 ? FormMove : FormLoad) : (direct2 ? FormStore : FormGeneral);
        break;
      case OpMoveZeroExt:
        // The zero-extending move always reads one byte into a word, so it needs no word-size
        // check.
        if (direct1 && !direct2) form = FormLoadByte;
        break;
      case OpCompare:
      case OpAdd:
      case OpSubtract:
        // The form constants follow the opcode order starting at OpCompare, as the handler table's
        // order shows, so each case maps by offset.
        if (words && direct1 && direct2) form = FormCompare + n - OpCompare;
        break;
      case OpXor:
      case OpAnd:
      case OpOr:
      case OpTest:
        if (words && direct1 && direct2) form = FormXor + n - OpXor;
        break;
      case OpIncrement:
      case OpDecrement:
        if (words && direct1) form = FormIncrement + n - OpIncrement;
        break;
      default:
        break;
    }
    op.form = static_cast<uint8_t>(form);
  }
  // The jump of a compare-and-jump keeps its own form for jumps that land on it.
  for (size_t i = 0; i + 1 < count; i++) {
    VmInstruction& op = program.instructions[i];
    if (program.instructions[i + 1].form != FormJump) continue;
    if (op.form == FormCompare) op.form = FormCompareJump;
    if (op.form == FormTest) op.form = FormTestJump;
  }
}

void FilterVm::UseGeneralForms(VmProgram& program) {
  for (size_t i = 0; i < program.instructions.count; i++) program.instructions[i].form = FormGeneral;
}

// Copies into VM memory, clipped at VmMemorySize. memmove allows a source that already lies inside
// VM memory, and a source already at the target is left alone.
void FilterVm::LoadVmMemory(uint32_t address, const uint8_t* data, uint32_t length) {
  if (address >= VmMemorySize || data == memory + address) return;
  uint32_t room = VmMemorySize - address;
  memmove(memory + address, data, length < room ? length : room);
}

void FilterVm::RunFilter(PendingFilter& filter, int64_t producedSize, const uint8_t** output,
                         uint32_t* outputLength) {
  // Register 6 and the global block get the low 32 bits of the bytes produced so far. The high
  // half goes only into the global block.
  uint32_t offsetLow = static_cast<uint32_t>(producedSize);
  filter.startRegs[6] = offsetLow;
  ByteArray& global = filter.globalBlock;
  VmStore32(global.data + GlobalOffsetLow, offsetLow);
  VmStore32(global.data + GlobalOffsetHigh, static_cast<uint32_t>(static_cast<uint64_t>(producedSize) >> 32));
  memcpy(regs, filter.startRegs, sizeof filter.startRegs);
  // Register 7 is the stack pointer and starts at the top of VM memory. A return made with it at
  // VmMemorySize or above ends the program normally.
  regs[7] = VmMemorySize;
  flagWord = 0;
  // Globals are cut to VmGlobalSize. Constants follow right after them, cut to the space left.
  size_t globalBytes = global.count < VmGlobalSize ? global.count : VmGlobalSize;
  memcpy(memory + VmGlobalAddress, global.data, globalBytes);
  VmProgram& program = *filter.program;
  size_t constBytes = program.constBlock.count;
  // A constant block of VmGlobalSize bytes or more is not copied at all.
  if (constBytes > 0 && constBytes < VmGlobalSize) {
    if (constBytes > VmGlobalSize - globalBytes) constBytes = VmGlobalSize - globalBytes;
    memcpy(memory + VmGlobalAddress + globalBytes, program.constBlock.data, constBytes);
  }
  // A program that ran out of budget does nothing at its later uses.
  if (!Execute(program)) {
    // A plain return under FormGeneral as instruction 0 makes every later run end at once.
    program.instructions[0].operation = OpReturn;
    program.instructions[0].form = FormGeneral;
  }
  // The output area is read from the global block after the run and masked to VM addresses. An
  // area reaching VmMemorySize or beyond yields zero bytes.
  uint32_t length = VmLoad32(memory + VmGlobalAddress + GlobalAreaLength) & VmAddressMask;
  uint32_t at = VmLoad32(memory + VmGlobalAddress + GlobalOutputAddress) & VmAddressMask;
  if (at + length < VmMemorySize) {
    *output = memory + at;
    *outputLength = length;
  } else {
    *output = memory;
    *outputLength = 0;
  }
}

namespace {

inline uint32_t Get(const uint8_t* at, bool byteSized) { return byteSized ? *at : VmLoad32(at); }
inline void Put(uint8_t* at, uint32_t value, bool byteSized) {
  if (byteSized) {
    *at = static_cast<uint8_t>(value);
  } else {
    VmStore32(at, value);
  }
}
// The base cell plus the displacement, wrapped by VmAddressMask. For [displacement] the base cell
// holds 0.
inline uint8_t* Address(const VmOperand& op, uint8_t* mem) {
  return mem + ((*op.cell + op.displacement) & VmAddressMask);
}
// Register and immediate operands point at their cell, so a write to an immediate changes only the
// instruction's own copy.
inline uint8_t* Locate(const VmOperand& op, uint8_t* mem) {
  return op.kind == OperandMemory ? Address(op, mem) : reinterpret_cast<uint8_t*>(op.cell);
}
// Flags of a result: exactly Z when it is 0, else its sign and the carry.
inline uint32_t ResultFlags(uint32_t r, uint32_t carry) { return r == 0 ? FlagZero : (r & FlagSign) | carry; }
// Taken when jumpWhenClear is set and all tested flags are clear, or when it is unset and some
// tested flag is set.
inline bool Taken(const VmInstruction& op, uint32_t flags) { return ((flags & op.jumpFlags) == 0) == op.jumpWhenClear; }

}  // namespace

// Each form ends by jumping straight to the next instruction's handler, so
// every handler has a dispatch of its own that the branch predictor can learn.
// The general form reads both operands and stores a result in one place: one
// copy of the byte-mode handling covers every instruction.
bool FilterVm::Execute(VmProgram& program) {
  // Indexed by form, so its order matches the form constants that ChooseForms assigns.
  static const void* const handlers[] = {&&general, &&move,      &&load,        &&storeWord,     &&loadByte, &&compare,
                                         &&add,     &&subtract,  &&exclusiveOr, &&bitAnd,    &&bitOr,    &&test,
                                         &&increment, &&decrement, &&jumpIf,      &&compareJump, &&testJump};
  const VmInstruction* const code = program.instructions.data;
  const uint32_t count = static_cast<uint32_t>(program.instructions.count);
  uint8_t* const mem = memory;
  // Each instruction costs one unit. The budget is checked only at transfers of control and
  // returns, so straight-line code runs to its end first.
  int32_t remaining = budget;
  // The flags live in a local: stores to VM memory may alias any member, so
  // a member would be reloaded after every one.
  uint32_t fw = flagWord;
  const VmInstruction* op = code;
  uint32_t x, y, r, target;
#define VM_NEXT(n)              \
  do {                          \
    op += (n);                  \
    goto* handlers[op->form];   \
  } while (0)
#define VM_OPERANDS       \
  remaining--;               \
  x = *op->op1.cell;      \
  y = *op->op2.cell
  VM_NEXT(0);

move:
  remaining--;
  *op->op1.cell = *op->op2.cell;
  VM_NEXT(1);
load:
  remaining--;
  *op->op1.cell = VmLoad32(Address(op->op2, mem));
  VM_NEXT(1);
storeWord:
  remaining--;
  VmStore32(Address(op->op1, mem), *op->op2.cell);
  VM_NEXT(1);
loadByte:
  remaining--;
  *op->op1.cell = *Address(op->op2, mem);
  VM_NEXT(1);
compare:
  VM_OPERANDS;
  // Carry is the borrow of x - y. Example: 3 compared with 5 sets sign and carry.
  fw = ResultFlags(x - y, y > x);
  VM_NEXT(1);
add:
  VM_OPERANDS;
  r = x + y;
  // r < x detects unsigned wrap. Example: 0xFFFFFFFF + 2 gives 1, which is below x, so carry is
  // set.
  fw = ResultFlags(r, r < x);
  *op->op1.cell = r;
  VM_NEXT(1);
subtract:
  VM_OPERANDS;
  r = x - y;
  fw = ResultFlags(r, y > x);
  *op->op1.cell = r;
  VM_NEXT(1);
exclusiveOr:
  VM_OPERANDS;
  r = x ^ y;
  fw = ResultFlags(r, 0);
  *op->op1.cell = r;
  VM_NEXT(1);
bitAnd:
  VM_OPERANDS;
  r = x & y;
  fw = ResultFlags(r, 0);
  *op->op1.cell = r;
  VM_NEXT(1);
bitOr:
  VM_OPERANDS;
  r = x | y;
  fw = ResultFlags(r, 0);
  *op->op1.cell = r;
  VM_NEXT(1);
test:
  VM_OPERANDS;
  fw = ResultFlags(x & y, 0);
  VM_NEXT(1);
increment:
  remaining--;
  r = *op->op1.cell + 1;
  fw = ResultFlags(r, 0);
  *op->op1.cell = r;
  VM_NEXT(1);
decrement:
  remaining--;
  r = *op->op1.cell - 1;
  fw = ResultFlags(r, 0);
  *op->op1.cell = r;
  VM_NEXT(1);
jumpIf:
  remaining--;
  // Not taken falls through. When taken, the target comes from the jump's cell as an absolute
  // index, after ParseProgram's conversion.
  if (!Taken(*op, fw)) VM_NEXT(1);
  target = *op->op1.cell;
  goto transfer;
compareJump:
  VM_OPERANDS;
  fw = ResultFlags(x - y, y > x);
  goto pairedJump;
testJump:
  VM_OPERANDS;
  fw = ResultFlags(x & y, 0);
pairedJump:
  // A second unit pays for the jump itself.
  remaining--;
  // op[1] is the jump. When it is not taken, both instructions are skipped.
  if (!Taken(op[1], fw)) VM_NEXT(2);
  target = *op[1].op1.cell;
  goto transfer;

// Covers everything without a dedicated form. Both operands are located and read at the byteSized
// width before the switch, even for one-operand instructions, whose second operand reads its own
// value.
general : {
  uint8_t* a = Locate(op->op1, mem);
  uint8_t* b = Locate(op->op2, mem);
  const bool bytes = op->byteSized;
  x = Get(a, bytes);
  y = Get(b, bytes);
  // The flags from before this instruction, used by push-flags, carry-in and the jumps.
  const uint32_t flags = fw;
  remaining--;
  switch (op->operation) {
    case OpMove:
      r = y;
      goto store;
    case OpCompare:
      fw = ResultFlags(x - y, y > x);
      break;
    case OpAdd:
      r = x + y;
      fw = ResultFlags(r, r < x);
      goto store;
    case OpSubtract:
      r = x - y;
      fw = ResultFlags(r, y > x);
      goto store;
    case OpIncrement:
      r = x + 1;
      fw = ResultFlags(r, 0);
      goto store;
    case OpDecrement:
      r = x - 1;
      fw = ResultFlags(r, 0);
      goto store;
    case OpXor:
      r = x ^ y;
      goto logic;
    case OpAnd:
      r = x & y;
      goto logic;
    case OpOr:
      r = x | y;
      goto logic;
    case OpTest:
      fw = ResultFlags(x & y, 0);
      break;
    case OpPush:
      // Stack accesses are masked to VM memory, but register 7 itself is not masked.
      regs[7] -= 4;
      VmStore32(mem + (regs[7] & VmAddressMask), VmLoad32(a));
      break;
    case OpPop:
      VmStore32(a, VmLoad32(mem + (regs[7] & VmAddressMask)));
      regs[7] += 4;
      break;
    case OpCall:
      regs[7] -= 4;
      // The return address is the index of the next instruction.
      VmStore32(mem + (regs[7] & VmAddressMask), static_cast<uint32_t>(op - code) + 1);
      goto jump;
    case OpReturn:
      // A return with the stack pointer at or above VmMemorySize ends the program, as does a
      // return address past the last instruction.
      if (regs[7] >= VmMemorySize) return flagWord = fw, true;
      target = VmLoad32(mem + (regs[7] & VmAddressMask));
      if (target >= count) return flagWord = fw, true;
      if (remaining <= 0) return flagWord = fw, false;
      regs[7] += 4;
      op = code + target;
      VM_NEXT(0);
    case OpNot:
      r = ~x;
      goto store;
    case OpShiftLeft:
    case OpShiftRight:
    case OpShiftRightArith: {
      uint32_t n = y & 31, carry;
      if (op->operation == OpShiftLeft) {
        r = x << n;
        // Carry is the last bit shifted out. Example: 0x80000001 shifted left by 1 gives carry 1.
        carry = (x << ((n - 1) & 31)) >> 31;
      } else {
        r = op->operation == OpShiftRight ? x >> n : static_cast<uint32_t>(static_cast<int32_t>(x) >> n);
        carry = (x >> ((n - 1) & 31)) & 1;
      }
      fw = ResultFlags(r, carry) | carry;  // a zero result keeps the carry
      goto store;
    }
    case OpNegate:
      r = 0 - x;
      // Carry is set for any non-zero operand.
      fw = ResultFlags(r, r != 0);
      goto store;
    case OpPushAll:
      // Pushes registers 0..7 below the stack pointer: register 0 lands highest and register 7's
      // old value lowest.
      for (uint32_t i = 0; i < 8; i++) VmStore32(mem + ((regs[7] - 4 - 4 * i) & VmAddressMask), regs[i]);
      regs[7] -= 32;
      break;
    case OpPopAll: {
      uint32_t from = regs[7];
      // Reads back in reverse. Register 7 receives the value it had at push-all, which undoes the
      // 32-byte drop.
      for (uint32_t i = 0; i < 8; i++) regs[7 - i] = VmLoad32(mem + ((from + 4 * i) & VmAddressMask));
      break;
    }
    case OpPushFlags:
      regs[7] -= 4;
      VmStore32(mem + (regs[7] & VmAddressMask), flags);
      break;
    case OpPopFlags:
      fw = VmLoad32(mem + (regs[7] & VmAddressMask));
      regs[7] += 4;
      break;
    case OpMoveZeroExt:
      // Reads one byte from the second operand and stores a full word into the first, whatever
      // byteSized says.
      VmStore32(a, *b);
      break;
    case OpMoveSignExt:
      VmStore32(a, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*b))));
      break;
    case OpExchange:
      Put(a, y, bytes);
      Put(b, x, bytes);
      break;
    case OpMultiply:
      r = x * y;
      goto store;
    case OpDivide:
      // Division by zero leaves the destination and the flags unchanged.
      if (y == 0) break;
      r = x / y;
      goto store;
    case OpAddCarry: {
      uint32_t c = flags & FlagCarry;
      r = x + y + c;
      // With carry in, r == x means y + 1 wrapped to 0, that is, y was 0xFFFFFFFF.
      fw = ResultFlags(r, r < x || (r == x && c));
      goto store;
    }
    case OpSubtractBorrow: {
      uint32_t c = flags & FlagCarry;
      r = x - y - c;
      fw = ResultFlags(r, r > x || (r == x && c));
      goto store;
    }
    case OpStandardFilter:
      RunStandardFilter(*this, op->op1.value);
      break;
    default:  // the jumps, and no operation, which is never taken
      if (Taken(*op, flags)) goto jump;
      break;
  }
  VM_NEXT(1);
logic:
  fw = ResultFlags(r, 0);
store:
  Put(a, r, bytes);
  VM_NEXT(1);
// Calls and taken jumps in the general form read their target as a word from operand 1's location.
jump:
  target = VmLoad32(a);
}

transfer:
  // A target at or past the instruction count, including a wrapped backward one, ends the program
  // normally. Otherwise the budget is checked before the jump.
  if (target >= count) return flagWord = fw, true;
  if (remaining <= 0) return flagWord = fw, false;
  op = code + target;
  VM_NEXT(0);
#undef VM_NEXT
#undef VM_OPERANDS
}
