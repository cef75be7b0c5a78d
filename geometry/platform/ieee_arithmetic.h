#pragma once

// The floating-point state the measures are defined in: round to nearest, subnormal numbers
// kept rather than flushed to zero, and double arithmetic rounded to double. A program linked
// with -Ofast or -ffast-math starts with flush-to-zero on (the compiler's start-up code sets
// it), and an x87 unit rounds to 64 bits. Each measure sets that state for its own duration
// and then puts back the caller's, whatever that was: one guard a control register, each
// present where its register takes part in double arithmetic.
#include <cfloat>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define GEOMETRY_MXCSR 1
#endif
// The one place that says when the x87 precision must be set: x86 whose double arithmetic
// is not SSE2's (i386 as Debian builds it, or -mfpmath=387). cmake/float_environment.cmake
// asks this header, through kX87Precision, rather than repeating the rule.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2_MATH__)
#define GEOMETRY_X87 1
#endif
#if FLT_EVAL_METHOD != 0 && !defined(GEOMETRY_X87)
#error "double arithmetic here is not rounded to double, and no way to make it so is known"
#endif

namespace geometry::platform {

#ifdef GEOMETRY_X87
inline constexpr bool kX87Precision = true;
#else
inline constexpr bool kX87Precision = false;
#endif

// For a register that plays no part here; one type each, as they are all bases of one class.
template <int Register>
struct NoGuard {};

#ifdef GEOMETRY_MXCSR
// SSE: flush to zero (bit 15), denormals are zero (bit 6), and the rounding control (13,
// 14), all cleared.
class MxcsrGuard {
 public:
  MxcsrGuard() : saved_(_mm_getcsr()) {
    if ((saved_ & kModes) != 0) {
      _mm_setcsr(saved_ & ~kModes);
    }
  }
  ~MxcsrGuard() {
    // The exception flags raised meanwhile stay raised for the caller.
    if ((saved_ & kModes) != 0) {
      _mm_setcsr((_mm_getcsr() & ~kModes) | (saved_ & kModes));
    }
  }
  MxcsrGuard(const MxcsrGuard&) = delete;
  MxcsrGuard& operator=(const MxcsrGuard&) = delete;

 private:
  static constexpr unsigned kModes = 0x8000U | 0x0040U | 0x6000U;
  unsigned saved_;
};
#else
using MxcsrGuard = NoGuard<0>;
#endif

#ifdef GEOMETRY_X87
// x87: precision control (bits 8 and 9: 10 is double) and rounding control (10 and 11: 00
// is to nearest).
class X87Guard {
 public:
  X87Guard() {
    asm volatile("fnstcw %0" : "=m"(saved_));
    if ((saved_ & kModes) != kDouble) {
      const unsigned short wanted = static_cast<unsigned short>((saved_ & ~kModes) | kDouble);
      asm volatile("fldcw %0" : : "m"(wanted));
    }
  }
  ~X87Guard() {
    if ((saved_ & kModes) != kDouble) {
      asm volatile("fldcw %0" : : "m"(saved_));
    }
  }
  X87Guard(const X87Guard&) = delete;
  X87Guard& operator=(const X87Guard&) = delete;

 private:
  static constexpr unsigned short kModes = 0x0f00U;
  static constexpr unsigned short kDouble = 0x0200U;
  unsigned short saved_ = 0;
};
#else
using X87Guard = NoGuard<1>;
#endif

#ifdef __aarch64__
// arm64: FZ (bit 24) and the rounding mode (bits 22 and 23), cleared.
class FpcrGuard {
 public:
  FpcrGuard() {
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    if ((saved_ & kModes) != 0) {
      asm volatile("msr fpcr, %0" : : "r"(saved_ & ~kModes));
    }
  }
  ~FpcrGuard() {
    if ((saved_ & kModes) != 0) {
      asm volatile("msr fpcr, %0" : : "r"(saved_));
    }
  }
  FpcrGuard(const FpcrGuard&) = delete;
  FpcrGuard& operator=(const FpcrGuard&) = delete;

 private:
  static constexpr unsigned long kModes = (1UL << 24) | (3UL << 22);
  unsigned long saved_ = 0;
};
#else
using FpcrGuard = NoGuard<2>;
#endif

// The guards together, set in this order and put back in the reverse one.
class IeeeArithmetic : MxcsrGuard, X87Guard, FpcrGuard {
 public:
  IeeeArithmetic() {}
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
};

}  // namespace geometry::platform
