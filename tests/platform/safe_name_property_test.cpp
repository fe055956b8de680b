// SafeRelativeName over many generated hostile names: whatever goes in, what
// comes out is relative, has no drive, no parent step, and the narrow and wide
// forms agree. BEX_SAFE_NAME_COUNT raises the count, BEX_SAFE_NAME_SEED changes
// the seed (both printed).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include "platform/paths.h"
#include "support/double_byte.h"
#include "support/hostile_names.h"

namespace {
#ifdef _WIN32
constexpr unsigned long DefaultCount = 20000;  // each Wine run is slower; the native suite does the bulk
#else
constexpr unsigned long DefaultCount = 200000;
#endif

bool IsParentLike(const std::u16string& part) {
  if (part.size() < 2 || part[0] != '.' || part[1] != '.') return false;
  for (char16_t c : part)
    if (c != '.' && c != ' ') return false;
  return true;
}

// The checks on one result, in units (a narrow result is mapped first, so a
// double-byte character is one unit here as in the wide form).
::testing::AssertionResult StaysInside(const std::u16string& result) {
  if (!result.empty() && (result[0] == '\\' || result[0] == '/'))
    return ::testing::AssertionFailure() << "absolute";
  if (result.size() >= 2 && result[1] == ':') return ::testing::AssertionFailure() << "drive";
  size_t start = 0;
  for (size_t i = 0; i <= result.size(); i++) {
    if (i == result.size() || result[i] == '\\' || result[i] == '/') {
      if (IsParentLike(result.substr(start, i - start))) return ::testing::AssertionFailure() << "parent step";
      start = i + 1;
    }
  }
  return ::testing::AssertionSuccess();
}
}  // namespace

TEST(SafeRelativeNameProperty, GeneratedHostileNamesNeverEscape) {
  unsigned long count = DefaultCount;
  if (const char* env = getenv("BEX_SAFE_NAME_COUNT")) count = strtoul(env, nullptr, 10);
  uint64_t seed = 0x5AFE2026u;
  if (const char* env = getenv("BEX_SAFE_NAME_SEED")) seed = strtoull(env, nullptr, 0);
  printf("SafeRelativeName property: %lu names, seed 0x%llx\n", count, static_cast<unsigned long long>(seed));
  HostileNames names(seed);
  unsigned long failures = 0;
  for (unsigned long i = 0; i < count && failures < 10; i++) {
    bool doubleByte = (i & 1) != 0;
    std::string name = names.Next(doubleByte);
    char narrowOut[NameCapacity];
    const char* start;
    if (doubleByte) {
      DoubleByteCodePage dbcs;
      start = SafeRelativeName(name.c_str(), narrowOut);
    } else {
      start = SafeRelativeName(name.c_str(), narrowOut);
    }
    std::u16string wideName = HostileNames::Widen(name, doubleByte);
    WideChar wideOut[NameCapacity];
    SafeRelativeName(reinterpret_cast<const WideChar*>(wideName.c_str()), wideOut);
    std::u16string narrowResult = HostileNames::Widen(narrowOut, doubleByte);

    std::u16string wideResult;
    for (const WideChar* w = wideOut; *w != 0; w++) wideResult += static_cast<char16_t>(*w);
    bool ok = true;
    ::testing::AssertionResult inside = StaysInside(narrowResult);
    if (!inside) {
      ADD_FAILURE() << inside.message() << ": '" << name << "' -> '" << narrowOut << "'";
      ok = false;
    }
    if (narrowResult != wideResult) {
      ADD_FAILURE() << "narrow and wide disagree on '" << name << "' -> '" << narrowOut << "'";
      ok = false;
    }
    if (start < name.c_str() || start > name.c_str() + name.size()) {
      ADD_FAILURE() << "position outside the name '" << name << "'";
      ok = false;
    }
    if (!ok) failures++;
  }
  EXPECT_EQ(failures, 0u);
}
