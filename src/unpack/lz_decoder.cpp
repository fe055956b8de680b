// LZ block decoding: table headers, the per-symbol loop, match copies, filter
// blocks and the window flush to the data port through the pending filters;
// the PPM step with its escape codes.
#include "unpack/lz_decoder.h"
#include <string.h>
#include "platform/memory.h"

namespace {

// Length slots of codes 271..298 (base + 3) and of the repeat-length table (base + 2).
constexpr uint8_t LengthBase[RepLenSymbols] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LengthBits[RepLenSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Short distances of codes 263..270.
constexpr uint8_t ShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t ShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
  uint32_t base[DistSymbols];
  uint8_t bits[DistSymbols];
};

// 4 slots of 0 extra bits, pairs with 1..15, 14 slots of 16 and 12 of 18; each
// base follows the previous slot's range, so together they reach 4 MB.
constexpr DistanceSlots MakeDistanceSlots() {
  DistanceSlots slots{};
  uint32_t slot = 0;
  for (; slot < 4; slot++) slots.bits[slot] = 0;
  for (uint32_t bits = 1; bits <= 15; bits++) {
    slots.bits[slot++] = static_cast<uint8_t>(bits);
    slots.bits[slot++] = static_cast<uint8_t>(bits);
  }
  for (uint32_t i = 0; i < 14; i++) slots.bits[slot++] = 16;
  for (uint32_t i = 0; i < 12; i++) slots.bits[slot++] = 18;
  slots.base[0] = 0;
  for (uint32_t i = 1; i < DistSymbols; i++) slots.base[i] = slots.base[i - 1] + (1u << slots.bits[i - 1]);
  return slots;
}
constexpr DistanceSlots Dist = MakeDistanceSlots();
static_assert(Dist.base[DistSymbols - 1] + (1u << Dist.bits[DistSymbols - 1]) == WindowSize,
              "distance slots cover the window exactly");

// Longest LZ step in bits: main code 15, length extra 5, distance code 15,
// distance extra 14 above the low bits, low-distance code 15.
constexpr int32_t MaxStepBytes = (15 + 5 + 15 + 14 + 15 + 7) / 8;
// Refill before a step once fewer than this many bytes are left: the step and
// the loads of the hot loop's bit buffer then stay inside valid input.
constexpr int32_t RefillMargin = 30;
static_assert(MaxStepBytes + BitBuffer64Lookahead <= RefillMargin, "a whole step fits in the margin");

// A block header refills when fewer bytes than HeaderMargin are left, and its
// length loop when fewer than LengthMargin; a failed refill only means the
// reader stands at most at dataEnd. From there a header reads at most 1 byte
// of alignment + 162 bits of code-length code, a length step 22 bits.
constexpr int32_t HeaderMargin = 25;
constexpr int32_t LengthMargin = 5;
constexpr int32_t MaxOvershoot = 1 + (2 + 20 * 8 + 7) / 8 + BitReaderLookahead;
// A PPM byte is decoded only with this many bytes left, or at the end of the
// data, where the range decoder may run on into the slack; past the end the
// next check's refill fails and the entry ends.
constexpr int32_t PpmByteMargin = PpmMaxBytesPerSymbol;
// Zeroed bytes after the buffer: reads past dataEnd (stale or slack) stay inside the allocation.
constexpr int32_t InputSlack = 64 + PpmByteMargin;
static_assert(MaxOvershoot <= InputSlack && MaxStepBytes + BitBuffer64Lookahead <= InputSlack,
              "reading past the data stays in the slack");

// Refill moves the unread rest to the front only past half the buffer, so
// most refills append and the move is at most 16 KB.
constexpr int32_t InputMoveThreshold = 16384;

inline uint64_t Load8(const uint8_t* from) {
  uint64_t chunk;
  memcpy(&chunk, from, 8);
  return chunk;
}

inline void Store8(uint8_t* to, uint64_t chunk) { memcpy(to, &chunk, 8); }

inline void Copy8(uint8_t* to, const uint8_t* from) { Store8(to, Load8(from)); }

// Slack that the fast copies write past the end of a match and put back.
constexpr uint32_t CopyOverrun = 16;

// Copies length (2..287) bytes from distance back, forward, so that an
// overlapping source repeats what it has just written. Returns the position
// after the match, not yet masked.
//
// The fast paths store whole 8-byte chunks and so write up to 15 bytes past
// the match. Those bytes are the oldest history, which a match of nearly the
// window's size may still read, so they are saved first and put back last:
// two loads and two stores instead of branching on the length, which in
// pictures and programs is too irregular to predict.
inline uint32_t CopyMatch(uint8_t* window, uint32_t pos, uint32_t length, uint32_t distance) {
  uint32_t src = (pos - distance) & WindowMask;
  uint32_t end = pos + length;
  // A source behind the match in the array, or ahead of it (from the last lap
  // of the window) and clear of everything the copy writes.
  bool sourceFits = src < pos || (src >= end + CopyOverrun && src + length + CopyOverrun <= WindowSize);
  if (sourceFits && end + CopyOverrun <= WindowSize) {
    uint8_t* to = window + pos;
    const uint8_t* from = window + src;
    uint64_t history0 = Load8(to + length);
    uint64_t history1 = Load8(to + length + 8);
    if (distance >= 8) {
      // Every chunk reads bytes at least 8 behind the ones it writes, which
      // are final already, even where source and match overlap.
      Copy8(to, from);
      Copy8(to + 8, from + 8);
      for (uint32_t i = 16; i < length; i += 8) Copy8(to + i, from + i);
    } else {
      // A distance under 8 repeats a pattern of `distance` bytes: build 8
      // bytes of it once and store it at steps of whole periods. Bytes of
      // `from` past the pattern may be stale, so they are masked off.
      uint64_t unit = Load8(from) & (~0ull >> (64 - 8 * distance));
      uint64_t pattern = unit;
      for (uint32_t shift = 8 * distance; shift < 64; shift += 8 * distance) pattern |= unit << shift;
      uint32_t step = 8 - 8 % distance;
      for (uint32_t i = 0; i < length; i += step) Store8(to + i, pattern);
    }
    Store8(to + length, history0);
    Store8(to + length + 8, history1);
    return end;
  }
  // Near the window's end or with a source that wraps there: byte by byte.
  for (uint32_t i = 0; i < length; i++) window[(pos + i) & WindowMask] = window[(src + i) & WindowMask];
  return end;
}

}  // namespace

