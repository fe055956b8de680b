// What the decoders may use beyond the build's own instruction set. The
// x86-64 build assumes SSE2; forms for CPUs with AVX2 are compiled beside the
// portable ones and chosen at run time.
#pragma once
#if defined(__x86_64__) && defined(__GNUC__)
#define BEX_HAVE_AVX2 1
#define BEX_AVX2 __attribute__((target("avx2")))
// AVX2 on the CPU, and its registers saved by the system. Set before main,
// before any thread could ask.
extern const bool CpuHasAvx2;
#endif
