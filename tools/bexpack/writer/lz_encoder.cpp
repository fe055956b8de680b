// Method 29 compressor. Parsers turn the input into tokens (literals and the
// five kinds of match) while mirroring the decoder's recent-distance state;
// the block coder groups tokens into blocks, builds their Huffman tables and
// writes them, with table lengths as deltas against the previous set.
// Filter blocks handed in by the caller go in front of the token that
// reaches their area. Never writes PPM blocks or the low-distance repeat code.
#include "writer/lz_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "writer/bit_writer.h"
#include "writer/huffman_builder.h"
#include "writer/match_finder.h"
#include "writer/stream_codes.h"

namespace bexpack {

namespace {

// Offsets of the four tables inside one 404-entry length array.
constexpr int kDistBase = kMainSymbols;
constexpr int kLowBase = kDistBase + kDistSymbols;
constexpr int kRepBase = kLowBase + kLowDistSymbols;

enum class TokenKind : uint8_t { kLiteral, kRepeatLast, kRecent, kShort, kLong, kFilter };

struct Token {
  TokenKind kind;
  uint8_t recent;   // index 0..3 for kRecent
  uint16_t length;  // match length
  uint32_t value;   // literal byte, match distance or filter block index
};

// The decoder's remembered distances, updated exactly as it updates them.
struct RecentState {
  uint32_t dist[4] = {0, 0, 0, 0};
  uint32_t lastDist = 0;  // distance of the last match (for code 258)
  uint32_t lastLen = 0;   // its length; 0 = none yet

