// The native backend's local time: the zone's offset of today is applied both
// ways, as the system's FileTimeToLocalFileTime does, so the result does not
// depend on summer time at the converted date and always converts back exactly.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include "platform/fsops.h"

namespace {
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = getenv("TZ");
    hadZone = old != nullptr;
    if (hadZone) saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadZone)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadZone;
  std::string saved;
};

long CurrentOffsetSeconds() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}
}  // namespace

TEST(NativeLocalTime, TodaysOffsetBothWays) {
  ZoneScope zone("Europe/Berlin");
  const FileTimeUtc summerNoonUtc = 132380784000000000ull;  // 2020-07-01 12:00:00 UTC
  const FileTimeUtc winterNoonUtc = 132539760000000000ull;  // 2021-01-01 12:00:00 UTC
  long offset = CurrentOffsetSeconds();
  ASSERT_TRUE(offset == 3600 || offset == 7200);
  for (FileTimeUtc utc : {summerNoonUtc, winterNoonUtc}) {
    CalendarTime local = FromFileTime(utc);
    EXPECT_EQ(local.hour * 3600 + local.minute * 60, 12 * 3600 + offset);
    EXPECT_EQ(ToFileTime(local), utc);
  }
}
