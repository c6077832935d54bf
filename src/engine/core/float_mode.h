#pragma once
// A thread's floating-point control state: rounding and flush-to-zero. Libraries switch flush-to-zero
// on and off per thread, so work handed to another thread takes the handing thread's state with it, to
// compute the same result wherever it runs.
//
//   const FloatMode mode = CurrentFloatMode();   // on the thread that hands work out
//   AdoptFloatMode(mode);                         // on the worker, before the work
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#include <cfenv>
#endif

namespace facereel::engine {

using FloatMode = std::uint64_t;

inline FloatMode CurrentFloatMode() {
#if defined(__x86_64__) || defined(__i386__)
  return _mm_getcsr();
#elif defined(__aarch64__)
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
#else
  return static_cast<FloatMode>(std::fegetround());  // elsewhere only the rounding mode is carried
#endif
}

// Ensures: this thread's state is `mode` (set only when it differs).
inline void AdoptFloatMode(FloatMode mode) {
  if (CurrentFloatMode() == mode) return;
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(static_cast<unsigned>(mode));
#elif defined(__aarch64__)
  asm volatile("msr fpcr, %0" : : "r"(mode));
#else
  std::fesetround(static_cast<int>(mode));
#endif
}

}  // namespace facereel::engine