  void Apply(const Token& t) {
    switch (t.kind) {
      case TokenKind::kLiteral:
      case TokenKind::kRepeatLast:
      case TokenKind::kFilter:
        return;
      case TokenKind::kRecent: {
        uint32_t d = dist[t.recent];
        for (int i = t.recent; i > 0; --i) dist[i] = dist[i - 1];
        dist[0] = d;
        break;
      }
      case TokenKind::kShort:
      case TokenKind::kLong:
        dist[3] = dist[2];
        dist[2] = dist[1];
        dist[1] = dist[0];
        dist[0] = t.value;
        break;
    }
    lastDist = t.value;
    lastLen = t.length;
  }
};

// The cheapest token kind that carries a match of this length and distance.
// The caller guarantees that one exists (recent, short for length 2 within
// 256 bytes, or long from MinLongLength on).
Token MakeMatchToken(uint32_t length, uint32_t distance, const RecentState& s) {
  Token t{TokenKind::kLong, 0, static_cast<uint16_t>(length), distance};
  if (s.lastLen != 0 && distance == s.lastDist && length == s.lastLen) {
    t.kind = TokenKind::kRepeatLast;
    return t;
  }
  for (uint8_t k = 0; k < 4; ++k) {
    if (s.dist[k] == distance) {
      t.kind = TokenKind::kRecent;
      t.recent = k;
      return t;
    }
  }
  if (length == 2) t.kind = TokenKind::kShort;
  return t;
}


// ---------------------------------------------------------------------------
// Symbol counts and bit costs.

struct Counts {
  uint32_t c[kTableSymbols];
  void Clear() { memset(c, 0, sizeof c); }
  void Add(const Counts& o) {
    for (int i = 0; i < kTableSymbols; ++i) c[i] += o.c[i];
  }
};

void CountToken(const Token& t, Counts* counts) {
  uint32_t* c = counts->c;
  switch (t.kind) {
    case TokenKind::kLiteral:
      c[t.value]++;
      break;
    case TokenKind::kRepeatLast:
      c[kSymRepeatLast]++;
      break;
    case TokenKind::kFilter:
      c[kSymFilter]++;
      break;
    case TokenKind::kRecent:
      c[kSymRecent + t.recent]++;
      c[kRepBase + LengthSlot(t.length - 2).slot]++;
      break;
    case TokenKind::kShort:
      c[kSymShort + ShortSlot(t.value - 1).slot]++;
      break;
    case TokenKind::kLong: {
      c[kSymLong + LengthSlot(t.length - MinLongLength(t.value)).slot]++;
      SlotCode d = DistanceSlot(t.value - 1);
      c[kDistBase + d.slot]++;
      if (d.slot >= 10) c[kLowBase + ((t.value - 1 - d.base) & 15)]++;
      break;
    }
  }
}

// Bits of the Huffman codes alone (extra bits do not depend on the tables);
// UINT64_MAX when a used symbol has no code.
uint64_t CodeBits(const Counts& counts, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (int i = 0; i < kTableSymbols; ++i) {
    if (counts.c[i] == 0) continue;
    if (lengths[i] == 0) return UINT64_MAX;
    bits += static_cast<uint64_t>(counts.c[i]) * lengths[i];
  }
  return bits;
}

// Ideal code size of the counts in bits, table by table.
double EntropyBits(const Counts& counts) {
  static const int kBounds[5] = {0, kDistBase, kLowBase, kRepBase, kTableSymbols};
  double bits = 0;
  for (int t = 0; t < 4; ++t) {
    double total = 0, sum = 0;
    for (int i = kBounds[t]; i < kBounds[t + 1]; ++i) {
      if (counts.c[i] == 0) continue;
      total += counts.c[i];
      sum += counts.c[i] * std::log2(static_cast<double>(counts.c[i]));
    }
    if (total > 0) bits += total * std::log2(total) - sum;
  }
  return bits;
}

void BuildAllLengths(const Counts& counts, uint8_t* lengths) {
  BuildCodeLengths(counts.c, kMainSymbols, kMaxCodeLength, lengths);
  BuildCodeLengths(counts.c + kDistBase, kDistSymbols, kMaxCodeLength, lengths + kDistBase);
  BuildCodeLengths(counts.c + kLowBase, kLowDistSymbols, kMaxCodeLength, lengths + kLowBase);
  BuildCodeLengths(counts.c + kRepBase, kRepLenSymbols, kMaxCodeLength, lengths + kRepBase);
}

void AssignAllCodes(const uint8_t* lengths, uint16_t* codes) {
  AssignCanonicalCodes(lengths, kMainSymbols, codes);
  AssignCanonicalCodes(lengths + kDistBase, kDistSymbols, codes + kDistBase);
  AssignCanonicalCodes(lengths + kLowBase, kLowDistSymbols, codes + kLowBase);
  AssignCanonicalCodes(lengths + kRepBase, kRepLenSymbols, codes + kRepBase);
}

// ---------------------------------------------------------------------------
// Table header: the 404 lengths as code-length symbols, deltas against the
// lengths in force (or against zeros for a fresh set).

struct HeaderPlan {
  bool keepOld = false;
  uint8_t bitLengths[kBitLenSymbols] = {};
  uint16_t bitCodes[kBitLenSymbols] = {};
  struct Item {
    uint8_t symbol;
    uint8_t extraBits;
    uint8_t extra;
  };
  std::vector<Item> items;
  uint64_t bits = 0;
};

void PlanHeader(const uint8_t* lengths, const uint8_t* old, bool keepOld, HeaderPlan* plan) {
  static const uint8_t kZeros[kTableSymbols] = {};
  if (!keepOld) old = kZeros;
  plan->keepOld = keepOld;
  plan->items.clear();
  int i = 0;
  while (i < kTableSymbols) {
    const uint8_t v = lengths[i];
    int run = 1;
    const int maxRun = std::min(138, kTableSymbols - i);
    // Zeros can always be run-coded; other lengths only as repeats of the
    // length just before them.
    if (v == 0 || (i > 0 && lengths[i - 1] == v)) {
      run = 0;
      while (run < maxRun && lengths[i + run] == v) ++run;
    }
    if (run >= 3) {
      bool zeros = v == 0;
      if (run <= 10) {
        plan->items.push_back({static_cast<uint8_t>(zeros ? 18 : 16), 3, static_cast<uint8_t>(run - 3)});
      } else {
        plan->items.push_back({static_cast<uint8_t>(zeros ? 19 : 17), 7, static_cast<uint8_t>(run - 11)});
      }
      i += run;
      continue;
    }
    plan->items.push_back({static_cast<uint8_t>((v - old[i]) & 15), 0, 0});
    ++i;
  }
  uint32_t counts[kBitLenSymbols] = {};
  for (const HeaderPlan::Item& it : plan->items) counts[it.symbol]++;
  BuildCodeLengths(counts, kBitLenSymbols, kMaxCodeLength, plan->bitLengths);
  AssignCanonicalCodes(plan->bitLengths, kBitLenSymbols, plan->bitCodes);
  uint64_t bits = 2;
  for (int k = 0; k < kBitLenSymbols;) {
    uint8_t l = plan->bitLengths[k];
    if (l == 0) {
      int run = 0;
      while (k + run < kBitLenSymbols && run < 17 && plan->bitLengths[k + run] == 0) ++run;
      if (run >= 3) {
        bits += 8;
        k += run;
        continue;
      }
    }
    bits += l == 15 ? 8 : 4;
    ++k;
  }
  for (const HeaderPlan::Item& it : plan->items) bits += plan->bitLengths[it.symbol] + it.extraBits;
  plan->bits = bits;
}

void WriteHeader(const HeaderPlan& plan, BitWriter* bw) {
  bw->Put(0, 1);  // an LZ block, not PPM
  bw->Put(plan.keepOld ? 1 : 0, 1);
  for (int k = 0; k < kBitLenSymbols;) {
    uint8_t l = plan.bitLengths[k];
    if (l == 0) {
      int run = 0;
      while (k + run < kBitLenSymbols && run < 17 && plan.bitLengths[k + run] == 0) ++run;
      if (run >= 3) {
        bw->Put(15, 4);
        bw->Put(run - 2, 4);
        k += run;
        continue;
      }
    }
    bw->Put(l, 4);
    if (l == 15) bw->Put(0, 4);  // 15 itself needs the escape with a zero count
    ++k;
  }
  for (const HeaderPlan::Item& it : plan.items) {
    bw->Put(plan.bitCodes[it.symbol], plan.bitLengths[it.symbol]);
    bw->Put(it.extra, it.extraBits);
  }
}

// ---------------------------------------------------------------------------
// Static bit estimates for the greedy and lazy parsers.

constexpr int32_t kLiteralBits = 8;
// Literals in a row after which the fast levels search every other position.
constexpr uint32_t kSparseSearchAfter = 32;

int32_t EstimateTokenBits(const Token& t) {
  switch (t.kind) {
    case TokenKind::kLiteral:
      return kLiteralBits;
    case TokenKind::kRepeatLast:
    case TokenKind::kFilter:
      return 4;
    case TokenKind::kRecent:
      return 6 + t.recent + LengthSlot(t.length - 2).bits;
    case TokenKind::kShort:
      return 8 + ShortSlot(t.value - 1).bits;
    case TokenKind::kLong: {
      SlotCode d = DistanceSlot(t.value - 1);
      int32_t distBits = d.slot >= 10 ? d.bits - 1 : d.bits;  // low bits are entropy-coded
      return 8 + LengthSlot(t.length - MinLongLength(t.value)).bits + 5 + distBits;
    }
  }
  return 0;
}

struct LevelParams {
  MatchFinder::Kind finder;
  uint32_t depth;
  bool lazy;
  bool optimal;
  uint32_t niceLength;  // a match this long is taken at once
  int passes;           // optimal parsing passes per block
  uint32_t lazyLimit;   // lazy parsing: a pending match this long is not second-guessed
  int reparses;         // whole-entry parses priced with the previous parse's tables
  bool splitSearch;     // blocks cut where the estimated total is least, not greedily
  double halfLife;      // tokens after which the parser's statistics count half
};

LevelParams ParamsFor(int level) {
  const MatchFinder::Kind buckets = MatchFinder::Kind::kBuckets, tree = MatchFinder::Kind::kBinaryTree;
  switch (level) {
    case 1: return {buckets, 2, false, false, 16, 1, 0, 0, false, 0};
    case 2: return {buckets, 4, true, false, 32, 1, 16, 0, false, 0};
    case 3: return {buckets, 8, true, false, 64, 1, 32, 0, false, 0};
    case 4: return {tree, 16, true, true, 96, 1, 0, 0, false, 8192};
    case 5: return {tree, 48, true, true, 257, 2, 0, 0, true, 4096};
    default: return {tree, 128, true, true, 257, 3, 0, 1, true, 4096};
  }
}

// Tokens are gathered in segments; a segment either joins the current block
// or closes it when its own tables would pay for a new header.
constexpr size_t kSegmentTokens = 4096;
constexpr double kHeaderEstimateBits = 800;
constexpr size_t kMaxBlockTokens = 1u << 20;
// The split search weighs finer segments, up to this many at a time (the
// cost grows with its square).
constexpr size_t kSearchSegmentTokens = 1024;
constexpr size_t kSplitWindow = 256;
constexpr size_t kInputChunk = 1u << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Near-optimal parsing: matches of a stretch of input are gathered first, then
// a shortest-path search over positions prices every literal and match with
// the bit costs of the current statistics, each path carrying the recent
// distances it would leave behind.

namespace {

constexpr uint32_t kOptimalStretch = 1u << 15;
constexpr uint32_t kInfinitePrice = 0xFFFFFFFFu;
constexpr int kPriceScale = 16;  // prices are in 1/16 bit

struct Prices {
  uint32_t symbol[kTableSymbols];
  uint32_t longLength[256];  // long-match length value 0..255: symbol + extra bits
  uint32_t recentLength[256];

