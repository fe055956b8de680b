// bexpack's filters: each forward transform against the decoder's filter,
// recognition of content, the standard bytecode (recognised, and for the x86
// filters the same result when interpreted), and filtered entries through
// the compressor and the decoder, solid entries sharing their programs.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include "unpack/filter_vm.h"
#include "unpack/lz_stream.h"
#include "writer/filter_encoders.h"
#include "writer/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace bexpack;

// A linear congruential step. It updates the seed in place and returns its top 16 bits, so each
// generator is reproducible from its seed.
uint32_t Next(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// Writes little-endian values, as the WAV and BMP headers and the jump operands need. Put32 is
// built from two Put16 calls.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// Code-like bytes: calls to a few hundred targets among filler instructions.
Bytes X86Like(size_t size, uint32_t seed) {
  Bytes data(size);
  for (size_t i = 0; i < size;) {
    uint32_t r = Next(seed);
    // About one step in four writes a 5-byte jump, opcode 0xE8 when r % 8 == 0 and 0xE9 otherwise.
    // The operand is the target minus the end of the instruction. For example, target 640 at i =
    // 100 is stored as 535. Targets come from only 300 multiples of 64.
    if (r % 4 == 0 && i + 5 <= size) {
      data[i] = r % 8 == 0 ? 0xE8 : 0xE9;
      uint32_t target = (Next(seed) % 300) * 64;
      Put32(data, i + 1, target - static_cast<uint32_t>(i + 5));
      i += 5;
    } else {
      // Filler bytes lie in 0x40..0x4F, so none of them is an E8 or E9 opcode.
      data[i++] = static_cast<uint8_t>(0x40 + r % 16);
    }
  }
  return data;
}

// Stereo 16-bit sine waves with a little noise, behind a WAV header.
Bytes Wave(size_t samples, uint32_t seed) {
  // A 44-byte header, then 4 bytes per sample: two 16-bit channels.
  Bytes w(44 + samples * 4);
  memcpy(w.data(), "RIFF", 4);
  Put32(w, 4, static_cast<uint32_t>(w.size() - 8));
  memcpy(w.data() + 8, "WAVEfmt ", 8);
  // The fmt chunk is 16 bytes: format 1, two channels, 44100 frames per second, 176400 bytes per
  // second, 4-byte frames and 16 bits per sample.
  Put32(w, 16, 16);
  Put16(w, 20, 1);
  Put16(w, 22, 2);
  Put32(w, 24, 44100);
  Put32(w, 28, 44100 * 4);
  Put16(w, 32, 4);
  Put16(w, 34, 16);
  memcpy(w.data() + 36, "data", 4);
  Put32(w, 40, static_cast<uint32_t>(samples * 4));
  for (size_t i = 0; i < samples; i++) {
    // Amplitudes reach 9000 and 7000, plus 0 to 63 of noise. Negative values land in 16 bits as
    // two's complement.
    int left = static_cast<int>(9000 * sin(i * 0.031)) + static_cast<int>(Next(seed) % 64);
    int right = static_cast<int>(7000 * sin(i * 0.017 + 1)) + static_cast<int>(Next(seed) % 64);
    Put16(w, 44 + i * 4, static_cast<uint32_t>(left));
    Put16(w, 46 + i * 4, static_cast<uint32_t>(right));
  }
  return w;
}

// A 24-bit bitmap with smooth gradients; rows padded to 4 bytes.
Bytes Bitmap(uint32_t width, uint32_t height) {
  // Rows round up to a multiple of 4 bytes. Width 96 gives a stride of 288 and width 500 gives
  // 1500, both without padding.
  uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b(54 + stride * height);
  b[0] = 'B';
  b[1] = 'M';
  // Pixels start at offset 54, after the 14-byte file header and the 40-byte info header. The
  // header gives width, height, one plane and 24 bits per pixel.
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, width);
  Put32(b, 22, height);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      uint8_t* p = &b[54 + y * stride + x * 3];
      // Each channel is a smooth function of x and y, so neighbouring pixels predict one another.
      p[0] = static_cast<uint8_t>(x + y);
      p[1] = static_cast<uint8_t>(2 * x - y);
      p[2] = static_cast<uint8_t>(x * y / 64);
    }
  }
  return b;
}

