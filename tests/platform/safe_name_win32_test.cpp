// The system's own path normaliser as the judge: below a destination folder,
// every safe name must still resolve to a path inside it. Wine's
// GetFullPathNameW follows Windows' rules for '.', '..', trailing dots and
// blanks and '/'; it turns 'C:\dest\...\x' into 'C:\dest\..\x' (the
// open then fails with ERROR_INVALID_NAME), so a '..' left in the resolved
// path counts as an escape too. It cannot show the quirks of older Windows
// versions, which is why the portable property test rejects every component
// made of two dots and more dots or blanks.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include "platform/paths.h"
#include "support/hostile_names.h"

TEST(SafeRelativeNameOnWindows, ResultsResolveInsideTheDestination) {
  unsigned long count = 20000;
  if (const char* env = getenv("BEX_SAFE_NAME_COUNT")) count = strtoul(env, nullptr, 10);
  HostileNames names(0xD0C5u);
  const std::wstring destination = L"C:\\dest";
  int failures = 0;
  for (unsigned long i = 0; i < count && failures < 10; i++) {
    std::u16string wide = HostileNames::Widen(names.Next(false), false);
    WideChar safe[NameCapacity];
    SafeRelativeName(reinterpret_cast<const WideChar*>(wide.c_str()), safe);
    std::wstring joined = destination + L"\\" + safe;
    wchar_t full[4 * NameCapacity];
    DWORD n = GetFullPathNameW(joined.c_str(), 4 * NameCapacity, full, nullptr);
    if (n == 0 || n >= 4 * NameCapacity) continue;  // rejected outright: nothing is created
    std::wstring resolved(full);
    bool inside = resolved.size() >= destination.size() &&
                  CompareStringOrdinal(resolved.c_str(), static_cast<int>(destination.size()), destination.c_str(),
                                       static_cast<int>(destination.size()), TRUE) == CSTR_EQUAL &&
                  (resolved.size() == destination.size() || resolved[destination.size()] == L'\\') &&
                  (resolved + L"\\").find(L"\\..\\") == std::wstring::npos;
    if (!inside) {
      failures++;
      ADD_FAILURE() << "escapes: " << std::string(joined.begin(), joined.end()) << " -> "
                    << std::string(resolved.begin(), resolved.end());
    }
  }
  EXPECT_EQ(failures, 0);
}
