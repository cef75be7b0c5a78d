#pragma once

// The floating-point state the measures are defined in: round to nearest, subnormal numbers
// kept rather than flushed to zero, and double arithmetic rounded to double. A program linked
// with -Ofast or -ffast-math starts with flush-to-zero on (the compiler's start-up code sets
// it), and an x87 unit rounds to 64 bits. Each measure sets that state for its own duration
// and then puts back the caller's, whatever that was.
#include <cfloat>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define GEOMETRY_MXCSR 1
#endif
#if (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2_MATH__)
#define GEOMETRY_X87 1
#endif
#if FLT_EVAL_METHOD != 0 && !defined(GEOMETRY_X87)
#error "double arithmetic here is not rounded to double, and no way to make it so is known"
#endif

namespace geometry::platform {

class IeeeArithmetic {
 public:
  IeeeArithmetic() {
#ifdef GEOMETRY_MXCSR
    mxcsr_ = _mm_getcsr();
    if ((mxcsr_ & kMxcsrModes) != 0) {
      _mm_setcsr(mxcsr_ & ~kMxcsrModes);
    }
#endif
#ifdef GEOMETRY_X87
    asm volatile("fnstcw %0" : "=m"(x87_));
    if ((x87_ & kX87Modes) != kX87Double) {
      const unsigned short wanted = static_cast<unsigned short>((x87_ & ~kX87Modes) | kX87Double);
      asm volatile("fldcw %0" : : "m"(wanted));
    }
#endif
#ifdef __aarch64__
    asm volatile("mrs %0, fpcr" : "=r"(fpcr_));
    if ((fpcr_ & kFpcrModes) != 0) {
      asm volatile("msr fpcr, %0" : : "r"(fpcr_ & ~kFpcrModes));
    }
#endif
  }

  ~IeeeArithmetic() {
#ifdef GEOMETRY_MXCSR
    // The exception flags raised meanwhile stay raised for the caller.
    if ((mxcsr_ & kMxcsrModes) != 0) {
      _mm_setcsr((_mm_getcsr() & ~kMxcsrModes) | (mxcsr_ & kMxcsrModes));
    }
#endif
#ifdef GEOMETRY_X87
    if ((x87_ & kX87Modes) != kX87Double) {
      asm volatile("fldcw %0" : : "m"(x87_));
    }
#endif
#ifdef __aarch64__
    if ((fpcr_ & kFpcrModes) != 0) {
      asm volatile("msr fpcr, %0" : : "r"(fpcr_));
    }
#endif
  }

  IeeeArithmetic(const IeeeArithmetic&) = delete;
  IeeeArithmetic& operator=(const IeeeArithmetic&) = delete;

  // The compiler knows nothing of the control state, so it could compute a measure before
  // the state is set or after it is put back. Passing the inputs in and the result out
  // through here ties the computation to the state: the value is made unknown to the
  // optimiser, and a float held in an x87 register is stored, that is rounded to float.
  template <class T>
  static T fenced(T value) {
#if defined(__GNUC__)
    asm volatile("" : "+m"(value));
    return value;
#else
    volatile T held = value;
    return held;
#endif
  }

 private:
#ifdef GEOMETRY_MXCSR
  // Flush to zero (bit 15), denormals are zero (bit 6), and the rounding control (13, 14).
  static constexpr unsigned kMxcsrModes = 0x8000U | 0x0040U | 0x6000U;
  unsigned mxcsr_ = 0;
#endif
#ifdef GEOMETRY_X87
  // Precision control (bits 8 and 9: 10 is double) and rounding control (10 and 11).
  static constexpr unsigned short kX87Modes = 0x0f00U;
  static constexpr unsigned short kX87Double = 0x0200U;
  unsigned short x87_ = 0;
#endif
#ifdef __aarch64__
  // FZ (bit 24) and the rounding mode (bits 22 and 23).
  static constexpr unsigned long kFpcrModes = (1UL << 24) | (3UL << 22);
  unsigned long fpcr_ = 0;
#endif
};

}  // namespace geometry::platform
