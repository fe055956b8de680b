#include "writer/filter_encoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "unpack/audio_predictor.h"
#include "unpack/filter_vm.h"
#include "writer/number_columns.h"
#include "writer/vm_assembler.h"

namespace bexpack {
namespace {

// The assembler sources of the filters that have a real program of the
// recognised length (generated from tools/bexpack/programs at configure time).
#include "filter_program_sources.inc"

uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Relative call targets made absolute: the inverse of the decoder's
// conversion, field by field, found by the same scan.
void EncodeCalls(uint8_t* area, uint32_t length, uint32_t fileOffset, bool jumps) {
  if (length <= 4) return;
  for (uint32_t i = 0; i < length - 4;) {
    uint8_t b = area[i++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    uint32_t pos = fileOffset + i;
    uint32_t rel = Load32(area + i);
    uint32_t target = rel + pos;
    if (target < 0x1000000) {
      Store32(area + i, target);
    } else if (static_cast<int32_t>(rel - 0x1000000) < 0 && static_cast<int32_t>(rel - 0x1000000 + pos) >= 0) {
      Store32(area + i, rel - 0x1000000);
    }
    i += 4;
  }
}

// Each channel's differences together, channel after channel.
void EncodeDelta(const uint8_t* data, uint32_t length, uint32_t channels, uint8_t* out) {
  uint32_t k = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < length; i += channels) {
      out[k++] = static_cast<uint8_t>(prev - data[i]);
      prev = data[i];
    }
  }
}

uint32_t Distance(int32_t a, int32_t b) { return static_cast<uint32_t>(a > b ? a - b : b - a); }

void EncodeRgb(const uint8_t* data, uint32_t length, uint32_t rowDistance, uint32_t firstRed, uint8_t* out) {
  std::vector<uint8_t> plain(data, data + length);  // what the decoder predicts from: green not yet added back
  for (uint32_t i = firstRed; i + 2 < length; i += 3) {
    plain[i] = static_cast<uint8_t>(plain[i] - plain[i + 1]);
    plain[i + 2] = static_cast<uint8_t>(plain[i + 2] - plain[i + 1]);
  }
  const uint32_t width = rowDistance - 3;
  uint32_t k = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      uint32_t predicted = prev;
      if (static_cast<int32_t>(i - width) >= 3) {
        int32_t up = plain[i - width], upLeft = plain[i - rowDistance], left = static_cast<int32_t>(prev);
        int32_t p = left + up - upLeft;
        uint32_t pa = Distance(p, left), pb = Distance(p, up), pc = Distance(p, upLeft);
        predicted = static_cast<uint32_t>(pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
      }
      out[k++] = static_cast<uint8_t>(predicted - plain[i]);
      prev = plain[i];
    }
  }
}

// The decoder's adaptive predictor run forwards: the same state, fed with
// the data, gives the residual the decoder will read.
void EncodeAudio(const uint8_t* data, uint32_t length, uint32_t channels, uint8_t* out) {
  uint32_t k = 0;
  for (uint32_t c = 0; c < channels; c++) {
    AudioPredictor predictor;
    for (uint32_t i = c; i < length; i += channels) {
      uint32_t residual = (predictor.Predict() - data[i]) & 0xFF;
      out[k++] = static_cast<uint8_t>(residual);
      predictor.Update(data[i], residual);
    }
  }
}

// Order-0 entropy in bits: a cheap stand-in for what the LZ coder will make
// of an area, good enough to compare an area's forms with each other.
double EntropyBits(const uint8_t* data, size_t size) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  double bits = 0;
  for (uint32_t c : counts) {
    if (c != 0) bits -= c * std::log2(static_cast<double>(c) / static_cast<double>(size));
  }
  return bits;
}

bool IsExecutable(const uint8_t* data, size_t size) {
  if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    uint32_t pe = Load32(data + 0x3C);
    if (pe + 6 <= size && memcmp(data + pe, "PE\0\0", 4) == 0) {
      uint32_t machine = data[pe + 4] | data[pe + 5] << 8;
      return machine == 0x14C || machine == 0x8664;  // x86, x86-64
    }
  }
  if (size >= 20 && memcmp(data, "\x7F" "ELF", 4) == 0) {
    uint32_t machine = data[18] | data[19] << 8;
    return machine == 3 || machine == 62;
  }
  return false;
}

