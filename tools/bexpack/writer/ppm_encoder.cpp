/*
 * Compresses entries with the PpmModel shared with the unpacker, which codes each symbol and
 * updates the model in the same order the decoder does. PpmBlockWriter owns the model and a range
 * coder: StartBlock writes a header and resets the coder, Put codes one symbol, and EndBlock
 * flushes the coder. PpmEncoder::EncodeEntry picks the entry's rarest byte as its escape and sends
 * literals, escaped runs, long matches found through a prefix hash, filter blocks at marked
 * positions, and an end-of-entry code. The model carries over between entries only when solid
 * continuation is asked for.
 */
#include "writer/ppm_encoder.h"

#include <algorithm>
#include <cstring>

#include "unpack/ppm_model.h"

namespace bexpack {

namespace {

// Escape codes after the escape byte.
constexpr uint8_t kEscapeNewBlock = 0;
// After the escape byte, 1 means the escape byte itself as data.
constexpr uint8_t kEscapeLiteral = 1;
constexpr uint8_t kEscapeEndOfEntry = 2;
constexpr uint8_t kEscapeFilter = 3;
constexpr uint8_t kEscapeMatch = 4;
constexpr uint8_t kEscapeRun = 5;
static_assert(kEscapeNewBlock == 0, "code 0 starts a new block header");

// A run of the previous byte costs the escape and two code symbols; the
// model codes a long run of one byte for a small fraction of a bit each, so
// only long ones pay.
constexpr size_t kMinRun = 64;
// The run length is sent as run - 4 in one symbol, so 64 to 259 becomes 60 to 255.
constexpr size_t kMaxRun = 255 + 4;
// A match also costs three distance bytes, and the model does not see the
// bytes it copies: only long repeats beyond the model's reach pay.
constexpr size_t kMinMatch = 128;
// The length is sent as length - 32, so 128 to 287 becomes 96 to 255.
constexpr size_t kMaxMatch = 255 + 32;
constexpr uint32_t kMaxMatchDistance = 0x400000 - 1;
constexpr uint32_t kHashBits = 18;
constexpr size_t kHashedBytes = 24;  // a candidate must share this prefix's hash

// `range` is divided by the total before scaling, and the decoder must do the same. Encode only
// narrows the interval, so the caller runs Normalize afterwards.
struct RangeEncoder {
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFF;
  std::vector<uint8_t>* out = nullptr;

  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    range /= total;
    low += start * range;
    range *= size;
  }
  // The total is 2^PpmTotalBits, so a shift replaces the division.
  void EncodeBinary(uint32_t start, uint32_t size) {
    range >>= PpmTotalBits;
    low += start * range;
    range *= size;
  }
  void Normalize() {
    for (;;) {
      // Emits the top byte while low and low + range agree in it. If they differ and range has
      // fallen below PpmRangeBottom, range is cut to the distance to the next boundary, so no
      // carry ever reaches bytes already written.
      if ((low ^ (low + range)) >= PpmRangeTop) {
        if (range >= PpmRangeBottom) break;
        range = (0 - low) & (PpmRangeBottom - 1);
      }
      out->push_back(static_cast<uint8_t>(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // Writes all 4 bytes of `low`, so the decoder can read its final value.
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(static_cast<uint8_t>(low >> 24));
      low <<= 8;
    }
  }
};

// Codes one symbol and updates the model exactly as the decoder does.
void EncodeSymbol(PpmModel& m, RangeEncoder& rc, uint32_t symbol) {
  PpmContext* c = m.Ctx(m.minContext);
  // In a context with several symbols the frequencies stack up, and an escape takes the remainder,
  // summFreq - low. A context with one symbol codes a probability on the PpmBinScale scale
  // instead.
  if (c->numStats != 1) {
    PpmState* s = m.Stats(c);
    if (s->symbol == symbol) {
      rc.Encode(0, s->freq, c->summFreq);
      m.FirstSuccess(c, s);
    } else {
      uint32_t low = s->freq;
      uint32_t i = c->numStats - 1u;
      for (; i > 0; i--) {
        ++s;
        if (s->symbol == symbol) break;
        low += s->freq;
      }
      if (i > 0) {
        rc.Encode(low, s->freq, c->summFreq);
        m.LaterSuccess(c, s);
      } else {
        rc.Encode(low, c->summFreq - low, c->summFreq);
        m.FirstEscape(c);
      }
    }
  } else {
    PpmState* s = c->OneState();
    uint16_t* probability = m.BinaryProbability(c);
    if (s->symbol == symbol) {
      rc.EncodeBinary(0, *probability);
      m.BinarySuccess(s, probability);
    } else {
      rc.EncodeBinary(*probability, PpmBinScale - *probability);
      m.BinaryEscape(s, probability);
    }
  }
  // foundState stays null after an escape. Suffix contexts whose symbols are all masked are
  // skipped, and the search codes among the unmasked symbols plus an escape estimate.
  while (m.foundState == nullptr) {
    rc.Normalize();
    do {
      m.orderFall++;
      m.minContext = m.Ctx(m.minContext)->suffix;
      c = m.Ctx(m.minContext);
    } while (c->numStats == m.numMasked);
    uint32_t unmasked = c->numStats - m.numMasked;
    uint32_t escape;
    PpmSee* see = m.EscapeEstimate(c, unmasked, &escape);
    PpmState* s = m.Stats(c);
    PpmState* found = nullptr;
    uint32_t low = 0, total = 0;
    for (uint32_t n = 0; n < unmasked; s++) {
      if (m.charMask[s->symbol] == m.escCount) continue;
      if (s->symbol == symbol) {
        found = s;
        low = total;
      }
      total += s->freq;
      n++;
    }
    if (found != nullptr) {
      rc.Encode(low, found->freq, total + escape);
      m.MaskedSuccess(c, found, see);
    } else {
      rc.Encode(total, escape, total + escape);
      s = m.Stats(c);
      // Masks every symbol of this context so that lower orders exclude them.
      for (uint32_t i = 0; i < c->numStats; i++) m.charMask[s[i].symbol] = m.escCount;
      see->summ = static_cast<uint16_t>(see->summ + total + escape);
      m.numMasked = c->numStats;
    }
  }
  m.NextContext();
  rc.Normalize();
}

// Hashes 24 bytes as three 64-bit words and keeps the top kHashBits bits; the caller must make
// sure 24 bytes are readable.
uint32_t HashAt(const uint8_t* p) {
  uint64_t a, b, c;
  memcpy(&a, p, 8);
  memcpy(&b, p + 8, 8);
  memcpy(&c, p + 16, 8);
  uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull);
  return static_cast<uint32_t>(h >> (64 - kHashBits));
}

}  // namespace

// Above 16, only 16 plus a multiple of 3 can be coded: 24 becomes 16 + 8 / 3 * 3 = 22, whose
// header code is 15 + 6 / 3 = 17.
int PpmOrderSupported(int order) {
  order = std::max(kMinPpmOrder, std::min(kMaxPpmOrder, order));
  if (order > 16) order = 16 + (order - 16) / 3 * 3;
  return order;
}

struct PpmBlockWriter::Impl {
  PpmModel model;
  RangeEncoder rc;
};

PpmBlockWriter::PpmBlockWriter() : impl_(new Impl) {}
PpmBlockWriter::~PpmBlockWriter() = default;

// A zero minContext is taken to mean no model yet.
bool PpmBlockWriter::HasModel() const { return impl_->model.minContext != 0; }

// The header byte has bit 7 set, bit 6 when an escape byte follows, bit 5 on restart, and the
// order code below them. Order 6 with a restart and escape 0x1F gives 0xE5, then memoryMb - 1,
// then 0x1F. `out` must stay valid until EndBlock.
void PpmBlockWriter::StartBlock(std::vector<uint8_t>* out, bool restart, int order, int memoryMb, int escape) {
  order = PpmOrderSupported(order);
  memoryMb = std::max(kMinPpmMemoryMb, std::min(kMaxPpmMemoryMb, memoryMb));
  int code = order <= 16 ? order - 1 : 15 + (order - 16) / 3;
  out->push_back(static_cast<uint8_t>(0x80 | (escape >= 0 ? 0x40 : 0) | (restart ? 0x20 : 0) | code));
  if (restart) out->push_back(static_cast<uint8_t>(memoryMb - 1));
  if (escape >= 0) out->push_back(static_cast<uint8_t>(escape));
  if (restart) impl_->model.Restart(static_cast<uint32_t>(order), static_cast<uint32_t>(memoryMb));
  impl_->rc = RangeEncoder();
  impl_->rc.out = out;
}

void PpmBlockWriter::Put(uint32_t symbol) { EncodeSymbol(impl_->model, impl_->rc, symbol); }

void PpmBlockWriter::EndBlock() { impl_->rc.Flush(); }

struct PpmEncoder::Impl {
  int order;
  int memoryMb;
  PpmBlockWriter writer;
  // Positions are stored plus one, so 0 means empty.
  std::vector<uint32_t> hash;  // last entry position with each prefix hash, + 1
};

PpmEncoder::PpmEncoder(int order, int memoryMb) : impl_(new Impl) {
  impl_->order = PpmOrderSupported(order);
  impl_->memoryMb = std::max(kMinPpmMemoryMb, std::min(kMaxPpmMemoryMb, memoryMb));
}

PpmEncoder::~PpmEncoder() = default;

std::vector<uint8_t> PpmEncoder::EncodeEntry(const uint8_t* data, size_t size, bool solidContinue,
                                             const std::vector<FilterMark>* marks) {
  Impl& s = *impl_;
  std::vector<uint8_t> out;
  // The rarest byte of the entry is the escape byte: each of its own
  // occurrences costs a second symbol.
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  // min_element breaks ties toward the lowest byte value; a byte absent from the entry costs
  // nothing extra.
  uint8_t escape = static_cast<uint8_t>(std::min_element(counts, counts + 256) - counts);
  // The model restarts unless a solid continuation has a model to keep.
  s.writer.StartBlock(&out, !solidContinue || !s.writer.HasModel(), s.order, s.memoryMb, escape);
  auto put = [&](uint32_t symbol) { s.writer.Put(symbol); };
  // Cleared for every entry, so matches never reach into earlier entries.
  s.hash.assign(size_t{1} << kHashBits, 0);
  size_t nextMark = 0;
  // Where the next filter area starts: no run or match reaches past it, so
  // that its block goes out right there.
  size_t stop = size;
  auto nextStop = [&] {
    stop = marks != nullptr && nextMark < marks->size() ? static_cast<size_t>((*marks)[nextMark].areaStart) : size;
  };
  nextStop();
  for (size_t i = 0; i < size;) {
    // Marks must be sorted by areaStart; several marks at one position are all sent, in order.
    while (i == stop && nextMark < marks->size()) {
      put(escape);
      put(kEscapeFilter);
      for (uint8_t byte : EncodeFilterBlock((*marks)[nextMark].fields)) put(byte);
      nextMark++;
      nextStop();
    }
    if (i > 0) {
      size_t run = 0;
      while (run < kMaxRun && i + run < stop && data[i + run] == data[i - 1]) run++;
      if (run >= kMinRun) {
        put(escape);
        put(kEscapeRun);
        put(static_cast<uint32_t>(run - 4));
        i += run;
        continue;
      }
    }
    // Stores `i` before comparing, so later lookups find this position. An equal hash does not
    // mean equal bytes, so the bytes are compared.
    if (i + kHashedBytes <= size) {
      uint32_t h = HashAt(data + i);
      size_t candidate = s.hash[h];
      s.hash[h] = static_cast<uint32_t>(i + 1);
      if (candidate != 0 && i - (candidate - 1) <= kMaxMatchDistance) {
        const uint8_t* from = data + candidate - 1;
        size_t length = 0, limit = std::min(kMaxMatch, stop - i);
        while (length < limit && from[length] == data[i + length]) length++;
        if (length >= kMinMatch) {
          // Sent as distance - 2 in three bytes, high byte first.
          uint32_t distance = static_cast<uint32_t>(i - (candidate - 1)) - 2;
          put(escape);
          put(kEscapeMatch);
          put(distance >> 16 & 0xFF);
          put(distance >> 8 & 0xFF);
          put(distance & 0xFF);
          put(static_cast<uint32_t>(length - 32));
          // Hashes the positions inside the match too, so later matches can start there.
          for (size_t k = 1; k < length && i + k + kHashedBytes <= size; k++)
            s.hash[HashAt(data + i + k)] = static_cast<uint32_t>(i + k + 1);
          i += length;
          continue;
        }
      }
    }
    put(data[i]);
    if (data[i] == escape) put(kEscapeLiteral);
    i++;
  }
  // The end code must follow the last symbol before the coder is flushed.
  put(escape);
  put(kEscapeEndOfEntry);
  s.writer.EndBlock();
  return out;
}

}  // namespace bexpack
