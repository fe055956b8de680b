#include "unpack/cpu_features.h"
#if BEX_HAVE_AVX2
#include <cpuid.h>

namespace {

// Asked directly: the compiler's own check brings its library's whole CPU
// survey along.
bool HasAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (1u << 27 | 1u << 28)) != (1u << 27 | 1u << 28)) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & 1u << 5) != 0;
}

}  // namespace

const bool CpuHasAvx2 = HasAvx2();
#endif
