// The PPM model: its allocator, the model updates shared with the encoder,
// the block header and the decoding of one byte.
#include "unpack/ppm_model.h"
#include <string.h>
#include "platform/memory.h"
#include "unpack/cpu_features.h"
#if BEX_HAVE_AVX2
#include <immintrin.h>
#endif
#ifdef BEX_FUZZ_PPM_MEGABYTES
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A free block while the free lists are glued: a stamp no live unit can
// carry at its start (a context's symbol count is at most 256, a state's
// frequency stays far below 255), its size and its neighbours in the list.
struct FreeBlock {
  uint16_t stamp;
  uint16_t units;
  uint32_t next;
  uint32_t prev;
};
constexpr uint16_t FreeStamp = 0xFFFF;

#if BEX_HAVE_AVX2
BEX_AVX2 inline __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The masked running sums of the first `groups` times sixteen states:
// eight states to a half register, their symbols and frequencies picked out
// as 16-bit lanes (symbol low, frequency high), each symbol looked up in a
// 256-bit set of the excluded ones, and the kept frequencies summed across
// the lanes. The generations become that set once per call, so it pays
// only for contexts of many symbols. Returns the total.
BEX_AVX2 uint32_t MaskedSumsAvx2(const PpmState* stats, uint32_t groups, const uint8_t* charMask, uint8_t generation,
                                 uint16_t* sums) {
  alignas(16) uint8_t excluded[32];
  const __m256i current = _mm256_set1_epi8(static_cast<char>(generation));
  for (uint32_t k = 0; k < 8; k++) {
    const __m256i marks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(charMask + 32 * k));
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(marks, current)));
    memcpy(excluded + 4 * k, &bits, 4);
  }
  const __m256i setLow = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(excluded)));
  const __m256i setHigh = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(excluded + 16)));
  const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                         1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  // A state's symbol and frequency in the loads of bytes 0, 16 and 32 of
  // eight states (each pair lies inside one load).
  const __m256i pick0 = _mm256_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i pick1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15, -1, -1, -1, -1,  //
                                         -1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15, -1, -1, -1, -1);
  const __m256i pick2 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 10, 11,  //
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 10, 11);
  const __m256i lastWord = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                            14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i lowByte = _mm256_set1_epi16(0xFF), seven = _mm256_set1_epi16(7), fifteen = _mm256_set1_epi8(15);
  const __m256i zero = _mm256_setzero_si256();
  uint32_t hi = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(stats);
  for (uint32_t g = 0; g < groups; g++, p += 96) {
    const __m256i pairs = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(LoadHalves(p, p + 48), pick0), _mm256_shuffle_epi8(LoadHalves(p + 16, p + 64), pick1)),
        _mm256_shuffle_epi8(LoadHalves(p + 32, p + 80), pick2));
    const __m256i symbol = _mm256_and_si256(pairs, lowByte);
    // Byte symbol / 8 of the set (its high byte 0, and cleared below), bit symbol % 8.
    const __m256i at = _mm256_srli_epi16(symbol, 3);
    const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(setLow, at), _mm256_shuffle_epi8(setHigh, at),
                                            _mm256_cmpgt_epi8(at, fifteen));
    const __m256i hit = _mm256_and_si256(_mm256_and_si256(byte, _mm256_shuffle_epi8(bitOf, _mm256_and_si256(symbol, seven))), lowByte);
    __m256i f = _mm256_and_si256(_mm256_srli_epi16(pairs, 8), _mm256_cmpeq_epi16(hit, zero));
    f = _mm256_add_epi16(f, _mm256_slli_si256(f, 2));
    f = _mm256_add_epi16(f, _mm256_slli_si256(f, 4));
    f = _mm256_add_epi16(f, _mm256_slli_si256(f, 8));
    f = _mm256_add_epi16(f, _mm256_shuffle_epi8(_mm256_permute2x128_si256(f, f, 0x08), lastWord));
    f = _mm256_add_epi16(f, _mm256_set1_epi16(static_cast<int16_t>(hi)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 16 * g), f);
    hi = static_cast<uint32_t>(_mm256_extract_epi16(f, 15));
  }
  return hi;
}

