// Tables of text whose lines repeat the numbers of the line before with small
// changes (code points, counters, running weights): each such number is sent
// as its difference from the number at the same place in the line before,
// and a filter program of bexpack's own (programs/number_columns.vmasm)
// writes the text back. The stored text is shorter than the text, so this
// filter changes the stream's length, unlike the standard ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/filter_encoders.h"

namespace bexpack {

// The filter's type among FilterPrograms' (not a standard filter).
constexpr uint32_t kFilterNumberColumns = 64;
// Text bytes per area: the stored area and the text the program writes
// after it must both fit the VM's work area.
constexpr uint32_t kMaxNumberColumnsArea = 0x1C000;

// The stored form of text[0, length), coded with `marker`, which the text
// must not hold; returns the count of numbers coded.
uint32_t EncodeNumberColumns(const uint8_t* text, uint32_t length, uint8_t marker, std::vector<uint8_t>* stored);

// The program, assembled.
const std::vector<uint8_t>& NumberColumnsCode();

// The text the decoder's interpreter writes back from a stored area, taken
// as RunFilter takes a program's output; false when the program fails.
bool RunNumberColumns(const uint8_t* stored, size_t size, uint8_t marker, std::vector<uint8_t>* text);

// The entry cut at line ends into areas, each stored coded when that codes
// enough numbers and the decoder's interpreter gives the text back from it:
// `filtered` is the stream as the coder sees it (shorter than the entry) and
// the marks are in its positions. No marks when no area pays.
FilterPlan PlanNumberColumns(const uint8_t* data, size_t size, const FilterPrograms& before);

}  // namespace bexpack