LzDecoder::LzDecoder(DataPort* dataPort)
    : port(dataPort),
      inputBuffer(static_cast<uint8_t*>(MemAlloc(InputBufferSize + InputSlack))),
      slidingWindow(static_cast<uint8_t*>(MemAlloc(WindowSize))),
      blockKind(BlockLz) {
  input.buffer = inputBuffer;
  static const uint8_t noLengths[MainSymbols] = {};
  BuildTable(mainTable, noLengths, MainSymbols);
  BuildTable(distTable, noLengths, DistSymbols);
  BuildTable(lowDistTable, noLengths, LowDistSymbols);
  BuildTable(repLenTable, noLengths, RepLenSymbols);
  BuildTable(bitLenTable, noLengths, BitLenSymbols);
  lowDistLast = 0;
  lowDistRepeat = 0;
  ResetForEntry(false);
}

LzDecoder::~LzDecoder() {
  MemFree(slidingWindow);
  MemFree(inputBuffer);
}

void LzDecoder::ResetForEntry(bool solid) {
  if (!solid) {
    tablesValid = false;
    for (uint32_t& d : recentDist) d = 0;
    repeatLength = repeatDist = 0;
    memset(oldLengths, 0, sizeof oldLengths);
    windowPos = flushedPos = 0;
    ppmEscape = 2;
    filters.ResetFilters();
  }
  ppmFailed = false;
  filterWork = 0;
  input.bytePos = 0;
  input.bitPos = 0;
  producedSize = 0;
  dataEnd = refillMark = 0;
}