// How many of the running sums of `groups` times sixteen states are at most
// `count`: they never fall, so those form a prefix and the first group that
// is not all at most `count` ends the count.
BEX_AVX2 uint32_t CountSumsAtMost(const uint16_t* sums, uint32_t groups, uint32_t count) {
  const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(count));
  for (uint32_t g = 0; g < groups; g++) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 16 * g));
    const uint32_t within = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(v, limit), limit)));
    if (within != 0xFFFFFFFFu) return 16 * g + static_cast<uint32_t>(__builtin_ctz(~within)) / 2;
  }
  return 16 * groups;
}
#endif

}  // namespace

bool PpmModelPortable = false;

// ---- UnitAllocator -----------------------------------------------------

UnitAllocator::UnitAllocator() {
  // Classes of 1..4 units in steps of 1, then steps of 2, 3 and 4 up to 128.
  uint32_t units = 0;
  for (uint32_t i = 0; i < PpmIndexCount; i++) {
    units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
    indexToUnits[i] = static_cast<uint8_t>(units);
  }
  for (uint32_t k = 0, i = 0; k < 128; k++) {
    if (indexToUnits[i] < k + 1) i++;
    unitsToIndex[k] = static_cast<uint8_t>(i);
  }
}

UnitAllocator::~UnitAllocator() { Stop(); }

void UnitAllocator::Start(uint32_t megabytes) {
#ifdef BEX_FUZZ_PPM_MEGABYTES
  // Fuzz inputs are far too short to fill even this much, and asking the
  // heap for up to 256 MB per input cost more than decoding it.
  if (megabytes > BEX_FUZZ_PPM_MEGABYTES) megabytes = BEX_FUZZ_PPM_MEGABYTES;
#endif
  if (megabytes == sizeMb) return;
#ifdef BEX_FUZZ_PPM_MEGABYTES
  // Inputs change the size all the time, and a fresh block each time (mapped,
  // cleared, then quarantined when freed) cost more than the decoding: one
  // block of the largest size serves every size, and the sanitizer is told
  // that only the part in use is there. The product, too, reuses a block of
  // the same size dirty on every restart; only the end unit must be zero.
  const size_t capacity = (static_cast<size_t>(BEX_FUZZ_PPM_MEGABYTES) << 20) + PpmUnitSize;
  if (heap == nullptr) heap = static_cast<uint8_t*>(MemAlloc(capacity));
  size = megabytes << 20;
  ASAN_UNPOISON_MEMORY_REGION(heap, size + PpmUnitSize);
  ASAN_POISON_MEMORY_REGION(heap + size + PpmUnitSize, capacity - size - PpmUnitSize);
  memset(heap + size, 0, PpmUnitSize);
#else
  Stop();
  size = megabytes << 20;
  // One unit past the end heads the free-block list while gluing and stops
  // merges at the top; it is zero, so never taken for a free block.
  heap = static_cast<uint8_t*>(MemAlloc(size + PpmUnitSize));
#endif
  heapEnd = size / PpmUnitSize * PpmUnitSize;
  sizeMb = megabytes;
}

void UnitAllocator::Stop() {
  MemFree(heap);
  heap = nullptr;
  sizeMb = size = 0;
}

void UnitAllocator::Init() {
  memset(freeList, 0, sizeof freeList);
  uint32_t unitBytes = size / 8 / PpmUnitSize * 7 * PpmUnitSize;
  text = 0;
  hiUnit = size;
  loUnit = unitsStart = size - unitBytes;
  glueCount = 0;
}

// A free unit's first 4 bytes link it to the next of its class.
void UnitAllocator::InsertNode(uint32_t ref, uint32_t index) {
  memcpy(At(ref), &freeList[index], 4);
  freeList[index] = ref;
}

