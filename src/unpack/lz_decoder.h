// The method 29/36 stream decoder: LZ blocks over a 4 MB window with
// canonical Huffman codes and PPM blocks, filter programs run over stretches
// of the output, solid continuation across entries.
#pragma once
#include <stdint.h>
#include "unpack/bit_reader.h"
#include "unpack/data_port.h"
#include "unpack/filter_vm.h"
#include "unpack/huffman.h"
#include "unpack/ppm_model.h"

constexpr uint32_t WindowSize = 0x400000;
constexpr uint32_t WindowMask = WindowSize - 1;
constexpr int32_t InputBufferSize = 32768;

// Alphabet sizes of the LZ tables and where their lengths sit in a table set.
constexpr uint32_t MainSymbols = 299;
constexpr uint32_t DistSymbols = 60;
constexpr uint32_t LowDistSymbols = 17;
constexpr uint32_t RepLenSymbols = 28;
constexpr uint32_t BitLenSymbols = 20;
constexpr uint32_t TableSetLengths = MainSymbols + DistSymbols + LowDistSymbols + RepLenSymbols;

class LzDecoder {
 public:
  explicit LzDecoder(DataPort* port);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Decodes one entry of method version 29 or 36 (others write nothing),
  // continuing the previous entry's window and state when solid. Damage ends
  // the entry quietly: the caller finds it through the unpacked CRC.
  void Decode(uint32_t methodVersion, bool solid);

  int64_t expectedSize = 0;  // the entry's unpacked size, set by the caller first
  int64_t producedSize = 0;  // bytes of this entry produced so far (may run past expectedSize)
  bool tablesValid = false;  // an LZ table set is in force for the next solid entry
  bool InPpmBlock() const { return blockKind == BlockPpm; }

  // A filter block sent inside a PPM block (escape code 3): its bytes come
  // from decodeByte, which returns -1 when the model fails.
  bool ReadFilterBlockPpm(int32_t (*decodeByte)(void* context), void* context);

 private:
  enum BlockKind : uint32_t { BlockLz = 0, BlockPpm = 1 };

  void ResetForEntry(bool solid);
  bool Refill();
  bool ReadBlockHeader();
  bool ReadLengths(uint8_t* lengths);
  bool EndOfBlock();
  bool DecodeLzRun();
  bool NeedsFlush(uint32_t pos) const {
    return ((flushedPos - pos) & WindowMask) < FlushRoom && pos != flushedPos;
  }
  void FlushWindow();
  void WriteWindow(uint32_t from, uint32_t to);
  void WriteClipped(const uint8_t* data, uint32_t count);

  bool StartPpmBlock();
  bool DecodePpmRun();
  bool PpmEscape();
  int32_t NextPpmByte();

  bool ReadFilterBlock();
  bool ReadFilterBlockPpm();
  template <typename NextByte>
  bool ReadFilterBlockFrom(NextByte nextByte);

  // A flush is due when no more room than the longest match (287 bytes, in a
  // PPM block; LZ matches reach 260) is left before the first byte not yet
  // passed on. With any less, a match could fill the window up to exactly that
  // byte, after which nothing would look pending and 4 MB of output would be
  // overwritten before it was written out.
  static constexpr uint32_t FlushRoom = 288;

  BitReader input;                  // packed-data cursor over inputBuffer
  DataPort* port;                   // packed bytes in, unpacked bytes out; not owned
  PpmModel ppmModel;                // model, memory and range decoder of PPM blocks
  uint32_t ppmEscape;               // byte that starts an escape code in PPM blocks
  uint8_t* inputBuffer;             // InputBufferSize bytes plus zeroed slack; owned
  uint8_t* slidingWindow;           // WindowSize bytes; owned
  HuffmanTable mainTable;           // literals and codes
  HuffmanTable distTable;           // distance slots
  HuffmanTable lowDistTable;        // low 4 bits of long distances
  HuffmanTable repLenTable;         // lengths of matches at a remembered distance
  HuffmanTable bitLenTable;         // code-length code used while reading tables
  uint32_t recentDist[4];           // remembered distances, most recent first
  uint32_t repeatDist;              // distance of the last match
  uint32_t repeatLength;            // length of the last match, 0 = none
  uint32_t windowPos;               // next window position to write, always masked
  uint32_t flushedPos;              // window position up to which output went to the port
  int32_t dataEnd;                  // valid bytes at the start of inputBuffer
  int32_t refillMark;               // input position past which a step refills first
  uint8_t oldLengths[TableSetLengths];  // code lengths of the last LZ table set
  uint32_t blockKind;               // BlockLz or BlockPpm; kept across solid entries
  uint32_t lowDistLast;             // last low-distance value decoded
  FilterVm filters;                 // filter programs and the pending runs
  int32_t lowDistRepeat;            // long distances still to reuse lowDistLast without a code
  bool ppmFailed;                   // the PPM model found the stream corrupt in this entry
  int64_t filterWork;               // filter block bytes and declared code bytes in this entry
};
