// Test helpers for LZ streams: a writer that emits table headers and codes
// symbol by symbol, and a data port fake that feeds input in fixed chunks and
// collects output. Streams stay explicit: the writer picks no matches itself.
#pragma once
#include <stdint.h>
#include <string.h>
#include <utility>
#include <vector>
#include "support/bit_writer.h"
#include "unpack/data_port.h"
#include "unpack/lz_decoder.h"

struct LzTables {
  std::vector<uint8_t> main = std::vector<uint8_t>(MainSymbols, 9);
  std::vector<uint8_t> dist = std::vector<uint8_t>(DistSymbols, 6);
  std::vector<uint8_t> lowDist = std::vector<uint8_t>(LowDistSymbols, 5);
  std::vector<uint8_t> repLen = std::vector<uint8_t>(RepLenSymbols, 5);

  std::vector<uint8_t> All() const {
    std::vector<uint8_t> all(main);
    all.insert(all.end(), dist.begin(), dist.end());
    all.insert(all.end(), lowDist.begin(), lowDist.end());
    all.insert(all.end(), repLen.begin(), repLen.end());
    return all;
  }
};

class LzStreamWriter {
 public:
  BitWriter bits;

  // A table header. The code-length code gives symbols 0..15 four bits each,
  // so every length is written as its 4-bit change from the previous set.
  void Tables(const LzTables& tables, bool asChanges = false) {
    bits.PadToByte();
    bits.Put(0, 1);  // LZ block
    bits.Put(asChanges ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) bits.Put(i < 16 ? 4 : 0, 4);
    std::vector<uint8_t> all = tables.All();
    for (size_t i = 0; i < all.size(); i++) {
      uint8_t old = asChanges ? previous[i] : 0;
      bits.Put((all[i] - old) & 15, 4);
    }
    previous = all;
    Use(tables);
  }

  // Switches the codes used for symbols without writing anything.
  void Use(const LzTables& tables) {
    main = CanonicalCode(tables.main);
    dist = CanonicalCode(tables.dist);
    lowDist = CanonicalCode(tables.lowDist);
    repLen = CanonicalCode(tables.repLen);
  }

  void Literal(uint8_t byte) { main.Write(bits, byte); }
  void Literals(const char* text) {
    for (; *text; text++) Literal(static_cast<uint8_t>(*text));
  }

  // A long match with the length as coded (before the bonus for far
  // distances). lowCode: -1 codes the real low 4 bits, 16 the "repeat last
  // low bits" symbol, -2 writes no low code (a repeat is in force).
  void LongMatch(uint32_t codedLength, uint32_t distance, int lowCode = -1) {
    uint32_t slot = LengthSlot(codedLength - 3);
    main.Write(bits, 271 + slot);
    bits.Put(codedLength - 3 - LengthBase(slot), LengthBits(slot));
    uint32_t d = distance - 1;
    uint32_t dslot = 0;
    while (dslot + 1 < DistSymbols && DistBase(dslot + 1) <= d) dslot++;
    dist.Write(bits, dslot);
    uint32_t extra = d - DistBase(dslot);
    uint32_t nbits = DistBits(dslot);
    if (nbits == 0) return;
    if (dslot <= 9) {
      bits.Put(extra, nbits);
      return;
    }
    if (nbits > 4) bits.Put(extra >> 4, nbits - 4);
    if (lowCode == -1) lowDist.Write(bits, extra & 15);
    if (lowCode >= 0) lowDist.Write(bits, static_cast<uint32_t>(lowCode));
  }

  void ShortMatch(uint32_t distance) {  // length 2, distance 1..256
    static const uint32_t base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static const uint32_t nbits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    uint32_t k = 7;
    while (base[k] > distance - 1) k--;
    main.Write(bits, 263 + k);
    bits.Put(distance - 1 - base[k], nbits[k]);
  }

  void RecentMatch(uint32_t index, uint32_t length) {  // codes 259..262
    main.Write(bits, 259 + index);
    uint32_t slot = LengthSlot(length - 2);
    repLen.Write(bits, slot);
    bits.Put(length - 2 - LengthBase(slot), LengthBits(slot));
  }

  void RepeatLast() { main.Write(bits, 258); }

  // Symbol 257 and the filter block bytes that follow it.
  void Filter(const std::vector<uint8_t>& block) {
    main.Write(bits, 257);
    for (uint8_t byte : block) bits.Put(byte, 8);
  }

  // Symbol 256 ending the entry; the next solid entry reads tables or not.
  void EndEntry(bool newTablesNext) {
    main.Write(bits, 256);
    bits.Put(0, 1);
    bits.Put(newTablesNext ? 1 : 0, 1);
  }
  // Symbol 256 with new tables inside the same entry.
  void NewTables(const LzTables& tables, bool asChanges = false) {
    main.Write(bits, 256);
    bits.Put(1, 1);
    Tables(tables, asChanges);
  }

  // The stream, with padding so the decoder's lookahead reads zeros.
  std::vector<uint8_t> Finish() {
    bits.PadToByte();
    std::vector<uint8_t> out = bits.Bytes();
    return out;
  }

  static uint32_t LengthBase(uint32_t slot) {
    static const uint32_t base[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    return base[slot];
  }
  static uint32_t LengthBits(uint32_t slot) { return slot < 8 ? 0 : (slot - 8) / 4 + 1; }
  static uint32_t LengthSlot(uint32_t value) {
    uint32_t slot = 27;
    while (LengthBase(slot) > value) slot--;
    return slot;
  }
  static uint32_t DistBits(uint32_t slot) {
    if (slot < 4) return 0;
    if (slot < 34) return (slot - 4) / 2 + 1;
    return slot < 48 ? 16 : 18;
  }
  static uint32_t DistBase(uint32_t slot) {
    uint32_t base = 0;
    for (uint32_t i = 0; i < slot; i++) base += 1u << DistBits(i);
    return base;
  }

 private:
  std::vector<uint8_t> previous = std::vector<uint8_t>(TableSetLengths, 0);
  CanonicalCode main, dist, lowDist, repLen;
};

// Feeds packed bytes at most `chunk` at a time and keeps what is written.
class ChunkedPort : public DataPort {
 public:
  explicit ChunkedPort(std::vector<uint8_t> packed, size_t chunkSize = 1 << 20)
      : input(std::move(packed)), chunk(chunkSize) {}

  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    if (failAtEnd && readPos == input.size()) return -1;
    size_t n = input.size() - readPos;
    if (n > static_cast<size_t>(count)) n = static_cast<size_t>(count);
    if (n > chunk) n = chunk;
    if (n != 0) memcpy(buffer, input.data() + readPos, n);
    readPos += n;
    return static_cast<int32_t>(n);
  }
  void WriteUnpacked(const uint8_t* data, uint32_t count) override {
    output.insert(output.end(), data, data + count);
    writeCalls++;
  }
  void Feed(std::vector<uint8_t> packed) {
    input = std::move(packed);
    readPos = 0;
  }

  std::vector<uint8_t> input;
  size_t readPos = 0;
  size_t chunk;
  bool failAtEnd = false;
  std::vector<uint8_t> output;
  int writeCalls = 0;
};