uint32_t UnitAllocator::RemoveNode(uint32_t index) {
  uint32_t ref = freeList[index];
  memcpy(&freeList[index], At(ref), 4);
  return ref;
}

void UnitAllocator::SplitBlock(uint32_t ref, uint32_t oldIndex, uint32_t newIndex) {
  uint32_t diff = indexToUnits[oldIndex] - indexToUnits[newIndex];
  uint32_t p = ref + indexToUnits[newIndex] * PpmUnitSize;
  uint32_t i = unitsToIndex[diff - 1];
  if (indexToUnits[i] != diff) {
    InsertNode(p, --i);
    p += indexToUnits[i] * PpmUnitSize;
    diff -= indexToUnits[i];
  }
  InsertNode(p, unitsToIndex[diff - 1]);
}

// Joins neighbouring free blocks and refiles them by size. The list order
// (last freed first) decides which blocks later requests get, and so when
// the memory runs out: it must stay exactly this.
void UnitAllocator::GlueFreeBlocks() {
  auto block = [this](uint32_t ref) { return reinterpret_cast<FreeBlock*>(At(ref)); };
  const uint32_t head = size;
  block(head)->stamp = 0;
  block(head)->next = block(head)->prev = head;
  if (loUnit != hiUnit) block(loUnit)->stamp = 0;
  for (uint32_t i = 0; i < PpmIndexCount; i++) {
    while (freeList[i] != 0) {
      uint32_t p = RemoveNode(i);
      FreeBlock* b = block(p);
      b->prev = head;
      b->next = block(head)->next;
      block(b->next)->prev = p;
      block(head)->next = p;
      b->stamp = FreeStamp;
      b->units = indexToUnits[i];
    }
  }
  for (uint32_t p = block(head)->next; p != head; p = block(p)->next) {
    FreeBlock* b = block(p);
    for (;;) {
      FreeBlock* n = block(p + b->units * PpmUnitSize);
      if (n->stamp != FreeStamp || b->units + n->units >= 0x10000) break;
      block(n->prev)->next = n->next;
      block(n->next)->prev = n->prev;
      b->units = static_cast<uint16_t>(b->units + n->units);
    }
  }
  for (uint32_t p; (p = block(head)->next) != head;) {
    FreeBlock* b = block(p);
    block(b->prev)->next = b->next;
    block(b->next)->prev = b->prev;
    uint32_t units = b->units;
    for (; units > 128; units -= 128, p += 128 * PpmUnitSize) InsertNode(p, PpmIndexCount - 1);
    uint32_t i = unitsToIndex[units - 1];
    if (indexToUnits[i] != units) {
      uint32_t k = units - indexToUnits[--i];
      InsertNode(p + (units - k) * PpmUnitSize, k - 1);
    }
    InsertNode(p, i);
  }
}

uint32_t UnitAllocator::AllocUnitsRare(uint32_t index) {
  if (glueCount == 0) {
    glueCount = 255;
    GlueFreeBlocks();
    if (freeList[index] != 0) return RemoveNode(index);
  }
  uint32_t i = index;
  do {
    if (++i == PpmIndexCount) {
      glueCount--;
      uint32_t bytes = indexToUnits[index] * PpmUnitSize;
      if (unitsStart - text > bytes) return unitsStart -= bytes;
      return 0;
    }
  } while (freeList[i] == 0);
  uint32_t ref = RemoveNode(i);
  SplitBlock(ref, i, index);
  return ref;
}