// Call opcodes whose target lands inside the data, per kilobyte: code has
// several, other data hardly any.
bool LooksLikeX86Code(const uint8_t* data, size_t size) {
  if (size < 4096) return false;
  size_t calls = 0;
  for (size_t i = 0; i + 5 <= size; i++) {
    if (data[i] != 0xE8) continue;
    int64_t target = static_cast<int64_t>(i) + 5 + static_cast<int32_t>(Load32(data + i + 1));
    if (target >= 0 && target < static_cast<int64_t>(size)) calls++;
  }
  return calls * 1024 >= size * 4;
}

void AddAreas(std::vector<FilterArea>* areas, uint64_t from, uint64_t to, uint32_t maxLength, uint32_t unit,
              FilterArea model) {
  uint32_t step = maxLength / unit * unit;
  for (uint64_t at = from; at + unit * 2 <= to; at += step) {
    FilterArea a = model;
    a.start = at;
    a.length = static_cast<uint32_t>(std::min<uint64_t>(step, (to - at) / unit * unit));
    areas->push_back(a);
  }
}

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 16-bit PCM: the audio predictor per byte channel, or deltas when they do
// better, chosen per area.
bool AddWaveAreas(const uint8_t* data, size_t size, std::vector<FilterArea>* areas) {
  if (size < 44 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return false;
  uint32_t blockAlign = 0;
  bool pcm16 = false;
  for (size_t at = 12; at + 8 <= size;) {
    uint32_t chunk = Load32(data + at + 4);
    if (memcmp(data + at, "fmt ", 4) == 0 && at + 24 <= size) {
      pcm16 = Load16(data + at + 8) == 1 && Load16(data + at + 22) == 16;
      blockAlign = Load16(data + at + 20);
    } else if (memcmp(data + at, "data", 4) == 0) {
      if (!pcm16 || blockAlign == 0 || blockAlign > 32) return false;
      uint64_t end = std::min<uint64_t>(size, at + 8 + static_cast<uint64_t>(chunk));
      FilterArea model;
      model.type = kFilterAudio;
      model.r0 = blockAlign;
      AddAreas(areas, at + 8, end, kMaxDataArea, blockAlign, model);
      return true;
    }
    at += 8 + chunk + (chunk & 1);
  }
  return false;
}

// Uncompressed 24-bit bitmaps: RGB prediction with the row distance of the
// file. The decoder predicts each colour from the row above before it has
// decoded the other colours, so the row distance must keep the colour: a
// multiple of 3 (widths that are multiples of 4 pixels).
bool AddBitmapAreas(const uint8_t* data, size_t size, std::vector<FilterArea>* areas) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t pixels = Load32(data + 10);
  int32_t width = static_cast<int32_t>(Load32(data + 18));
  if (Load32(data + 14) < 40 || Load16(data + 28) != 24 || Load32(data + 30) != 0 || width <= 0) return false;
  uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  if (pixels >= size || stride % 3 != 0 || stride * 2 > kMaxDataArea) return false;
  FilterArea model;
  model.type = kFilterRgb;
  model.r0 = stride + 3;
  model.r1 = 0;
  AddAreas(areas, pixels, size, kMaxDataArea, stride, model);
  return true;
}

}  // namespace

std::vector<FilterArea> ChooseFilterAreas(const uint8_t* data, size_t size) {
  std::vector<FilterArea> areas;
  if (AddWaveAreas(data, size, &areas) || AddBitmapAreas(data, size, &areas)) return areas;
  if (IsExecutable(data, size) || LooksLikeX86Code(data, size)) {
    FilterArea model;
    model.type = kFilterE8E9;
    AddAreas(&areas, 0, size, kMaxCallArea, 1, model);
    return areas;
  }
  // Tables of fixed-size records: byte deltas with the record size found by trial.
  FilterArea model;
  model.type = kFilterDelta;
  AddAreas(&areas, 0, size, kMaxDataArea, 1, model);
  return areas;
}

