#include "writer/number_columns.h"

#include <cstring>

#include "unpack/filter_vm.h"

namespace bexpack {
namespace {

constexpr uint32_t kNumbersPerLine = 32;
constexpr uint32_t kMaxDigits = 8;
constexpr uint32_t kInWord = 100;  // the program's state inside a word

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOtherLetter(uint8_t c) { return (c >= 'G' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct LineNumbers {
  uint32_t count = 0;
  uint32_t value[kNumbersPerLine];
  uint32_t width[kNumbersPerLine];

  void Add(uint32_t v, uint32_t w) {
    value[count] = v;
    width[count] = w;
    count++;
  }
};

// An area is worth its filter block (a dozen bytes, and the program once
// per stream) when it saves this share of its text.
constexpr uint32_t kMinSavedPercent = 3;

}  // namespace

// Walks the text as the program walks the stored form: a byte-for-byte twin
// of its state machine, which decides at each run start whether the run goes
// out coded.
uint32_t EncodeNumberColumns(const uint8_t* text, uint32_t length, uint8_t marker, std::vector<uint8_t>* stored) {
  stored->clear();
  stored->reserve(length);
  LineNumbers before, now;
  uint32_t state = 0, run = 0, coded = 0;
  for (uint32_t i = 0; i < length;) {
    uint8_t c = text[i];
    if (state == 0 && HexDigit(c) >= 0 && now.count < before.count) {
      uint32_t end = i, value = 0;
      while (end < length && HexDigit(text[end]) >= 0 && end - i <= kMaxDigits) value = value * 16 + HexDigit(text[end++]);
      const uint32_t digits = end - i;
      const int32_t change = static_cast<int32_t>(value - before.value[now.count]);
      if (digits <= kMaxDigits && (end == length || (HexDigit(text[end]) < 0 && !IsOtherLetter(text[end]))) &&
          before.width[now.count] == digits && change >= -128 && change <= 127) {
        stored->push_back(marker);
        stored->push_back(static_cast<uint8_t>(change + 128));
        now.Add(value, digits);
        coded++;
        i = end;
        continue;
      }
    }
    stored->push_back(c);
    i++;
    const int digit = HexDigit(c);
    if (digit >= 0) {
      if (state == 0) {
        run = static_cast<uint32_t>(digit), state = 1;
      } else if (state >= kMaxDigits) {
        state = kInWord;
      } else {
        run = run * 16 + static_cast<uint32_t>(digit), state++;
      }
    } else if (IsOtherLetter(c)) {
      state = kInWord;
    } else {
      if (state != 0 && state <= kMaxDigits && now.count < kNumbersPerLine) now.Add(run, state);
      state = 0;
      if (c == '\n') {
        before = now;
        now.count = 0;
      }
    }
  }
  return coded;
}

const std::vector<uint8_t>& NumberColumnsCode() { return StandardFilterCode(kFilterNumberColumns); }

bool RunNumberColumns(const uint8_t* stored, size_t size, uint8_t marker, std::vector<uint8_t>* text) {
  if (NumberColumnsCode().empty() || size > kMaxNumberColumnsArea) return false;
  // The decoder's own path: a filter block that defines the program, the
  // run queued from it, the area loaded and the run's output taken.
  FilterPrograms none;
  FilterArea area;
  area.length = static_cast<uint32_t>(size);
  area.type = kFilterNumberColumns;
  area.r0 = marker;
  const std::vector<uint8_t> block = EncodeFilterBlock(none.BlockFor(area));
  const uint32_t n = (block[0] & 7) + 1;
  const size_t body = n == 7 ? 2 : n == 8 ? 3 : 1;
  FilterVm vm;
  if (!vm.QueueFilter(block[0], block.data() + body, static_cast<uint32_t>(block.size() - body), 0, 0) ||
      vm.pending.count != 1 || vm.pending[0] == nullptr) {
    return false;
  }
  vm.LoadVmMemory(0, stored, static_cast<uint32_t>(size));
  const uint8_t* output = nullptr;
  uint32_t length = 0;
  vm.RunFilter(*vm.pending[0], 0, &output, &length);
  text->assign(output, output + length);
  return true;
}

FilterPlan PlanNumberColumns(const uint8_t* data, size_t size, const FilterPrograms& before) {
  FilterPlan plan;
  plan.programsAfter = before;
  plan.filtered.reserve(size);
  std::vector<uint8_t> stored, back;
  for (size_t start = 0; start < size;) {
    size_t length = size - start;
    if (length > kMaxNumberColumnsArea) {
      // Cut after the last line end that fits, so that each area starts a line.
      size_t cut = kMaxNumberColumnsArea;
      while (cut > 0 && data[start + cut - 1] != '\n') cut--;
      length = cut > 0 ? cut : kMaxNumberColumnsArea;
    }
    const uint8_t* text = data + start;
    const uint32_t n = static_cast<uint32_t>(length);
    bool present[256] = {};
    for (uint32_t i = 0; i < n; i++) present[text[i]] = true;
    int marker = -1;
    for (int b = 255; b >= 0 && marker < 0; b--) {
      if (!present[b]) marker = b;
    }
    bool coded = marker >= 0 && EncodeNumberColumns(text, n, static_cast<uint8_t>(marker), &stored) > 0 &&
                 stored.size() * 100 <= static_cast<uint64_t>(n) * (100 - kMinSavedPercent) &&
                 RunNumberColumns(stored.data(), stored.size(), static_cast<uint8_t>(marker), &back) &&
                 back.size() == n && memcmp(back.data(), text, n) == 0;
    if (coded) {
      FilterArea area;
      area.start = plan.filtered.size();
      area.length = static_cast<uint32_t>(stored.size());
      area.type = kFilterNumberColumns;
      area.r0 = static_cast<uint32_t>(marker);
      FilterMark mark;
      mark.areaStart = area.start;
      mark.fields = plan.programsAfter.BlockFor(area);
      plan.marks.push_back(mark);
      plan.filtered.insert(plan.filtered.end(), stored.begin(), stored.end());
    } else {
      plan.filtered.insert(plan.filtered.end(), text, text + n);
    }
    start += length;
  }
  return plan;
}

}  // namespace bexpack