void LzDecoder::Decode(uint32_t methodVersion, bool solid) {
  if (methodVersion != 29 && methodVersion != 36) return;
  ResetForEntry(solid);
  if (!Refill()) return;
  if ((!solid || !tablesValid) && !ReadBlockHeader()) return;
  for (;;) {
    if (input.bytePos > refillMark && !Refill()) break;
    if (NeedsFlush(windowPos)) {
      FlushWindow();
      if (producedSize > expectedSize) return;  // the entry is complete; the rest is damage
    }
    bool stepped = blockKind == BlockPpm ? DecodePpmRun() : DecodeLzRun();
    if (!stepped) break;
  }
  FlushWindow();
}

// Reads the port until the buffer is full, the packed data ends (0) or it
// fails (-1). Reading on after a short count keeps the output independent of
// how the port splits its data. Counts stay multiples of 16 for the cipher.
bool LzDecoder::Refill() {
  int32_t avail = dataEnd - input.bytePos;
  if (avail < 0) return false;
  if (input.bytePos > InputMoveThreshold) {
    if (avail > 0) memmove(inputBuffer, inputBuffer + input.bytePos, static_cast<size_t>(avail));
    input.bytePos = 0;
    dataEnd = avail;
  }
  bool readable = true;
  for (;;) {
    int32_t count = (InputBufferSize - dataEnd) & ~15;
    if (count == 0) break;
    int32_t got = port->ReadPacked(inputBuffer + dataEnd, count);
    if (got < 0) {
      readable = false;
      break;
    }
    if (got == 0) break;
    dataEnd += got < count ? got : count;
  }
  refillMark = dataEnd - RefillMargin;
  return readable;
}

