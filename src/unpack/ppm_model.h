// The order-n context model of PPM blocks (variant H: binary contexts, SEE,
// escape masking) over its own memory block of 12-byte units, with the
// carryless range decoder that drives it. The archive writer drives the same
// model with a range encoder, so everything but the decoding itself is
// shared and the two cannot drift apart.
//
// Contexts and states overlap in memory (a one-symbol context keeps its
// state inside itself), so every file that touches them is compiled with
// -fno-strict-aliasing.
#pragma once
#include <stdint.h>
#include <string.h>
#include "unpack/bit_reader.h"

constexpr uint32_t PpmUnitSize = 12;
constexpr uint32_t PpmIndexCount = 38;  // unit-count classes of the allocator
constexpr uint32_t PpmMaxOrder = 64;
constexpr uint32_t PpmMaxFreq = 124;
constexpr uint32_t PpmIntervalBits = 7;
constexpr uint32_t PpmPeriodBits = 7;
constexpr uint32_t PpmTotalBits = PpmIntervalBits + PpmPeriodBits;
constexpr uint32_t PpmBinScale = 1u << PpmTotalBits;
constexpr uint32_t PpmRangeTop = 1u << 24;
constexpr uint32_t PpmRangeBottom = 1u << 15;
// The most range-coder bytes one decoded byte can take: each coding step
// normalises with at most 6 bytes, and one byte takes at most one step per
// context order plus the order-0 and first steps.
constexpr int32_t PpmMaxBytesPerSymbol = 6 * (PpmMaxOrder + 2);
// How DecodeBytes stops short of an escape byte or a corrupt stream.
constexpr int32_t PpmRunFull = -2;
constexpr int32_t PpmRunInput = -3;

// One symbol of a context: 6 bytes, so three fit in two units.
struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint16_t successorLow;   // successor context (or raw text position), low half
  uint16_t successorHigh;  // and high half: offsets past 64 KB in 2-byte alignment
  uint32_t Successor() const { return successorLow | static_cast<uint32_t>(successorHigh) << 16; }
  void SetSuccessor(uint32_t ref) {
    successorLow = static_cast<uint16_t>(ref);
    successorHigh = static_cast<uint16_t>(ref >> 16);
  }
};

// One context: a unit. With one symbol the state sits at summFreq's place.
struct PpmContext {
  uint16_t numStats;  // symbols seen in this context
  uint16_t summFreq;  // total frequency, escape included
  uint32_t stats;     // the state array (numStats > 1)
  uint32_t suffix;    // the context one order shorter, 0 for order 0
  PpmState* OneState() { return reinterpret_cast<PpmState*>(&summFreq); }
};

// Secondary escape estimation: an adaptive escape frequency per class.
struct PpmSee {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
  uint32_t Mean() {
    uint32_t mean = static_cast<uint32_t>(summ >> shift);
    summ = static_cast<uint16_t>(summ - mean);
    return mean + (mean == 0);
  }
  void Update() {
    if (shift < PpmPeriodBits && --count == 0) {
      summ = static_cast<uint16_t>(summ + summ);
      count = static_cast<uint8_t>(3 << shift++);
    }
  }
};

// The model's memory: one block of sizeMb megabytes. Text grows upwards from
// the start; units are served from both ends of the area above it and kept
// in free lists by size class. References are byte offsets into the block,
// so 0 is "none" (no object starts at offset 0) and states stay 6 bytes on
// every host.
struct UnitAllocator {
  uint8_t* heap = nullptr;  // the block; owned
  uint32_t sizeMb = 0;      // 0 = no block
  uint32_t size = 0;        // sizeMb megabytes
  uint32_t heapEnd = 0;     // end of whole units: no object lies above it
  uint32_t text = 0;        // next text byte
  uint32_t unitsStart = 0;  // start of the unit area (moves down into text when short)
  uint32_t loUnit = 0;      // next free unit from below
  uint32_t hiUnit = 0;      // end of free units from above
  uint32_t glueCount = 0;   // free-list runs left before the blocks are glued again
  uint32_t freeList[PpmIndexCount] = {};
  uint8_t indexToUnits[PpmIndexCount];
  uint8_t unitsToIndex[128];