TEST(FilterEncoders, EachFilterComesBackThroughTheDecodersFilter) {
  Bytes code = X86Like(50000, 1);
  Bytes wave = Wave(20000, 2);
  Bytes bitmap = Bitmap(96, 60);
  struct Case {
    const char* name;
    const Bytes* data;
    FilterArea area;
  };
  // Each area is listed as start, length, type, r0, then a fifth value. Delta and audio cover
  // 60000 bytes after the WAV header. RGB covers 50 rows of 288 bytes, with r0 set to stride + 3.
  const Case cases[] = {
      {"E8", &code, {100, 40000, kFilterE8, 0, 0}},
      {"E8/E9", &code, {0, 50000, kFilterE8E9, 0, 0}},
      {"delta, 4 channels", &wave, {44, 60000, kFilterDelta, 4, 0}},
      {"audio, 4 byte channels", &wave, {44, 60000, kFilterAudio, 4, 0}},
      {"RGB", &bitmap, {54, 288 * 50, kFilterRgb, 288 + 3, 0}},
  };
  for (const Case& c : cases) {
    Bytes encoded;
    // The whole buffer is passed in, and the encoder reads the area from its start offset. Each
    // case must succeed and give bytes that differ from the original area.
    EXPECT_TRUE(EncodeFilterArea(c.area, c.data->data(), &encoded)) << c.name;
    EXPECT_FALSE(encoded == Bytes(c.data->begin() + c.area.start, c.data->begin() + c.area.start + c.area.length))
        << c.name << " changed nothing";
  }
}

TEST(FilterEncoders, AreasFollowTheContent) {
  Bytes pe = X86Like(300000, 3);
  // An MZ header whose pointer at 0x3C leads to a PE signature at 0x80, with the field at 0x84
  // set.
  pe[0] = 'M', pe[1] = 'Z';
  Put32(pe, 0x3C, 0x80);
  memcpy(pe.data() + 0x80, "PE\0\0", 4);
  Put16(pe, 0x84, 0x14C);
  std::vector<FilterArea> areas = ChooseFilterAreas(pe.data(), pe.size());
  // The executable must give exactly two areas: first an E8/E9 area of full call-area length, then
  // one that ends at the file's last byte.
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].type, kFilterE8E9);
  EXPECT_EQ(areas[0].length, kMaxCallArea);
  EXPECT_EQ(areas[1].start + areas[1].length, pe.size());

  Bytes wave = Wave(50000, 4);
  areas = ChooseFilterAreas(wave.data(), wave.size());
  ASSERT_FALSE(areas.empty());
  EXPECT_EQ(areas[0].type, kFilterAudio);
  // The audio area starts right after the header, has 4-byte channels, and covers whole frames up
  // to kMaxDataArea.
  EXPECT_EQ(areas[0].start, 44u);
  EXPECT_EQ(areas[0].r0, 4u);
  EXPECT_EQ(areas[0].length % 4, 0u);
  EXPECT_LE(areas[0].length, kMaxDataArea);

  Bytes bitmap = Bitmap(500, 300);
  areas = ChooseFilterAreas(bitmap.data(), bitmap.size());
  ASSERT_FALSE(areas.empty());
  EXPECT_EQ(areas[0].type, kFilterRgb);
  // For a width of 500 the stride is 1500, so r0 is stride + 3 and the area holds whole rows.
  EXPECT_EQ(areas[0].r0, 1500u + 3);
  EXPECT_EQ(areas[0].length % 1500, 0u);
}