// The steady state: LZ steps with the reader and window position in locals,
// until a step needs a refill or flush first, a block ends or data is bad.
// Every step begins with the same checks as the outer loop in Decode.
// Tried and slower (x86-64, corpus streams): 12-bit quick tables (building
// them every block costs more than the long-code searches they save); a
// branchless refill (halves the simulated mispredictions on photos but adds a
// third to the instructions: 5-10 % slower everywhere); byte copies for matches under 8 bytes; refilling 8 bytes
// with a variable advance (puts the load address on the symbol chain).
// No gain outside the noise: a second quick-table literal per step with one
// set of checks per pair, and checking the refill mark on the load position
// instead of the bit position. A literal-pair table would need 14+ bits to
// pair the 7-9 bit literal codes of audio and photos; untried. Also no gain:
// prefetching a match's source as soon as its distance is known, byte copies
// for distances under 16 or 32 (to spare loads that straddle recent stores),
// and the budget check at the bottom of the loop. On photos the simulated
// branch mispredictions come to one per three output bytes, nearly half of
// them the test in BitBuffer64::Need; most of the rest is whether a symbol is
// a literal.
// The 64-bit bit buffer is a 64-bit-host choice: a 32-bit build pays for
// its double-word shifts and wants its own measurement.
bool LzDecoder::DecodeLzRun() {
  // Locals, as window stores could alias any member the compiler would reload.
  BitBuffer64 in(input);
  uint8_t* const window = slidingWindow;
  uint32_t pos = windowPos;
  const int32_t markBits = refillMark * 8 + 7;  // past it, bytePos > refillMark
  const uint32_t flushed = flushedPos;
  // The outer loop's checks held for the first step; near the end of the
  // data they keep failing, and that one step is what makes progress there.
  for (uint32_t steps = 1;;) {
    if (steps == 0) {
      // The outer loop's checks, made once for as many steps as can
      // neither pass the refill mark (a step reads at most 64 bits) nor come
      // within FlushRoom of the unflushed output (a step writes at most 260
      // bytes, less than FlushRoom). A room of 0 means nothing is pending.
      int32_t bitsLeft = markBits - static_cast<int32_t>(in.Position());
      uint32_t room = (flushed - pos) & WindowMask;
      if (room == 0) room = WindowSize;
      if (bitsLeft < 0 || room < FlushRoom) break;
      uint32_t byInput = static_cast<uint32_t>(bitsLeft) / 64;
      uint32_t byWindow = (room - FlushRoom) / FlushRoom;
      steps = (byInput < byWindow ? byInput : byWindow) + 1;
    }
    steps--;
    // 32 bits cover a main code with a length's or a short distance's extra
    // bits; the longer matches top up again for what follows.
    in.Need(32);
    // DecodeSymbol, with the test for a long code moved off the literals' path.
    uint32_t entry = mainTable.quick[in.PeekTop(QuickBits)];
    in.Advance(entry & QuickLengthMask);
    uint32_t symbol = entry >> QuickShift;
    if (symbol < 256) {
      window[pos++] = static_cast<uint8_t>(symbol);
    } else if (symbol == QuickLongSymbol && (symbol = DecodeLongSymbol(in, mainTable), symbol < 256)) {
      window[pos++] = static_cast<uint8_t>(symbol);
    } else if (symbol >= 271) {
      uint32_t slot = symbol - 271;
      uint32_t length = LengthBase[slot] + 3u;
      if (LengthBits[slot] != 0) length += in.ReadBits(LengthBits[slot]);
      in.Need(29);  // distance code 15, high bits 14
      uint32_t distSlot = DecodeSymbol(in, distTable);
      uint32_t distance = Dist.base[distSlot] + 1;
      uint32_t bits = Dist.bits[distSlot];
      if (bits != 0) {
        if (distSlot <= 9) {
          distance += in.ReadBits(bits);
        } else {
          // Long distances send their low 4 bits with their own code, which
          // may say "the same low bits for this and the next 15 distances".
          if (bits > 4) distance += in.ReadBits(bits - 4) << 4;
          in.Need(15);
          if (lowDistRepeat > 0) {
            lowDistRepeat--;
            distance += lowDistLast;
          } else {
            uint32_t low = DecodeSymbol(in, lowDistTable);
            if (low == 16) {
              lowDistRepeat = 15;
              distance += lowDistLast;
            } else {
              distance += low;
              lowDistLast = low;
            }
          }
        }
      }
      if (distance >= 0x2000) length++;
      if (distance >= 0x40000) length++;
      recentDist[3] = recentDist[2];
      recentDist[2] = recentDist[1];
      recentDist[1] = recentDist[0];
      recentDist[0] = distance;
      repeatDist = distance;
      repeatLength = length;
      pos = CopyMatch(window, pos, length, distance);
    } else if (symbol >= 263) {
      uint32_t slot = symbol - 263;
      uint32_t distance = ShortBase[slot] + 1u + in.ReadBits(ShortBits[slot]);
      recentDist[3] = recentDist[2];
      recentDist[2] = recentDist[1];
      recentDist[1] = recentDist[0];
      recentDist[0] = distance;
      repeatDist = distance;
      repeatLength = 2;
      pos = CopyMatch(window, pos, 2, distance);
    } else if (symbol >= 259) {
      uint32_t k = symbol - 259;
      uint32_t distance = recentDist[k];
      for (; k > 0; k--) recentDist[k] = recentDist[k - 1];
      recentDist[0] = distance;
      in.Need(20);
      uint32_t slot = DecodeSymbol(in, repLenTable);
      uint32_t length = LengthBase[slot] + 2u;
      if (LengthBits[slot] != 0) length += in.ReadBits(LengthBits[slot]);
      repeatDist = distance;
      repeatLength = length;
      pos = CopyMatch(window, pos, length, distance);
    } else if (symbol == 258) {
      if (repeatLength != 0) pos = CopyMatch(window, pos, repeatLength, repeatDist);
    } else {
      in.StoreTo(input);
      windowPos = pos;
      return symbol == 256 ? EndOfBlock() : ReadFilterBlock();
    }
    pos &= WindowMask;
  }
  in.StoreTo(input);
  windowPos = pos;
  return true;
}

