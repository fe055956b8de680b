// Filters chosen by content: executables get their call (and jump) addresses
// made absolute, 24-bit bitmaps the RGB predictor, 16-bit PCM sound the
// audio predictor or byte deltas, tables byte deltas. Each filter is the
// inverse of the decoder's standard filter and is checked against it, so an
// area that would not come back exactly is left unfiltered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/filter_block.h"

namespace bexpack {

enum StandardFilterType : uint32_t {
  kFilterE8 = 1,
  kFilterE8E9 = 2,
  kFilterRgb = 4,
  kFilterAudio = 5,
  kFilterDelta = 6,
};

// Longest areas the decoder's filters accept (they do nothing from these on).
constexpr uint32_t kMaxCallArea = 0x3C000 - 1;
constexpr uint32_t kMaxDataArea = 0x1E000 - 1;

struct FilterArea {
  uint64_t start = 0;   // offset in the entry
  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t r0 = 0;      // channels (delta, audio), row distance + 3 (RGB)
  uint32_t r1 = 0;      // RGB: index of the first red byte
};

// Areas worth filtering, in order, not overlapping.
std::vector<FilterArea> ChooseFilterAreas(const uint8_t* data, size_t size);

// The stored form of one area: the bytes the decoder's filter turns back
// into data[area.start ...]. False when it would not give them back exactly.
bool EncodeFilterArea(const FilterArea& area, const uint8_t* data, std::vector<uint8_t>* encoded);

// Bytecode of a filter type: for a standard filter, in the form the decoder
// recognises; for bexpack's own programs, as assembled.
const std::vector<uint8_t>& StandardFilterCode(uint32_t type);

// The filter programs a decoder holds at one point of a stream: a program
// is sent once and referred to by number afterwards.
struct FilterPrograms {
  std::vector<uint32_t> types;  // by program number

  // The block fields of a run over `area` (start left 0), defining the
  // program first where needed.
  FilterBlockFields BlockFor(const FilterArea& area);
};

// A filter block to insert before the area that starts at areaStart.
struct FilterMark {
  uint64_t areaStart = 0;
  FilterBlockFields fields;
};

struct FilterPlan {
  std::vector<uint8_t> filtered;  // the entry as the LZ coder sees it
  std::vector<FilterMark> marks;
  FilterPrograms programsAfter;   // what the decoder holds after the entry
};

// Filters the entry; marks is empty when no area pays.
FilterPlan PlanFilters(const uint8_t* data, size_t size, const FilterPrograms& before);

}  // namespace bexpack