  UnitAllocator();
  ~UnitAllocator();
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // Keeps the block when the size is unchanged; a failed allocation is fatal.
  void Start(uint32_t megabytes);
  void Stop();
  void Init();

  uint8_t* At(uint32_t ref) const { return heap + ref; }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - heap); }
  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);
  uint32_t ExpandUnits(uint32_t old, uint32_t oldUnits);
  uint32_t ShrinkUnits(uint32_t old, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t ref, uint32_t units) { InsertNode(ref, unitsToIndex[units - 1]); }

 private:
  void InsertNode(uint32_t ref, uint32_t index);
  uint32_t RemoveNode(uint32_t index);
  void SplitBlock(uint32_t ref, uint32_t oldIndex, uint32_t newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(uint32_t index);
};

// Set to decode with the portable code only, where a faster form for the
// CPU exists: for tests and benchmarks.
extern bool PpmModelPortable;

class PpmModel {
 public:
  PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a block header at input.bytePos (flags, memory and escape bytes,
  // then the four initial code bytes) and restarts the model when it asks.
  // True when the model is ready to decode.
  bool StartPpmBlock(BitReader& input, uint32_t& escape);
  // The next byte, or -1 for a corrupt stream. Takes at most
  // PpmMaxBytesPerSymbol bytes from input.buffer without any bounds check.
  int32_t DecodeByte(BitReader& input);
  // Decodes bytes into out[at], advancing at within outMask, until `count`
  // are written (PpmRunFull), the byte `escape` is decoded (returned, not
  // written), the input position has passed inputLimit before a byte
  // (PpmRunInput), or the stream is corrupt (-1). Each byte takes at most
  // PpmMaxBytesPerSymbol bytes from input.buffer without a bounds check.
  int32_t DecodeBytes(BitReader& input, int32_t inputLimit, uint8_t* out, uint32_t outMask, uint32_t& at,
                      uint32_t& count, uint32_t escape);

  // Restarts the model at `order` (2..64) in `megabytes` of memory.
  void Restart(uint32_t order, uint32_t megabytes) {
    allocator.Start(megabytes);
    orderLimit = order;
    escCount = 1;
    RestartModel();
  }
  bool HasMemory() const { return allocator.sizeMb != 0; }
  void ReleaseMemory() { allocator.Stop(); minContext = 0; }

  // ---- The model, shared with the encoder ----
  PpmContext* Ctx(uint32_t ref) const { return reinterpret_cast<PpmContext*>(allocator.At(ref)); }
  PpmState* Stats(const PpmContext* c) const { return reinterpret_cast<PpmState*>(allocator.At(c->stats)); }
  // The binary-context probability for the current one-symbol context.
  uint16_t* BinaryProbability(PpmContext* c) {
    PpmState* s = c->OneState();
    hiBitsFlag = hb2Flag[foundState->symbol];
    return &binSumm[s->freq - 1][prevSuccess + ns2BsIndex[Ctx(c->suffix)->numStats - 1] + hiBitsFlag +
                                 2 * hb2Flag[s->symbol] + ((runLength >> 26) & 0x20)];
  }
  // The SEE class of a masked context with `unmasked` symbols left; sets *scale.
  PpmSee* EscapeEstimate(PpmContext* c, uint32_t unmasked, uint32_t* scale) {
    if (c->numStats == 256) {
      *scale = 1;
      return &dummySee;
    }
    PpmSee* see = &see2[ns2Index[unmasked - 1]][(static_cast<int32_t>(unmasked) < Ctx(c->suffix)->numStats - c->numStats) +
                                                 2 * (c->summFreq < 11 * c->numStats) +
                                                 4 * (numMasked > unmasked) + hiBitsFlag];
    *scale = see->Mean();
    return see;
  }
  void BinarySuccess(PpmState* s, uint16_t* probability) {
    foundState = s;
    s->freq = static_cast<uint8_t>(s->freq + (s->freq < 128));
    *probability = static_cast<uint16_t>(*probability + (1 << PpmIntervalBits) - ((*probability + 32) >> 7));
    prevSuccess = 1;
    runLength++;
  }
  void BinaryEscape(PpmState* s, uint16_t* probability) {
    *probability = static_cast<uint16_t>(*probability - ((*probability + 32) >> 7));
    initEsc = ExpEscape(*probability >> 10);
    numMasked = 1;
    charMask[s->symbol] = escCount;
    prevSuccess = 0;
    foundState = nullptr;
  }
  // The first symbol of a multi-symbol context was coded.
  void FirstSuccess(PpmContext* c, PpmState* s) {
    prevSuccess = 2 * s->freq > c->summFreq;
    runLength += prevSuccess;
    foundState = s;
    s->freq = static_cast<uint8_t>(s->freq + 4);
    c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    if (s->freq > PpmMaxFreq) Rescale();
  }
  // A later symbol of the first context tried.
  void LaterSuccess(PpmContext* c, PpmState* s) {
    prevSuccess = 0;
    foundState = s;
    s->freq = static_cast<uint8_t>(s->freq + 4);
    c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    if (s[0].freq > s[-1].freq) {
      Swap(s[0], s[-1]);
      foundState = --s;
      if (s->freq > PpmMaxFreq) Rescale();
    }
  }
  // Every symbol of the first context was excluded.
  void FirstEscape(PpmContext* c) {
    hiBitsFlag = hb2Flag[foundState->symbol];
    const PpmState* s = Stats(c);
    // The mask stores may alias the context: its fields are read once.
    const uint32_t n = c->numStats;
    const uint8_t generation = escCount;
    for (uint32_t i = 0; i < n; i++) charMask[s[i].symbol] = generation;
    numMasked = n;
    prevSuccess = 0;
    foundState = nullptr;
  }
  // A symbol was found in a masked context.
  void MaskedSuccess(PpmContext* c, PpmState* s, PpmSee* see) {
    see->Update();
    foundState = s;
    s->freq = static_cast<uint8_t>(s->freq + 4);
    c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    if (s->freq > PpmMaxFreq) Rescale();
    escCount++;
    runLength = initRunLength;
  }
  // After the symbol: on to its successor, or grow the model.
  void NextContext() {
    uint32_t successor = foundState->Successor();
    if (orderFall == 0 && successor > allocator.text) {
      minContext = maxContext = successor;
    } else {
      UpdateModel();
      if (escCount == 0) ClearMask();
    }
  }
  void ClearMask() {
    escCount = 1;
    memset(charMask, 0, sizeof charMask);
  }
  static uint8_t ExpEscape(uint32_t i) {
    static const uint8_t table[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    return table[i];
  }
  static void Swap(PpmState& a, PpmState& b) {
    PpmState t = a;
    a = b;
    b = t;
  }

  UnitAllocator allocator;        // the model's memory
  uint32_t orderLimit = 0;        // maximum context order, 2..64
  uint32_t rangeLow = 0;          // range decoder: bottom of the interval
  uint32_t rangeCode = 0;         // range decoder: the code bytes read so far
  uint32_t rangeWidth = 0;        // range decoder: width of the interval

  uint32_t minContext = 0;        // context being coded in; 0 = no model
  uint32_t maxContext = 0;        // longest context of the current position
  PpmState* foundState = nullptr; // state of the last symbol, null after an escape
  int32_t orderFall = 0;          // orders the current context lies below the longest
  int32_t runLength = 0;          // run of binary-context hits (negative start)
  int32_t initRunLength = 0;      // its starting value
  uint32_t numMasked = 0;         // symbols excluded in the escape chain
  uint32_t prevSuccess = 0;       // the last symbol was the likely one
  uint32_t hiBitsFlag = 0;        // 8 when the previous symbol had bit 6 or 7 set
  uint32_t initEsc = 0;           // escape frequency for contexts that grow from one symbol
  uint8_t escCount = 0;           // mask generation; 0 after wrap clears the mask
  uint8_t charMask[256];          // symbol -> generation that excluded it
  uint8_t ns2Index[256];          // symbol count -> SEE row
  uint8_t ns2BsIndex[256];        // suffix symbol count -> binary column offset
  uint8_t hb2Flag[256];           // 0 below 0x40, 8 from there
  uint16_t binSumm[128][64];      // binary-context probabilities
  PpmSee see2[25][16];            // SEE classes
  PpmSee dummySee;                // the order-0 context's fixed estimate

 private:
  void RestartModel();
  void Rescale();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, PpmState* suffixState);
  template <typename RefCheck>
  bool DecodeMasked(uint32_t& low, uint32_t code, uint32_t& range, RefCheck bad);
};