bool LzDecoder::EndOfBlock() {
  uint32_t bits = input.Peek16();
  if (bits & 0x8000) {
    input.Advance(1);
    tablesValid = false;
    return ReadBlockHeader();
  }
  // The entry ends; the next bit says whether the next solid entry brings tables.
  tablesValid = (bits & 0x4000) == 0;
  input.Advance(2);
  return false;
}

bool LzDecoder::ReadBlockHeader() {
  if (input.bytePos > dataEnd - HeaderMargin && !Refill()) return false;
  input.AlignToByte();
  uint32_t bits = input.Peek16();
  if (bits & 0x8000) {
    blockKind = BlockPpm;
    return StartPpmBlock();
  }
  blockKind = BlockLz;
  lowDistLast = 0;
  lowDistRepeat = 0;
  if ((bits & 0x4000) == 0) memset(oldLengths, 0, sizeof oldLengths);  // a fresh set, not changes
  input.Advance(2);

  uint8_t lengths[TableSetLengths];
  if (!ReadLengths(lengths)) return false;
  tablesValid = true;
  if (input.bytePos > dataEnd) return false;
  BuildTable(mainTable, lengths, MainSymbols);
  BuildTable(distTable, lengths + MainSymbols, DistSymbols);
  BuildTable(lowDistTable, lengths + MainSymbols + DistSymbols, LowDistSymbols);
  BuildTable(repLenTable, lengths + MainSymbols + DistSymbols + LowDistSymbols, RepLenSymbols);
  memcpy(oldLengths, lengths, sizeof oldLengths);
  return true;
}

// The code-length code, then the 404 lengths as changes to oldLengths with
// runs of the previous length (16, 17) and of zeros (18, 19).
bool LzDecoder::ReadLengths(uint8_t* lengths) {
  uint8_t bitLengths[BitLenSymbols];
  for (uint32_t i = 0; i < BitLenSymbols;) {
    uint32_t length = input.ReadBits(4);
    if (length == 15) {
      uint32_t zeros = input.ReadBits(4);
      if (zeros != 0) {
        for (zeros += 2; zeros > 0 && i < BitLenSymbols; zeros--) bitLengths[i++] = 0;
        continue;
      }
    }
    bitLengths[i++] = static_cast<uint8_t>(length);
  }
  BuildTable(bitLenTable, bitLengths, BitLenSymbols);

  for (uint32_t i = 0; i < TableSetLengths;) {
    if (input.bytePos > dataEnd - LengthMargin && !Refill()) return false;
    uint32_t code = DecodeSymbol(input, bitLenTable);
    if (code < 16) {
      lengths[i] = static_cast<uint8_t>((oldLengths[i] + code) & 15);
      i++;
      continue;
    }
    uint32_t run;
    if (code == 16 || code == 18) {
      run = 3 + input.ReadBits(3);
    } else {
      run = 11 + input.ReadBits(7);
    }
    // A repeat at the very first length has nothing to repeat: it repeats 0.
    uint8_t value = code <= 17 && i > 0 ? lengths[i - 1] : 0;
    for (; run > 0 && i < TableSetLengths; run--) lengths[i++] = value;
  }
  return true;
}