uint32_t UnitAllocator::AllocContext() {
  if (hiUnit != loUnit) return hiUnit -= PpmUnitSize;
  if (freeList[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t UnitAllocator::AllocUnits(uint32_t units) {
  uint32_t index = unitsToIndex[units - 1];
  if (freeList[index] != 0) return RemoveNode(index);
  uint32_t bytes = indexToUnits[index] * PpmUnitSize;
  if (hiUnit - loUnit >= bytes) {
    uint32_t ref = loUnit;
    loUnit += bytes;
    return ref;
  }
  return AllocUnitsRare(index);
}

uint32_t UnitAllocator::ExpandUnits(uint32_t old, uint32_t oldUnits) {
  uint32_t i0 = unitsToIndex[oldUnits - 1];
  uint32_t i1 = unitsToIndex[oldUnits];
  if (i0 == i1) return old;
  uint32_t ref = AllocUnits(oldUnits + 1);
  if (ref != 0) {
    memcpy(At(ref), At(old), oldUnits * PpmUnitSize);
    InsertNode(old, i0);
  }
  return ref;
}

uint32_t UnitAllocator::ShrinkUnits(uint32_t old, uint32_t oldUnits, uint32_t newUnits) {
  uint32_t i0 = unitsToIndex[oldUnits - 1];
  uint32_t i1 = unitsToIndex[newUnits - 1];
  if (i0 == i1) return old;
  if (freeList[i1] != 0) {
    uint32_t ref = RemoveNode(i1);
    memcpy(At(ref), At(old), newUnits * PpmUnitSize);
    InsertNode(old, i0);
    return ref;
  }
  SplitBlock(old, i0, i1);
  return old;
}

// ---- The model -----------------------------------------------------------

PpmModel::PpmModel() {
  ns2BsIndex[0] = 2 * 0;
  ns2BsIndex[1] = 2 * 1;
  memset(ns2BsIndex + 2, 2 * 2, 9);
  memset(ns2BsIndex + 11, 2 * 3, 256 - 11);
  uint32_t i = 0;
  for (; i < 3; i++) ns2Index[i] = static_cast<uint8_t>(i);
  for (uint32_t m = i, k = 1, step = 1; i < 256; i++) {
    ns2Index[i] = static_cast<uint8_t>(m);
    if (--k == 0) {
      k = ++step;
      m++;
    }
  }
  memset(hb2Flag, 0, 0x40);
  memset(hb2Flag + 0x40, 0x08, 0x100 - 0x40);
  dummySee.summ = 0;
  dummySee.shift = PpmPeriodBits;
  dummySee.count = 64;
}

void PpmModel::RestartModel() {
  static const uint16_t initBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
  memset(charMask, 0, sizeof charMask);
  allocator.Init();
  initRunLength = -static_cast<int32_t>(orderLimit < 12 ? orderLimit : 12) - 1;
  minContext = maxContext = allocator.AllocContext();
  PpmContext* c = Ctx(minContext);
  c->suffix = 0;
  orderFall = static_cast<int32_t>(orderLimit);
  c->numStats = 256;
  c->summFreq = 257;
  c->stats = allocator.AllocUnits(256 / 2);
  foundState = Stats(c);
  for (uint32_t i = 0; i < 256; i++) {
    foundState[i].symbol = static_cast<uint8_t>(i);
    foundState[i].freq = 1;
    foundState[i].SetSuccessor(0);
  }
  runLength = initRunLength;
  prevSuccess = 0;
  for (uint32_t i = 0; i < 128; i++)
    for (uint32_t k = 0; k < 8; k++)
      for (uint32_t m = 0; m < 64; m += 8)
        binSumm[i][k + m] = static_cast<uint16_t>(PpmBinScale - initBinEsc[k] / (i + 2));
  for (uint32_t i = 0; i < 25; i++)
    for (PpmSee& s : see2[i]) {
      s.shift = PpmPeriodBits - 4;
      s.summ = static_cast<uint16_t>((5 * i + 10) << s.shift);
      s.count = 4;
    }
}

// Halves the frequencies of the current context, keeps the states sorted
// and drops the ones that reach 0.
void PpmModel::Rescale() {
  PpmContext* c = Ctx(minContext);
  uint32_t oldNs = c->numStats;
  PpmState* stats = Stats(c);
  PpmState* p = foundState;
  for (; p != stats; p--) Swap(p[0], p[-1]);
  p->freq = static_cast<uint8_t>(p->freq + 4);
  c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
  int32_t escFreq = c->summFreq - p->freq;
  uint32_t adder = orderFall != 0;
  p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
  uint32_t summ = p->freq;
  for (uint32_t i = oldNs - 1; i > 0; i--) {
    escFreq -= (++p)->freq;
    p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
    summ += p->freq;
    if (p[0].freq > p[-1].freq) {
      PpmState tmp = *p;
      PpmState* q = p;
      do q[0] = q[-1];
      while (--q != stats && tmp.freq > q[-1].freq);
      *q = tmp;
    }
  }
  if (p->freq == 0) {
    uint32_t zeros = 0;
    do zeros++;
    while ((--p)->freq == 0);
    escFreq += zeros;
    c->numStats = static_cast<uint16_t>(c->numStats - zeros);
    if (c->numStats == 1) {
      PpmState tmp = *stats;
      do {
        tmp.freq = static_cast<uint8_t>(tmp.freq - (tmp.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      allocator.FreeUnits(c->stats, (oldNs + 1) >> 1);
      *(foundState = c->OneState()) = tmp;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  c->summFreq = static_cast<uint16_t>(summ + escFreq);
  uint32_t n0 = (oldNs + 1) >> 1, n1 = (c->numStats + 1u) >> 1;
  if (n0 != n1) c->stats = allocator.ShrinkUnits(c->stats, n0, n1);
  foundState = Stats(c);
}

// Builds the contexts between the found symbol's deepest known successor
// and the current position, one order at a time. 0 when memory runs out.
uint32_t PpmModel::CreateSuccessors(bool skip, PpmState* suffixState) {
  PpmContext* c = Ctx(minContext);
  uint32_t upBranch = foundState->Successor();
  PpmState* ps[PpmMaxOrder];
  uint32_t count = 0;
  PpmState* s;
  if (!skip) {
    ps[count++] = foundState;
    if (c->suffix == 0) goto created;
  }
  if (suffixState != nullptr) {
    s = suffixState;
    c = Ctx(c->suffix);
    goto entry;
  }
  do {
    c = Ctx(c->suffix);
    if (c->numStats != 1) {
      s = Stats(c);
      while (s->symbol != foundState->symbol) s++;
    } else {
      s = c->OneState();
    }
  entry:
    if (s->Successor() != upBranch) {
      c = Ctx(s->Successor());
      break;
    }
    ps[count++] = s;
  } while (c->suffix != 0);
created:
  if (count == 0) return allocator.Ref(c);
  PpmState up;
  up.symbol = *allocator.At(upBranch);
  up.SetSuccessor(upBranch + 1);
  if (c->numStats != 1) {
    if (allocator.Ref(c) <= allocator.text) return 0;
    s = Stats(c);
    while (s->symbol != up.symbol) s++;
    uint32_t cf = s->freq - 1u;
    uint32_t s0 = c->summFreq - c->numStats - cf;
    up.freq = static_cast<uint8_t>(1 + (2 * cf <= s0 ? 5 * cf > s0 : (2 * cf + 3 * s0 - 1) / (2 * s0)));
  } else {
    up.freq = c->OneState()->freq;
  }
  uint32_t ref = allocator.Ref(c);
  do {
    uint32_t child = allocator.AllocContext();
    if (child == 0) return 0;
    PpmContext* n = Ctx(child);
    n->numStats = 1;
    *n->OneState() = up;
    n->suffix = ref;
    ps[--count]->SetSuccessor(child);
    ref = child;
  } while (count != 0);
  return ref;
}

void PpmModel::UpdateModel() {
  PpmState fs = *foundState;
  PpmState* p = nullptr;
  PpmContext* mc = Ctx(minContext);
  if (fs.freq < PpmMaxFreq / 4 && mc->suffix != 0) {
    PpmContext* c = Ctx(mc->suffix);
    if (c->numStats != 1) {
      p = Stats(c);
      if (p->symbol != fs.symbol) {
        do p++;
        while (p->symbol != fs.symbol);
        if (p[0].freq >= p[-1].freq) {
          Swap(p[0], p[-1]);
          p--;
        }
      }
      if (p->freq < PpmMaxFreq - 9) {
        p->freq = static_cast<uint8_t>(p->freq + 2);
        c->summFreq = static_cast<uint16_t>(c->summFreq + 2);
      }
    } else {
      p = c->OneState();
      p->freq = static_cast<uint8_t>(p->freq + (p->freq < 32));
    }
  }
  if (orderFall == 0) {
    minContext = maxContext = CreateSuccessors(true, p);
    if (minContext == 0) goto restart;
    foundState->SetSuccessor(minContext);
    return;
  }
  {
    *allocator.At(allocator.text++) = fs.symbol;
    uint32_t successor = allocator.text;
    if (allocator.text >= allocator.unitsStart) goto restart;
    uint32_t fsSuccessor = fs.Successor();
    if (fsSuccessor != 0) {
      if (fsSuccessor <= allocator.text) {
        fsSuccessor = CreateSuccessors(false, p);
        if (fsSuccessor == 0) goto restart;
      }
      if (--orderFall == 0) {
        successor = fsSuccessor;
        allocator.text -= maxContext != minContext;
      }
    } else {
      foundState->SetSuccessor(successor);
      fsSuccessor = minContext;
    }
    __builtin_prefetch(allocator.At(fsSuccessor));
    uint32_t ns = mc->numStats;
    uint32_t s0 = mc->summFreq - ns - (fs.freq - 1u);
    for (uint32_t ref = maxContext; ref != minContext; ref = Ctx(ref)->suffix) {
      PpmContext* c = Ctx(ref);
      uint32_t ns1 = c->numStats;
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          c->stats = allocator.ExpandUnits(c->stats, ns1 >> 1);
          if (c->stats == 0) goto restart;
        }
        c->summFreq = static_cast<uint16_t>(c->summFreq + (2 * ns1 < ns) +
                                            2 * ((4 * ns1 <= ns) & (c->summFreq <= 8 * ns1)));
      } else {
        uint32_t units = allocator.AllocUnits(1);
        if (units == 0) goto restart;
        PpmState* s = reinterpret_cast<PpmState*>(allocator.At(units));
        *s = *c->OneState();
        c->stats = units;
        s->freq = static_cast<uint8_t>(s->freq < PpmMaxFreq / 4 - 1 ? s->freq * 2 : PpmMaxFreq - 4);
        c->summFreq = static_cast<uint16_t>(s->freq + initEsc + (ns > 3));
      }
      uint32_t cf = 2 * fs.freq * (c->summFreq + 6u);
      uint32_t sf = s0 + c->summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->summFreq = static_cast<uint16_t>(c->summFreq + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
      }
      PpmState* s = Stats(c) + ns1;
      s->SetSuccessor(successor);
      s->symbol = fs.symbol;
      s->freq = static_cast<uint8_t>(cf);
      c->numStats = static_cast<uint16_t>(ns1 + 1);
    }
    maxContext = minContext = fsSuccessor;
    return;
  }
restart:
  RestartModel();
  escCount = 0;
}

// ---- Decoding ------------------------------------------------------------

bool PpmModel::StartPpmBlock(BitReader& input, uint32_t& escape) {
  const uint8_t* in = input.buffer;
  uint32_t flags = in[input.bytePos++];
  bool restart = (flags & 0x20) != 0;
  uint32_t megabytes = 0;
  if (restart) {
    megabytes = in[input.bytePos++] + 1u;
  } else if (!HasMemory()) {
    return false;
  }
  if (flags & 0x40) escape = in[input.bytePos++];
  rangeLow = 0;
  rangeCode = 0;
  rangeWidth = 0xFFFFFFFF;
  for (int i = 0; i < 4; i++) rangeCode = rangeCode << 8 | in[input.bytePos++];
  if (restart) {
    uint32_t order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + 3 * (order - 16);
    if (order == 1) {
      ReleaseMemory();
      return false;
    }
    Restart(order, megabytes);
  }
  return minContext != 0;
}

int32_t PpmModel::DecodeByte(BitReader& input) {
  uint8_t byte;
  uint32_t at = 0, count = 1;
  int32_t result = DecodeBytes(input, INT32_MAX, &byte, 0, at, count, 0x100);
  return result == PpmRunFull ? byte : result;
}

int32_t PpmModel::DecodeBytes(BitReader& input, int32_t inputLimit, uint8_t* out, uint32_t outMask, uint32_t& at,
                              uint32_t& count, uint32_t escape) {
  const uint8_t* const in = input.buffer;
  const uint8_t* pos = in + input.bytePos;
  // The range decoder and the output stay in registers from byte to byte.
  uint32_t low = rangeLow, code = rangeCode, range = rangeWidth;
  uint32_t outAt = at, left = count;
  int32_t result = PpmRunFull;
  // Symbol and frequency stores may alias anything, members included: what
  // the loops read is kept in locals.
  uint8_t* const heap = allocator.heap;
  const uint32_t heapEnd = allocator.heapEnd;
  uint32_t textTop;
  // A reference that cannot name a context or state array lies at or below
  // the text top (0 included) or past the block.
  auto bad = [&textTop, heapEnd](uint32_t ref) { return ref <= textTop || ref > heapEnd; };

  while (left != 0) {
    if (static_cast<int32_t>(pos - in) > inputLimit) {
      result = PpmRunInput;
      break;
    }
    textTop = allocator.text;
    const uint32_t ctx = minContext;
    if (bad(ctx)) goto corrupt;
    {
      PpmContext* c = reinterpret_cast<PpmContext*>(heap + ctx);
      if (c->numStats != 1) {
        const uint32_t statsRef = c->stats;
        if (bad(statsRef)) goto corrupt;
        PpmState* s = reinterpret_cast<PpmState*>(heap + statsRef);
        uint32_t scale = c->summFreq;
        range /= scale;
        if (range == 0) goto corrupt;
        // The count sought is (code - low) / range; it is compared through
        // products instead, which never exceed the interval, and a second
        // division a symbol is saved.
        const uint32_t offset = code - low;
        if (offset >= range * scale) goto corrupt;
        uint32_t hi = s->freq;
        if (offset < range * hi) {
          range *= hi;
          FirstSuccess(c, s);
        } else {
          if (foundState == nullptr) goto corrupt;
          for (uint32_t i = c->numStats - 1u;;) {
            hi += (++s)->freq;
            if (range * hi > offset) {
              low += range * (hi - s->freq);
              range *= s->freq;
              LaterSuccess(c, s);
              break;
            }
            if (--i == 0) {
              low += range * hi;
              range *= scale - hi;
              FirstEscape(c);
              break;
            }
          }
        }
      } else {
        PpmState* s = c->OneState();
        uint16_t* probability = BinaryProbability(c);
        uint32_t bound = *probability;
        range >>= PpmTotalBits;
        if (code - low < range * bound) {
          range *= bound;
          BinarySuccess(s, probability);
        } else {
          low += range * bound;
          range *= PpmBinScale - bound;
          BinaryEscape(s, probability);
        }
      }
    }
    // The next symbol starts in the successor: its line is fetched while this
    // one is finished.
    if (foundState != nullptr) __builtin_prefetch(heap + foundState->Successor());
    // Each coding step is followed by the range decoder's normalisation; where
    // the model update falls between them makes no difference to either.
    for (;;) {
      for (;;) {
        if ((low ^ (low + range)) >= PpmRangeTop) {
          if (range >= PpmRangeBottom) break;
          range = (0 - low) & (PpmRangeBottom - 1);
        }
        code = code << 8 | *pos++;
        range <<= 8;
        low <<= 8;
      }
      if (foundState != nullptr) break;
      if (!DecodeMasked(low, code, range, bad)) goto corrupt;
    }
    {
      const uint32_t symbol = foundState->symbol;
      NextContext();
      if (symbol == escape) {
        result = static_cast<int32_t>(symbol);
        break;
      }
      out[outAt] = static_cast<uint8_t>(symbol);
      outAt = (outAt + 1) & outMask;
      left--;
    }
  }
  goto save;
corrupt:
  // A stream found corrupt leaves the escape masks half set, which a later
  // block could only continue from out of step: it must restart the model.
  minContext = 0;
  result = -1;
save:
  rangeLow = low;
  rangeCode = code;
  rangeWidth = range;
  input.bytePos = static_cast<int32_t>(pos - in);
  at = outAt;
  count = left;
  return result;
}

// One step down the suffix chain after an escape: the symbols excluded so
// far count nothing, which a masked sum gets without a branch per state (a
// branch here would be mispredicted all the time).
template <typename RefCheck>
bool PpmModel::DecodeMasked(uint32_t& low, uint32_t code, uint32_t& range, RefCheck bad) {
  uint8_t* const heap = allocator.heap;
  uint32_t ctx = minContext;
  const uint32_t masked = numMasked;
  PpmContext* c;
  int32_t fall = orderFall;
  do {
    fall++;
    ctx = reinterpret_cast<PpmContext*>(heap + ctx)->suffix;
    if (bad(ctx)) {
      minContext = ctx;
      return false;
    }
    c = reinterpret_cast<PpmContext*>(heap + ctx);
  } while (c->numStats == masked);
  orderFall = fall;
  minContext = ctx;
  if (bad(c->stats)) return false;
  const uint32_t numStats = c->numStats;
  uint32_t scale;
  PpmSee* see = EscapeEstimate(c, numStats - masked, &scale);
  PpmState* const stats = reinterpret_cast<PpmState*>(heap + c->stats);
  const uint8_t generation = escCount;
  const uint8_t* const mask = charMask;
  PpmState* const end = stats + numStats;
  // The running sums are kept, so finding the symbol needs no second look
  // at the masks. At most 256 frequencies below 256: they fit 16 bits.
  uint16_t sums[256];
  uint32_t hi = 0, from = 0;
#if BEX_HAVE_AVX2
  if (numStats >= 16 && CpuHasAvx2 && !PpmModelPortable) {
    from = numStats & ~15u;
    hi = MaskedSumsAvx2(stats, numStats / 16, mask, generation, sums);
  }
#endif
  for (uint32_t i = from; i < numStats; i++) {
    // All ones for a symbol not excluded yet, else 0.
    const uint32_t unmasked = 0u - static_cast<uint32_t>(mask[stats[i].symbol] != generation);
    sums[i] = static_cast<uint16_t>(hi += stats[i].freq & unmasked);
  }
  scale += hi;
  range /= scale;
  if (range == 0) return false;
  const uint32_t offset = code - low;  // compared through products, as in DecodeBytes
  if (offset >= range * scale) return false;
  if (offset < range * hi) {
    uint32_t i = 0;
#if BEX_HAVE_AVX2
    // The count sought is below hi, so it fits the sums' 16 bits.
    if (from != 0) i = CountSumsAtMost(sums, from / 16, offset / range);
#endif
    while (range * sums[i] <= offset) i++;
    PpmState* s = stats + i;
    low += range * (sums[i] - s->freq);
    range *= s->freq;
    MaskedSuccess(c, s, see);
    __builtin_prefetch(heap + foundState->Successor());
  } else {
    low += range * hi;
    range *= scale - hi;
    for (const PpmState* s = stats; s != end; s++) charMask[s->symbol] = generation;
    see->summ = static_cast<uint16_t>(see->summ + scale);
    numMasked = numStats;
  }
  return true;
}