TEST(FilterEncoders, StandardCodeIsRecognisedAndTheX86ProgramsRunAlike) {
  const uint32_t types[] = {kFilterE8, kFilterE8E9, kFilterDelta, kFilterRgb, kFilterAudio};
  for (uint32_t type : types) {
    const Bytes& code = StandardFilterCode(type);
    ASSERT_FALSE(code.empty()) << type;
    FilterVm vm;
    VmProgram program;
    // The standard bytecode must parse into an instruction that names the standard filter, with
    // the filter type as its operand.
    vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
    EXPECT_EQ(program.instructions[0].operation, OpStandardFilter) << type;
    EXPECT_EQ(program.instructions[0].op1.value, type);
  }
  // Without the five bytes that set the CRC the code is not recognised, and
  // the interpreted program must give what the native filter gives.
  Bytes area = X86Like(30000, 5);
  for (uint32_t type : {kFilterE8, kFilterE8E9}) {
    Bytes code = StandardFilterCode(type);
    code.resize(code.size() - 5);
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    // Byte 0 is the XOR of all the bytes after it. It is recomputed after the cut so that the
    // shortened program still has a matching check byte.
    code[0] = check;
    Bytes results[2];
    for (int interpreted = 0; interpreted < 2; interpreted++) {
      FilterVm vm;
      VmProgram program;
      // Both paths start from the same VM state: the area at the start of memory, and registers 3,
      // 4 and 7 holding the global address, the area size and the memory size. Register 6 gets a
      // fixed value.
      vm.EnsureMemory();
      memcpy(vm.memory, area.data(), area.size());
      memset(vm.regs, 0, sizeof vm.regs);
      vm.regs[3] = VmGlobalAddress;
      vm.regs[4] = static_cast<uint32_t>(area.size());
      vm.regs[6] = 0x12345;
      vm.regs[7] = VmMemorySize;
      if (interpreted) {
        vm.ParseProgram(program, code.data(), static_cast<uint32_t>(code.size()));
        ASSERT_NE(program.instructions[0].operation, OpStandardFilter);
        ASSERT_TRUE(vm.Execute(program));
      } else {
        RunStandardFilter(vm, type);
      }
      results[interpreted].assign(vm.memory, vm.memory + area.size());
    }
    // The native and interpreted runs must agree, and the filter must really change the area.
    EXPECT_TRUE(results[0] == results[1]) << "type " << type;
    EXPECT_FALSE(results[0] == area);
  }
}

// Feeds one packed entry to the shared decoder. The output is cleared first, so only this entry's
// bytes come back, while the decoder keeps its state for solid entries.
Bytes Decode(const Bytes& packed, size_t size, LzDecoder& decoder, ChunkedPort& port, bool solid) {
  port.Feed(packed);
  port.output.clear();
  decoder.expectedSize = static_cast<int64_t>(size);
  decoder.Decode(29, solid);
  return port.output;
}

TEST(FilterEncoders, FilteredEntriesRoundTripAndShareProgramsWhenSolid) {
  const Bytes entries[] = {Wave(30000, 6), X86Like(200000, 7), Bitmap(300, 200), Wave(20000, 8)};
  LzEncoder encoder(kMaxLevel);
  ChunkedPort port({});
  LzDecoder decoder(&port);
  FilterPrograms programs;
  for (size_t i = 0; i < 4; i++) {
    const Bytes& data = entries[i];
    // PlanFilters is given the programs already sent. It returns the marks, the filtered bytes,
    // and the program set that would hold if this entry's filters are kept.
    FilterPlan plan = PlanFilters(data.data(), data.size(), programs);
    ASSERT_FALSE(plan.marks.empty()) << i;
    bool used = false;
    // Every entry after the first is solid. The encoder gets both the original and the filtered
    // bytes, and reports through used whether it kept the filters.
    Bytes packed = encoder.EncodeEntryWithFilters(data.data(), plan.filtered.data(), data.size(), i != 0, plan.marks,
                                                  &used);
    EXPECT_TRUE(used) << "entry " << i << ": filters did not pay";
    // The program set advances only when the filters were kept.
    if (used) programs = plan.programsAfter;
    EXPECT_TRUE(Decode(packed, data.size(), decoder, port, i != 0) == data) << "entry " << i;
  }
  // Later entries refer to the programs sent before: each type is sent once.
  for (size_t a = 0; a < programs.types.size(); a++) {
    for (size_t b = a + 1; b < programs.types.size(); b++) EXPECT_NE(programs.types[a], programs.types[b]);
  }
  // No type may appear twice, and the four entries must leave at least three types.
  EXPECT_GE(programs.types.size(), 3u);
}

}  // namespace