bool EncodeFilterArea(const FilterArea& area, const uint8_t* data, std::vector<uint8_t>* encoded) {
  const uint8_t* in = data + area.start;
  const uint32_t n = area.length;
  encoded->assign(in, in + n);
  switch (area.type) {
    case kFilterE8:
    case kFilterE8E9:
      EncodeCalls(encoded->data(), n, static_cast<uint32_t>(area.start), area.type == kFilterE8E9);
      break;
    case kFilterDelta:
      EncodeDelta(in, n, area.r0, encoded->data());
      break;
    case kFilterRgb:
      EncodeRgb(in, n, area.r0, area.r1, encoded->data());
      break;
    case kFilterAudio:
      EncodeAudio(in, n, area.r0, encoded->data());
      break;
    default:
      return false;
  }
  // The decoder's own filter must give the data back.
  FilterVm vm;
  vm.EnsureMemory();
  memcpy(vm.memory, encoded->data(), n);
  VmStore32(vm.memory + VmGlobalAddress + GlobalAreaLength, n);
  VmStore32(vm.memory + VmGlobalAddress + GlobalOutputAddress, 0);
  vm.regs[0] = area.r0;
  vm.regs[1] = area.r1;
  vm.regs[4] = n;
  vm.regs[6] = static_cast<uint32_t>(area.start);
  RunStandardFilter(vm, area.type);
  uint32_t at = VmLoad32(vm.memory + VmGlobalAddress + GlobalOutputAddress);
  uint32_t length = VmLoad32(vm.memory + VmGlobalAddress + GlobalAreaLength);
  return length == n && at + n <= VmMemorySize && memcmp(vm.memory + at, in, n) == 0;
}

const std::vector<uint8_t>& StandardFilterCode(uint32_t type) {
  static std::map<uint32_t, std::vector<uint8_t>> codes;
  auto found = codes.find(type);
  if (found != codes.end()) return found->second;
  struct Known {
    uint32_t type, length, crc;
    const char* source;
  };
  // Without a program of the recognised length the code is a lone return:
  // only a decoder that recognises it filters the area.
  static const Known known[] = {{kFilterE8, 53, 0xAD576887, k_x86_calls},
                                {kFilterE8E9, 57, 0x3CD7E57E, k_x86_calls_jumps},
                                {kFilterDelta, 29, 0x0E06077D, "ret"},
                                {kFilterRgb, 149, 0x1C2C5DC8, "ret"},
                                {kFilterAudio, 216, 0xBC85E701, "ret"}};
  std::vector<uint8_t>& code = codes[type];
  if (type == kFilterNumberColumns) {
    std::string error;
    if (!AssembleVmProgram(k_number_columns, &code, &error)) code.clear();
    return code;
  }
  for (const Known& k : known) {
    if (k.type != type) continue;
    std::string error;
    if (!AssembleVmProgram(k.source, &code, &error) || !FitVmCode(&code, k.length, k.crc)) code.clear();
  }
  return code;
}

FilterBlockFields FilterPrograms::BlockFor(const FilterArea& area) {
  FilterBlockFields fields;
  uint32_t number = 0;
  while (number < types.size() && types[number] != area.type) number++;
  if (number == types.size()) {
    types.push_back(area.type);
    fields.code = StandardFilterCode(area.type);
  }
  fields.number = number + 1;
  fields.length = area.length;
  if (area.type == kFilterRgb || area.type == kFilterAudio || area.type == kFilterDelta ||
      area.type == kFilterNumberColumns) {
    fields.regMask = area.type == kFilterRgb ? 3 : 1;
    fields.regs[0] = area.r0;
    fields.regs[1] = area.r1;
  }
  return fields;
}

FilterPlan PlanFilters(const uint8_t* data, size_t size, const FilterPrograms& before) {
  FilterPlan plan;
  plan.programsAfter = before;
  plan.filtered.assign(data, data + size);
  std::vector<uint8_t> encoded, best;
  for (FilterArea area : ChooseFilterAreas(data, size)) {
    // An area keeps the filter that most lowers its estimated size, if any.
    double bestBits = EntropyBits(data + area.start, area.length) * 0.97;
    FilterArea chosen;
    std::vector<FilterArea> trials;
    if (area.type == kFilterDelta || area.type == kFilterAudio) {
      for (uint32_t channels : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
        FilterArea delta = area;
        delta.type = kFilterDelta;
        delta.r0 = channels;
        trials.push_back(delta);
      }
    }
    if (area.type != kFilterDelta) trials.push_back(area);
    for (const FilterArea& trial : trials) {
      if (!EncodeFilterArea(trial, data, &encoded)) continue;
      // Call conversion helps matches, not symbol statistics: it is kept on content alone.
      double bits = trial.type == kFilterE8E9 ? 0 : EntropyBits(encoded.data(), encoded.size());
      if (bits < bestBits) {
        bestBits = bits;
        chosen = trial;
        best.swap(encoded);
      }
    }
    if (chosen.type == 0) continue;
    memcpy(plan.filtered.data() + chosen.start, best.data(), chosen.length);
    FilterMark mark;
    mark.areaStart = chosen.start;
    mark.fields = plan.programsAfter.BlockFor(chosen);
    plan.marks.push_back(mark);
  }
  return plan;
}

}  // namespace bexpack