  void From(const double* counts) {
    static const int kBounds[5] = {0, kDistBase, kLowBase, kRepBase, kTableSymbols};
    for (int t = 0; t < 4; ++t) {
      double total = 0;
      for (int i = kBounds[t]; i < kBounds[t + 1]; ++i) total += counts[i] + 0.25;
      for (int i = kBounds[t]; i < kBounds[t + 1]; ++i) {
        double bits = std::log2(total / (counts[i] + 0.25));
        bits = std::min(bits, static_cast<double>(kMaxCodeLength)) ;
        symbol[i] = static_cast<uint32_t>(std::max(1.0, bits) * kPriceScale);
      }
    }
    FillLengths();
  }

  // The exact code lengths of a table set; a symbol without a code is priced
  // as a little longer than the longest code of its table.
  void FromCodeLengths(const uint8_t* lengths) {
    static const int kBounds[5] = {0, kDistBase, kLowBase, kRepBase, kTableSymbols};
    for (int t = 0; t < 4; ++t) {
      int longest = 0;
      for (int i = kBounds[t]; i < kBounds[t + 1]; ++i) longest = std::max<int>(longest, lengths[i]);
      for (int i = kBounds[t]; i < kBounds[t + 1]; ++i) {
        symbol[i] = (lengths[i] != 0 ? lengths[i] : std::min(longest + 2, kMaxCodeLength + 2)) * kPriceScale;
      }
    }
    FillLengths();
  }

  void FillLengths() {
    for (uint32_t v = 0; v < 256; ++v) {
      SlotCode l = LengthSlot(v);
      longLength[v] = symbol[kSymLong + l.slot] + l.bits * kPriceScale;
      recentLength[v] = symbol[kRepBase + l.slot] + l.bits * kPriceScale;
    }
  }

  // Distance part of a long match: slot code, extra bits, low-bits code.
  uint32_t Distance(uint32_t distance) const {
    SlotCode d = DistanceSlot(distance - 1);
    uint32_t price = symbol[kDistBase + d.slot];
    if (d.slot < 10) return price + d.bits * kPriceScale;
    return price + (d.bits - 4) * kPriceScale + symbol[kLowBase + ((distance - 1 - d.base) & 15)];
  }
  uint32_t Short(uint32_t distance) const {
    SlotCode d = ShortSlot(distance - 1);
    return symbol[kSymShort + d.slot] + d.bits * kPriceScale;
  }
};

// Literals a match may be followed by before its distance resumes as one
// step of the path (4 did best on text, programs and the tree; 8 is worse).
constexpr uint32_t kChainLiterals = 4;

struct PathNode {
  uint32_t price;
  uint32_t from;  // index of the node this step starts at
  Token token;
  // A step of several tokens: match, 1 to kChainLiterals literals, then the
  // match's distance again (lead holds all but the last). Paths keep one
  // recent-distance state per node, so the cheapest path to the bytes after
  // the match may have lost that distance; these steps keep it.
  uint8_t chained;  // literals in the step (0 = a single token)
  Token lead[1 + kChainLiterals];
  RecentState state;  // recent distances after the step
};

}  // namespace

struct OptimalParser {
  std::vector<Match> matches;         // all matches of the stretch, position by position
  std::vector<uint32_t> firstMatch;   // per position: index into matches; one extra at the end
  std::vector<uint8_t> forced;        // per position: a match this long is taken without search
  std::vector<PathNode> nodes;
  std::vector<Token> path;
  double stats[kTableSymbols];        // decayed symbol counts behind the prices
  Prices prices;

  double halfLife;                    // tokens after which older statistics count half

  explicit OptimalParser(double half) : halfLife(half) { ResetStats(); }
  void ResetStats() {
    // Start from flat tables, a little in favour of literals and short slots.
    for (int i = 0; i < kTableSymbols; ++i) stats[i] = 1;
    for (int i = 0; i < 256; ++i) stats[i] = 4;
    prices.From(stats);
  }
  // Older statistics fade by half every halfLife new tokens (4096 suits
  // the thorough levels a little better than 8192, 2048 no more). A trial only
  // sets the prices; the final parse of the same stretch is what is kept.
  void Learn(const Counts& counts, size_t tokens, bool trial) {
    const double keep = std::exp2(-static_cast<double>(tokens) / halfLife);
    double next[kTableSymbols];
    for (int i = 0; i < kTableSymbols; ++i) next[i] = stats[i] * keep + counts.c[i];
    prices.From(next);
    if (!trial) memcpy(stats, next, sizeof stats);
  }
};

// Where a block of a finished parse begins (in input bytes from the entry's
// start) and the code lengths it was written with.
struct BlockRecord {
  uint64_t start;
  uint8_t lengths[kTableSymbols];
};

struct LzEncoder::Impl {
  explicit Impl(int level);