// Passes the decoded stretch [flushedPos, windowPos) to the port. A pending
// filter whose area is complete replaces the area by its output (and the
// output of the runs chained on it); one not yet complete holds the flush at
// its start.
void LzDecoder::FlushWindow() {
  uint32_t from = flushedPos;
  uint32_t avail = (windowPos - from) & WindowMask;
  GrowArray<PendingFilter*>& list = filters.pending;
  for (size_t i = 0; i < list.count; i++) {
    PendingFilter* filter = list[i];
    if (filter == nullptr) continue;
    if (filter->deferred) {
      filter->deferred = false;
      continue;
    }
    uint32_t start = filter->areaStart;
    uint32_t length = filter->areaLength;
    if (((start - from) & WindowMask) >= avail) continue;  // not reached yet
    if (from != start) {
      WriteWindow(from, start);
      from = start;
      avail = (windowPos - from) & WindowMask;
    }
    if (avail < length) {
      for (size_t j = i; j < list.count; j++) {
        if (list[j] != nullptr) list[j]->deferred = false;
      }
      flushedPos = from;
      return;
    }
    uint32_t end = (from + length) & WindowMask;
    if (from < end || end == 0) {
      filters.LoadVmMemory(0, slidingWindow + from, length);
    } else {
      uint32_t first = WindowSize - from;
      filters.LoadVmMemory(0, slidingWindow + from, first);
      filters.LoadVmMemory(first, slidingWindow, end);
    }
    const uint8_t* output;
    uint32_t outputLength;
    filters.RunFilter(*filter, producedSize, &output, &outputLength);
    filters.FreePending(i);
    // Runs queued for the same area, of the length just produced, take this output as their input.
    while (i + 1 < list.count) {
      PendingFilter* next = list[i + 1];
      if (next == nullptr || next->areaStart != from || next->areaLength != outputLength || next->deferred) break;
      filters.LoadVmMemory(0, output, outputLength);
      filters.RunFilter(*next, producedSize, &output, &outputLength);
      filters.FreePending(++i);
    }
    WriteClipped(output, outputLength);
    from = end;
    avail = (windowPos - end) & WindowMask;
  }
  WriteWindow(from, windowPos);
  flushedPos = windowPos;
}

void LzDecoder::WriteWindow(uint32_t from, uint32_t to) {
  if (from > to) {
    WriteClipped(slidingWindow + from, WindowSize - from);
    WriteClipped(slidingWindow, to);
  } else {
    WriteClipped(slidingWindow + from, to - from);
  }
}

// Output past the entry's size is dropped, but still counted, so Decode can
// see that the stream ran on.
void LzDecoder::WriteClipped(const uint8_t* data, uint32_t count) {
  if (producedSize >= expectedSize) return;
  int64_t room = expectedSize - producedSize;
  port->WriteUnpacked(data, room < count ? static_cast<uint32_t>(room) : count);
  producedSize += count;
}

// ---- PPM blocks ----------------------------------------------------------

bool LzDecoder::StartPpmBlock() { return ppmModel.StartPpmBlock(input, ppmEscape); }

// Refills first when the range decoder could run out of buffered bytes.
int32_t LzDecoder::NextPpmByte() {
  if (input.bytePos > dataEnd - PpmByteMargin && !Refill()) return -1;
  return ppmModel.DecodeByte(input);
}

// PPM steps until a flush is due, the block ends or the data is bad. Each
// step writes at most one match of 287 bytes, less than FlushRoom, so plain
// bytes need no flush test of their own: they are counted off against the
// room there was after the last escape, inside the model's own loop.
bool LzDecoder::DecodePpmRun() {
  const uint32_t escape = ppmEscape;
  for (;;) {
    uint32_t pos = windowPos;
    uint32_t room = (flushedPos - pos) & WindowMask;
    if (room == 0) room = WindowSize;  // nothing waits to be flushed
    if (room < FlushRoom) return true;
    uint32_t plain = room - FlushRoom + 1;
    int32_t c;
    do {
      int32_t limit = dataEnd - PpmByteMargin;
      if (input.bytePos > limit) {
        if (!Refill()) {
          c = -1;
          break;
        }
        // At the end of the data one byte at a time: the next refill fails
        // once the range decoder has run past it.
        limit = dataEnd - PpmByteMargin;
        if (limit < input.bytePos) limit = input.bytePos;
      }
      c = ppmModel.DecodeBytes(input, limit, slidingWindow, WindowMask, pos, plain, escape);
    } while (c == PpmRunInput);
    windowPos = pos;
    if (c == PpmRunFull) return true;
    if (c < 0) {
      ppmFailed = true;
      return false;
    }
    if (!PpmEscape()) return false;
    if (blockKind != BlockPpm || ppmEscape != escape) return true;  // a new block header
  }
}