  // The coder's state between entries apart from the history, which every
  // parse of an entry leaves the same.
  struct Snapshot {
    RecentState recent;
    bool tablesValid;
    uint8_t lengths[kTableSymbols];
    double stats[kTableSymbols];
  };
  void Save(Snapshot* snap) const;
  void Restore(const Snapshot& snap);
  Snapshot lastEntryStart;  // the state the last entry began from
  bool keepHistory = false;
  std::unique_ptr<MatchFinder> entryHistory;  // the history the last entry began from, when asked
  void EncodePass(const uint8_t* data, size_t size, std::vector<uint8_t>* bytes, uint64_t progressBase, int progressParts);
  std::vector<uint8_t> Encode(const uint8_t* const* variants, size_t count, size_t size, bool solidContinue,
                              size_t* chosen);

  // Parsing.
  void ParseLazy();
  void ParseOptimal();
  uint32_t OptimalSegment(uint32_t start, uint32_t seg, uint32_t count, bool trial);
  void EmitLiteral(uint32_t position);
  void EmitMatch(uint32_t length, uint32_t distance);
  void PushToken(const Token& t);

  // Blocks.
  void CloseSegment(bool final);
  void PlanBlocks(bool final);
  void EmitBlock(const Token* tokens, size_t count, const Counts& counts);
  void EmitBlockTables(const Token* tokens, size_t count, const Counts& counts);
  void WriteToken(const Token& t);

  LevelParams params;
  MatchFinder finder;
  RecentState recent;

  std::vector<Token> block;    // tokens of the block being formed
  Counts blockCounts;
  // Split search: block holds every token not yet written, in segments.
  std::vector<size_t> segmentEnds;  // index in block after each segment
  std::vector<Counts> segmentSums;  // symbol counts of each segment
  size_t planAt = 0;                // segments pending when the next search runs
  std::vector<Token> segment;  // the newest tokens, not yet assigned
  Counts segmentCounts;

  bool tablesValid = false;           // a table set is in force in the decoder
  uint8_t lengths[kTableSymbols] = {};  // that set (the decoder's old lengths)
  uint16_t codes[kTableSymbols] = {};
  BitWriter* out = nullptr;
  std::unique_ptr<OptimalParser> optimal;  // levels with price-driven parsing only
  std::function<void(uint64_t)> progress;

  // Re-parsing: the blocks of this parse, and those of the previous parse
  // of the same entry whose code lengths price the current one.
  uint64_t entryBytes = 0;   // input covered by the blocks written so far
  uint32_t entryStart = 0;   // finder position of the entry's first byte
  std::vector<BlockRecord> written;
  const std::vector<BlockRecord>* guide = nullptr;
  size_t guideAt = 0;