// The code after an escape byte: a new block, the entry's end, filter code,
// a long match, a run of the last byte, or the escape byte as a literal.
bool LzDecoder::PpmEscape() {
  int32_t code = NextPpmByte();
  uint32_t length, distance = 1;
  switch (code) {
    case 0:
      return ReadBlockHeader();
    case -1:
    case 2:
      return false;
    case 3:
      return ReadFilterBlockPpm();
    case 4:
      // A 24-bit distance, most significant byte first, then the length.
      distance = 0;
      for (int i = 0; i < 4; i++) {
        int32_t b = NextPpmByte();
        if (b < 0) return false;
        distance = distance << 8 | static_cast<uint32_t>(b);
      }
      length = (distance & 0xFF) + 32;
      distance = (distance >> 8) + 2;
      break;
    case 5: {
      int32_t b = NextPpmByte();
      if (b < 0) return false;
      length = static_cast<uint32_t>(b) + 4;
      break;
    }
    default:
      slidingWindow[windowPos] = static_cast<uint8_t>(ppmEscape);
      windowPos = (windowPos + 1) & WindowMask;
      return true;
  }
  windowPos = CopyMatch(slidingWindow, windowPos, length, distance) & WindowMask;
  return true;
}

// ---- Filter blocks --------------------------------------------------------

// Symbol 257: a filter block follows, its bytes read from the bit stream.
bool LzDecoder::ReadFilterBlock() {
  return ReadFilterBlockFrom([this]() -> int32_t {
    if (input.bytePos >= dataEnd - 1 && !Refill()) return -1;
    // Past the end of the data the block cannot be whole.
    if (input.bytePos > dataEnd) return -1;
    return static_cast<int32_t>(input.ReadBits(8));
  });
}

bool LzDecoder::ReadFilterBlockPpm(int32_t (*decodeByte)(void* context), void* context) {
  return ReadFilterBlockFrom([decodeByte, context]() { return decodeByte(context); });
}

// Escape code 3: the block's bytes come from the PPM model.
bool LzDecoder::ReadFilterBlockPpm() {
  return ReadFilterBlockFrom([this]() { return NextPpmByte(); });
}

// Filter work an entry may ask for beyond its own size (see below).
constexpr int64_t FilterWorkSlack = 4 << 20;

// The flags byte, the block length (in the flags' low 3 bits, or in 1 or 2
// bytes after them) and the block. Bytes past FilterBlockLimit are skipped.
template <typename NextByte>
bool LzDecoder::ReadFilterBlockFrom(NextByte nextByte) {
  int32_t flags = nextByte();
  if (flags < 0) return false;
  uint32_t size = (static_cast<uint32_t>(flags) & 7) + 1;
  if (size >= 7) {
    int32_t high = nextByte();
    int32_t low = size == 8 ? nextByte() : 0;
    if (high < 0 || low < 0) return false;
    size = size == 7 ? static_cast<uint32_t>(high) + 7 : static_cast<uint32_t>(high) << 8 | static_cast<uint32_t>(low);
  }
  // Filter blocks make no output, a PPM model sure of its next bytes makes
  // long ones from a few bits, and a block's program may declare more code
  // than the block holds (read as zeros): 60 MB of code to parse came from
  // 13 bytes of PPM data. So the blocks and the code they declare may not
  // exceed the entry's size by more than FilterWorkSlack; no real stream
  // comes near that.
  filterWork += size;
  if (filterWork > FilterWorkSlack && filterWork - FilterWorkSlack > expectedSize) return false;
  uint8_t* block = filters.BlockBuffer();
  for (uint32_t i = 0; i < size; i++) {
    int32_t byte = nextByte();
    if (byte < 0) return false;
    if (i < FilterBlockLimit) block[i] = static_cast<uint8_t>(byte);
  }
  bool queued = filters.QueueFilter(static_cast<uint32_t>(flags), block, size, windowPos, flushedPos);
  filterWork += filters.lastCodeLength;
  return queued;
}