  // Filter blocks of the entry (set for the variant that uses them).
  const std::vector<FilterMark>* marks = nullptr;
  size_t nextMark = 0;
  uint64_t tokenPos = 0;                         // entry bytes covered by the tokens so far
  std::vector<std::vector<uint8_t>> filterBlocks;  // encoded blocks of this pass
};

void LzEncoder::Impl::Save(Snapshot* snap) const {
  snap->recent = recent;
  snap->tablesValid = tablesValid;
  memcpy(snap->lengths, lengths, sizeof lengths);
  if (optimal) memcpy(snap->stats, optimal->stats, sizeof snap->stats);
}

void LzEncoder::Impl::Restore(const Snapshot& snap) {
  recent = snap.recent;
  tablesValid = snap.tablesValid;
  memcpy(lengths, snap.lengths, sizeof lengths);
  if (tablesValid) AssignAllCodes(lengths, codes);
  if (!optimal) return;
  memcpy(optimal->stats, snap.stats, sizeof snap.stats);
  optimal->prices.From(optimal->stats);
}

void LzEncoder::ForgetLastEntry() { impl_->Restore(impl_->lastEntryStart); }

void LzEncoder::KeepHistoryOfNextEntry() { impl_->keepHistory = true; }

void LzEncoder::ReplaceLastEntry(const uint8_t* stream, size_t size) {
  Impl& s = *impl_;
  s.Restore(s.lastEntryStart);
  if (s.entryHistory) s.finder = *s.entryHistory;
  s.entryHistory.reset();
  s.finder.SetFinal(true);
  for (size_t done = 0; done < size;) {
    const size_t chunk = std::min(kInputChunk, size - done);
    s.finder.Append(stream + done, chunk);
    s.finder.Skip(static_cast<uint32_t>(chunk));
    done += chunk;
  }
}

std::vector<uint8_t> LzEncoder::LeaveLzBlock() {
  std::vector<uint8_t> bytes;
  Impl& s = *impl_;
  if (!s.tablesValid) return bytes;
  BitWriter bw(&bytes);
  bw.Put(s.codes[kSymEndOfBlock], s.lengths[kSymEndOfBlock]);
  bw.Put(1, 1);  // new tables follow: the decoder reads the next block header now
  bw.Finish();
  s.tablesValid = false;
  return bytes;
}


std::vector<uint8_t> LzEncoder::EncodeEntry(const uint8_t* data, size_t size, bool solidContinue) {
  const uint8_t* variants[1] = {data};
  size_t chosen;
  return impl_->Encode(variants, 1, size, solidContinue, &chosen);
}

std::vector<uint8_t> LzEncoder::EncodeEntryWithFilters(const uint8_t* data, const uint8_t* filtered, size_t size,
                                                       bool solidContinue, const std::vector<FilterMark>& marks,
                                                       bool* usedFilters) {
  *usedFilters = false;
  if (!impl_->optimal) return EncodeEntry(data, size, solidContinue);
  impl_->marks = &marks;
  const uint8_t* variants[2] = {filtered, data};
  size_t chosen = 0;
  std::vector<uint8_t> bytes = impl_->Encode(variants, marks.empty() ? 1 : 2, size, solidContinue, &chosen);
  impl_->marks = nullptr;
  *usedFilters = !marks.empty() && chosen == 0;
  return bytes;
}

// Every variant (the filtered entry and the plain one) and every re-parse
// starts from the same history and state; the smallest stream is kept,
// together with the state and history it leaves.
std::vector<uint8_t> LzEncoder::Impl::Encode(const uint8_t* const* variants, size_t count, size_t size,
                                             bool solidContinue, size_t* chosen) {
  Impl& s = *this;
  const std::vector<FilterMark>* allMarks = s.marks;
  if (!solidContinue) {
    s.finder.Reset();
    s.recent = RecentState();
    if (s.optimal) s.optimal->ResetStats();
    s.tablesValid = false;
    memset(s.lengths, 0, sizeof s.lengths);
  }
  s.Save(&s.lastEntryStart);
  s.entryHistory.reset(s.keepHistory ? new MatchFinder(s.finder) : nullptr);
  s.keepHistory = false;
  std::vector<uint8_t> bytes;
  *chosen = 0;
  if (count == 1 && (s.params.reparses == 0 || size == 0)) {
    s.EncodePass(variants[0], size, &bytes, 0, 0);
    s.marks = nullptr;
    return bytes;
  }
  const int parses = 1 + s.params.reparses;
  const MatchFinder history = s.finder;
  MatchFinder bestHistory = history;
  Impl::Snapshot start, best;
  s.Save(&start);
  bool first = true;
  for (size_t v = 0; v < count; ++v) {
    s.marks = v == 0 ? allMarks : nullptr;
    std::vector<BlockRecord> previous;  // the blocks of the last parse of this variant
    s.guide = nullptr;
    for (int k = 0; k < parses; ++k) {
      if (!first) {
        s.finder = history;
        s.Restore(start);
      }
      if (k != 0) {
        previous.swap(s.written);
        s.guide = &previous;
      }
      std::vector<uint8_t> attempt;
      uint64_t part = (v * parses + k);
      s.EncodePass(variants[v], size, &attempt, size * part / (parses * count), static_cast<int>(parses * count));
      if (first || attempt.size() < bytes.size()) {
        bytes.swap(attempt);
        s.Save(&best);
        *chosen = v;
        if (count > 1) bestHistory = s.finder;
      }
      first = false;
    }
  }
  s.guide = nullptr;
  s.marks = nullptr;
  s.Restore(best);
  if (count > 1) s.finder = bestHistory;
  return bytes;
}

void LzEncoder::Impl::EncodePass(const uint8_t* data, size_t size, std::vector<uint8_t>* bytes, uint64_t progressBase,
                                 int progressParts) {
  Impl& s = *this;
  BitWriter bw(bytes);
  s.out = &bw;
  s.entryBytes = 0;
  s.written.clear();
  s.guideAt = 0;
  s.block.clear();
  s.block.reserve(std::min<size_t>(kMaxBlockTokens, size + 1));
  s.blockCounts.Clear();
  s.segmentEnds.clear();
  s.segmentSums.clear();
  s.planAt = kSplitWindow;
  s.segment.clear();
  s.segmentCounts.Clear();
  s.nextMark = 0;
  s.tokenPos = 0;
  s.filterBlocks.clear();
  for (size_t done = 0; done < size;) {
    size_t chunk = std::min(kInputChunk, size - done);
    s.finder.Append(data + done, chunk);
    done += chunk;
    s.entryStart = s.finder.End() - static_cast<uint32_t>(done);  // positions may have been rebased
    s.finder.SetFinal(done == size);
    if (s.params.optimal) {
      s.ParseOptimal();
    } else {
      s.ParseLazy();
    }
    if (s.progress) s.progress(progressParts != 0 ? progressBase + done / progressParts : done);
  }
  s.CloseSegment(true);
  if (!s.tablesValid) {
    // An empty fresh entry still needs a table to code its end.
    Counts none;
    none.Clear();
    s.EmitBlock(nullptr, 0, none);
  }
  // End of entry; the next solid entry keeps these tables.
  bw.Put(s.codes[kSymEndOfBlock], s.lengths[kSymEndOfBlock]);
  bw.Put(0, 2);
  bw.Finish();
  s.out = nullptr;
}

void LzEncoder::Impl::PushToken(const Token& t) {
  const uint64_t end = tokenPos + (t.kind == TokenKind::kLiteral ? 1 : t.length);
  // A filter block goes in front of the token that reaches into its area,
  // the area's start given from the token's position.
  while (marks != nullptr && nextMark < marks->size() && (*marks)[nextMark].areaStart < end) {
    FilterBlockFields fields = (*marks)[nextMark].fields;
    fields.start = static_cast<uint32_t>((*marks)[nextMark].areaStart - tokenPos);
    filterBlocks.push_back(EncodeFilterBlock(fields));
    Token filter{TokenKind::kFilter, 0, 0, static_cast<uint32_t>(filterBlocks.size() - 1)};
    segment.push_back(filter);
    CountToken(filter, &segmentCounts);
    nextMark++;
  }
  tokenPos = end;
  recent.Apply(t);
  segment.push_back(t);
  CountToken(t, &segmentCounts);
  if (segment.size() >= (params.splitSearch ? kSearchSegmentTokens : kSegmentTokens)) CloseSegment(false);
}

void LzEncoder::Impl::EmitLiteral(uint32_t position) {
  PushToken({TokenKind::kLiteral, 0, 0, *finder.At(position)});
}

void LzEncoder::Impl::EmitMatch(uint32_t length, uint32_t distance) {
  PushToken(MakeMatchToken(length, distance, recent));
}

void LzEncoder::Impl::CloseSegment(bool final) {
  if (params.splitSearch) {
    if (!segment.empty()) {
      block.insert(block.end(), segment.begin(), segment.end());
      segmentEnds.push_back(block.size());
      segmentSums.push_back(segmentCounts);
      segment.clear();
      segmentCounts.Clear();
    }
    if (final || segmentEnds.size() >= planAt) PlanBlocks(final);
    return;
  }
  if (!segment.empty()) {
    bool split = false;
    if (!block.empty()) {
      Counts joined = blockCounts;
      joined.Add(segmentCounts);
      double apart = EntropyBits(blockCounts) + EntropyBits(segmentCounts) + kHeaderEstimateBits;
      split = apart < EntropyBits(joined) || block.size() >= kMaxBlockTokens;
    }
    if (split) {
      EmitBlock(block.data(), block.size(), blockCounts);
      block.clear();
      blockCounts.Clear();
    }
    block.insert(block.end(), segment.begin(), segment.end());
    blockCounts.Add(segmentCounts);
    segment.clear();
    segmentCounts.Clear();
  }
  if (final && !block.empty()) {
    EmitBlock(block.data(), block.size(), blockCounts);
    block.clear();
    blockCounts.Clear();
  }
}

// The cheapest cut of the pending segments into blocks, each priced by the
// entropy of its symbols plus a table header. Unless the input is complete,
// the last block stays pending: the segments to come may still join it.
void LzEncoder::Impl::PlanBlocks(bool final) {
  const size_t n = segmentEnds.size();
  if (n == 0) return;
  std::vector<double> cost(n + 1, 0);
  std::vector<size_t> from(n + 1, 0);
  Counts sum;
  for (size_t j = 1; j <= n; ++j) {
    cost[j] = -1;
    sum.Clear();
    for (size_t i = j; i-- > 0;) {
      sum.Add(segmentSums[i]);
      if (segmentEnds[j - 1] - (i != 0 ? segmentEnds[i - 1] : 0) > kMaxBlockTokens) break;
      const double c = cost[i] + EntropyBits(sum) + kHeaderEstimateBits;
      if (cost[j] < 0 || c < cost[j]) {
        cost[j] = c;
        from[j] = i;
      }
    }
  }
  // Segments [keep, n) form the last block.
  size_t keep = final ? n : from[n];
  if (keep == 0 && n < 2 * kSplitWindow) {
    planAt = n + kSplitWindow / 2;
    return;
  }
  if (keep == 0) keep = n;
  std::vector<size_t> cuts;
  for (size_t j = keep; j != 0; j = from[j]) cuts.push_back(j);
  size_t first = 0;
  for (size_t k = cuts.size(); k-- > 0;) {
    const size_t j = cuts[k];
    Counts counts;
    counts.Clear();
    for (size_t i = first; i < j; ++i) counts.Add(segmentSums[i]);
    const size_t begin = first != 0 ? segmentEnds[first - 1] : 0;
    EmitBlock(block.data() + begin, segmentEnds[j - 1] - begin, counts);
    first = j;
  }
  const size_t done = segmentEnds[keep - 1];
  block.erase(block.begin(), block.begin() + done);
  segmentEnds.erase(segmentEnds.begin(), segmentEnds.begin() + keep);
  segmentSums.erase(segmentSums.begin(), segmentSums.begin() + keep);
  for (size_t& e : segmentEnds) e -= done;
  planAt = segmentEnds.size() + kSplitWindow / 2;
  if (planAt < kSplitWindow) planAt = kSplitWindow;
}

void LzEncoder::Impl::EmitBlock(const Token* tokens, size_t count, const Counts& tokenCounts) {
  if (params.reparses != 0) {
    written.emplace_back();
    written.back().start = entryBytes;
    for (size_t k = 0; k < count; ++k) entryBytes += tokens[k].kind == TokenKind::kLiteral ? 1 : tokens[k].length;
  }
  EmitBlockTables(tokens, count, tokenCounts);
  if (params.reparses != 0) memcpy(written.back().lengths, lengths, sizeof lengths);
}

void LzEncoder::Impl::EmitBlockTables(const Token* tokens, size_t count, const Counts& tokenCounts) {
  Counts counts = tokenCounts;
  counts.c[kSymEndOfBlock]++;  // every block ends with one
  uint8_t fresh[kTableSymbols];
  BuildAllLengths(counts, fresh);
  HeaderPlan delta, zero;
  PlanHeader(fresh, lengths, true, &delta);
  PlanHeader(fresh, lengths, false, &zero);
  const HeaderPlan& plan = delta.bits <= zero.bits ? delta : zero;
  if (tablesValid) {
    uint64_t reuse = CodeBits(counts, lengths);
    uint64_t renew = lengths[kSymEndOfBlock] + 1 + 4 + plan.bits + CodeBits(counts, fresh);
    if (reuse <= renew) {
      for (size_t k = 0; k < count; ++k) WriteToken(tokens[k]);
      return;
    }
    out->Put(codes[kSymEndOfBlock], lengths[kSymEndOfBlock]);
    out->Put(1, 1);  // new tables follow
    out->AlignToByte();
  }
  WriteHeader(plan, out);
  memcpy(lengths, fresh, sizeof lengths);
  AssignAllCodes(lengths, codes);
  tablesValid = true;
  for (size_t k = 0; k < count; ++k) WriteToken(tokens[k]);
}

void LzEncoder::Impl::WriteToken(const Token& t) {
  BitWriter& bw = *out;
  switch (t.kind) {
    case TokenKind::kLiteral:
      bw.Put(codes[t.value], lengths[t.value]);
      return;
    case TokenKind::kRepeatLast:
      bw.Put(codes[kSymRepeatLast], lengths[kSymRepeatLast]);
      return;
    case TokenKind::kFilter:
      bw.Put(codes[kSymFilter], lengths[kSymFilter]);
      for (uint8_t byte : filterBlocks[t.value]) bw.Put(byte, 8);
      return;
    case TokenKind::kRecent: {
      bw.Put(codes[kSymRecent + t.recent], lengths[kSymRecent + t.recent]);
      uint32_t v = t.length - 2u;
      SlotCode l = LengthSlot(v);
      bw.Put(codes[kRepBase + l.slot], lengths[kRepBase + l.slot]);
      bw.Put(v - l.base, l.bits);
      return;
    }
    case TokenKind::kShort: {
      SlotCode d = ShortSlot(t.value - 1);
      bw.Put(codes[kSymShort + d.slot], lengths[kSymShort + d.slot]);
      bw.Put(t.value - 1 - d.base, d.bits);
      return;
    }
    case TokenKind::kLong: {
      uint32_t v = t.length - MinLongLength(t.value);
      SlotCode l = LengthSlot(v);
      bw.Put(codes[kSymLong + l.slot], lengths[kSymLong + l.slot]);
      bw.Put(v - l.base, l.bits);
      SlotCode d = DistanceSlot(t.value - 1);
      bw.Put(codes[kDistBase + d.slot], lengths[kDistBase + d.slot]);
      uint32_t extra = t.value - 1 - d.base;
      if (d.slot < 10) {
        bw.Put(extra, d.bits);
      } else {
        if (d.bits > 4) bw.Put(extra >> 4, d.bits - 4);
        bw.Put(codes[kLowBase + (extra & 15)], lengths[kLowBase + (extra & 15)]);
      }
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Greedy and lazy parsing with static estimates.

namespace {

struct Candidate {
  uint32_t length = 0;
  uint32_t distance = 0;
  int32_t score = 0;  // estimated bits saved against literals
};

void Consider(uint32_t length, uint32_t distance, const RecentState& s, Candidate* best) {
  Token t = MakeMatchToken(length, distance, s);
  int32_t score = static_cast<int32_t>(length) * kLiteralBits - EstimateTokenBits(t);
  if (score > best->score) *best = {length, distance, score};
}

}  // namespace

void LzEncoder::Impl::ParseLazy() {
  Match matches[kMaxMatchLength + 1];
  Candidate pending;  // match found one byte back, waiting for the lazy check
  uint32_t literalRun = 0;  // literals since the last match
  while (finder.Position() < finder.ParseEnd()) {
    const uint32_t pos = finder.Position();
    // Deep in data that does not compress, search only every other byte.
    if (pending.length == 0 && literalRun >= kSparseSearchAfter && (literalRun & 1) != 0) {
      EmitLiteral(pos);
      finder.Skip(1);
      ++literalRun;
      continue;
    }
    Candidate cur;
    for (int k = 0; k < 4; ++k) {
      uint32_t d = recent.dist[k];
      uint32_t len = finder.RecentLength(d, kMaxMatchLength);
      if (len < 2) continue;
      if (recent.lastLen != 0 && d == recent.lastDist && len >= recent.lastLen) Consider(recent.lastLen, d, recent, &cur);
      Consider(len, d, recent, &cur);
    }
    size_t n = 0;
    if (cur.length >= params.niceLength) {
      finder.Skip(1);
    } else {
      n = finder.FindAndAdvance(matches);
    }
    for (size_t i = 0; i < n; ++i) {
      uint32_t len = matches[i].length, d = matches[i].distance;
      if (len >= MinLongLength(d)) {
        Consider(len, d, recent, &cur);
      } else if (d <= 256) {
        Consider(2, d, recent, &cur);
      }
    }
    if (pending.length != 0) {
      if (cur.score > pending.score) {
        EmitLiteral(pos - 1);
        pending = cur;
      } else {
        EmitMatch(pending.length, pending.distance);
        finder.Skip(pending.length - 2);
        pending = Candidate();
        literalRun = 0;
      }
      continue;
    }
    if (cur.length == 0) {
      EmitLiteral(pos);
      ++literalRun;
    } else if (!params.lazy || cur.length >= params.lazyLimit) {
      EmitMatch(cur.length, cur.distance);
      finder.Skip(cur.length - 1);
      literalRun = 0;
    } else {
      pending = cur;
    }
  }
  // Input paused with a match still waiting for its lazy check.
  if (pending.length != 0) {
    EmitMatch(pending.length, pending.distance);
    finder.Skip(pending.length - 1);
  }
}

void LzEncoder::Impl::ParseOptimal() {
  OptimalParser& op = *optimal;
  Match found[kMaxMatchLength + 1];
  while (finder.Position() < finder.ParseEnd()) {
    // Gather the matches of one stretch.
    const uint32_t start = finder.Position();
    op.matches.clear();
    op.firstMatch.clear();
    op.forced.clear();
    while (finder.Position() < finder.ParseEnd() && finder.Position() - start < kOptimalStretch) {
      size_t n = finder.FindAndAdvance(found);
      op.firstMatch.push_back(static_cast<uint32_t>(op.matches.size()));
      op.matches.insert(op.matches.end(), found, found + n);
      uint32_t longest = n != 0 ? found[n - 1].length : 0;
      if (longest >= params.niceLength) {
        op.forced.push_back(1);
        for (uint32_t k = 1; k < longest; ++k) {
          op.firstMatch.push_back(static_cast<uint32_t>(op.matches.size()));
          op.forced.push_back(0);
        }
        finder.Skip(longest - 1);
      } else {
        op.forced.push_back(0);
      }
    }
    const uint32_t count = finder.Position() - start;
    op.firstMatch.push_back(static_cast<uint32_t>(op.matches.size()));

    // Shortest paths, segment by segment; a forced match closes a segment.
    uint32_t seg = 0;
    while (seg < count) {
      if (guide != nullptr) {
        // Priced with the tables the previous parse wrote here.
        const uint64_t at = start + seg - entryStart;
        while (guideAt + 1 < guide->size() && (*guide)[guideAt + 1].start <= at) ++guideAt;
        if (guideAt < guide->size()) op.prices.FromCodeLengths((*guide)[guideAt].lengths);
        seg = OptimalSegment(start, seg, count, false);
        continue;
      }
      for (int pass = 0; pass < params.passes; ++pass) {
        const bool last = pass + 1 == params.passes;
        uint32_t end = OptimalSegment(start, seg, count, !last);
        if (last) seg = end;
      }
    }
  }
}

// Finds the cheapest path from index seg (relative to start) to the next
// forced match or to count. A trial run only updates the statistics; the
// final run pushes its tokens. Returns where the next segment starts.
uint32_t LzEncoder::Impl::OptimalSegment(uint32_t start, uint32_t seg, uint32_t count, bool trial) {
  OptimalParser& op = *optimal;
  const Prices& pr = op.prices;
  uint32_t stop = seg;
  while (stop < count && !op.forced[stop]) ++stop;
  const uint32_t n = stop - seg;
  op.nodes.resize(n + 1);
  for (uint32_t i = 0; i <= n; ++i) op.nodes[i].price = kInfinitePrice;
  op.nodes[0].price = 0;
  op.nodes[0].state = recent;

  for (uint32_t i = 0; i < n; ++i) {
    const PathNode& node = op.nodes[i];
    const uint32_t base = node.price;
    const RecentState st = node.state;
    const uint32_t pos = start + seg + i;
    const uint32_t room = std::min(kMaxMatchLength, n - i);
    auto relax = [&](uint32_t length, uint32_t price, const Token& t) {
      PathNode& to = op.nodes[i + length];
      if (price < to.price) {
        to.price = price;
        to.from = i;
        to.token = t;
        to.chained = 0;
        to.state = st;
        to.state.Apply(t);
      }
    };
    // Match of length len at distance d (token m, priced matchPrice), a few
    // literals, and the same distance as recent 0 right after them.
    auto relaxChain = [&](uint32_t len, uint32_t matchPrice, const Token& m) {
      const uint32_t d = m.value;
      uint32_t lead = matchPrice;
      for (uint32_t lits = 1; lits <= kChainLiterals; ++lits) {
        const uint32_t after = i + len + lits;
        if (after + 2 > n) return;
        lead += pr.symbol[*finder.At(pos + len + lits - 1)];
        const uint32_t len2 = finder.MatchLengthAt(pos + len + lits, d, std::min(kMaxMatchLength, n - after));
        if (len2 < 2) continue;
        // The rest as recent 0, or as code 258 when it repeats the match whole.
        for (int option = 0; option < 2; ++option) {
          const bool repeat = option == 1;
          if (repeat && len2 < len) break;
          const uint32_t repLen = repeat ? len : len2;
          const uint32_t price =
              lead + (repeat ? pr.symbol[kSymRepeatLast] : pr.symbol[kSymRecent] + pr.recentLength[len2 - 2]);
          PathNode& to = op.nodes[after + repLen];
          if (price >= to.price) continue;
          const Token rep{repeat ? TokenKind::kRepeatLast : TokenKind::kRecent, 0, static_cast<uint16_t>(repLen), d};
          to.price = price;
          to.from = i;
          to.token = rep;
          to.chained = static_cast<uint8_t>(lits);
          to.lead[0] = m;
          for (uint32_t k = 0; k < lits; ++k) to.lead[1 + k] = {TokenKind::kLiteral, 0, 0, *finder.At(pos + len + k)};
          to.state = st;
          to.state.Apply(m);
          to.state.Apply(rep);
        }
      }
    };
    const uint8_t byte = *finder.At(pos);
    relax(1, base + pr.symbol[byte], {TokenKind::kLiteral, 0, 0, byte});
    if (room < 2) continue;

    for (uint8_t k = 0; k < 4; ++k) {
      const uint32_t d = st.dist[k];
      if (d == 0) continue;
      bool seen = false;
      for (uint8_t j = 0; j < k; ++j) seen |= st.dist[j] == d;
      if (seen) continue;
      const uint32_t len = finder.MatchLengthAt(pos, d, room);
      if (len < 2) continue;
      if (st.lastLen != 0 && d == st.lastDist && len >= st.lastLen) {
        relax(st.lastLen, base + pr.symbol[kSymRepeatLast],
              {TokenKind::kRepeatLast, 0, static_cast<uint16_t>(st.lastLen), d});
      }
      const uint32_t code = base + pr.symbol[kSymRecent + k];
      for (uint32_t l = 2; l <= len; ++l) {
        relax(l, code + pr.recentLength[l - 2], {TokenKind::kRecent, k, static_cast<uint16_t>(l), d});
      }
      relaxChain(len, code + pr.recentLength[len - 2], {TokenKind::kRecent, k, static_cast<uint16_t>(len), d});
    }

    uint32_t covered = 1;
    for (uint32_t m = op.firstMatch[seg + i]; m < op.firstMatch[seg + i + 1]; ++m) {
      const uint32_t d = op.matches[m].distance;
      const uint32_t len = std::min(op.matches[m].length, room);
      if (len <= covered) continue;
      if (d == st.dist[0] || d == st.dist[1] || d == st.dist[2] || d == st.dist[3]) {
        covered = len;
        continue;
      }
      uint32_t l = covered + 1;
      if (l == 2) {
        if (d <= 256) relax(2, base + pr.Short(d), {TokenKind::kShort, 0, 2, d});
        l = 3;
      }
      const uint32_t minLong = MinLongLength(d);
      if (l < minLong) l = minLong;
      if (l <= len) {
        const uint32_t code = base + pr.Distance(d);
        for (; l <= len; ++l) {
          relax(l, code + pr.longLength[l - minLong], {TokenKind::kLong, 0, static_cast<uint16_t>(l), d});
        }
        relaxChain(len, code + pr.longLength[len - minLong], {TokenKind::kLong, 0, static_cast<uint16_t>(len), d});
      }
      covered = len;
    }
  }

  // Walk back from the end and replay the steps in order.
  op.path.clear();
  for (uint32_t i = n; i != 0; i = op.nodes[i].from) {
    const PathNode& node = op.nodes[i];
    op.path.push_back(node.token);
    for (uint32_t k = node.chained; k != 0; --k) op.path.push_back(node.lead[k]);
    if (node.chained != 0) op.path.push_back(node.lead[0]);
  }
  std::reverse(op.path.begin(), op.path.end());
  Counts counts;
  counts.Clear();
  for (const Token& t : op.path) CountToken(t, &counts);
  op.Learn(counts, op.path.size(), trial);
  if (trial) return seg;
  for (const Token& t : op.path) PushToken(t);
  uint32_t next = stop;
  if (stop < count) {
    // The forced match: at a recent distance when one reaches as far.
    const uint32_t pos = start + stop;
    const Match& m = op.matches[op.firstMatch[stop + 1] - 1];
    uint32_t length = m.length, distance = m.distance;
    for (int k = 0; k < 4; ++k) {
      uint32_t d = recent.dist[k];
      if (d != 0 && finder.MatchLengthAt(pos, d, length) >= length) {
        distance = d;
        break;
      }
    }
    EmitMatch(length, distance);
    next = stop + length;
  }
  return next;
}

LzEncoder::Impl::Impl(int level) : params(ParamsFor(level)), finder(params.finder, params.depth) {
  if (params.optimal) optimal.reset(new OptimalParser(params.halfLife));
}

LzEncoder::LzEncoder(int level) : impl_(new Impl(std::min(kMaxLevel, std::max(kMinLevel, level)))) {}
LzEncoder::~LzEncoder() = default;

void LzEncoder::SetProgressHook(std::function<void(uint64_t done)> hook) { impl_->progress = std::move(hook); }

}  // namespace bexpack
